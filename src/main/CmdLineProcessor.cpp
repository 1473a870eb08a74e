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

#include <cstdio>
#include <optional>
#include <unistd.h>

namespace quorvane {

namespace {

// The outputer of a command-line run: every line goes to the log file and
// to standard output (a cron mail then shows what happened); on a terminal
// the current item's progress shows on standard error, a few times a second.
class TCmdLineConvertOutputer : public TLogConvertOutputer {
public:
  TCmdLineConvertOutputer()
      : terminal_(isatty(STDERR_FILENO) == 1), progressLines_(qEnvironmentVariableIsSet(ProgressLinesVariable)) {}

  // Shown before the progress (the range a run loads).
  void SetProgressPrefix(const QString &prefix) { prefix_ = prefix; }
  void Output(const QString &text) override {
    ClearProgress();
    TLogConvertOutputer::Output(text);
    std::fputs(qUtf8Printable(text + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
  }
  void DoStart() override {
    clock_.start();
    shown_ = -1;
  }
  void DoProgress() override {
    if ((!terminal_ && !progressLines_) || (shown_ >= 0 && clock_.elapsed() - shown_ < 250))
      return;
    shown_ = clock_.elapsed();
    const int rows = status_->ConvertedRows + status_->ErrorRows;
    const int total = status_->TotalRows > 0 ? status_->TotalRows : status_->EstimatedRows;
    if (progressLines_) {
      // For the run that started this one, which shows them all together.
      std::fputs(qUtf8Printable(ProgressLine(rows, total, status_->ErrorRows)), stderr);
      std::fflush(stderr);
      return;
    }
    std::fputs(qUtf8Printable(QStringLiteral("\r\033[K") + prefix_ +
                              ProgressText(rows, total, clock_.elapsed(), status_->ErrorRows)),
               stderr);
    std::fflush(stderr);
    progressShown_ = true;
  }
  void DoFinish() override {
    ClearProgress();
    TLogConvertOutputer::DoFinish();
  }

private:
  void ClearProgress() {
    if (!progressShown_)
      return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    progressShown_ = false;
  }

  bool terminal_;
  bool progressLines_;
  QString prefix_;
  bool progressShown_ = false;
  QElapsedTimer clock_;
  qint64 shown_ = -1;
};

} // namespace

TCmdLineProcessor::TCmdLineProcessor() = default;

TCmdLineProcessor::~TCmdLineProcessor() {
  if (Logger && logAppender_)
    Logger->RemoveAppender(logAppender_.get());
}

QString TCmdLineProcessor::Param(const QString &name) const { return ParamValue(Arguments, name).trimmed(); }

bool TCmdLineProcessor::Execute(const QStringList &arguments) {
  if (arguments.isEmpty())
    return false;
  Arguments = arguments;
  LogFileName = Param(QStringLiteral("logfile"));
  if (!LogFileName.isEmpty()) {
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
    TLogonOption::SupplyPasswords(Arguments, &warnings);
    for (const QString &warning : warnings)
      Logger->Warn(warning);
    WarnOfUnknownArguments();
    return DoExecute();
  } catch (const std::exception &e) {
    Logger->Error(QString::fromUtf8(e.what()));
    return false;
  }
}

void TCmdLineProcessor::WarnOfUnknownArguments() const {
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
  const QString type = NormalizeDBType(value.trimmed().isEmpty() ? QStringLiteral("SQL Server") : value.trimmed());
  if (type == QLatin1String("MsSql") || type == QLatin1String("Postgres") || type == QLatin1String("Sqlite"))
    return ProviderNameOf(type);
  return {};
}

bool TBrimletCmdLineProcessor::DoExecute() {
  sessionFileName_ = Param(QStringLiteral("session"));
  const QString bulk = Param(QStringLiteral("bulk"));
  if (!bulk.isEmpty()) {
    const std::optional<bool> on = OnOffValue(bulk);
    if (!on) {
      Logger->Error(QStringLiteral("bulk=%1: the values are \"on\" and \"off\".").arg(bulk));
      return false;
    }
    SetBulkLoading(*on);
  }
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
  if (!sessionFileName_.isEmpty() && !CheckSessionFile())
    return false;
  QString largeError;
  const std::optional<TLargeRunOptions> large = TLargeRunOptions::Read(Arguments, sessionFileName_, largeError);
  if (!large) {
    Logger->Error(largeError);
    return false;
  }
  large_ = *large;
  if (large_.Parallel > 1 && !sessionFileName_.isEmpty()) {
    // Each range runs in a process of its own, with logons of its own.
    const int status = RunRangesAtOnce(Arguments, large_, *Logger);
    differs_ = status == 3;
    return status == 0;
  }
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
    if (!paramsGiven && !targetInIni) {
      Logger->Error(QStringLiteral("Can not logon Target DB, no cmd params, no ini values."));
      return false;
    }
    const QString typeText = paramsGiven ? Param(QStringLiteral("dbtype"))
                                         : sessionIni->ReadString(QStringLiteral("TargetDB"), QStringLiteral("DBType"));
    const QString type = DestinationType(typeText);
    if (type.isEmpty()) {
      Logger->Error(QStringLiteral("Unknown destination type \"%1\": the types are \"SQL Server\", \"PostgreSQL\" and "
                                   "\"SQLite\".")
                        .arg(typeText));
      return false;
    }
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
  const bool succeeded = handler.Execute(sessionFileName_, LogFileName, large_);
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
  if (large.Any()) {
    largeRun.emplace(large, *session, sessionFile, logFile, TLog::CmdLine());
    largeRun->Output = [&outputer](const QString &line) { outputer.Output(line); };
    if (large.Partitions > 0)
      outputer.SetProgressPrefix(QStringLiteral("range %1: ").arg(large.PartitionText()));
    executor->SetItemHooks(&*largeRun);
  }
  const TRunResult result = executor->Execute();
  differs_ = largeRun && largeRun->Differs();
  return result.AllSucceeded();
}

} // namespace quorvane
