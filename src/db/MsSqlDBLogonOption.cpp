/*
 * Reads and writes a SQL Server logon's authentication, encryption and certificate settings on top
 * of the base server logon, across the registry, INI files, command-line arguments and a live
 * connection. Each loader and saver first lets TServerDBLogonOption handle the shared fields, then
 * adds these three keys under the same entry or section. IsValid checks the base settings before
 * the encryption words, and ApplyToConnection turns the authentication choice into the
 * connection's auServer or auWindows option.
 */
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

namespace {

const QString EncryptKey = QStringLiteral("Encrypt");
const QString TrustKey = QStringLiteral("TrustServerCertificate");

} // namespace

bool TMsSqlDBLogonOption::IsValid() {
  if (!TServerDBLogonOption::IsValid())
    return false;
  // Compared trimmed and lower-cased, so " Strict" read from an INI file passes; empty stays
  // allowed.
  if (!QStringList({"", "no", "yes", "strict"}).contains(Encrypt.trimmed().toLower())) {
    ErrorText = QStringLiteral("mssql_encrypt is \"%1\": it takes no, yes or strict.").arg(Encrypt);
    return false;
  }
  // The same check without "strict", which only Encrypt takes.
  if (!QStringList({"", "no", "yes"}).contains(TrustServerCertificate.trimmed().toLower())) {
    ErrorText =
        QStringLiteral("mssql_trust_server_certificate is \"%1\": it takes no or yes.").arg(TrustServerCertificate);
    return false;
  }
  // Authentication is checked last, so a bad encryption word is reported before a missing
  // authentication.
  if (!Authentication.isEmpty())
    return true;
  ErrorText = QStringLiteral("Please choose Authentication.");
  return false;
}

void TMsSqlDBLogonOption::LoadFromRegistry(const QString &entryName) {
  TServerDBLogonOption::LoadFromRegistry(entryName);
  const TRegistryStore registry;
  // A missing registry value reads as empty, which IsValid then refuses for Authentication.
  Authentication = registry.ReadString(EntryKey(entryName), QStringLiteral("Authentication")).value_or(QString());
  Encrypt = registry.ReadString(EntryKey(entryName), EncryptKey).value_or(QString());
  TrustServerCertificate = registry.ReadString(EntryKey(entryName), TrustKey).value_or(QString());
}

void TMsSqlDBLogonOption::AddToRegistry(TRegistryBatch &batch, const QString &entryName) const {
  TServerDBLogonOption::AddToRegistry(batch, entryName);
  const QString key = EntryKey(entryName);
  batch.WriteString(key, QStringLiteral("Authentication"), Authentication);
  batch.WriteString(key, EncryptKey, Encrypt);
  batch.WriteString(key, TrustKey, TrustServerCertificate);
  if (Authentication != ServerAuthentication) {
    // Integrated security has no name or password of its own to remember.
    batch.WriteString(key, QStringLiteral("Username"), QString());
    batch.WriteString(key, QStringLiteral("Password"), QString());
    batch.WriteBool(key, QStringLiteral("Save Password"), false);
  }
}

void TMsSqlDBLogonOption::LoadFromIni(const QString &fileName, const QString &section) {
  TServerDBLogonOption::LoadFromIni(fileName, section);
  // The file is opened by its absolute path, so a relative name resolves against the current
  // directory.
  TMyIniFile ini(QFileInfo(fileName).absoluteFilePath());
  Authentication = ini.ReadString(section, QStringLiteral("Authentication"));
  Encrypt = ini.ReadString(section, EncryptKey);
  TrustServerCertificate = ini.ReadString(section, TrustKey);
}

void TMsSqlDBLogonOption::SaveToIni(const QString &fileName, const QString &section) {
  TServerDBLogonOption::SaveToIni(fileName, section);
  TIniFile ini(fileName);
  ini.WriteString(section, QStringLiteral("Authentication"), Authentication);
  // Written only when set, so that files of logons without them stay as they were.
  if (!Encrypt.isEmpty())
    ini.WriteString(section, EncryptKey, Encrypt);
  if (!TrustServerCertificate.isEmpty())
    ini.WriteString(section, TrustKey, TrustServerCertificate);
}

void TMsSqlDBLogonOption::LoadFromParams(const QStringList &arguments) {
  TServerDBLogonOption::LoadFromParams(arguments);
  // The auth word is lower-cased, so "Server" becomes "server", which UsesServerAuthentication
  // accepts; ApplyToConnection treats any other non-empty word as Windows authentication.
  Authentication = ParamValue(arguments, QStringLiteral("mssql_auth"), QStringLiteral("auth")).toLower();
  // Trimmed and lower-cased here too, so GetCmdLineText writes back the normalised words.
  Encrypt = ParamValue(arguments, QStringLiteral("mssql_encrypt")).trimmed().toLower();
  TrustServerCertificate = ParamValue(arguments, QStringLiteral("mssql_trust_server_certificate")).trimmed().toLower();
}

QString TMsSqlDBLogonOption::GetCmdLineText() const {
  // Keys come out in a fixed order; the two security keys are appended only when set, so a logon
  // without them yields no empty keys.
  return CmdLineKeys({{"mssql_username", Username},
                      {"mssql_password", Password},
                      {"mssql_server", Server},
                      {"mssql_port", Port},
                      {"mssql_database", Database},
                      {"mssql_auth", Authentication}}) +
         (Encrypt.isEmpty() ? QString() : CmdLineKeys({{"mssql_encrypt", Encrypt}})) +
         (TrustServerCertificate.isEmpty() ? QString()
                                           : CmdLineKeys({{"mssql_trust_server_certificate", TrustServerCertificate}}));
}

void TMsSqlDBLogonOption::ReadFromConnection(const TUniConnection &connection) {
  TServerDBLogonOption::ReadFromConnection(connection);
  // Any option other than auServer, including a missing one, reads as Windows Authentication.
  Authentication = connection.SpecificOptions.value(QStringLiteral("Authentication")) == QLatin1String("auServer")
                       ? ServerAuthentication
                       : WindowsAuthentication;
  Encrypt = connection.SpecificOptions.value(EncryptKey);
  TrustServerCertificate = connection.SpecificOptions.value(TrustKey);
}

void TMsSqlDBLogonOption::ApplyToConnection(TUniConnection &connection) const {
  TServerDBLogonOption::ApplyToConnection(connection);
  // Both security options are written even when empty, replacing whatever the connection held
  // before.
  connection.SpecificOptions[EncryptKey] = Encrypt;
  connection.SpecificOptions[TrustKey] = TrustServerCertificate;
  if (UsesServerAuthentication()) {
    connection.SpecificOptions[QStringLiteral("Authentication")] = QStringLiteral("auServer");
  } else {
    connection.SpecificOptions[QStringLiteral("Authentication")] = QStringLiteral("auWindows");
    // An integrated logon drops the name and password the base class may have put on the
    // connection.
    connection.Username.clear();
    connection.Password.clear();
  }
}

} // namespace quorvane
