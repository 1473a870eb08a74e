#include "db/MsSqlDBLogonOption.h"

#include "platform/CommandLine.h"
#include "platform/IniFile.h"
#include "platform/MyIniFile.h"
#include "platform/RegistryStore.h"
#include "platform/UniConnection.h"

#include <QFileInfo>

namespace quorvane {

namespace {

int PortNumber(const QString &text) {
  bool ok = false;
  const int port = text.trimmed().toInt(&ok);
  return ok ? port : 1433;
}

} // namespace

bool TMsSqlDBLogonOption::UsesServerAuthentication() const {
  return Authentication.compare(ServerAuthentication, Qt::CaseInsensitive) == 0 ||
         Authentication.compare(QLatin1String("server"), Qt::CaseInsensitive) == 0;
}

bool TMsSqlDBLogonOption::IsValid() {
  if (Server.isEmpty())
    ErrorText = QStringLiteral("Please choose Server.");
  else if (Database.isEmpty())
    ErrorText = QStringLiteral("Please choose Database.");
  else if (Authentication.isEmpty())
    ErrorText = QStringLiteral("Please choose Authentication.");
  else
    return true;
  return false;
}

void TMsSqlDBLogonOption::LoadFromRegistry(const QString &entryName) {
  TDBLogonOption::LoadFromRegistry(entryName);
  const TRegistryStore registry;
  const QString key = EntryKey(entryName);
  Server = registry.ReadString(key, QStringLiteral("Server")).value_or(QString());
  Port = registry.ReadString(key, QStringLiteral("Port")).value_or(QString());
  Authentication = registry.ReadString(key, QStringLiteral("Authentication")).value_or(QString());
  Username = registry.ReadString(key, QStringLiteral("Username")).value_or(QString());
  Database = registry.ReadString(key, QStringLiteral("Database")).value_or(QString());
}

void TMsSqlDBLogonOption::AddToRegistry(TRegistryBatch &batch, const QString &entryName) const {
  TDBLogonOption::AddToRegistry(batch, entryName);
  const QString key = EntryKey(entryName);
  batch.WriteString(key, QStringLiteral("Server"), Server);
  batch.WriteString(key, QStringLiteral("Port"), Port);
  batch.WriteString(key, QStringLiteral("Authentication"), Authentication);
  batch.WriteString(key, QStringLiteral("Username"), Username);
  batch.WriteString(key, QStringLiteral("Database"), Database);
  if (Authentication != ServerAuthentication) {
    // Integrated security has no name or password of its own to remember.
    batch.WriteString(key, QStringLiteral("Username"), QString());
    batch.WriteString(key, QStringLiteral("Password"), QString());
    batch.WriteBool(key, QStringLiteral("Save Password"), false);
  }
}

void TMsSqlDBLogonOption::LoadFromIni(const QString &fileName, const QString &section) {
  TDBLogonOption::LoadFromIni(fileName, section);
  TMyIniFile ini(QFileInfo(fileName).absoluteFilePath());
  Server = ini.ReadString(section, QStringLiteral("Server"));
  Port = ini.ReadString(section, QStringLiteral("Port"), QStringLiteral("1433"));
  Authentication = ini.ReadString(section, QStringLiteral("Authentication"));
  Username = ini.ReadString(section, QStringLiteral("Username"));
  Database = ini.ReadString(section, QStringLiteral("Database"));
}

void TMsSqlDBLogonOption::SaveToIni(const QString &fileName, const QString &section) {
  TDBLogonOption::SaveToIni(fileName, section);
  TIniFile ini(fileName);
  ini.WriteString(section, QStringLiteral("Server"), Server);
  ini.WriteString(section, QStringLiteral("Port"), Port);
  ini.WriteString(section, QStringLiteral("Authentication"), Authentication);
  ini.WriteString(section, QStringLiteral("Username"), Username);
  ini.WriteString(section, QStringLiteral("Database"), Database);
}

void TMsSqlDBLogonOption::LoadFromParams(const QStringList &arguments) {
  Username = ParamValue(arguments, QStringLiteral("mssql_username"), QStringLiteral("username"));
  Password = ParamValue(arguments, QStringLiteral("mssql_password"), QStringLiteral("password"));
  Server = ParamValue(arguments, QStringLiteral("mssql_server"), QStringLiteral("server"));
  Port = ParamValue(arguments, QStringLiteral("mssql_port"), QStringLiteral("port"));
  if (Port.isEmpty())
    Port = QStringLiteral("1433");
  Database = ParamValue(arguments, QStringLiteral("mssql_database"), QStringLiteral("database"));
  Authentication = ParamValue(arguments, QStringLiteral("mssql_auth"), QStringLiteral("auth")).toLower();
}

QString TMsSqlDBLogonOption::GetCmdLineText() const {
  return QStringLiteral(" mssql_username=\"%1\" mssql_password=\"%2\" mssql_server=\"%3\" mssql_port=\"%4\" "
                        "mssql_database=\"%5\" mssql_auth=\"%6\"")
      .arg(Username, Password, Server, Port, Database, Authentication);
}

void TMsSqlDBLogonOption::ReadFromConnection(const TUniConnection &connection) {
  Username = connection.Username;
  Password = connection.Password;
  Server = connection.Server;
  Database = connection.Database;
  Port = connection.Port == 0 ? QStringLiteral("1433") : QString::number(connection.Port);
  Authentication = connection.SpecificOptions.value(QStringLiteral("Authentication")) == QLatin1String("auServer")
                       ? ServerAuthentication
                       : WindowsAuthentication;
}

void TMsSqlDBLogonOption::ApplyToConnection(TUniConnection &connection) const {
  connection.Server = Server;
  connection.Port = PortNumber(Port);
  connection.Database = Database;
  if (UsesServerAuthentication()) {
    connection.SpecificOptions[QStringLiteral("Authentication")] = QStringLiteral("auServer");
    connection.Username = Username;
    connection.Password = Password;
  } else {
    connection.SpecificOptions[QStringLiteral("Authentication")] = QStringLiteral("auWindows");
    connection.Username.clear();
    connection.Password.clear();
  }
}

} // namespace quorvane
