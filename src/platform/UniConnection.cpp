#include "platform/UniConnection.h"

#include "platform/Odbc_p.h"
#include "platform/UniQuery.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include <map>
#include <mutex>
#include <unistd.h>

namespace quorvane {

using odbc::Check;
using odbc::W;

namespace {

SQLHDBC Dbc(void *handle) { return static_cast<SQLHDBC>(handle); }

bool IsFreeTds(const QString &driver) { return driver.contains(QLatin1String("tds"), Qt::CaseInsensitive); }

QString Key(const char *key, const QString &value) {
  return QString::fromLatin1(key) + QLatin1Char('=') + OdbcValue(value) + QLatin1Char(';');
}

// FreeTDS reads a braced value up to the "}" that ends the pair and keeps
// "}}" as it stands, so values go to it braced without doubling; a value
// holding "};" cannot be written for it at all.
QString FreeTdsKey(const char *key, const QString &value) {
  if (OdbcValue(value) == value)
    return Key(key, value);
  if (value.contains(QLatin1String("};")))
    throw Exception(QStringLiteral("The %1 cannot be given to the FreeTDS driver: it holds \"};\"")
                        .arg(QString::fromLatin1(key) == QLatin1String("PWD") ? QStringLiteral("password")
                                                                              : QString::fromLatin1(key)));
  return QString::fromLatin1(key) + QStringLiteral("={") + value + QStringLiteral("};");
}

// Driver names are always braced ("{PostgreSQL Unicode}").
QString DriverKey(const QString &driver) {
  return QStringLiteral("Driver={") + QString(driver).replace(QLatin1Char('}'), QLatin1String("}}")) +
         QStringLiteral("};");
}

QString Option(const TUniConnection &c, const char *name) {
  return c.SpecificOptions.value(QString::fromLatin1(name)).trimmed().toLower();
}

// The encryption asked for: "no", "yes", "strict", or empty for the usual
// (encrypt where the server offers it, and check its certificate).
QString EncryptMode(const TUniConnection &c) { return Option(c, "Encrypt"); }

bool ChecksCertificate(const TUniConnection &c) {
  const QString trust = Option(c, "TrustServerCertificate");
  return EncryptMode(c) != QLatin1String("no") && trust != QLatin1String("yes") && trust != QLatin1String("true");
}

QString SqlServerString(const TUniConnection &c, const QStringList &installed) {
  const QString driver = ChooseSqlServerDriver(c.SpecificOptions.value(QStringLiteral("Driver")), installed);
  const bool serverAuth = c.SpecificOptions.value(QStringLiteral("Authentication"))
                              .compare(QLatin1String("auServer"), Qt::CaseInsensitive) == 0;
  const int port = c.Port > 0 ? c.Port : 1433;
  // A named instance on the usual port is found through the browser service
  // by its name; any other port is used as given.
  const bool byInstance = c.Server.contains(QLatin1Char('\\')) && port == 1433;
  const QString encrypt = EncryptMode(c);
  QString s = DriverKey(driver);
  const bool freeTds = IsFreeTds(driver);
  const auto key = freeTds ? FreeTdsKey : Key;
  if (freeTds) {
    if (encrypt == QLatin1String("strict"))
      throw Exception(QStringLiteral("mssql_encrypt=strict (TDS 8) needs ODBC Driver 18 for SQL Server: the FreeTDS "
                                     "driver cannot make such a connection"));
    // FreeTDS checks certificates only for a server described in its
    // configuration file (FreeTdsSection).
    if (ChecksCertificate(c))
      s += key("Servername", FreeTdsSection(c).first);
    else
      s += key("Server", c.Server) +
           QStringLiteral("Encryption=%1;")
               .arg(encrypt == QLatin1String("yes") ? QStringLiteral("require") : QStringLiteral("request"));
    if (!byInstance)
      s += key("Port", QString::number(port));
    s += key("Database", c.Database) + QStringLiteral("TDS_Version=7.4;ClientCharset=UTF-8;");
  } else {
    s += Key("Server",
             QStringLiteral("tcp:") + c.Server + (byInstance ? QString() : QLatin1Char(',') + QString::number(port)));
    s += Key("Database", c.Database);
    s +=
        QStringLiteral("Encrypt=%1;TrustServerCertificate=%2;")
            .arg(encrypt.isEmpty() ? QStringLiteral("yes") : encrypt,
                 ChecksCertificate(c) || encrypt == QLatin1String("no") ? QStringLiteral("no") : QStringLiteral("yes"));
  }
  if (serverAuth)
    s += key("UID", c.Username) + key("PWD", c.Password);
  else
    s += QStringLiteral("Trusted_Connection=Yes;");
  return s;
}

// The configuration file FreeTDS reads for this program's connections; it
// is named in FREETDSCONF.
QString FreeTdsConfigFile() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return (runtime.isEmpty() || !QFileInfo(runtime).isDir() ? QDir::tempPath() : runtime) +
         QStringLiteral("/quorvane-freetds-%1.conf").arg(QCoreApplication::applicationPid());
}

// The file goes with the process.
struct FreeTdsConfigRemover {
  QString name;
  ~FreeTdsConfigRemover() {
    if (!name.isEmpty())
      QFile::remove(name);
  }
};

// Writes the section into the configuration file (with those written
// before) and points FreeTDS at the file.
void RegisterFreeTdsSection(const std::pair<QString, QString> &section) {
  static std::mutex mutex;
  static std::map<QString, QString> sections;
  static FreeTdsConfigRemover remover;
  const std::lock_guard<std::mutex> lock(mutex);
  if (sections.count(section.first) != 0)
    return;
  sections[section.first] = section.second;
  const QString name = FreeTdsConfigFile();
  QSaveFile file(name);
  if (!file.open(QIODevice::WriteOnly))
    throw Exception(QStringLiteral("Cannot write the FreeTDS settings file %1: %2").arg(name, file.errorString()));
  for (const auto &[key, text] : sections)
    file.write((text + QLatin1Char('\n')).toUtf8());
  if (!file.commit())
    throw Exception(QStringLiteral("Cannot write the FreeTDS settings file %1: %2").arg(name, file.errorString()));
  QFile::setPermissions(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  remover.name = name;
  qputenv("FREETDSCONF", QFile::encodeName(name));
}

} // namespace

std::pair<QString, QString> FreeTdsSection(const TUniConnection &c) {
  const QString instance = c.Server.section(QLatin1Char('\\'), 1);
  QString caFile = c.SpecificOptions.value(QStringLiteral("CAFile")).trimmed();
  // The system's authorities: Debian's bundle, else FreeTDS's own word for them.
  if (caFile.isEmpty())
    caFile = QFile::exists(QStringLiteral("/etc/ssl/certs/ca-certificates.crt"))
                 ? QStringLiteral("/etc/ssl/certs/ca-certificates.crt")
                 : QStringLiteral("system");
  QString text = QStringLiteral("\thost = %1\n").arg(c.Server.section(QLatin1Char('\\'), 0, 0));
  if (!instance.isEmpty())
    text += QStringLiteral("\tinstance = %1\n").arg(instance);
  text +=
      QStringLiteral("\tencryption = %1\n\tca file = %2\n\tcheck certificate hostname = yes\n")
          .arg(EncryptMode(c) == QLatin1String("yes") ? QStringLiteral("require") : QStringLiteral("request"), caFile);
  const QString name =
      QStringLiteral("quorvane_") +
      QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
  return {name, QLatin1Char('[') + name + QStringLiteral("]\n") + text};
}

QString OdbcValue(const QString &value) {
  const bool plain = !value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('{')) &&
                     !value.contains(QLatin1Char('}')) && !value.contains(QLatin1Char('=')) && value.trimmed() == value;
  if (plain)
    return value;
  return QLatin1Char('{') + QString(value).replace(QLatin1Char('}'), QLatin1String("}}")) + QLatin1Char('}');
}

