#pragma once

#include "platform/OdbcHandle.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <set>
#include <utility>

namespace quorvane {

class TUniQuery;

// A connection to a database through ODBC: the settings it is opened with,
// its state, and transactions. ProviderName says which kind of database it
// is ("SQL Server", "PostgreSQL", "SQLite") and so which driver and which
// connection-string keys are used.
class TUniConnection {
public:
  QString ProviderName = QStringLiteral("SQL Server");
  QString Server;
  int Port = 0; // 0: the database's usual port
  QString Database;
  QString Username;
  QString Password;
  bool LoginPrompt = false; // never prompts; kept for the settings that name it
  // "Authentication" ("auServer" or "auWindows", SQL Server), "Driver" (an
  // ODBC driver name that replaces the usual choice), "Encrypt" ("no",
  // "yes", "strict"; empty encrypts where the server offers it),
  // "TrustServerCertificate" ("yes" skips the certificate check), "CAFile"
  // (the authorities to check it against; the system's by default).
  QMap<QString, QString> SpecificOptions;
  // A complete ODBC connection string used instead of the settings above.
  QString ConnectString;
  int ConnectionTimeout = 15; // seconds to log on
  int CommandTimeout = 0;     // seconds for one statement; 0 waits for ever
  // A statement run after every successful connect (session settings).
  QString InitSQL;
  // SQL Server: the connection is opened for the driver's bulk-copy
  // functions (which must be asked for before it connects).
  bool BulkCopy = false;

  TUniConnection();
  // Queries still attached lose their statements and their connection: using
  // one afterwards raises instead of touching freed handles.
  ~TUniConnection();
  TUniConnection(const TUniConnection &) = delete;
  TUniConnection &operator=(const TUniConnection &) = delete;

  // Takes the other connection's logon (provider, server, database, user,
  // password, options, timeouts), to open a connection of its own with it.
  void CopyLogonFrom(const TUniConnection &other);
  void Connect();
  // Closes the connection; an open transaction is rolled back.
  void Disconnect();
  bool Connected() const { return static_cast<bool>(dbc_); }
  // The driver says the link to the server is gone (the server ended the
  // session, the network broke). False when the driver cannot tell.
  bool IsLinkLost() const;

  bool AutoCommit() const { return autoCommit_; }
  void SetAutoCommit(bool on);
  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const { return inTransaction_; }
  // SQL Server (any provider but PostgreSQL and SQLite).
  bool IsSqlServer() const;
  // Opens a transaction again where the server ended the one this
  // connection holds (SQL Server rolls back on errors that abort a batch).
  void RestartTransaction();

  // Runs one statement that returns no rows.
  void ExecSQL(const QString &sql);
  // SQL Server's Windows Authentication (a Kerberos ticket on Linux).
  bool UsesWindowsAuthentication() const;
  // The connection string Connect uses (with the password).
  QString BuildConnectString() const;
  // The database product as the driver names it ("Microsoft SQL Server", ...).
  QString DbmsName() const;

  void *Handle() const { return dbc_.Get(); }

  // How many parameters one statement may carry when a parameter array on a
  // plain insert is sent as one multi-row insert; 0 where arrays go to the
  // driver as they are. PostgreSQL's driver runs an array as one all-or-
  // nothing batch anyway, and parses every row on the server; one multi-row
  // statement gives the same outcome at a fraction of the cost.
  int MultiRowParameterLimit() const;
  // Whether a statement's parameters stay bound from one execution to the
  // next, only their values changing. SQL Server's drivers read the values
  // at each execution, and FreeTDS prepares a statement anew whenever its
  // parameters are bound again; the SQLite driver keeps a binary value's
  // length from the binding, so it is bound afresh each time.
  bool KeepsParameterBindings() const;

private:
  friend class TUniQuery;
  void Attach(TUniQuery *query) { queries_.insert(query); }
  void Detach(TUniQuery *query) { queries_.erase(query); }
  // Commits or rolls back. Whether or not the server accepted it, the
  // connection is outside any transaction afterwards.
  void EndTransaction(bool commit);
  void LeaveTransaction();
  // SQL Server's transactions are its own statements, so that the state is
  // always the server's: a driver that runs them through the autocommit
  // setting starts none after the server rolled one back, and a connection
  // would go on believing in a transaction that is gone.
  bool ServerTransactions() const;
  void EndServerTransaction(bool commit);
  void ApplyAutoCommit(bool on);

  odbc::THandle dbc_;
  bool autoCommit_ = true;
  bool inTransaction_ = false;
  std::set<TUniQuery *> queries_;
};

// Whether the user holds a Kerberos ticket (klist -s; without klist, the
// file cache); true when it cannot be told.
bool KerberosTicketFound();

// The ODBC drivers registered with the driver manager.
QStringList InstalledOdbcDrivers();

// The SQL Server driver to use: an explicit name, else "ODBC Driver 18 for
// SQL Server" or "17" when registered, else FreeTDS.
QString ChooseSqlServerDriver(const QString &explicitDriver, const QStringList &installed);

// The ODBC connection string for the settings, given the registered drivers.
QString BuildConnectString(const TUniConnection &settings, const QStringList &installedDrivers);

// The section of FreeTDS's configuration file that describes a SQL Server
// whose certificate is checked (name, text): FreeTDS takes a certificate
// authority only from there.
std::pair<QString, QString> FreeTdsSection(const TUniConnection &settings);

// A connection-string value, braced when it holds a character that would end
// or open a value (";", "{", "}", "=" or spaces at its ends).
QString OdbcValue(const QString &value);

} // namespace quorvane
