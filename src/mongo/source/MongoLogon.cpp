/*
 * Logs on to MongoDB for unattended runs. The options are loaded from an ini section or the
 * command line, the supplied password is taken, and the options are copied onto the owned
 * connection, which is then connected and pinged. A failed connect is raised again with the
 * logon's path and database in front of its message.
 */
#include "mongo/source/MongoLogon.h"

#include "mongo/source/MongoConnection.h"
#include "mongo/source/MongoLogonOption.h"
#include "platform/Exception.h"

namespace quorvane {

TMongoLogon::TMongoLogon()
    : option_(std::make_unique<TMongoLogonOption>()), connection_(std::make_unique<TMongoConnection>()) {}

TMongoLogon::~TMongoLogon() {
  option_.reset();
  connection_.reset();
}

bool TMongoLogon::Connected(const QString &via) {
  // ApplyToConnection clears every connection setting first, so nothing from an earlier logon
  // carries over.
  option_->ApplyToConnection(*connection_);
  try {
    connection_->Connect();
  } catch (const Exception &e) {
    // For example "Can not via ini login database test. " followed by the connection's own
    // message; the database named is the option's, not the connection's.
    throw Exception(QStringLiteral("Can not via ") + via + QStringLiteral(" login database ") + option_->Database +
                    QStringLiteral(". ") + e.Message());
  }
  // The result is the ping's answer, given only after Connect succeeded.
  return connection_->Ping();
}

bool TMongoLogon::LogonFromIni(const QString &fileName, const QString &section) {
  option_->LoadFromIni(fileName, section);
  option_->TakeSuppliedPassword(QStringLiteral("mongo"));
  return Connected(QStringLiteral("ini"));
}

bool TMongoLogon::LogonFromCmdLine(const QStringList &arguments) {
  option_->LoadFromParams(arguments);
  option_->TakeSuppliedPassword(QStringLiteral("mongo"));
  return Connected(QStringLiteral("cmd"));
}

void TMongoLogon::CloseLogon() { connection_->Close(); }

bool TMongoLogon::IsConnected() { return connection_->Ping(); }

QString TMongoLogon::GetConnectionName() const { return TMongoLogonOption::GetConnectionName(*connection_); }

} // namespace quorvane