QString ChooseSqlServerDriver(const QString &explicitDriver, const QStringList &installed) {
  if (!explicitDriver.trimmed().isEmpty())
    return explicitDriver.trimmed();
  for (const char *preferred : {"ODBC Driver 18 for SQL Server", "ODBC Driver 17 for SQL Server"})
    if (installed.contains(QLatin1String(preferred), Qt::CaseInsensitive))
      return QString::fromLatin1(preferred);
  return QStringLiteral("FreeTDS");
}

QString BuildConnectString(const TUniConnection &c, const QStringList &installedDrivers) {
  if (!c.ConnectString.isEmpty())
    return c.ConnectString;
  const QString provider = c.ProviderName.toLower();
  if (provider == QLatin1String("postgresql")) {
    const QString driver = c.SpecificOptions.value(QStringLiteral("Driver"), QStringLiteral("PostgreSQL Unicode"));
    return DriverKey(driver) + Key("Server", c.Server) + Key("Port", QString::number(c.Port > 0 ? c.Port : 5432)) +
           Key("Database", c.Database) + Key("Uid", c.Username) + Key("Pwd", c.Password);
  }
  if (provider == QLatin1String("sqlite")) {
    const QString driver = c.SpecificOptions.value(QStringLiteral("Driver"), QStringLiteral("SQLite3"));
    return DriverKey(driver) + Key("Database", c.Database);
  }
  return SqlServerString(c, installedDrivers);
}

