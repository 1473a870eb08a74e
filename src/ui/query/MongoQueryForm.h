#pragma once

#include "ui/widgets/BackgroundTask.h"

#include <QWidget>

#include <atomic>
#include <memory>

class QPlainTextEdit;
class QStatusBar;
class QToolButton;

namespace quorvane {

class TMongoConnection;

// The MongoDB query window: a query string (or server-side JavaScript) run
// on a connection of the window's own, logged on as the main window's, so
// that a long query keeps neither the trees, the wizards nor a run waiting;
// its documents shown as JSON.
class TMongoQueryForm : public QWidget {
  Q_OBJECT

public:
  explicit TMongoQueryForm(TMongoConnection &connection, QWidget *parent = nullptr);
  ~TMongoQueryForm() override;

  void SetQueryText(const QString &text);
  QString QueryText() const;
  QString ResultText() const;
  QString StatusText() const;
  // Runs the query off the GUI thread; Finished tells when it is done.
  void Run();
  bool Busy() const { return task_.Busy(); }
  // Ends a query at its next document and kills its cursor.
  void Stop() { stop_ = true; }
  void OpenFile();
  void SaveFile();

signals:
  void Finished();

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  void SetRunning(bool running);

  TMongoConnection &connection_;
  std::unique_ptr<TMongoConnection> own_;
  TBackgroundTask task_;
  std::atomic<bool> stop_ = false;
  QPlainTextEdit *edtQuery, *memJson;
  QStatusBar *QueryStatusBar;
  QToolButton *btnRun, *btnStop;
};

// The status text of a run: "First 3 records in 0.01 seconds. " up to 20
// documents, without "First " above.
QString MongoQueryStatusText(int documents, double seconds);

} // namespace quorvane
