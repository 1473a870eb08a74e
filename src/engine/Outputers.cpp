/*
 * Connects outputers to a conversion's status and writes their lines. TConvertOutputer::Hook
 * points the status's five callbacks at its Do operations, so SetStatus must come before Hook. The
 * log outputer then writes errors, break messages and finish summaries through Output.
 */
#include "engine/Outputers.h"

#include "app/FileLogAppender.h"
#include "engine/Converter.h"
#include "engine/ValueUtils.h"

#include <algorithm>

namespace quorvane {

void TOutputer::Output(const QString &text) { AppendLogLine(logFile_, text); }

void TConvertOutputer::Hook() {
  if (status_ == nullptr)
    return;
  // The callbacks capture this, so the outputer must outlive the status's use of them.
  status_->OnError = [this] { DoError(); };
  status_->OnAbort = [this] { DoAbort(); };
  status_->OnStart = [this] { DoStart(); };
  status_->OnFinish = [this] { DoFinish(); };
  status_->OnProgress = [this] { DoProgress(); };
}

void TLogConvertOutputer::DoError() { Output(status_->LastError); }

void TLogConvertOutputer::DoAbort() { Output(status_->BreakMessage); }

void TLogConvertOutputer::DoFinish() {
  QString line = QString::number(status_->ConvertedRows) + QStringLiteral(" records") +
                 QStringLiteral("    Elapsed: ") + FormatElapsed(true, status_->EndMs - status_->StartMs);
  if (status_->ErrorRows > 0)
    line += QStringLiteral(".  ") + QString::number(status_->ErrorRows) + QStringLiteral(" rows can not convert.");
  // The descriptions are written only when both are known, and before the count line.
  if (!status_->SourceDescription.isEmpty() && !status_->DestDescription.isEmpty()) {
    Output(status_->SourceDescription);
    Output(status_->DestDescription);
  }
  Output(line);
}

// Example: 50000 rows gives a step of 500; 250000 gives 2500, which is capped to 1000.
int ProgressRefreshStep(int64_t totalRows) {
  int64_t step = 100;
  if (totalRows < 100)
    step = 1;
  else if (totalRows < 1000)
    step = 10;
  else if (totalRows > 9999)
    step = (totalRows + 99) / 100;
  return static_cast<int>(std::min<int64_t>(step, 1000));
}

} // namespace quorvane
