/*
 * Sets up and runs the logon to a destination database. The constructor makes the provider, the
 * connection with the dialect's session statements, the SSH tunnel object and the logon option for
 * the database type, then lets the option prepare the connection. Each logon loads the option from
 * an ini section or the command line, applies it to the connection and tunnel, and connects,
 * through the tunnel only for an ini logon that asks for it. EnsureConnected later probes the
 * connection with the dialect's test query and reconnects, reporting a failure rather than raising
 * it.
 */
#include "db/DBLogon.h"

#include "app/DBTypeNames.h"
#include "app/Log.h"
#include "app/Logger.h"
#include "app/RttiUtil.h"
#include "app/SSHConnection.h"
#include "db/DBHelper.h"
#include "db/DBLogonOption.h"
#include "db/DBObjectFactory.h"
#include "db/UniProvider.h"
#include "platform/UniConnection.h"
#include "platform/UniQuery.h"

namespace quorvane {

namespace {

// A function-local static, so the reporter exists on first use; while it is empty, messages go to
// the global log.
TDBLogon::ErrorReporter &Reporter() {
  static TDBLogon::ErrorReporter reporter;
  return reporter;
}

void Report(const QString &message) {
  if (Reporter())
    Reporter()(message);
  else
    TLog::Global().Error(message);
}

} // namespace

void TDBLogon::SetErrorReporter(ErrorReporter reporter) { Reporter() = std::move(reporter); }

QString TDBLogon::TestQuery(const QString &dbType) { return TDBObjectFactory::CreateDBHelper(dbType)->GetTestSql(); }

TDBLogon::TDBLogon(const QString &dbType) : dbType_(dbType) {
  provider_ = TRttiUtil::CreateObjectAs<TUniProvider>(ProviderClassName(ProviderFamilyOf(NormalizeDBType(dbType))));
  connection_ = TDBObjectFactory::CreateConnection(dbType);
  connection_->InitSQL = TDBObjectFactory::CreateDBHelper(dbType)->GetSessionSetupSql();
  ssh_ = std::make_unique<TSSHConnection>();
  option_ = TDBObjectFactory::CreateDBLogonOption(dbType);
  option_->PrepareConnection(*connection_);
}

TDBLogon::~TDBLogon() {
  option_.reset();
  ssh_->CloseTunnel();
  ssh_.reset();
  provider_.reset();
  connection_.reset();
}

void TDBLogon::OpenSshHop() {
  // The remote port must be read before the connection's port is replaced by the tunnel's local
  // one.
  ssh_->RemotePort = connection_->Port;
  ssh_->OpenTunnel();
  connection_->Server = QStringLiteral("127.0.0.1");
  connection_->Port = ssh_->LocalPort;
}

bool TDBLogon::Connected(const QString &via, bool viaSsh) {
  // With via "ini" and database Orders: "Can not via ini login database Orders".
  const QString prefix =
      QStringLiteral("Can not via ") + via + QStringLiteral(" login database ") + connection_->Database;
  if (viaSsh) {
    try {
      OpenSshHop();
    } catch (const Exception &e) {
      throw Exception(prefix + QStringLiteral(". At SSH connect: ") + e.Message());
    }
  }
  try {
    connection_->Connect();
  } catch (const Exception &e) {
    throw Exception(prefix + QStringLiteral(". ") + e.Message());
  }
  // AfterConnect runs only when Connect raised nothing.
  const bool connected = connection_->Connected();
  option_->AfterConnect(*connection_);
  return connected;
}

bool TDBLogon::LogonFromIni(const QString &fileName, const QString &section) {
  option_->LoadFromIni(fileName, section);
  option_->TakeSuppliedPassword(QStringLiteral("mssql"));
  option_->ApplyToConnections(*connection_, *ssh_);
  return Connected(QStringLiteral("ini"), option_->UseSSH);
}

bool TDBLogon::LogonFromCmdLine(const QStringList &arguments) {
  option_->LoadFromParams(arguments);
  option_->TakeSuppliedPassword(QStringLiteral("mssql"));
  option_->ApplyToConnections(*connection_, *ssh_);
  // A command-line logon never takes the SSH hop.
  return Connected(QStringLiteral("cmd"), false);
}

bool TDBLogon::EnsureConnected() {
  // Looked up by the connection's provider name, not by dbType_.
  const QString testQuery = TestQuery(connection_->ProviderName);
  // Without a test query, an open connection counts as working with no round trip.
  if (testQuery.isEmpty() && connection_->Connected())
    return true;
  if (!testQuery.isEmpty() && connection_->Connected()) {
    try {
      TUniQuery query(*connection_);
      query.SetSQL(testQuery);
      query.Execute();
      return true;
    } catch (const Exception &) {
      // A dead connection; opened again below.
    }
  }
  // Disconnect errors are swallowed so a broken connection still gets a fresh Connect.
  try {
    connection_->Disconnect();
  } catch (const Exception &) {
  }
  try {
    connection_->Connect();
  } catch (const Exception &e) {
    // Reported, not raised: the result comes from Connected().
    Report(e.Message());
  }
  return connection_->Connected();
}

QString TDBLogon::GetConnectionName() const { return option_->GetConnectionName(*connection_); }

void TDBLogon::CloseLogon() {
  connection_->Disconnect();
  ssh_->CloseTunnel();
}

} // namespace quorvane
