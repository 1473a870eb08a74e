// The data-access layer against the scripted SQL Server through the FreeTDS
// ODBC driver: what reaches the server, and how answers come back.

#include "platform/UniConnection.h"
#include "platform/UniQuery.h"
#include "support/CaughtMessage.h"
#include "support/TdsServer.h"
#include "support/TempDir.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::CaughtMessage;
using test::Error;
using test::TdsServer;

// The second log entry is read as the login. Its password_ok flag shows the password that
// Configure sets, with ";", "{" and "}", arrived unchanged.
TEST(TdsTest, LogsOnWithThePasswordAsGivenAndSaysWhyALogonFails) {
  TdsServer server;
  QV_START_TDS(server, QJsonArray{});
  TUniConnection db;
  server.Configure(db); // the password holds ";", "{" and "}"
  db.Connect();
  EXPECT_TRUE(db.Connected());
  const QJsonObject login = server.Log().at(1).toObject();
  EXPECT_EQ(login.value("kind").toString(), "login");
  EXPECT_TRUE(login.value("password_ok").toBool());
  EXPECT_EQ(login.value("database").toString(), "qv");

  TUniConnection wrong;
  server.Configure(wrong);
  // A wrong password reaches the server, and the server's refusal text must appear in the message.
  wrong.Password = QStringLiteral("not it");
  const QString message = CaughtMessage([&] { wrong.Connect(); });
  EXPECT_TRUE(message.contains("Login failed for user 'sa'.")) << message.toStdString();
  EXPECT_FALSE(wrong.Connected());
  // A password FreeTDS cannot be handed is refused before anything is sent.
  wrong.Password = QStringLiteral("a};b");
  EXPECT_EQ(CaughtMessage([&] { wrong.Connect(); }),
            "The password cannot be given to the FreeTDS driver: it holds \"};\"");
}

TEST(TdsTest, AnArrayIsOneBatchAndTheFailedRowIsReportedAsFailed) {
  TdsServer server;
  // The scripted server answers any statement matching "values (2," with this error, so only the
  // row with key 2 fails.
  QV_START_TDS(server, QJsonArray{Error("values \\(2,", 2627, 14, "Violation of PRIMARY KEY constraint 'PK_k'.")});
  TUniConnection db;
  server.Configure(db);
  db.Connect();
  TUniQuery insert(db);
  insert.SetSQL(QStringLiteral("insert into qv_keys (k, v) values (:k, :v)"));
  insert.SetArraySize(5);
  for (int row = 0; row < 5; ++row) {
    insert.ParamByName(QStringLiteral("k")).AsInteger(row, row);
    insert.ParamByName(QStringLiteral("v")).AsWideString(QStringLiteral("row %1").arg(row), row);
  }
  // FreeTDS sends the rows as one batch of statements and returns success:
  // only the row status and the count tell that a row failed.
  EXPECT_EQ(CaughtMessage([&] { insert.Execute(); }), "<nothing raised>");
  // Index 2 holds key 2, the only row the server refuses.
  EXPECT_EQ(insert.RowStatus(), std::vector<TRowStatus>({TRowStatus::Success, TRowStatus::Success, TRowStatus::Error,
                                                         TRowStatus::Success, TRowStatus::Success}));
  // Four of the five statements succeeded.
  EXPECT_EQ(insert.RowsAffected(), 4);
  const QJsonArray sent = server.Requests(QStringLiteral("^insert"));
  ASSERT_EQ(sent.size(), 5);
  // The logged statement has the values written into the text, the string as an N'...' literal:
  // one statement per row.
  EXPECT_EQ(sent.at(4).toObject().value("statement").toString(), "insert into qv_keys (k, v) values (4, N'row 4')");
}

TEST(TdsTest, TransactionsAreTheServersAndARolledBackOneIsSeen) {
  TdsServer server;
  // The server refuses any statement containing 'bad'.
  QV_START_TDS(server, QJsonArray{Error("'bad'", 245, 16,
                                        "Conversion failed when converting the varchar value 'bad' "
                                        "to data type int.")});
  TUniConnection db;
  server.Configure(db);
  db.Connect();
  db.StartTransaction();
  db.ExecSQL(QStringLiteral("insert into t values (1)"));
  // A conversion error aborts the batch and the server rolls back.
  EXPECT_NE(CaughtMessage([&] { db.ExecSQL(QStringLiteral("insert into t values ('bad')")); }), "<nothing raised>");
  // The server has already rolled back, taking row 1 with it, so only row 3 is committed.
  db.RestartTransaction();
  db.ExecSQL(QStringLiteral("insert into t values (3)"));
  db.Commit();
  EXPECT_FALSE(db.InTransaction());
  QStringList committed;
  for (const QJsonValue &change : server.Committed(QStringLiteral("^insert")))
    committed << change.toObject().value("statement").toString();
  EXPECT_EQ(committed, QStringList({"insert into t values (3)"}));

  // A commit the server refuses leaves the connection outside a transaction,
  // and the next one starts.
  db.StartTransaction();
  EXPECT_NE(CaughtMessage([&] { db.ExecSQL(QStringLiteral("insert into t values ('bad')")); }), "<nothing raised>");
  // The server's transaction ended with the failed statement, so it refuses the commit.
  EXPECT_TRUE(CaughtMessage([&] { db.Commit(); }).contains("no corresponding BEGIN TRANSACTION"));
  EXPECT_FALSE(db.InTransaction());
  db.StartTransaction();
  db.ExecSQL(QStringLiteral("insert into t values (4)"));
  db.Commit();
  // Row 3 from the first transaction and row 4 from this one.
  EXPECT_EQ(server.Committed(QStringLiteral("^insert")).size(), 2);
}

