#include "db/DBObjectFactory.h"

#include "db/DBLogon.h"
#include "db/DBLogonOption.h"
#include "platform/UniConnection.h"

#include <utility>

namespace quorvane {

TDBObjectFactory::TDBObjectFactory(QString dbType) : dbType_(std::move(dbType)) {
  logon_ = std::make_unique<TDBLogon>(dbType_);
}

TDBObjectFactory::~TDBObjectFactory() = default;

QString TDBObjectFactory::GetDBType() const { return dbType_; }

TDBLogon &TDBObjectFactory::GetLogon() { return *logon_; }

TUniConnection &TDBObjectFactory::GetConnection() { return logon_->GetConnection(); }

std::unique_ptr<TDBLogonOption> TDBObjectFactory::CreateDBLogonOption(const QString &dbType) {
  return CreateForRole<TDBLogonOption>(dbType, QStringLiteral("DBLogonOption"));
}

std::unique_ptr<TUniConnection> TDBObjectFactory::CreateConnection(const QString &dbType) {
  auto connection = std::make_unique<TUniConnection>();
  connection->LoginPrompt = false;
  connection->ProviderName = ProviderNameOf(NormalizeDBType(dbType));
  return connection;
}

} // namespace quorvane
