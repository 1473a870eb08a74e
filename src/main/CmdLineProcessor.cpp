/*
 * Runs a conversion session from the command line. Execute opens the optional log file, attaches
 * it to the cmdline logger, supplies passwords, warns of unknown keys and calls DoExecute; an
 * exception becomes a logged error and false. The Brimlet processor checks the bulk, types, drift
 * and large-run values and the session file, logs on to MongoDB and then to the destination, from
 * key=value arguments or from the session file's [SourceDB] and [TargetDB], and passes the session
 * to TConvertSessionCmdHandler. That handler runs it once, or with parallel above 1 in that many
 * threads, each with its own connections, partition and checkpoint, while the calling thread draws
 * one combined status line and turns SIGINT and SIGTERM into stop requests.
 */
#include "main/CmdLineProcessor.h"

#include "app/FileLogAppender.h"
#include "app/Log.h"
#include "app/Logger.h"
#include "app/LogonOption.h"
#include "db/DBGlobalStore.h"
#include "db/DBLogon.h"
#include "db/DBObjectFactory.h"
#include "db/DBWriter.h"
#include "engine/ConvertOptions.h"
#include "engine/Converter.h"
#include "engine/Outputers.h"
#include "engine/ValueUtils.h"
#include "main/RunConnections.h"
#include "mongo/source/MongoGlobalStore.h"
#include "mongo/source/MongoLogon.h"
#include "mongo/source/MongoObjectFactory.h"
#include "platform/CommandLine.h"
#include "platform/Exception.h"
#include "platform/MyIniFile.h"
#include "session/ConvertSession.h"
#include "session/SessionExecutor.h"
#include "session/SessionObjectFactory.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <optional>
#include <signal.h>
#include <thread>
#include <unistd.h>

namespace quorvane {

namespace {

// A terminal that several runs write their lines to, under one status line
// that shows them all.
std::mutex gTerminal;
// Guarded by gTerminal; true while a status line without a newline sits on standard error, so the
// next output line has to erase it first.
bool gStatusShown = false;

// "\r\033[K" returns to the first column and erases the line; callers hold gTerminal.
void ClearStatusLine() {
  if (gStatusShown)
    std::fputs("\r\033[K", stderr);
  gStatusShown = false;
}

// Where a range's run, among others at once, keeps its progress for the
// line that shows them all.
struct TRangeProgress {
  // Written by a range's thread and read by the drawing loop, hence atomic.
  std::atomic<int64_t> rows = 0;
  // -1 means not known yet; the drawing loop treats any negative total as unknown.
  std::atomic<int64_t> total = -1;
  std::atomic<int64_t> failed = 0;
};

// The outputer of a command-line run: every line goes to the log file and
// to standard output (a cron mail then shows what happened); on a terminal
// the current item's progress shows on standard error, a few times a second.
class TCmdLineConvertOutputer : public TLogConvertOutputer {
public:
  // Progress is drawn only when standard error is a terminal; output lines always go to standard
  // output.
  TCmdLineConvertOutputer() : terminal_(isatty(STDERR_FILENO) == 1) {}

