/*
 * Loads and saves MongoDB logon settings in the registry, an ini section or command-line keys, and
 * turns them into connection settings. A connection string is stored without its password and
 * without tlsCertificateKeyFilePassword; that key password is kept in KeyPassword and stored
 * encrypted under its own name. ApplyToConnection resets every connection setting and, when a
 * string is given, parses it (resolving SRV through DNS) into seeds, credentials, read preference,
 * replica set and TLS settings. It refuses combinations the server could not use, such as X.509 or
 * PLAIN without TLS.
 */
#include "mongo/source/MongoLogonOption.h"

#include "app/Log.h"
#include "app/Logger.h"
#include "app/PasswordCipher.h"
#include "mongo/client/MongoSrv.h"
#include "mongo/client/MongoUri.h"
#include "mongo/source/MongoConnection.h"
#include "platform/CommandLine.h"
#include "platform/IniFile.h"
#include "platform/MyIniFile.h"
#include "platform/RegistryStore.h"
#include "platform/StrConvert.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <optional>

namespace quorvane {

QString TMongoLogonOption::GetRegistryKey() const { return QStringLiteral("Software\\Velmora\\MongoList"); }

namespace {

// The string without its password (which is kept as the logon's password)
// and without the password of the client certificate's key (kept as the
// logon's KeyPassword).
QString WithoutPassword(const QString &uri) {
  static const QRegularExpression password(QStringLiteral("^(mongodb(?:\\+srv)?://[^:@/?]*):[^@/?]*@"));
  // The option and the separator after it are removed, keeping the one before:
  // "?tls=true&tlsCertificateKeyFilePassword=k&x=1" becomes "?tls=true&x=1".
  static const QRegularExpression keyPassword(QStringLiteral("([?&;])tlsCertificateKeyFilePassword=[^&;]*[&;]?"),
                                              QRegularExpression::CaseInsensitiveOption);
  QString bare = QString(uri).replace(password, QStringLiteral("\\1@")).replace(keyPassword, QStringLiteral("\\1"));
  // A key password that came last leaves a separator behind:
  // "?tls=true&tlsCertificateKeyFilePassword=k" becomes "?tls=true&", and one character is
  // chopped.
  if (bare.endsWith(QLatin1Char('&')) || bare.endsWith(QLatin1Char(';')) || bare.endsWith(QLatin1Char('?')))
    bare.chop(1);
  return bare;
}

// The password of the client certificate's key the string gives; none
// when it gives none or cannot be read.
std::optional<QString> KeyPasswordOf(const QString &uri) {
  try {
    // A string that cannot be parsed gives no key password instead of raising, so loading and
    // saving go on.
    const TMongoUri parsed = TMongoUri::Parse(uri);
    if (parsed.HasOption(QStringLiteral("tlscertificatekeyfilepassword")))
      return parsed.Option(QStringLiteral("tlscertificatekeyfilepassword")).toString();
  } catch (const EMongoUriError &) {
  }
  return std::nullopt;
}

// The same name is used for the registry value and for the ini key.
const QString KeyPasswordName = QStringLiteral("TlsKeyPassword");

} // namespace

bool TMongoLogonOption::IsValid() {
  // When a string is given, it is checked alone and Host is not required; ErrorText takes the
  // parser's message.
  if (!Uri.isEmpty()) {
    try {
      TMongoUri::Parse(Uri);
      return true;
    } catch (const EMongoUriError &e) {
      ErrorText = e.Message();
      return false;
    }
  }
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
  // Missing registry values read as empty, and the port as 27017.
  Host = registry.ReadString(key, QStringLiteral("Host")).value_or(QString());
  Port = registry.ReadInteger(key, QStringLiteral("Port")).value_or(27017);
  Database = registry.ReadString(key, QStringLiteral("Database")).value_or(QString());
  Username = registry.ReadString(key, QStringLiteral("Username")).value_or(QString());
  Uri = registry.ReadString(key, QStringLiteral("URI")).value_or(QString());
  KeyPassword = StoredPassword(registry.ReadString(key, KeyPasswordName).value_or(QString()), true);
  // A key password still inside a stored string is moved into KeyPassword, and the string is
  // stripped.
  TakeKeyPassword();
}

void TMongoLogonOption::AddToRegistry(TRegistryBatch &batch, const QString &entryName) const {
  TLogonOption::AddToRegistry(batch, entryName);
  const QString key = EntryKey(entryName);
  batch.WriteString(key, QStringLiteral("Host"), Host);
  batch.WriteInteger(key, QStringLiteral("Port"), Port);
  batch.WriteString(key, QStringLiteral("Database"), Database);
  batch.WriteString(key, QStringLiteral("Username"), Username);
  // The stored string never carries either password.
  batch.WriteString(key, QStringLiteral("URI"), WithoutPassword(Uri));
  // A key password inside the string wins over KeyPassword; without SavePassword, or when it is
  // empty, an empty value is written over any earlier one.
  const QString keyPassword = KeyPasswordOf(Uri).value_or(KeyPassword);
  batch.WriteString(key, KeyPasswordName, SavePassword && !keyPassword.isEmpty() ? Encrypt(keyPassword) : QString());
}

void TMongoLogonOption::LoadFromIni(const QString &fileName, const QString &section) {
  TLogonOption::LoadFromIni(fileName, section);
  TMyIniFile ini(QFileInfo(fileName).absoluteFilePath());
  // Unlike the registry, a missing ini host reads as "localhost" and a missing database as "test".
  Host = ini.ReadString(section, QStringLiteral("Host"), QStringLiteral("localhost"));
  Port = ini.ReadInteger(section, QStringLiteral("Port"), 27017);
  Database = ini.ReadString(section, QStringLiteral("Database"), QStringLiteral("test"));
  Username = ini.ReadString(section, QStringLiteral("Username"));
  Uri = ini.ReadString(section, QStringLiteral("URI"));
  KeyPassword = ReadIniPassword(ini, section, KeyPasswordName, true);
  TakeKeyPassword();
}

void TMongoLogonOption::SaveToIni(const QString &fileName, const QString &section) {
  TLogonOption::SaveToIni(fileName, section);
  TIniFile ini(fileName);
  ini.WriteString(section, QStringLiteral("DBType"), QStringLiteral("Mongo"));
  ini.WriteString(section, QStringLiteral("Host"), Host);
  ini.WriteInteger(section, QStringLiteral("Port"), Port);
  ini.WriteString(section, QStringLiteral("Database"), Database);
  ini.WriteString(section, QStringLiteral("Username"), Username);
  if (!Uri.isEmpty())
    ini.WriteString(section, QStringLiteral("URI"), WithoutPassword(Uri));
  // Encrypted beside the string, as the logon's password is; a file without
  // it reads as before.
  const QString keyPassword = KeyPasswordOf(Uri).value_or(KeyPassword);
  if (!keyPassword.isEmpty())
    ini.WriteString(section, KeyPasswordName, Encrypt(keyPassword));
}

void TMongoLogonOption::TakeKeyPassword() {
  // This must read Uri before WithoutPassword strips the option from it.
  if (const std::optional<QString> given = KeyPasswordOf(Uri))
    KeyPassword = *given;
  Uri = WithoutPassword(Uri);
}

void TMongoLogonOption::LoadFromParams(const QStringList &arguments) {
  // Database, Username and Password each accept two key names; the host and port keys are read
  // only when no string is given.
  Uri = ParamValue(arguments, QStringLiteral("mongo_uri"));
  Database = ParamValue(arguments, QStringLiteral("mongo_database"), QStringLiteral("database"));
  Username = ParamValue(arguments, QStringLiteral("mongo_username"), QStringLiteral("username"));
  Password = ParamValue(arguments, QStringLiteral("mongo_password"), QStringLiteral("password"));
  if (Uri.isEmpty()) {
    Host = ParamValue(arguments, QStringLiteral("mongo_host"), QStringLiteral("host"));
    Port = StrToInt(ParamValue(arguments, QStringLiteral("mongo_port"), QStringLiteral("port")));
    return;
  }
  // The connection string wins over the host and port keys.
  TMongoUri::Parse(Uri);
  TakeUri(Uri);
}

void TMongoLogonOption::TakeUri(const QString &text) {
  Uri = text;
  if (text.isEmpty())
    return;
  TMongoUri uri;
  try {
    uri = TMongoUri::Parse(text);
  } catch (const EMongoUriError &) {
    // An unparsable string stays in Uri, but Host, Port and the credentials are left untouched.
    return;
  }
  Host = uri.Hosts.front().host;
  // The string's first host gives Host, and a port of 0 or less becomes 27017.
  Port = uri.Hosts.front().port > 0 ? uri.Hosts.front().port : 27017;
  // Username and Password are replaced only when the string gives them.
  if (uri.Username)
    Username = *uri.Username;
  if (uri.Password)
    Password = *uri.Password;
  TakeKeyPassword();
}

QString TMongoLogonOption::GetCmdLineText() const {
  if (!Uri.isEmpty()) {
    // The run takes the key's password in the string, as the string gives it.
    QString uri = Uri;
    if (!KeyPassword.isEmpty())
      uri += (uri.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?")) +
             QStringLiteral("tlsCertificateKeyFilePassword=") + QString::fromUtf8(QUrl::toPercentEncoding(KeyPassword));
    // With a string, the host, port and username keys are left out, since the string supplies
    // them.
    return CmdLineKeys({{"mongo_uri", uri}, {"mongo_password", Password}, {"mongo_database", Database}});
  }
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
  // Every setting the string could set is reset here, so a connection reused after a string-based
  // logon keeps none of them.
  connection.AuthSource.clear();
  connection.AuthMechanism.clear();
  connection.ReadPreference.clear();
  connection.Seeds.clear();
  connection.ReplicaSet.clear();
  connection.DirectConnection = false;
  connection.ReadPreferenceTags.clear();
  connection.MaxStalenessSeconds = -1;
  connection.Tls.reset();
  connection.ConnectTimeoutMs = 0;
  // Without a string the connection has no seeds, no TLS and no options: just the host, port,
  // database and credentials.
  if (Uri.isEmpty())
    return;
  TMongoUri uri = TMongoUri::Parse(Uri);
  if (uri.Srv) {
    // The seed list and some options come from DNS.
    TSrvResolution resolved = ResolveSrv(uri, DnsResolver());
    uri = std::move(resolved.Uri);
    connection.Seeds = std::move(resolved.Seeds);
  } else {
    for (const TMongoUriHost &host : uri.Hosts) {
      if (host.type == QLatin1String("unix"))
        throw EMongoUriError(QStringLiteral("UNIX domain sockets are not supported: %1").arg(host.host));
      // A missing or zero port becomes 27017.
      connection.Seeds.emplace_back(host.host, host.port > 0 ? host.port : 27017);
    }
  }
  // The windows show the global log; a command-line run shows its own on
  // standard error and in its log file.
  for (const QString &warning : uri.Warnings) {
    // The warning shows the string in redacted form and goes to both logs.
    const QString text = QStringLiteral("Connection string ") + TMongoUri::Redacted(Uri) + QStringLiteral(": ") + warning;
    TLog::Global().Warn(text);
    TLog::CmdLine().Warn(text);
  }
  // The first seed also becomes Host and Port.
  connection.Host = connection.Seeds.front().first;
  connection.Port = connection.Seeds.front().second;
  // The string's credentials win over the logon's.
  connection.Username = uri.Username.value_or(Username);
  connection.Password = uri.Password.value_or(Password);
  // The logon's database is where queries run; the string's is where the
  // user is defined unless authSource says otherwise ("admin" when neither).
  if (connection.Database.isEmpty())
    connection.Database = uri.Database.value_or(QStringLiteral("test"));
  const std::optional<TMongoCredential> credential = uri.Credential();
  connection.AuthSource = credential ? credential->Source
                          : uri.HasOption(QStringLiteral("authsource"))
                              ? uri.Option(QStringLiteral("authsource")).toString()
                              : uri.Database.value_or(QStringLiteral("admin"));
  // Options the string lacks give empty strings, which the connection reads as its defaults.
  connection.AuthMechanism = uri.Option(QStringLiteral("authmechanism")).toString();
  connection.ReadPreference = uri.Option(QStringLiteral("readpreference")).toString();
  connection.ReplicaSet = uri.Option(QStringLiteral("replicaset")).toString();
  // Each tag set becomes one map, and the sets keep the string's order, which decides which set is
  // tried first.
  for (const QVariant &set : uri.Option(QStringLiteral("readpreferencetags")).toList()) {
    QMap<QString, QString> tags;
    const QVariantMap given = set.toMap();
    for (auto it = given.begin(); it != given.end(); ++it)
      tags.insert(it.key(), it.value().toString());
    connection.ReadPreferenceTags.push_back(tags);
  }
  if (uri.HasOption(QStringLiteral("maxstalenessseconds")))
    connection.MaxStalenessSeconds = uri.Option(QStringLiteral("maxstalenessseconds")).toInt();
  // A missing directConnection option reads as false.
  connection.DirectConnection = uri.Option(QStringLiteral("directconnection")).toBool();
  if (uri.HasOption(QStringLiteral("connecttimeoutms")))
    connection.ConnectTimeoutMs = uri.Option(QStringLiteral("connecttimeoutms")).toInt();
  const auto flag = [&](const char *name) { return uri.Option(QString::fromLatin1(name)).toBool(); };
  // Either tls or ssl turns TLS on.
  if (flag("tls") || flag("ssl")) {
    TTlsOptions tls;
    tls.CaFile = uri.Option(QStringLiteral("tlscafile")).toString();
    tls.CertificateKeyFile = uri.Option(QStringLiteral("tlscertificatekeyfile")).toString();
    // A key password inside the string wins over KeyPassword.
    tls.CertificateKeyPassword = uri.HasOption(QStringLiteral("tlscertificatekeyfilepassword"))
                                     ? uri.Option(QStringLiteral("tlscertificatekeyfilepassword")).toString()
                                     : KeyPassword;
    // tlsInsecure relaxes both the certificate check and the hostname check.
    tls.AllowInvalidCertificates = flag("tlsallowinvalidcertificates") || flag("tlsinsecure");
    tls.AllowInvalidHostnames = flag("tlsallowinvalidhostnames") || flag("tlsinsecure");
    connection.Tls = tls;
    // X.509 logs on with the client certificate, so a TLS connection without a certificate file is
    // refused here, before connecting.
    if (connection.AuthMechanism == QLatin1String("MONGODB-X509") && tls.CertificateKeyFile.isEmpty())
      throw EMongoUriError(QStringLiteral("authMechanism=MONGODB-X509 logs on with a client certificate: give it in "
                                          "tlsCertificateKeyFile"));
  } else if (connection.AuthMechanism == QLatin1String("MONGODB-X509")) {
    throw EMongoUriError(QStringLiteral("authMechanism=MONGODB-X509 logs on with a client certificate over TLS: add "
                                        "tls=true and tlsCertificateKeyFile"));
  } else if (connection.AuthMechanism == QLatin1String("PLAIN")) {
    // PLAIN sends the password as it is: never over a plaintext connection.
    throw EMongoUriError(QStringLiteral("authMechanism=PLAIN sends the password as it is, so it is used over TLS "
                                        "only: add tls=true"));
  } else {
    // Certificates given for a plaintext connection: the server would only
    // close the connection, so the string says what it lacks instead.
    QStringList given;
    // Option names are looked up in lower case, as everywhere else here, but reported in the
    // string's usual spelling.
    for (const char *name : {"tlsCAFile", "tlsCertificateKeyFile", "tlsCertificateKeyFilePassword",
                             "tlsAllowInvalidCertificates", "tlsAllowInvalidHostnames", "tlsInsecure"})
      if (uri.HasOption(QString::fromLatin1(name).toLower()))
        given << QLatin1String(name);
    if (!given.isEmpty())
      throw EMongoUriError(QStringLiteral("The connection string gives %1 but TLS is off: add tls=true")
                               .arg(given.join(QLatin1String(", "))));
  }
}

// For example "bob@db1:27017:shop"; without a user this gives "@db1:27017:shop".
QString TMongoLogonOption::GetConnectionName(const TMongoConnection &connection) {
  return connection.Username + QLatin1Char('@') + connection.Host + QLatin1Char(':') +
         QString::number(connection.Port) + QLatin1Char(':') + connection.Database;
}

} // namespace quorvane
