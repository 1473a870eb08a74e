/*
 * Owns the tool's object factories and runs either of its two modes. CreateFactories builds the
 * MongoDB, destination-database, two convert and session factories, points each convert factory at
 * its matching connection and publishes all five in the global stores; FreeFactories empties the
 * stores before destroying them. RunCommandLine hands the MongoDB and session factories, and a
 * callback into UseDestination, to the command-line processor, which may swap the destination
 * factory during the run. A check that found differences turns into exit status 3. RunGui calls
 * whatever runner the program entry installed through SetGuiRunner.
 */
#include "main/Brimlet.h"

#include "app/Log.h"
#include "app/Logger.h"
#include "app/StdErrLogAppender.h"
#include "db/DBConvertGlobalStore.h"
#include "db/DBGlobalStore.h"
#include "db/DBObjectFactory.h"
#include "main/BrimletSessionObjectFactory.h"
#include "main/CmdLineProcessor.h"
#include "mongo/source/MongoConnection.h"
#include "mongo/source/MongoConvertGlobalStore.h"
#include "mongo/source/MongoGlobalStore.h"
#include "mongo/source/MongoObjectFactory.h"
#include "platform/CommandLine.h"
#include "session/ConvertGlobalStore.h"

#include <cstdio>
#include <utility>

namespace quorvane {

namespace {

// A function-local static exists on first use, so SetGuiRunner and RunGui can run in any order;
// the runner stays empty until one is installed.
TBrimlet::GuiRunner &InstalledGuiRunner() {
  static TBrimlet::GuiRunner runner;
  return runner;
}

// Shows the "cmdline" logger on standard error while a command-line run lasts.
class TerminalEcho {
public:
  // Info level lets progress and summary lines reach the terminal; the destructor detaches the
  // appender so the logger keeps no pointer to this destroyed member.
  TerminalEcho() {
    appender_.SetInfoLevel();
    TLog::CmdLine().AddAppender(&appender_);
  }
  TerminalEcho(const TerminalEcho &) = delete;
  TerminalEcho &operator=(const TerminalEcho &) = delete;
  ~TerminalEcho() { TLog::CmdLine().RemoveAppender(&appender_); }

private:
  TStdErrLogAppender appender_;
};

} // namespace

TBrimlet::TBrimlet(QString appName) : TConvertApp(std::move(appName)) {}

TBrimlet::~TBrimlet() = default;

bool TBrimlet::RunCommandLine() {
  // Lives for the whole call, so the cmdline logger echoes to standard error exactly while the
  // processor runs.
  const TerminalEcho echo;
  TBrimletCmdLineProcessor processor;
  processor.SetMongoObjectFactory(mongoObjectFactory_.get());
  processor.SetSessionObjectFactory(sessionObjectFactory_.get());
  // The processor calls this once it knows the destination type and before it logs on to the
  // destination, so that logon goes through the new factory.
  processor.SetDestinationSwitch([this](const QString &dbType) { UseDestination(dbType); });
  const bool succeeded = processor.Execute(CommandLineArguments());
  // Kept after the processor is gone so CommandLineStatus can still report it.
  differs_ = processor.Differs();
  return succeeded;
}

int TBrimlet::CommandLineStatus(bool succeeded) const {
  // differs_ wins over both outcomes: a check that found differences gives 3 even when succeeded
  // is false.
  return differs_ ? ExitDiffers : TConvertApp::CommandLineStatus(succeeded);
}

void TBrimlet::UseDestination(const QString &dbType) {
  // When the normalized types match, the existing factory and its logon are kept.
  if (dbObjectFactory_ && NormalizeDBType(dbObjectFactory_->GetDBType()) == NormalizeDBType(dbType))
    return;
  // The assignment below destroys the old factory, so the store and the convert factory's
  // connection pointer are cleared before it goes.
  TDBGlobalStore::Set(nullptr);
  dbConvertObjectFactory_->SetConnection(nullptr);
  dbObjectFactory_ = std::make_unique<TDBObjectFactory>(NormalizeDBType(dbType));
  dbConvertObjectFactory_->SetConnection(&dbObjectFactory_->GetConnection());
  TDBGlobalStore::Set(dbObjectFactory_.get());
}

int TBrimlet::RunGui() {
  if (!InstalledGuiRunner()) {
    std::fprintf(stderr, "quorvane: this build has no graphical interface\n");
    return ExitFailure;
  }
  return InstalledGuiRunner()();
}

void TBrimlet::SetGuiRunner(GuiRunner runner) { InstalledGuiRunner() = std::move(runner); }

// The object factories come first because the convert factories take pointers to their
// connections.
void TBrimlet::CreateFactories() {
  mongoObjectFactory_ = std::make_unique<TMongoObjectFactory>();
  dbObjectFactory_ = std::make_unique<TDBObjectFactory>(DestinationDBType);
  mongoConvertObjectFactory_ = std::make_unique<TMongoConvertObjectFactory>();
  dbConvertObjectFactory_ = std::make_unique<TDBConvertObjectFactory>();
  mongoConvertObjectFactory_->SetConnection(&mongoObjectFactory_->GetConnection());
  dbConvertObjectFactory_->SetConnection(&dbObjectFactory_->GetConnection());
  TMongoGlobalStore::Set(mongoObjectFactory_.get());
  TDBGlobalStore::Set(dbObjectFactory_.get());
  TMongoConvertGlobalStore::Set(mongoConvertObjectFactory_.get());
  TDBConvertGlobalStore::Set(dbConvertObjectFactory_.get());
  sessionObjectFactory_ = std::make_unique<TBrimletSessionObjectFactory>();
  TConvertGlobalStore::Set(sessionObjectFactory_.get());
}

void TBrimlet::FreeFactories() {
  // Empty the stores first, so nobody reaches a factory that is being destroyed.
  TMongoGlobalStore::Set(nullptr);
  TDBGlobalStore::Set(nullptr);
  TMongoConvertGlobalStore::Set(nullptr);
  TDBConvertGlobalStore::Set(nullptr);
  TConvertGlobalStore::Set(nullptr);
  sessionObjectFactory_.reset();
  mongoObjectFactory_.reset();
  dbObjectFactory_.reset();
  mongoConvertObjectFactory_.reset();
  dbConvertObjectFactory_.reset();
}

QString TBrimlet::GetSystemInfo() const {
  QString info = TConvertApp::GetSystemInfo();
  if (mongoObjectFactory_) {
    TMongoConnection &mongo = mongoObjectFactory_->GetConnection();
    // The version line is added only when the server answers the ping.
    if (mongo.Ping())
      info += QStringLiteral("\r\nSource DB Version: ") + mongo.BuildInfo();
  }
  return info;
}

TBrimlet &GetBrimlet() { return GetAppAs<TBrimlet>("TBrimlet not create."); }

} // namespace quorvane
