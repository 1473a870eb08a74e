/*
 * Keeps a database logon's settings and moves them between the registry, INI files, the command
 * line and a live connection with its SSH tunnel. Each load or save calls the base class first and
 * then adds its own keys under the same entry or section, so a subclass's values sit beside those
 * of its parents. The SSH settings are read or written only while UseSSH is true.
 * TServerDBLogonOption keeps the port as text and turns it into a number only when it is applied
 * to a connection.
 */
#include "db/DBLogonOption.h"

#include "app/RegistryKeys.h"
#include "app/SSHConnection.h"
#include "platform/CommandLine.h"
#include "platform/IniFile.h"
#include "platform/MyIniFile.h"
#include "platform/RegistryStore.h"
#include "platform/UniConnection.h"

#include <QFileInfo>

namespace quorvane {

// The type text is mapped before it joins the key, so "PostgreSQL" gives a key ending in
// "PostgresList". Any other type is used as it stands.
QString TDBLogonOption::GetRegistryKey() const {
  QString type = GetDBType();
  if (type == QLatin1String("PostgreSQL"))
    type = QStringLiteral("Postgres");
  else if (type == QLatin1String("SQL Server"))
    type = QStringLiteral("SqlServer");
  return MakerRegistryKey() + QLatin1Char('\\') + type + QStringLiteral("List");
}

void TDBLogonOption::LoadFromRegistry(const QString &entryName) {
  TLogonOption::LoadFromRegistry(entryName);
  const TRegistryStore registry;
  const QString key = EntryKey(entryName);
  // A missing value becomes "0", which is neither "True" nor "False", so an entry with no value
  // can be told apart from one saved as False.
  const std::optional<bool> unicode = registry.ReadBool(key, QStringLiteral("UseUnicode"));
  UseUnicode = unicode ? (*unicode ? QStringLiteral("True") : QStringLiteral("False")) : QStringLiteral("0");
  UseSSH = registry.ReadBool(key, QStringLiteral("UseSSH")).value_or(false);
  // When UseSSH is false the SSH options are not read, and they keep whatever values they held
  // before.
  if (UseSSH)
    SSHOptions.LoadFromRegistry(key);
}

void TDBLogonOption::AddToRegistry(TRegistryBatch &batch, const QString &entryName) const {
  TLogonOption::AddToRegistry(batch, entryName);
  const QString key = EntryKey(entryName);
  // Text that TextToBool cannot read, such as the "0" left by a missing registry value, is written
  // as false.
  batch.WriteBool(key, QStringLiteral("UseUnicode"), TextToBool(UseUnicode).value_or(false));
  batch.WriteBool(key, QStringLiteral("UseSSH"), UseSSH);
  if (UseSSH)
    SSHOptions.AddToRegistry(batch, key);
}

void TDBLogonOption::LoadFromIni(const QString &fileName, const QString &section) {
  TLogonOption::LoadFromIni(fileName, section);
  // Reads through the absolute path, so a relative file name resolves against the current
  // directory.
  TMyIniFile ini(QFileInfo(fileName).absoluteFilePath());
  UseUnicode =
      ini.ReadBool(section, QStringLiteral("UseUnicode"), false) ? QStringLiteral("True") : QStringLiteral("False");
  UseSSH = ini.ReadBool(section, QStringLiteral("UseSSH"), false);
  if (UseSSH)
    SSHOptions.LoadFromIni(fileName, section);
}

void TDBLogonOption::SaveToIni(const QString &fileName, const QString &section) {
  TLogonOption::SaveToIni(fileName, section);
  TIniFile ini(fileName);
  ini.WriteBool(section, QStringLiteral("UseUnicode"), TextToBool(UseUnicode).value_or(false));
  ini.WriteBool(section, QStringLiteral("UseSSH"), UseSSH);
  // Only INI files get DBType. The registry keeps the type in the key path instead.
  ini.WriteString(section, QStringLiteral("DBType"), GetDBType());
  if (UseSSH)
    SSHOptions.SaveToIni(fileName, section);
}

QString TDBLogonOption::Describe() const {
  // UseSSH is written as "-1" or "0". For example, a PostgreSQL logon over SSH with Unicode on
  // gives "DBType: PostgreSQL, UseSSH: -1, UseUnicode: True".
  return QStringLiteral("DBType: %1, UseSSH: %2, UseUnicode: %3")
      .arg(GetDBType(), UseSSH ? QStringLiteral("-1") : QStringLiteral("0"), UseUnicode);
}

void TDBLogonOption::ReadFromConnections(const TUniConnection &connection, const TSSHConnection &ssh) {
  // UseSSH follows whether the tunnel is open now, not the saved setting.
  UseSSH = ssh.IsOpen();
  SSHOptions.ReadFromTunnel(ssh);
  ReadFromConnection(connection);
}

void TDBLogonOption::ApplyToConnections(TUniConnection &connection, TSSHConnection &ssh) const {
  // The tunnel is set up before the connection, and UseSSH is not checked here.
  SSHOptions.ApplyToTunnel(ssh);
  ApplyToConnection(connection);
}

QString TDBLogonOption::GetConnectionName(const TUniConnection &connection) const {
  QString name;
  if (!connection.Username.isEmpty())
    name += connection.Username + QLatin1Char('@');
  if (!connection.Server.isEmpty())
    name += connection.Server + QLatin1Char(':');
  if (connection.Port > 0)
    name += QString::number(connection.Port) + QLatin1Char(':');
  name += connection.Database;
  // Example: user "sa", server "db1", port 5432, empty database builds "sa@db1:5432:", which
  // becomes "sa@db1:5432". With nothing set, the result is the empty database name.
  if (name.endsWith(QLatin1Char(':')))
    name.chop(1);
  return name;
}

// ---- server logons ----

bool TServerDBLogonOption::IsValid() {
  // Only the first missing value is reported, and ErrorText is not cleared when the check passes.
  if (Server.isEmpty())
    ErrorText = QStringLiteral("Please choose Server.");
  else if (Database.isEmpty())
    ErrorText = QStringLiteral("Please choose Database.");
  else
    return true;
  return false;
}

void TServerDBLogonOption::LoadFromRegistry(const QString &entryName) {
  TDBLogonOption::LoadFromRegistry(entryName);
  const TRegistryStore registry;
  const QString key = EntryKey(entryName);
  Server = registry.ReadString(key, QStringLiteral("Server")).value_or(QString());
  // A missing registry value leaves Port empty rather than default. PortNumber turns an empty port
  // into the default when it is applied.
  Port = registry.ReadString(key, QStringLiteral("Port")).value_or(QString());
  Username = registry.ReadString(key, QStringLiteral("Username")).value_or(QString());
  Database = registry.ReadString(key, QStringLiteral("Database")).value_or(QString());
}

void TServerDBLogonOption::AddToRegistry(TRegistryBatch &batch, const QString &entryName) const {
  TDBLogonOption::AddToRegistry(batch, entryName);
  const QString key = EntryKey(entryName);
  batch.WriteString(key, QStringLiteral("Server"), Server);
  batch.WriteString(key, QStringLiteral("Port"), Port);
  batch.WriteString(key, QStringLiteral("Username"), Username);
  batch.WriteString(key, QStringLiteral("Database"), Database);
}

void TServerDBLogonOption::LoadFromIni(const QString &fileName, const QString &section) {
  TDBLogonOption::LoadFromIni(fileName, section);
  TMyIniFile ini(QFileInfo(fileName).absoluteFilePath());
  Server = ini.ReadString(section, QStringLiteral("Server"));
  // In INI files a missing Port falls back to the default port text, unlike the registry.
  Port = ini.ReadString(section, QStringLiteral("Port"), defaultPort_);
  Username = ini.ReadString(section, QStringLiteral("Username"));
  Database = ini.ReadString(section, QStringLiteral("Database"));
}

void TServerDBLogonOption::SaveToIni(const QString &fileName, const QString &section) {
  TDBLogonOption::SaveToIni(fileName, section);
  TIniFile ini(fileName);
  ini.WriteString(section, QStringLiteral("Server"), Server);
  ini.WriteString(section, QStringLiteral("Port"), Port);
  ini.WriteString(section, QStringLiteral("Username"), Username);
  ini.WriteString(section, QStringLiteral("Database"), Database);
}

void TServerDBLogonOption::LoadFromParams(const QStringList &arguments) {
  Username = ParamValue(arguments, QStringLiteral("mssql_username"), QStringLiteral("username"));
  // A password is read only from the command line and from a live connection. None of the registry
  // or INI methods here store it.
  Password = ParamValue(arguments, QStringLiteral("mssql_password"), QStringLiteral("password"));
  Server = ParamValue(arguments, QStringLiteral("mssql_server"), QStringLiteral("server"));
  Port = ParamValue(arguments, QStringLiteral("mssql_port"), QStringLiteral("port"));
  // An absent or empty port argument gives the default port.
  if (Port.isEmpty())
    Port = defaultPort_;
  Database = ParamValue(arguments, QStringLiteral("mssql_database"), QStringLiteral("database"));
}

void TServerDBLogonOption::ReadFromConnection(const TUniConnection &connection) {
  Username = connection.Username;
  Password = connection.Password;
  Server = connection.Server;
  Database = connection.Database;
  // A port of 0 on the connection is read back as the default port text.
  Port = connection.Port == 0 ? defaultPort_ : QString::number(connection.Port);
}

int TServerDBLogonOption::PortNumber() const {
  bool ok = false;
  // Surrounding spaces are ignored, so " 5433 " gives 5433. Text such as "abc" gives the default
  // port, and 0 if that is not a number either.
  const int port = Port.trimmed().toInt(&ok);
  return ok ? port : defaultPort_.toInt();
}

void TServerDBLogonOption::ApplyToConnection(TUniConnection &connection) const {
  connection.Server = Server;
  connection.Port = PortNumber();
  connection.Database = Database;
  connection.Username = Username;
  connection.Password = Password;
}

} // namespace quorvane