TEST(TdsTest, AConnectionTheServerDropsSaysSo) {
  TdsServer server;
  // The scripted server closes the connection when it gets "select 2".
  QJsonObject drop{{"match", "^select 2"}, {"disconnect", true}};
  QV_START_TDS(server, QJsonArray{drop});
  TUniConnection db;
  server.Configure(db);
  db.Connect();
  db.ExecSQL(QStringLiteral("select 1"));
  EXPECT_NE(CaughtMessage([&] { db.ExecSQL(QStringLiteral("select 2")); }), "<nothing raised>");
  EXPECT_TRUE(db.IsLinkLost());
}

TEST(TdsTest, TextAndBytesAreDeclaredWithTheSameSizeAndAPreparedStatementRunsAgain) {
  // A size per value makes a new statement (and plan) per length mix; a
  // parameter bound again makes FreeTDS prepare the statement anew.
  TdsServer server;
  QV_START_TDS(server, QJsonArray{});
  TUniConnection db;
  server.Configure(db);
  db.Connect();
  TUniQuery insert(db);
  insert.SetSQL(QStringLiteral("insert into t (a, b) values (:a, :b)"));
  insert.Prepare();
  // With b twice a's length, 3 and 5 fit NVARCHAR(4000) and VARBINARY(8000): a prepare, then a
  // plain execute. 5000 characters (10000 bytes) need MAX types and a new prepare. 1 needs the
  // small types again, another prepare. 0 then reuses it.
  for (int length : {3, 5, 5000, 1, 0}) {
    insert.ParamByName(QStringLiteral("a")).AsWideString(QString(length, QLatin1Char('x')), 0);
    insert.ParamByName(QStringLiteral("b")).AsBytes(QByteArray(length * 2, 'y'), 0);
    insert.Execute();
  }
  QStringList sent;
  for (const QJsonValue &request : server.Requests(QStringLiteral("^insert"))) {
    const QJsonObject r = request.toObject();
    const QString proc = r.value("proc").toString();
    // The second parameter of sp_prepexec is logged as the declaration text, so that is what is
    // compared.
    sent << (proc == "sp_prepexec" ? proc + " " + r.value("params").toArray().at(1).toObject().value("value").toString()
                                   : proc);
  }
  // Rows that bind alike run the prepared statement; a large object binds otherwise.
  EXPECT_EQ(sent, QStringList({"sp_prepexec @P1 NVARCHAR(4000),@P2 VARBINARY(8000)", "sp_execute",
                               "sp_prepexec @P1 NVARCHAR(MAX),@P2 VARBINARY(MAX)",
                               "sp_prepexec @P1 NVARCHAR(4000),@P2 VARBINARY(8000)", "sp_execute"}));
  // Empty values after longer ones are empty.
  const QJsonArray empty = server.Requests(QStringLiteral("^insert")).at(4).toObject().value("values").toArray();
  EXPECT_EQ(empty.at(0).toString(), "");
  EXPECT_EQ(empty.at(1).toString(), "");
  const QJsonArray values = server.Requests(QStringLiteral("^insert")).at(1).toObject().value("values").toArray();
  EXPECT_EQ(values.at(0).toString(), "xxxxx");
  // The server logs bytes as hex.
  EXPECT_EQ(values.at(1).toString(), QByteArray(10, 'y').toHex());
  const QJsonArray large = server.Requests(QStringLiteral("^insert")).at(2).toObject().value("values").toArray();
  EXPECT_EQ(large.at(0).toString(), QString(5000, QLatin1Char('x')));
  EXPECT_EQ(large.at(1).toString(), QString(10000, QLatin1Char('y')).toLatin1().toHex());
}

