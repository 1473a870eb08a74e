#include "db/OtherDBLogonOptions.h"

#include "platform/CommandLine.h"
#include "platform/IniFile.h"
#include "platform/MyIniFile.h"
#include "platform/RegistryStore.h"
#include "platform/UniConnection.h"

#include <QFileInfo>

namespace quorvane {

namespace {

const QString DefaultPostgresPort = QStringLiteral("5432");

QString Param(const QStringList &arguments, const char *name) {
  return ParamValue(arguments, QStringLiteral("mssql_") + QLatin1String(name), QLatin1String(name));
}

} // namespace

// ---- PostgreSQL ----

bool TPostgresDBLogonOption::IsValid() {
  if (Server.isEmpty())
    ErrorText = QStringLiteral("Please choose Server.");
  else if (Database.isEmpty())
    ErrorText = QStringLiteral("Please choose Database.");
  else
    return true;
  return false;
}

void TPostgresDBLogonOption::LoadFromRegistry(const QString &entryName) {
  TDBLogonOption::LoadFromRegistry(entryName);
  const TRegistryStore registry;
  const QString key = EntryKey(entryName);
  Server = registry.ReadString(key, QStringLiteral("Server")).value_or(QString());
  Port = registry.ReadString(key, QStringLiteral("Port")).value_or(DefaultPostgresPort);
  Username = registry.ReadString(key, QStringLiteral("Username")).value_or(QString());
  Database = registry.ReadString(key, QStringLiteral("Database")).value_or(QString());
}

void TPostgresDBLogonOption::AddToRegistry(TRegistryBatch &batch, const QString &entryName) const {
  TDBLogonOption::AddToRegistry(batch, entryName);
  const QString key = EntryKey(entryName);
  batch.WriteString(key, QStringLiteral("Server"), Server);
  batch.WriteString(key, QStringLiteral("Port"), Port);
  batch.WriteString(key, QStringLiteral("Username"), Username);
  batch.WriteString(key, QStringLiteral("Database"), Database);
}

void TPostgresDBLogonOption::LoadFromIni(const QString &fileName, const QString &section) {
  TDBLogonOption::LoadFromIni(fileName, section);
  TMyIniFile ini(QFileInfo(fileName).absoluteFilePath());
  Server = ini.ReadString(section, QStringLiteral("Server"));
  Port = ini.ReadString(section, QStringLiteral("Port"), DefaultPostgresPort);
  Username = ini.ReadString(section, QStringLiteral("Username"));
  Database = ini.ReadString(section, QStringLiteral("Database"));
}

void TPostgresDBLogonOption::SaveToIni(const QString &fileName, const QString &section) {
  TDBLogonOption::SaveToIni(fileName, section);
  TIniFile ini(fileName);
  ini.WriteString(section, QStringLiteral("Server"), Server);
  ini.WriteString(section, QStringLiteral("Port"), Port);
  ini.WriteString(section, QStringLiteral("Username"), Username);
  ini.WriteString(section, QStringLiteral("Database"), Database);
}

void TPostgresDBLogonOption::LoadFromParams(const QStringList &arguments) {
  Username = Param(arguments, "username");
  Password = Param(arguments, "password");
  Server = Param(arguments, "server");
  Port = Param(arguments, "port");
  if (Port.isEmpty())
    Port = DefaultPostgresPort;
  Database = Param(arguments, "database");
}

QString TPostgresDBLogonOption::GetCmdLineText() const {
  return QStringLiteral(" dbtype=\"PostgreSQL\" mssql_username=\"%1\" mssql_password=\"%2\" mssql_server=\"%3\" "
                        "mssql_port=\"%4\" mssql_database=\"%5\"")
      .arg(Username, Password, Server, Port, Database);
}

void TPostgresDBLogonOption::ReadFromConnection(const TUniConnection &connection) {
  Username = connection.Username;
  Password = connection.Password;
  Server = connection.Server;
  Database = connection.Database;
  Port = connection.Port == 0 ? DefaultPostgresPort : QString::number(connection.Port);
}

void TPostgresDBLogonOption::ApplyToConnection(TUniConnection &connection) const {
  bool ok = false;
  const int port = Port.trimmed().toInt(&ok);
  connection.Server = Server;
  connection.Port = ok ? port : DefaultPostgresPort.toInt();
  connection.Database = Database;
  connection.Username = Username;
  connection.Password = Password;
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

void TSqliteDBLogonOption::LoadFromParams(const QStringList &arguments) { Database = Param(arguments, "database"); }

QString TSqliteDBLogonOption::GetCmdLineText() const {
  return QStringLiteral(" dbtype=\"SQLite\" mssql_database=\"%1\"").arg(Database);
}

void TSqliteDBLogonOption::ReadFromConnection(const TUniConnection &connection) { Database = connection.Database; }

void TSqliteDBLogonOption::ApplyToConnection(TUniConnection &connection) const {
  connection.Server.clear();
  connection.Port = 0;
  connection.Database = Database;
}

} // namespace quorvane
