#pragma once

#include "main/LargeRun.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace quorvane {

class TConvertSessionObjectFactory;
class TFileLogAppender;
class TLogger;
class TMongoObjectFactory;
struct TRunResult;

// A command-line run: the arguments, the run's log file (the "cmdline"
// logger writes into it) and what the subclass does with them.
class TCmdLineProcessor {
public:
  TCmdLineProcessor();
  virtual ~TCmdLineProcessor();
  TCmdLineProcessor(const TCmdLineProcessor &) = delete;
  TCmdLineProcessor &operator=(const TCmdLineProcessor &) = delete;

  void SetSessionObjectFactory(TConvertSessionObjectFactory *factory) { sessionObjectFactory_ = factory; }
  // Whether the run did all it was asked. A log file that cannot be opened
  // is told on standard error and ends the run before anything else.
  bool Execute(const QStringList &arguments);

protected:
  virtual bool DoExecute() { return false; }
  QString Param(const QString &name) const;
  // Warns of every argument that is not one of the keys, naming only the key.
  void WarnOfUnknownArguments() const;

  QStringList Arguments;
  QString LogFileName;
  TConvertSessionObjectFactory *sessionObjectFactory_ = nullptr;
  TLogger *Logger = nullptr;

private:
  std::unique_ptr<TFileLogAppender> logAppender_;
};

// Logs on to MongoDB and to the destination (from the keys or from the
// session file's [SourceDB] and [TargetDB]) and runs the session file.
class TBrimletCmdLineProcessor : public TCmdLineProcessor {
public:
  void SetMongoObjectFactory(TMongoObjectFactory *factory) { mongoObjectFactory_ = factory; }
  // Makes the destination of a database type current (its factories and
  // stores); called before the destination logon.
  using DestinationSwitch = std::function<void(const QString &dbType)>;
  void SetDestinationSwitch(DestinationSwitch destinationSwitch) { switch_ = std::move(destinationSwitch); }

  // The destination type a dbtype= value names ("SQL Server", "PostgreSQL",
  // "SQLite", letter case ignored), empty for any other value.
  static QString DestinationType(const QString &value);
  // Whether a verify= check found a table unlike its collection.
  bool Differs() const { return differs_; }

protected:
  bool DoExecute() override;

private:
  // The session file named, checked before anything connects.
  bool CheckSessionFile();
  bool Logon();
  bool RunSession();

  TMongoObjectFactory *mongoObjectFactory_ = nullptr;
  TLargeRunOptions large_;
  bool differs_ = false;
  DestinationSwitch switch_;
  QString sessionFileName_;
};

// Runs one session file with the log outputer; whether every item ended
// "Success".
class TConvertSessionCmdHandler {
public:
  explicit TConvertSessionCmdHandler(TConvertSessionObjectFactory &factory) : factory_(factory) {}
  bool Execute(const QString &sessionFile, const QString &logFile, const TLargeRunOptions &large = {});
  // Runs the session's ranges (large.Parallel of them) at once, each on a
  // thread of its own with MongoDB and destination connections of its own,
  // logged on as this process is; their lines carry "[K/N] ", one terminal
  // line shows every range's progress and all of it. A stop (SIGINT,
  // SIGTERM) stops them all. Whether every range succeeded.
  bool ExecuteRanges(const QString &sessionFile, const QString &logFile, const TLargeRunOptions &large);
  // Whether its verify= check found a table unlike its collection.
  bool Differs() const { return differs_; }

private:
  TConvertSessionObjectFactory &factory_;
  bool differs_ = false;
};

} // namespace quorvane