bool KerberosTicketFound() {
  // klist says whether the cache holds a ticket that has not expired.
  QProcess klist;
  klist.start(QStringLiteral("klist"), {QStringLiteral("-s")});
  if (klist.waitForStarted(5000)) {
    if (!klist.waitForFinished(5000)) {
      klist.kill();
      klist.waitForFinished();
      return true; // cannot tell: say nothing
    }
    return klist.exitStatus() == QProcess::NormalExit && klist.exitCode() == 0;
  }
  // Without klist, a file cache that is not there holds no ticket; other
  // kinds of cache cannot be told from here.
  QString cache = qEnvironmentVariable("KRB5CCNAME");
  if (cache.isEmpty())
    cache = QStringLiteral("FILE:/tmp/krb5cc_%1").arg(::getuid());
  if (cache.startsWith(QLatin1String("FILE:")))
    return QFile::exists(cache.mid(5));
  return !cache.contains(QLatin1Char(':')) ? QFile::exists(cache) : true;
}

QStringList InstalledOdbcDrivers() {
  QStringList drivers;
  SQLWCHAR name[512];
  SQLWCHAR attributes[2048];
  SQLSMALLINT nameLength = 0, attributesLength = 0;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  while (SQL_SUCCEEDED(SQLDriversW(odbc::Environment(), direction, name, static_cast<SQLSMALLINT>(std::size(name)),
                                   &nameLength, attributes, static_cast<SQLSMALLINT>(std::size(attributes)),
                                   &attributesLength))) {
    drivers << odbc::FromW(name, std::min<qsizetype>(nameLength, std::size(name) - 1));
    direction = SQL_FETCH_NEXT;
  }
  return drivers;
}

TUniConnection::TUniConnection() = default;

TUniConnection::~TUniConnection() {
  try {
    Disconnect();
  } catch (const Exception &) {
    // Nothing more can be done about a connection that will not close.
  }
  for (TUniQuery *query : queries_)
    query->connection_ = nullptr;
}

void TUniConnection::CopyLogonFrom(const TUniConnection &other) {
  ProviderName = other.ProviderName;
  Server = other.Server;
  Port = other.Port;
  Database = other.Database;
  Username = other.Username;
  Password = other.Password;
  SpecificOptions = other.SpecificOptions;
  ConnectString = other.ConnectString;
  ConnectionTimeout = other.ConnectionTimeout;
  CommandTimeout = other.CommandTimeout;
  InitSQL = other.InitSQL;
}

