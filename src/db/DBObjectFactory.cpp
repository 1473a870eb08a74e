/*
 * Builds the objects that write to one destination database type and owns those that share its
 * single connection. The constructor creates the logon first, because the catalogue and the script
 * runner both bind to the connection the logon holds. The destructor releases them in the opposite
 * order. The static creators build a dialect's class for a role by name, for callers that own the
 * result.
 */
#include "db/DBObjectFactory.h"

#include "db/DBDictionary.h"
#include "db/DBHelper.h"
#include "db/DBLogon.h"
#include "db/DBLogonOption.h"
#include "db/SqlExecutor.h"
#include "db/TableCreator.h"
#include "platform/UniConnection.h"

#include <utility>

namespace quorvane {

TDBObjectFactory::TDBObjectFactory(QString dbType) : dbType_(std::move(dbType)) {
  // Must come first: the next two lines bind to the connection the logon owns.
  logon_ = std::make_unique<TDBLogon>(dbType_);
  dictionary_ = CreateDBDictionary(logon_->GetConnection());
  sqlExecutor_ = CreateSqlExecutor(logon_->GetConnection());
}

TDBObjectFactory::~TDBObjectFactory() {
  // The catalogue and the script runner refer to the logon's connection, so they are released
  // before the logon.
  sqlExecutor_.reset();
  dictionary_.reset();
  logon_.reset();
}

TDBDictionary &TDBObjectFactory::GetDictionary() { return *dictionary_; }

TSqlExecutor &TDBObjectFactory::GetSqlExecutor() { return *sqlExecutor_; }

std::unique_ptr<TDBDictionary> TDBObjectFactory::CreateDBDictionary(TUniConnection &connection) {
  auto dictionary = CreateForRole<TDBDictionary>(connection.ProviderName, QStringLiteral("DBDictionary"));
  // Binds by pointer, so the connection must outlive the catalogue.
  dictionary->SetConnection(&connection);
  return dictionary;
}

std::unique_ptr<TDBHelper> TDBObjectFactory::CreateDBHelper(const QString &dbType) {
  return CreateForRole<TDBHelper>(dbType, QStringLiteral("DBHelper"));
}

std::unique_ptr<TTableCreator> TDBObjectFactory::CreateTableCreator(const QString &dbType) {
  auto creator = CreateForRole<TTableCreator>(dbType, QStringLiteral("TableCreator"));
  // Initialize runs before the caller sees the creator, so callers never get one with its lists
  // unfilled.
  creator->Initialize();
  return creator;
}

std::unique_ptr<TSqlExecutor> TDBObjectFactory::CreateSqlExecutor(TUniConnection &connection) {
  return std::make_unique<TUniSqlExecutor>(connection);
}

QString TDBObjectFactory::GetDBType() const { return dbType_; }

TDBLogon &TDBObjectFactory::GetLogon() { return *logon_; }

TUniConnection &TDBObjectFactory::GetConnection() { return logon_->GetConnection(); }

std::unique_ptr<TDBLogonOption> TDBObjectFactory::CreateDBLogonOption(const QString &dbType) {
  return CreateForRole<TDBLogonOption>(dbType, QStringLiteral("DBLogonOption"));
}

std::unique_ptr<TUniConnection> TDBObjectFactory::CreateConnection(const QString &dbType) {
  auto connection = std::make_unique<TUniConnection>();
  connection->LoginPrompt = false;
  // The type is normalized before the provider lookup, so different spellings of a type give the
  // same provider.
  connection->ProviderName = ProviderNameOf(NormalizeDBType(dbType));
  return connection;
}

} // namespace quorvane
