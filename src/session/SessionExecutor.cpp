/*
 * Runs one session's items in order through a single converter and records each item's outcome in
 * a run result. Execute checks that a session is set, may dump the session to the debug log,
 * optionally installs SIGINT and SIGTERM handlers, and releases readers and writers both before
 * and after the run; it then hands off to RunItems. RunItems configures each item, converts it
 * unless hooks leave it out, and records "Success", "Partly" or "Failed". A failure in one item is
 * logged and the loop goes on to the next. Stop and a signal both set the shared stop_ flag, which
 * the loop checks before it starts each item.
 */
#include "session/SessionExecutor.h"

#include "app/App.h"
#include "app/AppFolders.h"
#include "app/Log.h"
#include "app/Logger.h"
#include "engine/Outputers.h"
#include "session/ConvertSession.h"

#include <QFile>

#include <csignal>
#include <optional>
#include <signal.h>

namespace quorvane {

namespace {

// The run that signals stop, and the signal that came (0: none yet).
std::atomic<std::atomic<bool> *> gStopFlag = nullptr;
// Exchanged by the handler, so the first signal can be told apart from a repeat; the stored value
// also says which signal came.
std::atomic<int> gSignal = 0;

// Only atomics and the signal functions are used in this handler. The first signal only sets the
// run's stop flag, if one is registered. Any later signal restores the default action and raises
// it again.
extern "C" void StopOnSignal(int signal) {
  if (gSignal.exchange(signal) != 0) {
    // Asked twice: the default action ends the program.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  // The flag is null between runs; a signal that comes then is only remembered.
  if (std::atomic<bool> *flag = gStopFlag.load())
    flag->store(true);
}

// SIGINT and SIGTERM stop the run while it lasts; the handlers before it
// come back after it.
class TSignalStop {
public:
  explicit TSignalStop(std::atomic<bool> &flag) {
    // Reset before the handlers are installed, so a signal from an earlier run does not count as
    // the first of this one.
    gSignal = 0;
    gStopFlag = &flag;
    struct sigaction action = {};
    action.sa_handler = StopOnSignal;
    sigemptyset(&action.sa_mask);
    // System calls cut short by the signal resume rather than fail, so a reader or writer busy in
    // I/O is not broken by a stop request.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
  }
  ~TSignalStop() {
    // The earlier handlers are put back before the flag pointer is cleared, so a late signal does
    // not reach a flag whose run has ended.
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    gStopFlag = nullptr;
  }
  TSignalStop(const TSignalStop &) = delete;
  TSignalStop &operator=(const TSignalStop &) = delete;
  static int Signal() { return gSignal.load(); }

private:
  struct sigaction oldInt_ = {};
  struct sigaction oldTerm_ = {};
};

} // namespace

// "Partly" counts as not succeeded. A run with no items succeeds unless it was stopped or aborted.
bool TRunResult::AllSucceeded() const {
  if (Stopped || Aborted)
    return false;
  for (const Item &item : Items)
    if (item.Word != QLatin1String("Success"))
      return false;
  return true;
}

void TConvertSessionExecutor::OutputAndLog(const QString &text) {
  if (outputer_)
    outputer_->Output(text);
  TLog::Global().Debug(text);
}

void TConvertSessionExecutor::HandleFailure(const QString &place, const QString &message) {
  if (outputer_) {
    outputer_->Output(QStringLiteral("Convert Failed"));
    outputer_->Output(QStringLiteral("ConvertSessionExecutor.Convert ") + place + QStringLiteral(" Exception"));
    outputer_->Output(message);
    // The hint is added only when the trimmed message is exactly this text.
    if (message.trimmed() == QLatin1String("I/O error 32"))
      outputer_->Output(QStringLiteral("Please close data file if it is opened in other application."));
  }
  TLog::Global().Error(QStringLiteral("In ") + place + QStringLiteral(", ") + message);
}

void TConvertSessionExecutor::DumpSession() {
  TLogger &log = TLog::Global();
  const QString path = ApplicationDataFolder() + QStringLiteral("/recent.") +
                       (session_->DefaultExt.isEmpty() ? QStringLiteral("ses") : session_->DefaultExt);
  // Opening with Truncate creates or empties the file, so SaveModels writes into an empty file. A
  // file that cannot be created is logged and skipped instead of raised.
  QFile probe(path);
  if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    log.Debug(QStringLiteral("Cannot create template session file \"") + path + QStringLiteral("\": ") +
              probe.errorString());
    return;
  }
  probe.close();
  // Raises from saving or reading back are logged at debug level, so a dump that fails never stops
  // the run.
  try {
    session_->SaveModels(path);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
      log.Debug(QString::fromUtf8(file.readAll()));
  } catch (const std::exception &e) {
    log.Debug(QStringLiteral("Cannot dump session file: ") + QString::fromUtf8(e.what()));
  }
}

TRunResult TConvertSessionExecutor::Execute() {
  TRunResult result;
  // Raised outside the try below, so the caller gets an exception instead of a result marked
  // Aborted.
  if (!session_)
    throw EInvalidOperation(QStringLiteral("No session to run"));
  if (IsGuiMode())
    DumpSession();
  // Held in an optional so that handlers are installed only on request. It is destroyed when
  // Execute returns, which puts the earlier handlers back.
  std::optional<TSignalStop> signalStop;
  if (stopOnSignals_)
    signalStop.emplace(stop_);
  converter_.SetStopRequest(&stop_);
  // Readers and writers made before (a page's sample) or by an earlier run
  // are bound to the connections of their time: this run makes its own, and
  // leaves none behind bound to connections that may end with it.
  struct TReleased {
    TConvertSession &session;
    explicit TReleased(TConvertSession &s) : session(s) { Release(); }
    ~TReleased() { Release(); }
    // The conversion item is released first, then the source reader, then the destination writer.
    // Running this in both the constructor and the destructor releases them even when the run
    // raises.
    void Release() {
      session.ConvertItem().Release();
      session.SourceSetOptions().SourceOptions().ReleaseReader();
      session.DestSetOptions().DestOptions().FreeWriter();
    }
  } released(*session_);
  try {
    if (batch_) {
      batch_->BeginBatch();
      batch_->SetItemCount(session_->ItemCount());
    }
    if (outputer_) {
      outputer_->SetStatus(&converter_.Status());
      outputer_->Hook();
    }
    RunItems(result);
  } catch (const std::exception &e) {
    const QString message = QString::fromUtf8(e.what());
    if (outputer_)
      outputer_->Output(message);
    TLog::Global().Error(QStringLiteral("In TConvertSessionExecutor.Execute, ") + message);
    result.Aborted = true;
  }
  return result;
}

void TConvertSessionExecutor::RunItems(TRunResult &result) {
  TConvertSession &session = *session_;
  const QString unit = TConvertTypeOptions::ItemsWord(session.ConvertTypeOptions().SourceType);
  const int count = session.ItemCount();
  OutputAndLog(QStringLiteral("Start Convert"));
  // An item's outcome; the counts are the converter's when it ran (rows an
  // item committed before it failed are in the table: they count).
  const auto record = [&](TRunResult::Item &item, bool ran, const QString &word) {
    if (ran) {
      item.Converted = converter_.Status().ConvertedRows;
      item.Failed = converter_.Status().ErrorRows;
    }
    result.TotalConverted += item.Converted;
    item.Word = word;
    item.SourceName = session.SourceItemName();
    item.DestName = session.DestItemName();
    result.Items.push_back(item);
    if (batch_) {
      batch_->BeginItem(item.SourceName);
      batch_->ItemStatus(word);
      // A failed item gets a status and a destination but no record count.
      if (word != QLatin1String("Failed"))
        batch_->ItemRecords(item.Converted);
      batch_->ItemDest(item.DestName);
    }
  };
  session.ConvertItem().BeginSessionRun();
  int i = 0;
  // Stop is checked only between items. On exit, i is the number of items the loop reached: all of
  // count, or the index where stop was seen.
  for (; i < count && !stop_; ++i) {
    TRunResult::Item item;
    try {
      session.ConfigOne(i);
      item.Text = session.SourceSetOptions().SourceOptions().SourceDescription();
    } catch (const std::exception &e) {
      HandleFailure(QStringLiteral("ConvertSession.ConfigOne(%1)").arg(i), QString::fromUtf8(e.what()));
      // The description was never read when configuring failed, so the item is named by its index,
      // as in "Item on index: 2".
      if (item.Text.isEmpty())
        item.Text = QStringLiteral("Item on index: %1").arg(i);
      record(item, false, QStringLiteral("Failed"));
      continue;
    }
    bool ran = false;
    // An item that needs no conversion is recorded as "Success" with 0 rows, because "Partly"
    // needs ran.
    if (session.ShouldConvertOne()) {
      try {
        session.ConvertItem().Prepare();
        session.ConvertItem().ConfigConverter(converter_);
        // Cleared for each item before the hooks see the converter, so a hook set for an earlier
        // item does not carry over; BeforeItem may set a new one.
        converter_.SetSettledHook(nullptr);
        // A hook may leave the item out (done by an earlier run).
        if (!hooks_ || hooks_->BeforeItem(i, converter_)) {
          ran = true;
          converter_.Execute();
          session.ConvertItem().AfterRun(converter_);
        }
        // Read to the end: not stopped, not broken off past the error limit.
        if (hooks_)
          hooks_->AfterItem(i, converter_,
                            ran && !converter_.IsStopped() && !stop_ && converter_.Status().BreakMessage.isEmpty());
      } catch (const std::exception &e) {
        // The item gets its after-run handling even when it failed, as long as the converter
        // started.
        if (ran)
          session.ConvertItem().AfterRun(converter_);
        if (hooks_) {
          // A raise from this hook is only logged, so the item's own failure is still the one
          // reported and recorded.
          try {
            hooks_->AfterItem(i, converter_, false);
          } catch (const std::exception &after) {
            TLog::Global().Error(QString::fromUtf8(after.what()));
          }
        }
        const QString message = QString::fromUtf8(e.what());
        // The converter's step name, when set, says where the failure happened better than the
        // message. It is logged with the number of rows handled.
        const QString reason = converter_.StepName().isEmpty() ? message : converter_.StepName();
        TLog::Global().Debug(QStringLiteral("MaybeExceptReason: ") + reason + QStringLiteral(" , DataIndex: ") +
                             QString::number(converter_.Handled()) + QStringLiteral(". "));
        HandleFailure(QStringLiteral("GridDataConverter.Execute"), message);
        record(item, ran, QStringLiteral("Failed"));
        continue;
      }
    }
    try {
      // A raise here is logged at debug level and does not change the item's outcome.
      session.AfterConvertOne(i);
    } catch (const std::exception &e) {
      TLog::Global().Debug(QStringLiteral("ConvertSession.AfterConvertOne(%1): ").arg(i) + QString::fromUtf8(e.what()));
    }
    // For example, an item that wrote 1000 rows with 3 error rows, or one that was stopped
    // partway, is recorded as "Partly".
    const bool partly = ran && (converter_.IsStopped() || converter_.Status().ErrorRows > 0);
    record(item, ran, partly ? QStringLiteral("Partly") : QStringLiteral("Success"));
  }
  if (hooks_) {
    try {
      // finished is false when stop came during the last item, even though i reached count.
      hooks_->AfterRun(i == count && !stop_);
    } catch (const std::exception &e) {
      HandleFailure(QStringLiteral("AfterRun"), QString::fromUtf8(e.what()));
    }
  }
  result.Stopped = stop_;
  // Cleared so that the next Execute starts fresh; result.Stopped keeps this run's value.
  stop_ = false;
  if (stopOnSignals_ && TSignalStop::Signal() != 0) {
    if (outputer_)
      outputer_->Output(QStringLiteral("Stopped"));
    TLog::Global().Info(QStringLiteral("Stopped by signal %1").arg(TSignalStop::Signal()));
  }
  OutputAndLog(QStringLiteral("Total Convert Records: ") + QString::number(result.TotalConverted));
  OutputAndLog(QStringLiteral("End Convert"));
  QStringList failed;
  QStringList succeeded;
  for (const TRunResult::Item &item : result.Items)
    (item.Word == QLatin1String("Success") ? succeeded : failed) << item.Text;
  // For example, with count 5, a stop after 3 items and one of those "Partly": Total 5, Converted
  // 3, Succeeded 2, Failed (partly) 1. "Failed" and "Partly" items both go into the failed list.
  if (count > 1) {
    OutputAndLog(QStringLiteral("Total %1 %2").arg(count).arg(unit));
    OutputAndLog(QStringLiteral("Converted %1 %2").arg(i).arg(unit));
    OutputAndLog(QStringLiteral("Succeeded %1 %2").arg(i - failed.size()).arg(unit));
    OutputAndLog(QStringLiteral("Failed (partly) %1 %2").arg(failed.size()).arg(unit));
    if (!failed.isEmpty()) {
      OutputAndLog(QStringLiteral("Failed (partly) ") + unit + QLatin1Char(':'));
      for (const QString &text : failed)
        OutputAndLog(text);
    }
  }
  if (batch_)
    batch_->EndBatch(result.TotalConverted);
  // Gets the descriptions of the "Success" items only.
  session.SourceSetOptions().AfterAll(succeeded);
}

void TConvertSessionExecutor::Stop() {
  // The flag is set before the converter is stopped, so the loop never starts another item once
  // the current one ends.
  stop_ = true;
  converter_.Stop();
  if (outputer_)
    outputer_->Output(QStringLiteral("Stopped"));
}

} // namespace quorvane