void TUniConnection::Connect() {
  if (Connected())
    return;
  const QString connectString = BuildConnectString();
  const bool checksCertificate =
      ConnectString.isEmpty() && connectString.contains(QLatin1String("Servername=quorvane_"));
  if (checksCertificate)
    RegisterFreeTdsSection(FreeTdsSection(*this));
  odbc::THandle handle = odbc::Allocate(SQL_HANDLE_DBC, SQL_HANDLE_ENV, odbc::Environment(), "Allocating a connection");
  SQLHDBC dbc = Dbc(handle.Get());
  if (ConnectionTimeout > 0) {
    SQLSetConnectAttrW(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(ConnectionTimeout)), 0);
    SQLSetConnectAttrW(dbc, SQL_ATTR_CONNECTION_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(ConnectionTimeout)), 0);
  }
  // The SQL Server drivers' attribute that enables bulk copy.
  constexpr SQLINTEGER BulkCopyAttribute = 1219;
  if (BulkCopy && !SQL_SUCCEEDED(SQLSetConnectAttrW(
                      dbc, BulkCopyAttribute, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(1)), SQL_IS_INTEGER)))
    throw odbc::ErrorOf(SQL_HANDLE_DBC, dbc, QStringLiteral("Enabling bulk copy"));
  SQLWCHAR out[1024];
  SQLSMALLINT outLength = 0;
  const SQLRETURN r = SQLDriverConnectW(dbc, nullptr, odbc::MutableW(connectString), SQL_NTS, out,
                                        static_cast<SQLSMALLINT>(std::size(out)), &outLength, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(r)) {
    const EOdbcError error = odbc::ErrorOf(SQL_HANDLE_DBC, dbc, QStringLiteral("Cannot connect"));
    if (UsesWindowsAuthentication() && !KerberosTicketFound())
      throw EOdbcError(QStringLiteral("Windows Authentication logs on with a Kerberos ticket, and none was found: "
                                      "run kinit (for example \"kinit user@EXAMPLE.COM\") before logging on, or use "
                                      "SQL Server Authentication.\n") +
                           error.Message(),
                       error.SqlState(), error.NativeError());
    // FreeTDS says only that the connection failed when the TLS handshake
    // (and with it the certificate check) did.
    const QString text = error.Message();
    if (checksCertificate && (text.contains(QLatin1String("connection failed")) ||
                              text.contains(QLatin1String("certificate"), Qt::CaseInsensitive)))
      throw EOdbcError(error.Message() +
                           QStringLiteral("\nThe connection is encrypted and the server's certificate is checked: "
                                          "mssql_trust_server_certificate=yes trusts a certificate that cannot be "
                                          "verified, and mssql_encrypt=no encrypts only the logon."),
                       error.SqlState(), error.NativeError());
    throw error;
  }
  dbc_ = std::move(handle);
  inTransaction_ = false;
  if (!autoCommit_)
    ApplyAutoCommit(false);
  if (!InitSQL.isEmpty()) {
    try {
      ExecSQL(InitSQL);
    } catch (const Exception &) {
      Disconnect();
      throw;
    }
  }
}

void TUniConnection::Disconnect() {
  if (!Connected())
    return;
  for (TUniQuery *query : std::set<TUniQuery *>(queries_))
    query->ReleaseStatement();
  if (inTransaction_ && ServerTransactions()) {
    try {
      ExecSQL(QStringLiteral("if @@TRANCOUNT > 0 rollback transaction"));
    } catch (const Exception &) {
      // The server rolls back what it holds when the session ends.
    }
  } else if (inTransaction_ || !autoCommit_) {
    SQLEndTran(SQL_HANDLE_DBC, Dbc(dbc_.Get()), SQL_ROLLBACK);
  }
  inTransaction_ = false;
  dbc_.Reset();
}

bool TUniConnection::IsLinkLost() const {
  if (!Connected())
    return false;
  SQLUINTEGER dead = SQL_CD_FALSE;
  const SQLRETURN rc = SQLGetConnectAttrW(Dbc(dbc_.Get()), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
  return SQL_SUCCEEDED(rc) && dead == SQL_CD_TRUE;
}

void TUniConnection::ApplyAutoCommit(bool on) {
  Check(SQLSetConnectAttrW(
            Dbc(dbc_.Get()), SQL_ATTR_AUTOCOMMIT,
            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)), 0),
        SQL_HANDLE_DBC, dbc_.Get(), "Setting autocommit");
}

void TUniConnection::SetAutoCommit(bool on) {
  autoCommit_ = on;
  if (Connected() && !inTransaction_)
    ApplyAutoCommit(on);
}

void TUniConnection::StartTransaction() {
  if (!Connected())
    throw EInvalidOperation(QStringLiteral("Connection is not open"));
  if (inTransaction_)
    throw EInvalidOperation(QStringLiteral("A transaction is already open"));
  if (ServerTransactions())
    ExecSQL(QStringLiteral("begin transaction"));
  else
    ApplyAutoCommit(false);
  inTransaction_ = true;
}