  // Shown before the progress (the range a run loads).
  void SetProgressPrefix(const QString &prefix) { prefix_ = prefix; }
  // A run among others: its lines start with the mark, its progress goes to
  // the line that shows them all.
  void SetRange(const QString &mark, TRangeProgress *progress) {
    mark_ = mark;
    range_ = progress;
  }
  void Output(const QString &text) override {
    // The log file gets the mark too, so the lines of parallel ranges in one log can be told
    // apart.
    TLogConvertOutputer::Output(mark_ + text);
    const std::lock_guard terminal(gTerminal);
    // A pending status line is erased so the output line starts in the first column; the next
    // progress call draws it again.
    ClearStatusLine();
    std::fputs(qUtf8Printable(mark_ + text + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
  }
  void DoStart() override {
    clock_.start();
    shown_ = -1;
  }
  void DoProgress() override {
    // Error rows count as processed. The total falls back to the estimate when the exact total is
    // not positive, e.g. TotalRows 0 and EstimatedRows 5000 shows progress against 5000.
    const int rows = status_->ConvertedRows + status_->ErrorRows;
    const int total = status_->TotalRows > 0 ? status_->TotalRows : status_->EstimatedRows;
    // In a range run the thread only publishes its numbers; the drawing loop of ExecuteRanges
    // shows them.
    if (range_) {
      range_->rows = rows;
      range_->total = total;
      range_->failed = status_->ErrorRows;
      return;
    }
    // At most one redraw per 250 ms; shown_ reset to -1 in DoStart lets the first progress of an
    // item draw at once.
    if (!terminal_ || (shown_ >= 0 && clock_.elapsed() - shown_ < 250))
      return;
    shown_ = clock_.elapsed();
    const std::lock_guard terminal(gTerminal);
    std::fputs(qUtf8Printable(QStringLiteral("\r\033[K") + prefix_ +
                              ProgressText(rows, total, clock_.elapsed(), status_->ErrorRows)),
               stderr);
    std::fflush(stderr);
    gStatusShown = true;
  }
  void DoFinish() override {
    {
      const std::lock_guard terminal(gTerminal);
      // A range leaves the shared line alone; ExecuteRanges clears it when all ranges are done.
      if (!range_)
        ClearStatusLine();
    }
    TLogConvertOutputer::DoFinish();
  }

private:
  bool terminal_;
  QString prefix_;
  QString mark_;
  TRangeProgress *range_ = nullptr;
  QElapsedTimer clock_;
  qint64 shown_ = -1;
};

// Set by the handler on SIGINT or SIGTERM during ExecuteRanges and read by every range thread,
// hence atomic.
std::atomic<int> gRangesSignal = 0;

extern "C" void StopRanges(int signal) {
  // exchange returns the value before: the first signal only records itself, a second one restores
  // the default action and raises again.
  if (gRangesSignal.exchange(signal) != 0) {
    // Asked twice: the default action ends the program.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
}

} // namespace

TCmdLineProcessor::TCmdLineProcessor() = default;

TCmdLineProcessor::~TCmdLineProcessor() {
  // The shared cmdline logger must not keep a pointer to the appender this object owns.
  if (Logger && logAppender_)
    Logger->RemoveAppender(logAppender_.get());
}

QString TCmdLineProcessor::Param(const QString &name) const { return ParamValue(Arguments, name).trimmed(); }

bool TCmdLineProcessor::Execute(const QStringList &arguments) {
  // An empty argument list fails before any file is opened or anything is logged.
  if (arguments.isEmpty())
    return false;
  Arguments = arguments;
  LogFileName = Param(QStringLiteral("logfile"));
  if (!LogFileName.isEmpty()) {
    // The log path is tried before any appender is attached, so an unusable path is reported on
    // standard error, the only place left to report it.
    QFile file(LogFileName);
    if (!file.open(QIODevice::Append)) {
      std::fprintf(stderr, "quorvane: cannot open the log file \"%s\": %s\n", qUtf8Printable(LogFileName),
                   qUtf8Printable(file.errorString()));
      return false;
    }
  }
  Logger = &TLog::CmdLine();
  if (!LogFileName.isEmpty()) {
    logAppender_ = std::make_unique<TFileLogAppender>(LogFileName);
    logAppender_->SetInfoLevel();
    Logger->AddAppender(logAppender_.get());
  }
  try {
    QStringList warnings;
    // The warnings it collects go to the logger, which by now writes to the log file.
    TLogonOption::SupplyPasswords(Arguments, &warnings);
    for (const QString &warning : warnings)
      Logger->Warn(warning);
    WarnOfUnknownArguments();
    // Exceptions from the whole run, logons and session loading included, are logged and turned
    // into false.
    return DoExecute();
  } catch (const std::exception &e) {
    Logger->Error(QString::fromUtf8(e.what()));
    return false;
  }
}

void TCmdLineProcessor::WarnOfUnknownArguments() const {
  // Each argument is judged on its own: "sesion=x.uld" warns about "sesion=", "-v" is an unknown
  // option, and a bare "x.uld" first in the list is reported as argument 1.
  for (qsizetype i = 0; i < Arguments.size(); ++i) {
    const QString &argument = Arguments[i];
    const qsizetype eq = argument.indexOf(QLatin1Char('='));
    if (eq > 0 && IsCommandLineKey(argument.left(eq).trimmed()))
      continue;
    // Only the key is shown: the value of a misspelt password key is a password.
    if (eq > 0)
      Logger->Warn(QStringLiteral("Unknown key \"%1=\" is ignored (quorvane --help lists the keys)")
                       .arg(argument.left(eq).trimmed()));
    else if (argument.startsWith(QLatin1Char('-')))
      Logger->Warn(QStringLiteral("Unknown option \"%1\" is ignored (quorvane --help lists the keys)").arg(argument));
    else
      Logger->Warn(
          QStringLiteral("Argument %1 is not KEY=VALUE and is ignored (quorvane --help lists the keys)").arg(i + 1));
  }
}

QString TBrimletCmdLineProcessor::DestinationType(const QString &value) {
  // A blank value means SQL Server. Only the three normalized types shown are accepted; any other
  // value gives an empty string, which Logon reports as an unknown type.
  const QString type = NormalizeDBType(value.trimmed().isEmpty() ? QStringLiteral("SQL Server") : value.trimmed());
  if (type == QLatin1String("MsSql") || type == QLatin1String("Postgres") || type == QLatin1String("Sqlite"))
    return ProviderNameOf(type);
  return {};
}

bool TBrimletCmdLineProcessor::DoExecute() {
  // Without a session file the run only logs on, which tests the logon parameters.
  sessionFileName_ = Param(QStringLiteral("session"));
  const QString bulk = Param(QStringLiteral("bulk"));
  if (!bulk.isEmpty()) {
    // An empty optional means the value is neither on nor off.
    const std::optional<bool> on = OnOffValue(bulk);
    if (!on) {
      Logger->Error(QStringLiteral("bulk=%1: the values are \"on\" and \"off\".").arg(bulk));
      return false;
    }
    SetBulkLoading(*on);
  }
  // Lowercased, so "Exact" and "EXACT" both pass; an empty value passes every check below.
  const QString types = Param(QStringLiteral("types")).trimmed().toLower();
  const QString drift = Param(QStringLiteral("drift")).trimmed().toLower();
  if (!types.isEmpty() && types != QLatin1String("exact") && types != QLatin1String("text")) {
    Logger->Error(QStringLiteral("types=%1: the values are \"exact\" and \"text\".").arg(types));
    return false;
  }
  if (!drift.isEmpty() && drift != QLatin1String("reject") && drift != QLatin1String("text") &&
      drift != QLatin1String("widen")) {
    Logger->Error(QStringLiteral("drift=%1: the values are \"reject\", \"text\" and \"widen\".").arg(drift));
    return false;
  }
  SetValueRuleOverrides(types, drift);
  // The session file is checked before TLargeRunOptions::Read, which also takes its name.
  if (!sessionFileName_.isEmpty() && !CheckSessionFile())
    return false;
  QString largeError;
  const std::optional<TLargeRunOptions> large = TLargeRunOptions::Read(Arguments, sessionFileName_, largeError);
  if (!large) {
    Logger->Error(largeError);
    return false;
  }
  large_ = *large;

  // Logon comes after every option check, so a bad value fails without connecting.
  if (!Logon())
    return false;
  if (sessionFileName_.isEmpty())
    return true;
  return RunSession();
}

bool TBrimletCmdLineProcessor::CheckSessionFile() {
  if (!QFileInfo(sessionFileName_).isFile()) {
    Logger->Error(QStringLiteral("session file: ") + sessionFileName_ + QStringLiteral(" not exists."));
    return false;
  }
  Logger->Info(sessionFileName_);
  if (!sessionObjectFactory_ || !sessionObjectFactory_->IsSessionFile(sessionFileName_)) {
    Logger->Error(QStringLiteral("invalid session file: ") + sessionFileName_);
    return false;
  }
  return true;
}

bool TBrimletCmdLineProcessor::Logon() {
  // Any key=value argument whose key contains "database" or "server" moves both logons to the
  // command line; otherwise both come from the session file's sections.
  bool paramsGiven = false;
  for (const QString &argument : Arguments) {
    const QString name = argument.section(QLatin1Char('='), 0, 0).toLower();
    if (argument.contains(QLatin1Char('=')) &&
        (name.contains(QLatin1String("database")) || name.contains(QLatin1String("server"))))
      paramsGiven = true;
  }
  const bool fromIni = !paramsGiven && !sessionFileName_.isEmpty();
  // The logon sections of the session file, read once.
  std::optional<TMyIniFile> sessionIni;
  // The session file is opened only when its sections are needed.
  if (fromIni)
    sessionIni.emplace(sessionFileName_);
  try {
    if (!mongoObjectFactory_)
      throw EInvalidOperation(QStringLiteral("No MongoDB logon for the command line"));
    bool ok = false;
    if (paramsGiven)
      ok = mongoObjectFactory_->GetLogon().LogonFromCmdLine(Arguments);
    else if (sessionIni && sessionIni->SectionExists(QStringLiteral("SourceDB")))
      ok = mongoObjectFactory_->GetLogon().LogonFromIni(sessionFileName_, QStringLiteral("SourceDB"));
    else
      Logger->Error(QStringLiteral("Can not logon Source DB, no cmd params, no ini values."));
    if (!ok)
      return false;

    const bool targetInIni = sessionIni && sessionIni->SectionExists(QStringLiteral("TargetDB"));
    // With command-line parameters the destination logon also comes from them; without them the
    // file must hold a TargetDB section.
    if (!paramsGiven && !targetInIni) {
      Logger->Error(QStringLiteral("Can not logon Target DB, no cmd params, no ini values."));
      return false;
    }
    // dbtype= on the command line, else DBType in TargetDB; either may be empty, which
    // DestinationType reads as SQL Server.
    const QString typeText = paramsGiven ? Param(QStringLiteral("dbtype"))
                                         : sessionIni->ReadString(QStringLiteral("TargetDB"), QStringLiteral("DBType"));
    const QString type = DestinationType(typeText);
    if (type.isEmpty()) {
      Logger->Error(QStringLiteral("Unknown destination type \"%1\": the types are \"SQL Server\", \"PostgreSQL\" and "
                                   "\"SQLite\".")
                        .arg(typeText));
      return false;
    }
    // switch_ may replace the destination factory in the store, so the factory is fetched from the
    // store only afterwards.
    if (switch_)
      switch_(type);
    TDBObjectFactory *db = TDBGlobalStore::Get();
    if (!db)
      throw EInvalidOperation(QStringLiteral("No destination database for the command line"));
    return paramsGiven ? db->GetLogon().LogonFromCmdLine(Arguments)
                       : db->GetLogon().LogonFromIni(sessionFileName_, QStringLiteral("TargetDB"));
  } catch (const std::exception &e) {
    Logger->Error(QString::fromUtf8(e.what()));
    return false;
  }
}

bool TBrimletCmdLineProcessor::RunSession() {
  if (!sessionObjectFactory_)
    throw EInvalidOperation(QStringLiteral("No session factory for the command line"));
  TConvertSessionCmdHandler handler(*sessionObjectFactory_);
  // Parallel above 1 splits the session into that many ranges; any smaller value runs it once.
  const bool succeeded = large_.Parallel > 1 ? handler.ExecuteRanges(sessionFileName_, LogFileName, large_)
                                             : handler.Execute(sessionFileName_, LogFileName, large_);
  // Read after either kind of run so the processor can pass it on.
  differs_ = handler.Differs();
  return succeeded;
}

bool TConvertSessionCmdHandler::Execute(const QString &sessionFile, const QString &logFile,
                                        const TLargeRunOptions &large) {
  std::unique_ptr<TConvertSession> session = factory_.LoadSession(sessionFile);
  TCmdLineConvertOutputer outputer;
  outputer.SetLogFile(logFile);
  std::unique_ptr<TConvertSessionExecutor> executor = factory_.NewExecutor();
  executor->SetSession(session.get());
  executor->SetOutputer(&outputer);
  executor->SetStopOnSignals(true);
  std::optional<TLargeRun> largeRun;
  // With no large-run option set the session runs with no item hooks at all.
  if (large.Any()) {
    largeRun.emplace(large, *session, sessionFile, logFile, TLog::CmdLine());
    largeRun->Output = [&outputer](const QString &line) { outputer.Output(line); };
    // With partitions the progress line names the range this run loads.
    if (large.Partitions > 0)
      outputer.SetProgressPrefix(QStringLiteral("range %1: ").arg(large.PartitionText()));
    executor->SetItemHooks(&*largeRun);
  }
  const TRunResult result = executor->Execute();
  // Only a large run can report differences; a plain run leaves differs_ false.
  differs_ = largeRun && largeRun->Differs();
  return result.AllSucceeded();
}

bool TConvertSessionCmdHandler::ExecuteRanges(const QString &sessionFile, const QString &logFile,
                                              const TLargeRunOptions &large) {
  // Each range's connections are made from these logged-on shared ones.
  TMongoObjectFactory *mongo = TMongoGlobalStore::Get();
  TDBObjectFactory *db = TDBGlobalStore::Get();
  if (!mongo || !db)
    throw EInvalidOperation(QStringLiteral("No logons to run the ranges with"));
  const int n = large.Parallel;
  TLogger &log = TLog::CmdLine();
  log.Info(QStringLiteral("Loading %1 ranges at once").arg(n));
  struct TWorker {
    TRangeProgress progress;
    std::mutex mutex;
    TConvertSessionExecutor *executor = nullptr; // while it runs
    std::atomic<bool> finished = false;
    bool succeeded = false;
    bool differs = false;
    std::unique_ptr<TRunConnections> connections;
    std::thread thread;
  };
  std::vector<std::unique_ptr<TWorker>> workers;
  // Every range's connections are made here, on the calling thread, before any range thread
  // starts.
  for (int k = 1; k <= n; ++k) {
    auto worker = std::make_unique<TWorker>();
    // Logged on as the shared connections are; each range reads and writes
    // through its own.
    worker->connections = std::make_unique<TRunConnections>(mongo->GetConnection(), *db);
    workers.push_back(std::move(worker));
  }
  for (int k = 1; k <= n; ++k) {
    TWorker &worker = *workers[static_cast<size_t>(k - 1)];
    // Each thread loads its own session and has its own outputer and executor; the logger, the
    // factory and its worker record are what it shares.
    worker.thread = std::thread([&, k] {
      const QString mark = QStringLiteral("[%1/%2] ").arg(k).arg(n);
      try {
        worker.connections->Run([&] {
          std::unique_ptr<TConvertSession> session = factory_.LoadSession(sessionFile);
          TCmdLineConvertOutputer outputer;
          outputer.SetLogFile(logFile);
          outputer.SetRange(mark, &worker.progress);
          std::unique_ptr<TConvertSessionExecutor> executor = factory_.NewExecutor();
          executor->SetSession(session.get());
          executor->SetOutputer(&outputer);
          // The range runs as partition k of n and not in parallel itself, e.g. with parallel=4
          // the third thread gets Partition 3 and Partitions 4.
          TLargeRunOptions own = large;
          own.Parallel = 1;
          own.Partition = k;
          own.Partitions = n;
          // Each range keeps its own checkpoint, e.g. "run.ckpt" becomes "run.ckpt.part-3-of-4"
          // for the third of four, so ranges never write one another's.
          if (!large.CheckpointFile.isEmpty())
            own.CheckpointFile = QStringLiteral("%1.part-%2-of-%3").arg(large.CheckpointFile).arg(k).arg(n);
          TLargeRun run(own, *session, sessionFile, logFile, log);
          run.Output = [&outputer](const QString &line) { outputer.Output(line); };
          executor->SetItemHooks(&run);
          {
            // Published under the worker's mutex so the drawing loop can call Stop while the
            // executor runs; it is cleared again before the executor is destroyed.
            const std::lock_guard lock(worker.mutex);
            worker.executor = executor.get();
          }
          // The drawing loop stops executors only once, so one published after that moment checks
          // the signal itself here.
          if (gRangesSignal != 0)
            executor->Stop();
          const TRunResult result = executor->Execute();
          {
            const std::lock_guard lock(worker.mutex);
            worker.executor = nullptr;
          }
          worker.succeeded = result.AllSucceeded();
          worker.differs = run.Differs();
        });
      } catch (const std::exception &e) {
        log.Error(mark + QString::fromUtf8(e.what()));
      }
      // Set on success and after a caught exception alike, so the drawing loop can end; after an
      // exception succeeded stays false.
      worker.finished = true;
    });
  }
  // SIGINT and SIGTERM stop every range as they stop a single run.
  struct sigaction action = {}, oldInt = {}, oldTerm = {};
  action.sa_handler = StopRanges;
  sigemptyset(&action.sa_mask);
  // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  // Reset before the handlers go in, so a signal from an earlier call does not stop this one.
  gRangesSignal = 0;
  sigaction(SIGINT, &action, &oldInt);
  sigaction(SIGTERM, &action, &oldTerm);
  const bool terminal = isatty(STDERR_FILENO) == 1;
  QElapsedTimer clock;
  clock.start();
  bool stopping = false;
  // Polls every 250 ms until every worker has finished.
  for (;;) {
    bool running = false;
    for (const auto &worker : workers)
      running = running || !worker->finished;
    if (!running)
      break;
    // Stop is sent once, to the executors published at that moment.
    if (gRangesSignal != 0 && !stopping) {
      stopping = true;
      for (const auto &worker : workers) {
        const std::lock_guard lock(worker->mutex);
        if (worker->executor)
          worker->executor->Stop();
      }
    }
    if (terminal) {
      QStringList parts;
      int64_t rows = 0, total = 0, failed = 0;
      bool totalKnown = true;
      // A range with a positive total shows a percent capped at 100, otherwise its row count; one
      // unknown total makes the overall total unknown. E.g. 50 of 200 and 30 of unknown show "[1]
      // 25 % [2] 30".
      for (int k = 1; k <= n; ++k) {
        const TRangeProgress &p = workers[static_cast<size_t>(k - 1)]->progress;
        const int64_t r = p.rows, t = p.total;
        rows += r;
        failed += p.failed;
        totalKnown = totalKnown && t >= 0;
        total += std::max<int64_t>(t, 0);
        parts << (t > 0 ? QStringLiteral("[%1] %2 %").arg(k).arg(std::min<int64_t>(100, r * 100 / t))
                        : QStringLiteral("[%1] %2").arg(k).arg(r));
      }
      const std::lock_guard lock(gTerminal);
      std::fputs(qUtf8Printable(QStringLiteral("\r\033[K") + parts.join(QLatin1Char(' ')) +
                                QStringLiteral("; all: ") +
                                ProgressText(rows, totalKnown ? total : -1, clock.elapsed(), failed)),
                 stderr);
      std::fflush(stderr);
      gStatusShown = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  int succeeded = 0;
  for (const auto &worker : workers) {
    // Joined only after every worker finished; after the join its succeeded and differs are read
    // without a lock.
    worker->thread.join();
    succeeded += worker->succeeded ? 1 : 0;
    differs_ = differs_ || worker->differs;
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  {
    const std::lock_guard lock(gTerminal);
    ClearStatusLine();
  }
  const QString line = QStringLiteral("Ranges: %1, succeeded %2").arg(n).arg(succeeded);
  log.Info(line);
  std::fputs(qUtf8Printable(line + QLatin1Char('\n')), stdout);
  std::fflush(stdout);
  // A signal fails the run even when every range reports success.
  return succeeded == n && gRangesSignal == 0;
}

} // namespace quorvane
