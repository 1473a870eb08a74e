#pragma once

#include "session/SessionExecutor.h"
#include "ui/BackgroundTask.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class QPlainTextEdit;
class QPushButton;

namespace quorvane {

class TConvertSession;
class TGUIProgressMonitor;
class TProgressConvertOutputer;
class TSessionObjectFactory;

// Starts a session's run on the task's thread: takes the connections'
// locks for the whole run, reopens the destination when ensureConnected
// says so, and runs the executor into result. done comes on the GUI thread
// with the error, empty when the run ended.
void StartSessionRun(TBackgroundTask &task, QObject *context, TConvertSessionExecutor *executor, TRunResult *result,
                     std::vector<const void *> locks, std::function<bool()> ensureConnected,
                     std::function<void(const QString &error)> done);

// Runs a saved session in a window: the progress bar with its labels, the
// output lines, and Stop. The run goes on its own thread; the window stays
// responsive and Stop works at any moment.
class TRunSessionForm : public QDialog {
  Q_OBJECT

public:
  // locks: the connections the run uses, taken for the whole run;
  // ensureConnected: called before the run (off the GUI thread) to reopen a
  // destination connection that was lost; false ends the run there.
  TRunSessionForm(TSessionObjectFactory &factory, std::vector<const void *> locks,
                  std::function<bool()> ensureConnected = {}, QWidget *parent = nullptr);
  ~TRunSessionForm() override;

  // Loads the session and starts it; a session that cannot be loaded is
  // told in the output and nothing runs.
  bool Start(const QString &sessionFile);
  void Stop();
  bool Busy() const { return task_.Busy(); }
  const TRunResult &Result() const { return result_; }
  QString OutputText() const;

signals:
  void Finished();

protected:
  void closeEvent(QCloseEvent *event) override;
  void reject() override;

private:
  // Whether the window may close: a run still going is stopped first, if
  // the user agrees.
  bool MayClose();

  TSessionObjectFactory &factory_;
  std::vector<const void *> locks_;
  std::function<bool()> ensureConnected_;
  std::unique_ptr<TConvertSession> session_;
  std::unique_ptr<TConvertSessionExecutor> executor_;
  std::unique_ptr<TProgressConvertOutputer> outputer_;
  TGUIProgressMonitor *monitor_;
  TBackgroundTask task_;
  TRunResult result_;
  QPlainTextEdit *memOutput;
  QPushButton *btnStop, *btnClose;
};

} // namespace quorvane