bool TUniConnection::IsSqlServer() const {
  // Any provider but the two others is SQL Server, as the connection string says.
  return ProviderName.compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) != 0 &&
         ProviderName.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) != 0;
}

bool TUniConnection::ServerTransactions() const { return autoCommit_ && IsSqlServer(); }

void TUniConnection::RestartTransaction() {
  if (inTransaction_ && ServerTransactions())
    ExecSQL(QStringLiteral("if @@TRANCOUNT = 0 begin transaction"));
}

void TUniConnection::EndServerTransaction(bool commit) {
  try {
    ExecSQL(commit ? QStringLiteral("commit transaction") : QStringLiteral("if @@TRANCOUNT > 0 rollback transaction"));
  } catch (const Exception &) {
    // Refused: whatever the server still holds open is rolled back, so that
    // the connection is known to be outside any transaction.
    inTransaction_ = false;
    if (commit) {
      try {
        ExecSQL(QStringLiteral("if @@TRANCOUNT > 0 rollback transaction"));
      } catch (const Exception &) {
        // The link is gone: the server ended the transaction with it.
      }
    }
    throw;
  }
  inTransaction_ = false;
}

void TUniConnection::EndTransaction(bool commit) {
  if (!Connected())
    throw EInvalidOperation(QStringLiteral("Connection is not open"));
  if (inTransaction_ && ServerTransactions()) {
    EndServerTransaction(commit);
    return;
  }
  SQLHDBC dbc = Dbc(dbc_.Get());
  const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc, commit ? SQL_COMMIT : SQL_ROLLBACK);
  if (SQL_SUCCEEDED(rc)) {
    LeaveTransaction();
    return;
  }
  const EOdbcError error =
      odbc::ErrorOf(SQL_HANDLE_DBC, dbc, commit ? QStringLiteral("Commit failed") : QStringLiteral("Rollback failed"));
  // A commit the server refused leaves nothing committed; whatever it still
  // holds open is rolled back, so that the connection is known to be outside
  // any transaction and the next one starts clean.
  if (commit)
    SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
  try {
    LeaveTransaction();
  } catch (const Exception &) {
    // The link is gone: the server ended the transaction with it.
  }
  throw error;
}

void TUniConnection::LeaveTransaction() {
  if (!inTransaction_)
    return;
  inTransaction_ = false;
  if (autoCommit_)
    ApplyAutoCommit(true);
}

void TUniConnection::Commit() { EndTransaction(true); }
void TUniConnection::Rollback() { EndTransaction(false); }

void TUniConnection::ExecSQL(const QString &sql) {
  TUniQuery query(*this);
  query.SetSQL(sql);
  query.Execute();
}

bool TUniConnection::UsesWindowsAuthentication() const {
  if (!ConnectString.isEmpty())
    return ConnectString.contains(QLatin1String("Trusted_Connection=Yes"), Qt::CaseInsensitive);
  return IsSqlServer() && SpecificOptions.value(QStringLiteral("Authentication"))
                                  .compare(QLatin1String("auServer"), Qt::CaseInsensitive) != 0;
}

QString TUniConnection::BuildConnectString() const {
  return quorvane::BuildConnectString(*this, ConnectString.isEmpty() ? InstalledOdbcDrivers() : QStringList());
}

int TUniConnection::MultiRowParameterLimit() const {
  // The protocol allows 65535 parameters, but libpq refuses a parameter
  // description over 30,000 bytes (4 bytes a parameter, about 7,500), and
  // psqlODBC asks for one when it prepares; stay below that.
  return ProviderName.compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) == 0 ? 7000 : 0;
}

bool TUniConnection::KeepsParameterBindings() const { return IsSqlServer(); }

QString TUniConnection::DbmsName() const {
  if (!Connected())
    return {};
  SQLWCHAR name[256];
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetInfoW(Dbc(dbc_.Get()), SQL_DBMS_NAME, name, sizeof name, &length)))
    return {};
  return odbc::FromW(name, std::min<qsizetype>(length / 2, std::size(name) - 1));
}

} // namespace quorvane
