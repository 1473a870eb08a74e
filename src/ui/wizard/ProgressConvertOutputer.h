#pragma once

#include "engine/Outputers.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QProgressBar;

namespace quorvane {

// A progress bar with its status, notice and percent labels. Lives on the
// GUI thread; TProgressConvertOutputer posts to it from the run's thread.
class TGUIProgressMonitor : public QObject {
  Q_OBJECT

public:
  TGUIProgressMonitor(QProgressBar *bar, QLabel *status, QLabel *notice, QLabel *percent, QObject *parent = nullptr);

  QString UnitText = QStringLiteral("records");

  void Start(); // the start tick: now
  void SetRefreshStep(int64_t step) { step_ = step <= 0 ? 1 : step; }
  // -1: the total is unknown, and the bar follows the count.
  void SetTotal(int64_t total);
  void Progress(int64_t done);
  void Complete(int64_t done);
  void Clear();
  void ShowNotice(const QString &text);
  void ShowStatus(const QString &text);

private:
  void SetPosition(int64_t value);
  void ShowPercent(int64_t done);

  QProgressBar *bar_;
  QLabel *status_, *notice_, *percent_;
  int64_t total_ = 0;
  bool unknownTotal_ = false;
  int64_t step_ = 1;
  int64_t startMs_ = 0;
};

// The outputer of a run in a window: the status events move the monitor,
// the lines go to the output memo (and the log file when one is set). Its
// operations are called on the run's thread and post to the window.
class TProgressConvertOutputer : public TConvertOutputer {
public:
  TProgressConvertOutputer(TGUIProgressMonitor *monitor, QPlainTextEdit *memo);

  void Output(const QString &text) override;
  void Reset() override;
  void DoError() override;
  void DoAbort() override {}
  void DoStart() override;
  void DoFinish() override;
  void DoProgress() override;

private:
  void Post(std::function<void(TGUIProgressMonitor &)> change);

  QPointer<TGUIProgressMonitor> monitor_;
  QPointer<QPlainTextEdit> memo_;
  std::atomic<int64_t> step_ = 1;
};

} // namespace quorvane
