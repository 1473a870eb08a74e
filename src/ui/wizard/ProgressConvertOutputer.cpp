/*
 * Carries a conversion run's progress from the run's thread to a progress bar and its labels on
 * the GUI thread. On each event (start, progress, error, finish), TProgressConvertOutputer reads
 * the shared status, copies the values it needs and queues a lambda through invokeMethod. On the
 * GUI thread, TGUIProgressMonitor runs that lambda and updates the bar, the percent and the status
 * text. The poster and each queued lambda both check a QPointer, so a monitor or memo destroyed
 * mid-run just drops the change. DoStart sets the refresh step that both sides use to skip most
 * counts; until then every count is posted.
 */
#include "ui/wizard/ProgressConvertOutputer.h"

#include "engine/Converter.h"
#include "engine/ValueUtils.h"

#include <QDateTime>
#include <QLabel>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProgressBar>

#include <algorithm>
#include <limits>

namespace quorvane {

namespace {
int64_t NowMs() { return QDateTime::currentMSecsSinceEpoch(); }
// The bar counts in int; totals beyond that are scaled down.
int BarValue(int64_t value) { return static_cast<int>(std::min<int64_t>(value, std::numeric_limits<int>::max())); }
} // namespace

TGUIProgressMonitor::TGUIProgressMonitor(QProgressBar *bar, QLabel *status, QLabel *notice, QLabel *percent,
                                         QObject *parent)
    : QObject(parent), bar_(bar), status_(status), notice_(notice), percent_(percent) {}

void TGUIProgressMonitor::Start() { startMs_ = NowMs(); }

void TGUIProgressMonitor::SetTotal(int64_t total) {
  // -1 marks an unknown total; a maximum of 0 puts the bar in Qt's busy mode until SetPosition
  // grows the range.
  unknownTotal_ = total == -1;
  total_ = total;
  bar_->setMaximum(unknownTotal_ ? 0 : BarValue(total));
}

void TGUIProgressMonitor::SetPosition(int64_t value) {
  // With an unknown total the maximum is kept one past the count, e.g. 500 done gives a 0..501
  // range, so the bar is never shown as complete while running.
  if (unknownTotal_)
    bar_->setMaximum(BarValue(value + 1));
  // Clamped to 0..maximum because QProgressBar ignores a value outside its range.
  bar_->setValue(BarValue(std::clamp<int64_t>(value, 0, bar_->maximum())));
}

void TGUIProgressMonitor::ShowPercent(int64_t done) {
  // Only with a known positive total, capped at 100 so a count past an estimate still reads 100 %;
  // e.g. 250 of 1000 gives "25 %".
  if (total_ > 0)
    percent_->setText(
        QString::asprintf("%.0f %%", std::min(100.0, static_cast<double>(done) * 100.0 / static_cast<double>(total_))));
}

void TGUIProgressMonitor::Progress(int64_t done) {
  // Counts that are not a multiple of the step are skipped to limit repaints; SetRefreshStep keeps
  // step_ at least 1, so the modulo never divides by zero.
  if (done % step_ != 0)
    return;
  SetPosition(done);
  ShowPercent(done);
  // Without a total the status shows a lower bound, e.g. "> 300".
  const QString totalText = total_ > 0 ? QString::number(total_) : QStringLiteral("> ") + QString::number(done);
  const int64_t elapsed = NowMs() - startMs_;
  // Remaining time is estimated only once something is done and the known total is still ahead;
  // otherwise it shows zero.
  const int64_t remaining = done != 0 && total_ > done ? RemainingMs(done, total_, elapsed) : 0;
  status_->setText(QString::number(done) + QLatin1Char(' ') + UnitText + QStringLiteral(" / ") + totalText +
                   QLatin1Char(' ') + UnitText + QStringLiteral("    Elapsed: ") + FormatElapsed(false, elapsed) +
                   QStringLiteral("    Remaining: ") + FormatElapsed(false, remaining));
}

void TGUIProgressMonitor::Complete(int64_t done) {
  SetPosition(done);
  // SetPosition left an unknown-total bar at done+1; the maximum becomes the count itself so the
  // bar ends full.
  if (unknownTotal_)
    bar_->setMaximum(BarValue(done));
  bar_->setValue(BarValue(done));
  ShowPercent(done);
}

void TGUIProgressMonitor::Clear() {
  // Back to a 0..100 range, which also leaves busy mode.
  bar_->setMaximum(100);
  bar_->setValue(0);
  for (QLabel *label : {status_, notice_, percent_}) {
    label->clear();
    label->setToolTip(QString());
  }
}

void TGUIProgressMonitor::ShowNotice(const QString &text) {
  notice_->setText(text);
  notice_->setToolTip(text);
}

void TGUIProgressMonitor::ShowStatus(const QString &text) {
  status_->setText(text);
  status_->setToolTip(text);
}

TProgressConvertOutputer::TProgressConvertOutputer(TGUIProgressMonitor *monitor, QPlainTextEdit *memo)
    : monitor_(monitor), memo_(memo) {}

void TProgressConvertOutputer::Post(std::function<void(TGUIProgressMonitor &)> change) {
  // Copied to a local QPointer so a monitor already gone queues nothing; the lambda checks again
  // because the monitor may be destroyed before the queued call runs.
  QPointer<TGUIProgressMonitor> monitor = monitor_;
  if (monitor == nullptr)
    return;
  // Queued to the monitor's thread, so the change runs on the GUI thread whatever thread calls
  // Post.
  QMetaObject::invokeMethod(
      monitor.data(),
      [monitor, change = std::move(change)] {
        if (monitor != nullptr)
          change(*monitor);
      },
      Qt::QueuedConnection);
}

void TProgressConvertOutputer::Output(const QString &text) {
  QPointer<QPlainTextEdit> memo = memo_;
  if (memo != nullptr)
    QMetaObject::invokeMethod(
        memo.data(),
        [memo, text] {
          if (memo != nullptr)
            memo->appendPlainText(text);
        },
        Qt::QueuedConnection);
  TOutputer::Output(text);
}

void TProgressConvertOutputer::Reset() {
  QPointer<QPlainTextEdit> memo = memo_;
  if (memo != nullptr)
    QMetaObject::invokeMethod(
        memo.data(),
        [memo] {
          if (memo != nullptr)
            memo->clear();
        },
        Qt::QueuedConnection);
  // The monitor is cleared through Post, queued after the memo's clear.
  Post([](TGUIProgressMonitor &monitor) { monitor.Clear(); });
}

// The error text only goes out as a line here; the monitor shows an error notice at finish.
void TProgressConvertOutputer::DoError() { Output(status_->LastError); }

void TProgressConvertOutputer::DoStart() {
  // A source that only estimates its count (a collection's count taken at
  // the start) still shows how far the run is and how long it has left.
  const int64_t total =
      status_->TotalRows < 0 && status_->EstimatedRows > 0 ? status_->EstimatedRows : status_->TotalRows;
  // E.g. TotalRows -1 with EstimatedRows 5000 uses 5000; with no estimate the total stays -1 and
  // the bar goes busy.
  step_ = ProgressRefreshStep(total);
  const int64_t step = step_;
  Post([total, step](TGUIProgressMonitor &monitor) {
    monitor.Start();
    monitor.SetTotal(total);
    monitor.SetRefreshStep(step);
    // Progress(0) passes the step check (0 % step is 0), so the zero line with its total shows at
    // once.
    monitor.Progress(0);
  });
}

void TProgressConvertOutputer::DoProgress() {
  const int64_t done = status_->ConvertedRows;
  // The same step filter as the monitor's, so skipped counts are never queued.
  if (done % step_ != 0)
    return;
  Post([done](TGUIProgressMonitor &monitor) { monitor.Progress(done); });
}

void TProgressConvertOutputer::DoFinish() {
  const TConvertStatus &status = *status_;
  QString line = QString::number(status.ConvertedRows) + QStringLiteral(" records,    Elapsed: ") +
                 FormatElapsed(true, status.EndMs - status.StartMs);
  // Source and destination descriptions are added only when both are known.
  if (!status.SourceDescription.isEmpty() && !status.DestDescription.isEmpty())
    line += QStringLiteral(".    ") + status.SourceDescription + QStringLiteral(",    ") + status.DestDescription;
  line += QStringLiteral(".    ");
  if (status.ErrorRows > 0)
    line += QString::number(status.ErrorRows) + QStringLiteral(" rows can not convert.");
  QString notice;
  if (!status.LastError.isEmpty())
    notice = QStringLiteral("Error, please see log.    ");
  // BreakMessage follows the error hint; the notice is shown only when the two together are not
  // empty.
  notice += status.BreakMessage;
  const int64_t total = status.TotalRows;
  const int64_t done = status.ConvertedRows;
  Post([total, done, line, notice](TGUIProgressMonitor &monitor) {
    // The real TotalRows replaces the estimate used at start; with -1, Complete sets the maximum
    // to the final count so the bar ends full.
    monitor.SetTotal(total);
    monitor.Complete(done);
    monitor.ShowStatus(line);
    if (!notice.isEmpty())
      monitor.ShowNotice(notice);
  });
  // The summary also goes to the memo and through the base output.
  Output(line);
}

} // namespace quorvane
