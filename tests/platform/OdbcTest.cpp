// The data-access layer against real ODBC drivers: PostgreSQL through
// psqlODBC, SQLite through the SQLite3 driver, and SQL Server when
// QUORVANE_TEST_MSSQL holds a connection string for one.

#include "platform/OdbcError.h"
#include "platform/UniConnection.h"
#include "platform/UniQuery.h"
#include "platform/UniScript.h"
#include "support/CaughtMessage.h"
#include "support/Fixtures.h"
#include "support/SshServer.h"
#include "support/TempDir.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace quorvane {
namespace {

using test::CaughtMessage;

// One database and the column types its tables are made of.
struct Backend {
  // Used as the printed parameter name and, with spaces removed, as each instance's suffix; SetUp
  // and two tests also compare it with the literal names to choose how to connect.
  const char *name;
  // Column type names spliced into create-table text by QString::arg, in %1 to %7 order. The three
  // Backends entries all give these text columns one same-width type.
  const char *bigint, *dbl, *boolean, *timestamp, *text, *blob, *decimal;
  // The field kinds of (integer, bigint, dbl, boolean, timestamp, text, blob, decimal) columns.
  std::vector<TFieldType> kinds;
};

// ValuesIn turns each entry into one instantiation of every OdbcTest case. The SQL Server entry is
// skipped in SetUp when no connection string is set.
const Backend Backends[] = {
    {"PostgreSQL",
     "bigint",
     "double precision",
     "boolean",
     "timestamp",
     "varchar(200)",
     "bytea",
     "numeric(18,4)",
     {TFieldType::ftInteger, TFieldType::ftLargeint, TFieldType::ftFloat, TFieldType::ftString, TFieldType::ftDateTime,
      TFieldType::ftWideString, TFieldType::ftBlob, TFieldType::ftBCD}},
    {"SQLite",
     "bigint",
     "double",
     "boolean",
     "timestamp",
     "varchar(200)",
     "blob",
     "numeric(18,4)",
     // The driver describes BLOB as SQL_BINARY and numeric as SQL_DOUBLE.
     {TFieldType::ftInteger, TFieldType::ftLargeint, TFieldType::ftFloat, TFieldType::ftBoolean, TFieldType::ftDateTime,
      TFieldType::ftString, TFieldType::ftVarBytes, TFieldType::ftFloat}},
    {"SQL Server",
     "bigint",
     "float",
     "bit",
     "datetime2",
     "nvarchar(200)",
     "varbinary(max)",
     "decimal(18,4)",
     {TFieldType::ftInteger, TFieldType::ftLargeint, TFieldType::ftFloat, TFieldType::ftBoolean, TFieldType::ftDateTime,
      TFieldType::ftWideString, TFieldType::ftBlob, TFieldType::ftBCD}},
};

// gtest uses this overload to print a parameter in failure output, so a failing case shows the
// backend name instead of the struct's raw bytes.
void PrintTo(const Backend &backend, std::ostream *os) { *os << backend.name; }

class OdbcTest : public ::testing::TestWithParam<Backend> {
protected:
  // Stores the backend's settings in configure_ so a test can open a second, identically
  // configured connection to see what was committed. It then connects db_ and drops every table
  // any case creates, so each case starts without them whatever an earlier run left.
  void SetUp() override {
    const QString name = QString::fromLatin1(GetParam().name);
    if (name == QLatin1String("PostgreSQL")) {
      const int port = test::PostgresFixturePort();
      // A port of 0 is taken to mean the PostgreSQL fixture is not running.
      QV_REQUIRE_SERVER(port != 0, "the test PostgreSQL server is not running; ctest starts it");
      configure_ = [port](TUniConnection &c) {
        c.ProviderName = QStringLiteral("PostgreSQL");
        c.Server = QStringLiteral("127.0.0.1");
        c.Port = port;
        c.Database = QStringLiteral("postgres");
        c.Username = QStringLiteral("qv");
      };
    } else if (name == QLatin1String("SQLite")) {
      // The SQLite database is a file inside this fixture's temporary directory, so each case gets
      // its own file.
      const QString file = dir_.FilePath(QStringLiteral("test.db"));
      configure_ = [file](TUniConnection &c) {
        c.ProviderName = QStringLiteral("SQLite");
        c.Database = file;
      };
    } else {
      const QString connectString = test::SqlServerTestConnectString();
      // GTEST_SKIP in SetUp returns from SetUp, and gtest then does not run the test body.
      if (connectString.isEmpty())
        GTEST_SKIP() << "QUORVANE_TEST_MSSQL does not name a SQL Server";
      configure_ = [connectString](TUniConnection &c) { c.ConnectString = connectString; };
    }
    // The settings must be applied before Connect; configure_ is reused unchanged for any second
    // connection.
    configure_(db_);
    db_.Connect();
    for (const char *table : {"qv_types", "qv_keys", "qv_script", "qv_other"})
      db_.ExecSQL(QStringLiteral("drop table if exists ") + QLatin1String(table));
  }

