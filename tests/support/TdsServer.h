#pragma once

#include "support/TempDir.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <vector>

namespace quorvane::test {

// The scripted SQL Server of tests/fixtures/tds_fixture.py, one per test: it
// speaks TDS 7.4 on 127.0.0.1, answers every statement from the script's
// rules (result sets, row counts, errors, a dropped connection) and logs what
// the client sent. Tables declared in the script ("tables" among the further
// keys) are described, loaded and checked as SQL Server does it. Stopped with
// the object.
class TdsServer {
public:
  static constexpr const char *User = "sa";
  static constexpr const char *Password = "Qv;Secret{1}";
  static constexpr const char *Database = "qv";

  TdsServer() = default;
  ~TdsServer();
  TdsServer(const TdsServer &) = delete;
  TdsServer &operator=(const TdsServer &) = delete;

  // Starts the server with the rules (a JSON array of rule objects) and
  // further script keys; false, with the reason, when it does not start.
  // With tls, the server offers encryption with a certificate signed by
  // CaFile().
  bool Start(QString *why, const QJsonArray &rules, const QJsonObject &more = {}, bool tls = false);

  int Port() const { return port_; }
  // Points a connection at the server: SQL Server logon, FreeTDS.
  template <class Connection> void Configure(Connection &db) const {
    db.ProviderName = QStringLiteral("SQL Server");
    db.Server = QStringLiteral("127.0.0.1");
    db.Port = port_;
    db.Database = QLatin1String(Database);
    db.Username = QLatin1String(User);
    db.Password = QLatin1String(Password);
    db.SpecificOptions.insert(QStringLiteral("Authentication"), QStringLiteral("auServer"));
    db.SpecificOptions.insert(QStringLiteral("Driver"), QStringLiteral("FreeTDS"));
  }

  // What the client sent so far, one object per request, in order.
  QJsonArray Log() const;
  // The statements of the log that match the regular expression, in order:
  // each statement of a SQL batch (with its outcome) and each RPC.
  QJsonArray Requests(const QString &pattern) const;
  // The changes the server committed (statements with their parameter
  // values) whose statement matches the regular expression, in order.
  QJsonArray Committed(const QString &pattern) const;
  // The rows a declared table ("schema.name") holds, as it keeps them, in
  // the order the server committed them.
  QJsonArray TableRows(const QString &table) const;
  // "name type" of each column of a table a statement made ("schema.name"),
  // as its last CREATE TABLE or ALTER TABLE left it.
  QStringList MadeTableColumns(const QString &table) const;
  // The test certificate authority's certificate (with tls).
  QString CaFile() const { return dir_.FilePath(QStringLiteral("ca.pem")); }

private:
  bool MakeCertificates(QString *why);

  TempDir dir_;
  QProcess process_;
  int port_ = 0;
};

// A rule of the script: statements matching the pattern get the answer.
QJsonObject Rows(const QString &pattern, const QJsonArray &columns, const QJsonArray &rows);
QJsonObject Count(const QString &pattern, int count);
QJsonObject Error(const QString &pattern, int number, int klass, const QString &message, int state = 1);

// A column of a scripted table: name, SQL Server type, and its catalogue facts.
struct Col {
  const char *name;
  const char *type; // "int", "nvarchar(20)", "decimal(18,2)", ...
  bool identity = false;
  bool key = false; // a primary key column, NOT NULL as SQL Server makes it
  bool notNull = false;
  // As the script declares it: "int not null", "int identity", ...
  QString Declared() const;
};

// The script key that declares the table (dbo.<table>) to the server, which
// then describes, loads and checks it as SQL Server does.
QJsonObject DeclaredTable(const QString &table, const std::vector<Col> &cols);
// The catalogue answers that describe one table: its columns, identity and
// primary key.
QJsonArray TableRules(const QString &table, const std::vector<Col> &cols);

} // namespace quorvane::test

// Starts a TdsServer or stops the test (python3 is installed by the project's
// scripts, so a server that does not start is a failure).
#define QV_START_TDS(server, ...)                                                                                      \
  {                                                                                                                    \
    QString why_;                                                                                                      \
    ASSERT_TRUE((server).Start(&why_, __VA_ARGS__)) << why_.toStdString();                                             \
  }
