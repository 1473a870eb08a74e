#include "mongo/source/MongoLogonOption.h"

#include "mongo/source/MongoConnection.h"
#include "platform/CommandLine.h"
#include "platform/IniFile.h"
#include "platform/MyIniFile.h"
#include "platform/RegistryStore.h"
#include "platform/StrConvert.h"

#include <QFileInfo>

namespace quorvane {

QString TMongoLogonOption::GetRegistryKey() const { return QStringLiteral("Software\\Velmora\\MongoList"); }

bool TMongoLogonOption::IsValid() {
  if (Host.isEmpty()) {
    ErrorText = QStringLiteral("Please enter Host (hostname or ip).");
    return false;
  }
  return true;
}

void TMongoLogonOption::LoadFromRegistry(const QString &entryName) {
  TLogonOption::LoadFromRegistry(entryName);
  const TRegistryStore registry;
  const QString key = EntryKey(entryName);
  Host = registry.ReadString(key, QStringLiteral("Host")).value_or(QString());
  Port = registry.ReadInteger(key, QStringLiteral("Port")).value_or(27017);
  Database = registry.ReadString(key, QStringLiteral("Database")).value_or(QString());
  Username = registry.ReadString(key, QStringLiteral("Username")).value_or(QString());
}

void TMongoLogonOption::AddToRegistry(TRegistryBatch &batch, const QString &entryName) const {
  TLogonOption::AddToRegistry(batch, entryName);
  const QString key = EntryKey(entryName);
  batch.WriteString(key, QStringLiteral("Host"), Host);
  batch.WriteInteger(key, QStringLiteral("Port"), Port);
  batch.WriteString(key, QStringLiteral("Database"), Database);
  batch.WriteString(key, QStringLiteral("Username"), Username);
}

void TMongoLogonOption::LoadFromIni(const QString &fileName, const QString &section) {
  TLogonOption::LoadFromIni(fileName, section);
  TMyIniFile ini(QFileInfo(fileName).absoluteFilePath());
  Host = ini.ReadString(section, QStringLiteral("Host"), QStringLiteral("localhost"));
  Port = ini.ReadInteger(section, QStringLiteral("Port"), 27017);
  Database = ini.ReadString(section, QStringLiteral("Database"), QStringLiteral("test"));
  Username = ini.ReadString(section, QStringLiteral("Username"));
}

void TMongoLogonOption::SaveToIni(const QString &fileName, const QString &section) {
  TLogonOption::SaveToIni(fileName, section);
  TIniFile ini(fileName);
  ini.WriteString(section, QStringLiteral("DBType"), QStringLiteral("Mongo"));
  ini.WriteString(section, QStringLiteral("Host"), Host);
  ini.WriteInteger(section, QStringLiteral("Port"), Port);
  ini.WriteString(section, QStringLiteral("Database"), Database);
  ini.WriteString(section, QStringLiteral("Username"), Username);
}

void TMongoLogonOption::LoadFromParams(const QStringList &arguments) {
  Host = ParamValue(arguments, QStringLiteral("mongo_host"), QStringLiteral("host"));
  Port = StrToInt(ParamValue(arguments, QStringLiteral("mongo_port"), QStringLiteral("port")));
  Database = ParamValue(arguments, QStringLiteral("mongo_database"), QStringLiteral("database"));
  Username = ParamValue(arguments, QStringLiteral("mongo_username"), QStringLiteral("username"));
  Password = ParamValue(arguments, QStringLiteral("mongo_password"), QStringLiteral("password"));
}

QString TMongoLogonOption::GetCmdLineText() const {
  return CmdLineKeys({{"mongo_username", Username},
                      {"mongo_password", Password},
                      {"mongo_host", Host},
                      {"mongo_database", Database},
                      {"mongo_port", QString::number(Port)}});
}

void TMongoLogonOption::ApplyToConnection(TMongoConnection &connection) const {
  connection.Host = Host;
  connection.Port = Port;
  connection.Database = Database;
  connection.Username = Username;
  connection.Password = Password;
}

QString TMongoLogonOption::GetConnectionName(const TMongoConnection &connection) {
  return connection.Username + QLatin1Char('@') + connection.Host + QLatin1Char(':') +
         QString::number(connection.Port) + QLatin1Char(':') + connection.Database;
}

} // namespace quorvane