TEST(TdsTest, WindowsAuthenticationWithoutAKerberosTicketSaysToRunKinit) {
  TdsServer server;
  QV_START_TDS(server, QJsonArray{});
  // Points the Kerberos credential cache at a file that cannot exist, so no ticket is found.
  test::ScopedEnv cache("KRB5CCNAME", "FILE:/nonexistent/qv_krb5cc");
  TUniConnection db;
  server.Configure(db);
  db.SpecificOptions.insert(QStringLiteral("Authentication"), QStringLiteral("auWindows"));
  EXPECT_TRUE(db.UsesWindowsAuthentication());
  const QString message = CaughtMessage([&] { db.Connect(); });
  EXPECT_TRUE(message.startsWith("Windows Authentication logs on with a Kerberos ticket, and none was found: run "
                                 "kinit"))
      << message.toStdString();
  EXPECT_FALSE(db.Connected());
}

TEST(TdsTest, EncryptionChecksTheServersCertificateUnlessToldToTrustIt) {
  TdsServer server;
  QV_START_TDS(server, QJsonArray{}, QJsonObject{{"encryption", "on"}}, true);
  // Opens one connection with the given Encrypt, TrustServerCertificate and CAFile options and
  // returns "connected" or the error text.
  const auto logOn = [&](const char *encrypt, const char *trust, const QString &caFile) {
    TUniConnection db;
    server.Configure(db);
    db.SpecificOptions.insert(QStringLiteral("Encrypt"), QLatin1String(encrypt));
    db.SpecificOptions.insert(QStringLiteral("TrustServerCertificate"), QLatin1String(trust));
    db.SpecificOptions.insert(QStringLiteral("CAFile"), caFile);
    const QString message = CaughtMessage([&] { db.Connect(); });
    return message == "<nothing raised>" ? QStringLiteral("connected") : message;
  };
  // Checked against the authority that signed it, by default and when asked.
  EXPECT_EQ(logOn("", "", server.CaFile()), "connected");
  EXPECT_EQ(logOn("yes", "", server.CaFile()), "connected");
  // The system's authorities do not know the test one: the message names the key.
  const QString refused = logOn("yes", "", QString());
  // Refused with the system's authorities, the message names the option that would trust the
  // certificate.
  EXPECT_TRUE(refused.contains("mssql_trust_server_certificate=yes")) << refused.toStdString();
  EXPECT_EQ(logOn("yes", "yes", QString()), "connected");
  EXPECT_EQ(logOn("no", "", QString()), "connected");
  QStringList sessions;
  for (const QJsonValue &entry : server.Log()) {
    const QJsonObject e = entry.toObject();
    if (e.value("kind") == "tls")
      sessions << e.value("outcome").toString();
    if (e.value("kind") == "login")
      sessions << "login";
  }
  // The refused one ends in the handshake; "no" encrypts the logon only.
  EXPECT_EQ(sessions, QStringList({"established", "login", "established", "login", "client left during the handshake",
                                   "established", "login", "established", "login"}));
}

TEST(TdsTest, AStatementPastItsTimeoutIsCancelledAndTheConnectionGoesOn) {
  TdsServer server;
  // The server waits 2.5 seconds before answering, longer than the one-second CommandTimeout.
  QJsonObject slow{{"match", "^select slow"}, {"delay", 2.5}};
  QV_START_TDS(server, QJsonArray{slow});
  TUniConnection db;
  server.Configure(db);
  db.CommandTimeout = 1;
  db.Connect();
  EXPECT_NE(CaughtMessage([&] { db.ExecSQL(QStringLiteral("select slow")); }), "<nothing raised>");
  // The driver cancelled the statement (attention) and the connection still serves.
  db.ExecSQL(QStringLiteral("select 1"));
  bool attention = false;
  // An attention entry shows the driver sent a cancel to the server.
  for (const QJsonValue &entry : server.Log())
    attention = attention || entry.toObject().value("kind") == "attention";
  EXPECT_TRUE(attention);
  EXPECT_FALSE(db.IsLinkLost());
}

TEST(TdsTest, WithAutocommitOffTheDriverRunsTransactionsAsManagerRequests) {
  TdsServer server;
  QV_START_TDS(server, QJsonArray{});
  TUniConnection db;
  server.Configure(db);
  // Set before Connect. Transactions then arrive as transaction-manager requests, logged as "tm"
  // entries.
  db.SetAutoCommit(false);
  db.Connect();
  db.StartTransaction();
  db.ExecSQL(QStringLiteral("insert into t values (1)"));
  db.Rollback();
  db.StartTransaction();
  db.ExecSQL(QStringLiteral("insert into t values (2)"));
  db.Commit();
  QStringList requests;
  for (const QJsonValue &entry : server.Log())
    if (entry.toObject().value("kind") == "tm")
      requests << entry.toObject().value("request").toString();
  // The first three requests match the start, the rollback and the second transaction's commit.
  EXPECT_EQ(requests.mid(0, 3), QStringList({"begin", "rollback", "commit"}));
  // Only the insert from the committed transaction is kept.
  ASSERT_EQ(server.Committed(QStringLiteral("^insert")).size(), 1);
  EXPECT_EQ(server.Committed(QStringLiteral("^insert")).at(0).toObject().value("statement").toString(),
            "insert into t values (2)");
}

} // namespace
} // namespace quorvane