  // Returns the statement it ran, so a caller can print or compare the exact text.
  QString Create(const char *table, const QString &columns) {
    const QString sql =
        QStringLiteral("create table ") + QLatin1String(table) + QStringLiteral(" (") + columns + QLatin1Char(')');
    db_.ExecSQL(sql);
    return sql;
  }
  // Takes the connection as an argument so a case can count through a second session. It reads
  // column 0 of the first row of count(*).
  int64_t Count(TUniConnection &db, const char *table) {
    TUniQuery query(db);
    query.SetSQL(QStringLiteral("select count(*) from ") + QLatin1String(table));
    query.Execute();
    return query.Value(0).toLongLong();
  }

  // Declared before db_, so it is built first and destroyed after the connection is closed; the
  // SQLite file outlives its connection.
  test::TempDir dir_;
  std::function<void(TUniConnection &)> configure_;
  TUniConnection db_;
};

// Only k is set per row; the other parameters are set by calls without a row index, and the second
// row is expected to read back all NULL.
TEST_P(OdbcTest, TypedParametersAndNullsRoundTrip) {
  const Backend &b = GetParam();
  Create("qv_types", QStringLiteral("k integer not null, i integer, b %1, f %2, flag %3, d %4, s %5, bin %6")
                         .arg(b.bigint, b.dbl, b.boolean, b.timestamp, b.text, b.blob));
  QByteArray bytes;
  // All 256 byte values, zero included, so a driver that stops at a NUL byte or re-encodes text
  // fails the compare.
  for (int i = 0; i < 256; ++i)
    bytes.append(static_cast<char>(i));
  // Mixes accented Latin, CJK, a character outside the Basic Multilingual Plane and single quotes,
  // which shows wide-string binding survives and quotes are bound, not spliced into the SQL.
  const QString text = QStringLiteral("Zürich – 東京 😀 'quoted'");
  TUniQuery insert(db_);
  insert.SetSQL(QStringLiteral("insert into qv_types (k, i, b, f, flag, d, s, bin) "
                               "values (:k, :i, :b, :f, :flag, :d, :s, :bin)"));
  // Two rows in one array execute: row index 0 is key 1 and row index 1 is key 2, so "order by k"
  // returns the valued row first.
  insert.SetArraySize(2);
  for (int row = 0; row < 2; ++row)
    insert.ParamByName(QStringLiteral("k")).AsInteger(row + 1, row);
  insert.ParamByName(QStringLiteral("i")).AsInteger(42);
  insert.ParamByName(QStringLiteral("b")).AsLargeInt(9007199254740993LL);
  insert.ParamByName(QStringLiteral("f")).AsFloat(0.1);
  insert.ParamByName(QStringLiteral("flag")).AsBoolean(true);
  insert.ParamByName(QStringLiteral("d")).AsDateTime(QStringLiteral("2024-03-01 10:15:30.250"));
  insert.ParamByName(QStringLiteral("s")).AsWideString(text);
  insert.ParamByName(QStringLiteral("bin")).AsBytes(bytes);
  insert.Execute(); // row 2 holds NULL in every typed parameter
  EXPECT_EQ(insert.RowStatus(), std::vector<TRowStatus>(2, TRowStatus::Success));

  TUniQuery select(db_);
  select.SetSQL(QStringLiteral("select i, b, f, flag, d, s, bin from qv_types order by k"));
  select.Execute();
  ASSERT_FALSE(select.Eof());
  EXPECT_EQ(select.Value(0).toLongLong(), 42);
  EXPECT_EQ(select.Value(1).toLongLong(), 9007199254740993LL);
  // Exact equality: the double must come back bit for bit, with no lossy text conversion on the
  // way.
  EXPECT_EQ(select.Value(2).toDouble(), 0.1);
  EXPECT_TRUE(select.Value(3).toBool());
  // Only a prefix is checked because backends print the fraction differently, for example with
  // trailing zeros, and may add more digits.
  EXPECT_TRUE(select.Value(4).toString().startsWith(QStringLiteral("2024-03-01 10:15:30.25")))
      << select.Value(4).toString().toStdString();
  EXPECT_EQ(select.Value(5).toString(), text);
  EXPECT_EQ(select.Value(6).toByteArray(), bytes);
  select.Next();
  ASSERT_FALSE(select.Eof());
  // Each column of the second row must be NULL; the stream names the failing column.
  for (int i = 0; i < select.FieldCount(); ++i)
    EXPECT_TRUE(select.Value(i).isNull()) << select.Field(i).Name.toStdString();
  select.Next();
  EXPECT_TRUE(select.Eof());
}

// One name used twice is one parameter. Names match regardless of case ("A" finds :a), and ':a'
// inside a quoted literal is not a parameter, so total is 2 + 3 + 2 = 7.
TEST_P(OdbcTest, ANameUsedTwiceBindsOneValue) {
  TUniQuery query(db_);
  query.SetSQL(QStringLiteral("select :a + :b + :a as total, ':a' as literal"));
  ASSERT_EQ(query.Params().size(), 2u);
  query.ParamByName(QStringLiteral("A")).AsInteger(2);
  query.ParamByName(QStringLiteral("b")).AsInteger(3);
  query.Execute();
  EXPECT_EQ(query.FieldByName(QStringLiteral("total")).toLongLong(), 7);
  EXPECT_EQ(query.FieldByName(QStringLiteral("literal")).toString(), ":a");
  // Looking up a name that is not in the text raises, and does not add a parameter.
  EXPECT_EQ(CaughtMessage([&] { query.ParamByName(QStringLiteral("c")); }), "Parameter 'c' not found");
}

// Key 2 repeats at row index 2, so only that row can break the primary key.
TEST_P(OdbcTest, AnArrayWithOneBadRowReportsRowStatus) {
  Create("qv_keys", QStringLiteral("k integer primary key, v varchar(20)"));
  TUniQuery insert(db_);
  insert.SetSQL(QStringLiteral("insert into qv_keys (k, v) values (:k, :v)"));
  insert.SetArraySize(5);
  const int keys[] = {1, 2, 2, 4, 5}; // the third row repeats a key
  for (int row = 0; row < 5; ++row) {
    insert.ParamByName(QStringLiteral("k")).AsInteger(keys[row], row);
    insert.ParamByName(QStringLiteral("v")).AsWideString(QStringLiteral("row %1").arg(row), row);
  }
  // Execute must raise; the message is kept to print alongside the statuses.
  const QString message = CaughtMessage([&] { insert.Execute(); });
  EXPECT_NE(message, "<nothing raised>");
  QStringList statuses;
  for (TRowStatus s : insert.RowStatus())
    statuses << QString::number(static_cast<int>(s));
  // What each driver reports is printed; the failed row must never be
  // reported as a success. psqlODBC fails every row of the array and keeps
  // none; the SQLite driver reports no row status (NoInfo), counts the rows
  // before the failing one as processed, and keeps them.
  std::cout << GetParam().name << ": statuses " << statuses.join(QLatin1Char(',')).toStdString() << ", processed "
            << insert.ParamsProcessed() << ", rows kept " << Count(db_, "qv_keys") << ", message "
            << message.toStdString() << std::endl;
  // The hard checks are a status for each of the five rows and a failure at index 2. Everything
  // else differs by driver, so it is only printed.
  ASSERT_EQ(insert.RowStatus().size(), 5u);
  EXPECT_NE(insert.RowStatus()[2], TRowStatus::Success);
  EXPECT_NE(insert.RowStatus()[2], TRowStatus::SuccessWithInfo);
}

// Parameters inside an expression (upper(:v)) must still bind per row, so every row is kept and
// upper-cased.
TEST_P(OdbcTest, ArraysOnStatementsWithExpressionsKeepEveryRow) {
  Create("qv_keys", QStringLiteral("k integer primary key, v varchar(20)"));
  TUniQuery insert(db_);
  insert.SetSQL(QStringLiteral("insert into qv_keys (k, v) values (:k, upper(:v))"));
  insert.SetArraySize(3);
  for (int row = 0; row < 3; ++row) {
    insert.ParamByName(QStringLiteral("k")).AsInteger(row, row);
    insert.ParamByName(QStringLiteral("v")).AsWideString(QStringLiteral("row %1").arg(row), row);
  }
  insert.Execute();
  TUniQuery select(db_);
  select.SetSQL(QStringLiteral("select v from qv_keys order by k"));
  select.Execute();
  QStringList values;
  for (; !select.Eof(); select.Next())
    values << select.Value(0).toString();
  EXPECT_EQ(values, QStringList({"ROW 0", "ROW 1", "ROW 2"}));
}

TEST_P(OdbcTest, RollbackForgetsAndCommitKeeps) {
  Create("qv_keys", QStringLiteral("k integer primary key, v varchar(20)"));
  db_.StartTransaction();
  db_.ExecSQL(QStringLiteral("insert into qv_keys values (1, 'gone')"));
  db_.Rollback();
  EXPECT_EQ(Count(db_, "qv_keys"), 0);
  db_.StartTransaction();
  db_.ExecSQL(QStringLiteral("insert into qv_keys values (2, 'kept')"));
  db_.Commit();
  // After Commit the connection is back in autocommit mode.
  EXPECT_TRUE(db_.AutoCommit());
  // A second session sees only the committed row, so the rollback discarded row 1 and the commit
  // made row 2 visible outside db_.
  TUniConnection other;
  configure_(other);
  other.Connect();
  EXPECT_EQ(Count(other, "qv_keys"), 1);
}

// Uses a constraint the server checks only at commit: PostgreSQL gets a deferred unique key, and
// SQLite a deferred foreign key to the empty qv_other.
TEST_P(OdbcTest, ACommitTheServerRefusesLeavesNoTransactionOpen) {
  const QString name = QString::fromLatin1(GetParam().name);
  if (name == QLatin1String("PostgreSQL")) {
    Create("qv_keys", QStringLiteral("k integer, constraint qv_keys_k unique (k) deferrable initially deferred"));
  } else if (name == QLatin1String("SQLite")) {
    db_.ExecSQL(QStringLiteral("pragma foreign_keys = on"));
    Create("qv_other", QStringLiteral("k integer primary key"));
    Create("qv_keys", QStringLiteral("k integer references qv_other (k) deferrable initially deferred"));
  } else {
    GTEST_SKIP() << "no constraint is checked at commit";
  }
  // The row breaks the constraint only at commit.
  db_.StartTransaction();
  db_.ExecSQL(QStringLiteral("insert into qv_keys values (1)"));
  // PostgreSQL needs a second equal key to break the unique constraint; for SQLite the single row
  // already references a missing qv_other key.
  if (name == QLatin1String("PostgreSQL"))
    db_.ExecSQL(QStringLiteral("insert into qv_keys values (1)"));
  EXPECT_NE(test::CaughtMessage([&] { db_.Commit(); }), "<nothing raised>");
  EXPECT_FALSE(db_.InTransaction());
  EXPECT_TRUE(db_.AutoCommit());
  // The next transaction starts and commits; nothing of the refused one is left.
  db_.StartTransaction();
  // NULL passes both constraints: unique allows repeated NULLs, and a NULL foreign key is not
  // checked.
  db_.ExecSQL(QStringLiteral("insert into qv_keys values (null)"));
  db_.Commit();
  db_.ExecSQL(QStringLiteral("insert into qv_keys values (null)")); // outside any transaction: committed at once
  TUniConnection other;
  configure_(other);
  other.Connect();
  // 2 counts the two NULL rows only, so nothing of the refused transaction was kept.
  EXPECT_EQ(Count(other, "qv_keys"), 2);
}

// Compares through FieldTypeName so a failure shows type names; the stream adds the driver's type
// name and SQL type.
TEST_P(OdbcTest, ColumnKindsComeFromTheDriver) {
  const Backend &b = GetParam();
  Create("qv_types", QStringLiteral("i integer, b %1, f %2, flag %3, d %4, s %5, bin %6, m %7")
                         .arg(b.bigint, b.dbl, b.boolean, b.timestamp, b.text, b.blob, b.decimal));
  TUniQuery query(db_);
  query.SetSQL(QStringLiteral("select i, b, f, flag, d, s, bin, m from qv_types"));
  query.Execute();
  // The table is empty; the kinds come from result metadata, so no row is needed.
  EXPECT_TRUE(query.Eof());
  ASSERT_EQ(query.FieldCount(), static_cast<int>(b.kinds.size()));
  for (int i = 0; i < query.FieldCount(); ++i)
    EXPECT_EQ(FieldTypeName(query.Field(i).DataType), FieldTypeName(b.kinds[i]))
        << query.Field(i).Name.toStdString() << " (" << query.Field(i).TypeName.toStdString() << ", "
        << query.Field(i).SqlType << ")";
}

// The text is split at GO lines, with "GO" and "go" alike. The third batch fails on a missing
// table, so the fourth never runs and one row, from the second batch, remains.
TEST_P(OdbcTest, AScriptStopsAtItsFirstError) {
  TUniScript script(db_);
  script.SQL = QStringLiteral("create table qv_script (a integer)\nGO\ninsert into qv_script values (1)\ngo\n"
                              "insert into qv_missing values (2)\nGO\ninsert into qv_script values (3)\n");
  const QString message = CaughtMessage([&] { script.Execute(); });
  EXPECT_TRUE(message.contains(QStringLiteral("qv_missing"))) << message.toStdString();
  EXPECT_EQ(Count(db_, "qv_script"), 1);
}

// EOdbcError carries the driver's message and its SQLSTATE, a five-character code in ODBC.
TEST_P(OdbcTest, DriverErrorsKeepTheirTextAndState) {
  TUniQuery query(db_);
  query.SetSQL(QStringLiteral("selec 1"));
  try {
    query.Execute();
    FAIL() << "a syntax error was accepted";
  } catch (const EOdbcError &e) {
    EXPECT_FALSE(e.Message().isEmpty());
    EXPECT_EQ(e.SqlState().size(), 5);
  }
  // The statement is usable again after the error.
  query.SetSQL(QStringLiteral("select 5"));
  query.Execute();
  EXPECT_EQ(query.Value(0).toLongLong(), 5);
}

// Fills an insert of (k, v) over rows keys first, first + 1, ...
void FillKeys(TUniQuery &insert, int rows, int first = 0) {
  insert.SetArraySize(rows);
  for (int row = 0; row < rows; ++row) {
    insert.ParamByName(QStringLiteral("k")).AsInteger(first + row, row);
    insert.ParamByName(QStringLiteral("v")).AsWideString(QStringLiteral("v%1").arg(first + row), row);
  }
}

// The same query object gets new text: its second execute must go to qv_other, not reuse a
// statement prepared for qv_keys. Keys 0 to 5 and 100 to 105 fill six rows in each table.
TEST_P(OdbcTest, AReusedInsertWritesIntoTheTableOfItsNewText) {
  Create("qv_keys", QStringLiteral("k integer primary key, v varchar(20)"));
  Create("qv_other", QStringLiteral("k integer primary key, v varchar(20)"));
  TUniQuery insert(db_);
  insert.SetSQL(QStringLiteral("insert into qv_keys (k, v) values (:k, :v)"));
  FillKeys(insert, 6);
  insert.Execute();
  insert.SetSQL(QStringLiteral("insert into qv_other (k, v) values (:k, :v)"));
  FillKeys(insert, 6, 100);
  insert.Execute();
  EXPECT_EQ(Count(db_, "qv_keys"), 6);
  EXPECT_EQ(Count(db_, "qv_other"), 6);
}

TEST_P(OdbcTest, AnArrayWiderThanOneStatementGoesInWhole) {
  // 4,000 rows of two parameters: more than one PostgreSQL statement takes.
  Create("qv_keys", QStringLiteral("k integer primary key, v varchar(20)"));
  TUniQuery insert(db_);
  insert.SetSQL(QStringLiteral("insert into qv_keys (k, v) values (:k, :v)"));
  FillKeys(insert, 4000);
  insert.Execute();
  EXPECT_EQ(insert.RowStatus(), std::vector<TRowStatus>(4000, TRowStatus::Success));
  EXPECT_EQ(Count(db_, "qv_keys"), 4000);

  // A bad row in the last piece: the rows reported as successes are there.
  db_.ExecSQL(QStringLiteral("delete from qv_keys"));
  FillKeys(insert, 4000);
  // Row index 3999 gets key 0, already used by row 0, so only the last row breaks the key.
  insert.ParamByName(QStringLiteral("k")).AsInteger(0, 3999);
  EXPECT_NE(CaughtMessage([&] { insert.Execute(); }), "<nothing raised>");
  const auto &statuses = insert.RowStatus();
  ASSERT_EQ(statuses.size(), 4000u);
  EXPECT_NE(statuses[3999], TRowStatus::Success);
  const auto kept = std::count(statuses.begin(), statuses.end(), TRowStatus::Success);
  // name is a const char *, so it is wrapped in std::string to compare text, not pointers.
  if (GetParam().name != std::string("SQLite")) { // the SQLite driver reports no row status
    // For drivers that report row status, the count of rows reported as successes must equal the
    // rows in the table.
    EXPECT_EQ(Count(db_, "qv_keys"), kept);
  }
}

// The query outlives the connection it was built on and must notice that on its next execute.
TEST_P(OdbcTest, AQueryThatOutlivesItsConnectionRaises) {
  auto connection = std::make_unique<TUniConnection>();
  configure_(*connection);
  connection->Connect();
  TUniQuery query(*connection);
  query.SetSQL(QStringLiteral("select 1"));
  query.Prepare();
  query.Execute();
  // Destroys the connection while the prepared query still exists.
  connection.reset();
  EXPECT_EQ(CaughtMessage([&] { query.Execute(); }), "Connection is not open");
  // New text does not bring the connection back either; the same error is raised.
  query.SetSQL(QStringLiteral("select 2"));
  EXPECT_EQ(CaughtMessage([&] { query.Execute(); }), "Connection is not open");
}

// Names each instance from the backend name with spaces removed ("SQL Server" becomes
// "SQLServer"), since gtest instance names must be alphanumeric or underscore.
INSTANTIATE_TEST_SUITE_P(Drivers, OdbcTest, ::testing::ValuesIn(Backends), [](const auto &info) {
  return QString::fromLatin1(info.param.name).remove(QLatin1Char(' ')).toStdString();
});

// No ProviderName is set and the port is one nothing listens on. An error tagged "[FreeTDS]" shows
// the driver was loaded and tried to connect; the five-second timeout bounds the wait.
TEST(FreeTds, TheDriverLoadsAndReportsAClosedPort) {
  TUniConnection connection;
  connection.Server = QStringLiteral("127.0.0.1");
  connection.Port = test::FreeLoopbackPort();
  connection.Database = QStringLiteral("master");
  connection.SpecificOptions[QStringLiteral("Authentication")] = QStringLiteral("auServer");
  connection.Username = QStringLiteral("sa");
  connection.ConnectionTimeout = 5;
  ASSERT_TRUE(InstalledOdbcDrivers().contains(QStringLiteral("FreeTDS")));
  const QString message = CaughtMessage([&] { connection.Connect(); });
  EXPECT_TRUE(message.contains(QStringLiteral("[FreeTDS]"))) << message.toStdString();
  EXPECT_FALSE(connection.Connected());
}

} // namespace
} // namespace quorvane
