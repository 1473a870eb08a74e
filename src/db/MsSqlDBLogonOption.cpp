#include "db/MsSqlDBLogonOption.h"

#include "platform/CommandLine.h"
#include "platform/IniFile.h"
#include "platform/MyIniFile.h"
#include "platform/RegistryStore.h"
#include "platform/UniConnection.h"

#include <QFileInfo>

namespace quorvane {

bool TMsSqlDBLogonOption::UsesServerAuthentication() const {
  return Authentication.compare(ServerAuthentication, Qt::CaseInsensitive) == 0 ||
         Authentication.compare(QLatin1String("server"), Qt::CaseInsensitive) == 0;
}

bool TMsSqlDBLogonOption::IsValid() {
  if (!TServerDBLogonOption::IsValid())
    return false;
  if (!Authentication.isEmpty())
    return true;
  ErrorText = QStringLiteral("Please choose Authentication.");
  return false;
}

void TMsSqlDBLogonOption::LoadFromRegistry(const QString &entryName) {
  TServerDBLogonOption::LoadFromRegistry(entryName);
  Authentication =
      TRegistryStore().ReadString(EntryKey(entryName), QStringLiteral("Authentication")).value_or(QString());
}

void TMsSqlDBLogonOption::AddToRegistry(TRegistryBatch &batch, const QString &entryName) const {
  TServerDBLogonOption::AddToRegistry(batch, entryName);
  const QString key = EntryKey(entryName);
  batch.WriteString(key, QStringLiteral("Authentication"), Authentication);
  if (Authentication != ServerAuthentication) {
    // Integrated security has no name or password of its own to remember.
    batch.WriteString(key, QStringLiteral("Username"), QString());
    batch.WriteString(key, QStringLiteral("Password"), QString());
    batch.WriteBool(key, QStringLiteral("Save Password"), false);
  }
}

void TMsSqlDBLogonOption::LoadFromIni(const QString &fileName, const QString &section) {
  TServerDBLogonOption::LoadFromIni(fileName, section);
  Authentication =
      TMyIniFile(QFileInfo(fileName).absoluteFilePath()).ReadString(section, QStringLiteral("Authentication"));
}

void TMsSqlDBLogonOption::SaveToIni(const QString &fileName, const QString &section) {
  TServerDBLogonOption::SaveToIni(fileName, section);
  TIniFile(fileName).WriteString(section, QStringLiteral("Authentication"), Authentication);
}

void TMsSqlDBLogonOption::LoadFromParams(const QStringList &arguments) {
  TServerDBLogonOption::LoadFromParams(arguments);
  Authentication = ParamValue(arguments, QStringLiteral("mssql_auth"), QStringLiteral("auth")).toLower();
}

QString TMsSqlDBLogonOption::GetCmdLineText() const {
  return CmdLineKeys({{"mssql_username", Username},
                      {"mssql_password", Password},
                      {"mssql_server", Server},
                      {"mssql_port", Port},
                      {"mssql_database", Database},
                      {"mssql_auth", Authentication}});
}

void TMsSqlDBLogonOption::ReadFromConnection(const TUniConnection &connection) {
  TServerDBLogonOption::ReadFromConnection(connection);
  Authentication = connection.SpecificOptions.value(QStringLiteral("Authentication")) == QLatin1String("auServer")
                       ? ServerAuthentication
                       : WindowsAuthentication;
}

void TMsSqlDBLogonOption::ApplyToConnection(TUniConnection &connection) const {
  TServerDBLogonOption::ApplyToConnection(connection);
  if (UsesServerAuthentication()) {
    connection.SpecificOptions[QStringLiteral("Authentication")] = QStringLiteral("auServer");
  } else {
    connection.SpecificOptions[QStringLiteral("Authentication")] = QStringLiteral("auWindows");
    connection.Username.clear();
    connection.Password.clear();
  }
}

} // namespace quorvane
