/*
 * Fills in the PostgreSQL and SQLite logons: PostgreSQL keeps the server logon's storage and adds
 * only its command-line text, while SQLite stores just a database file path in the registry, INI
 * files and arguments. Both write their command lines with mssql_ prefixed keys plus a dbtype key
 * naming the destination. SQLite's loaders and savers call TDBLogonOption rather than the server
 * base, so no server, port or user is read or stored for it.
 */
#include "db/OtherDBLogonOptions.h"

#include "platform/CommandLine.h"
#include "platform/IniFile.h"
#include "platform/MyIniFile.h"
#include "platform/RegistryStore.h"
#include "platform/UniConnection.h"

#include <QFileInfo>

namespace quorvane {

namespace {

// Accepts either the prefixed key or the bare name, for example mssql_database or database.
QString Param(const QStringList &arguments, const char *name) {
  return ParamValue(arguments, QStringLiteral("mssql_") + QLatin1String(name), QLatin1String(name));
}

} // namespace

// ---- PostgreSQL ----

QString TPostgresDBLogonOption::GetCmdLineText() const {
  return CmdLineKeys({{"dbtype", QStringLiteral("PostgreSQL")},
                      {"mssql_username", Username},
                      {"mssql_password", Password},
                      {"mssql_server", Server},
                      {"mssql_port", Port},
                      {"mssql_database", Database}});
}

// ---- SQLite ----

bool TSqliteDBLogonOption::IsValid() {
  if (!Database.isEmpty())
    return true;
  ErrorText = QStringLiteral("Please choose Database.");
  return false;
}

void TSqliteDBLogonOption::LoadFromRegistry(const QString &entryName) {
  TDBLogonOption::LoadFromRegistry(entryName);
  Database = TRegistryStore().ReadString(EntryKey(entryName), QStringLiteral("Database")).value_or(QString());
}

void TSqliteDBLogonOption::AddToRegistry(TRegistryBatch &batch, const QString &entryName) const {
  TDBLogonOption::AddToRegistry(batch, entryName);
  batch.WriteString(EntryKey(entryName), QStringLiteral("Database"), Database);
}

void TSqliteDBLogonOption::LoadFromIni(const QString &fileName, const QString &section) {
  TDBLogonOption::LoadFromIni(fileName, section);
  Database = TMyIniFile(QFileInfo(fileName).absoluteFilePath()).ReadString(section, QStringLiteral("Database"));
}

void TSqliteDBLogonOption::SaveToIni(const QString &fileName, const QString &section) {
  TDBLogonOption::SaveToIni(fileName, section);
  TIniFile(fileName).WriteString(section, QStringLiteral("Database"), Database);
}

// Only the file path is read; arguments naming a server or user are ignored.
void TSqliteDBLogonOption::LoadFromParams(const QStringList &arguments) { Database = Param(arguments, "database"); }

QString TSqliteDBLogonOption::GetCmdLineText() const {
  return CmdLineKeys({{"dbtype", QStringLiteral("SQLite")}, {"mssql_database", Database}});
}

void TSqliteDBLogonOption::ReadFromConnection(const TUniConnection &connection) { Database = connection.Database; }

void TSqliteDBLogonOption::ApplyToConnection(TUniConnection &connection) const {
  // Server and port are cleared, so values left on the connection by a server logon do not reach
  // SQLite.
  connection.Server.clear();
  connection.Port = 0;
  connection.Database = Database;
}

} // namespace quorvane
