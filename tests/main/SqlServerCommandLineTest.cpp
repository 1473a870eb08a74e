// A session run by the built program from the MongoDB fixture into the
// scripted SQL Server, through the FreeTDS driver's bulk copy: documents the
// driver would abort on (a missing field for a NOT NULL int column) or whose
// dates it would change (years before 1753) end as a user expects, with the
// exit status of a run that rejected rows and every other row in the table.
#include "support/Fixtures.h"
#include "support/RunProcess.h"
#include "support/TdsServer.h"
#include "support/TempDir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::Col;
using test::TdsServer;

QString Session(const test::TempDir &dir) {
  QFile file(dir.FilePath("dated.uld"));
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[Convert]\r\nConvertType=MongoCollectionToTable\r\nSourceType=MongoCollection\r\nDestType=Table\r\n"
             "SelectedColumnNames=n|qty|at\r\nSourceCollection=dated\r\nDestSchema=dbo\r\nDestTable=qv_dated\r\n"
             "LoadType=1\r\nDestFields=n;;;|qty;;;|at;;;\r\nErrorsToAllow=10\r\n");
  return file.fileName();
}

// Runs the built program on a session from a database of the MongoDB
// fixture into the scripted SQL Server, in a home of the test's own.
test::Outcome RunInto(const TdsServer &server, int mongoPort, const char *database, const test::TempDir &dir,
                      const QString &session, const QStringList &more = {}) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", dir.Path());
  env.insert("XDG_CONFIG_HOME", dir.FilePath("config"));
  env.remove("DISPLAY");
  return test::RunProcess(QStringLiteral(QUORVANE_EXE),
                          QStringList{"mongo_host=127.0.0.1", QStringLiteral("mongo_port=%1").arg(mongoPort),
                                      QStringLiteral("mongo_database=") + QLatin1String(database),
                                      "mssql_server=127.0.0.1", QStringLiteral("mssql_port=%1").arg(server.Port()),
                                      "mssql_database=qv", "mssql_auth=SQL Server Authentication",
                                      QStringLiteral("mssql_username=") + TdsServer::User,
                                      QStringLiteral("mssql_password=") + TdsServer::Password, "session=" + session} +
                              more,
                          env, dir.Path());
}

// The bad file the run wrote, line by line.
QStringList BadLines(const test::TempDir &dir) {
  QDirIterator files(dir.Path(), {"*_bad.csv"}, QDir::Files, QDirIterator::Subdirectories);
  if (!files.hasNext())
    return {};
  QFile bad(files.next());
  if (!bad.open(QIODevice::ReadOnly))
    return {};
  return QString::fromUtf8(bad.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

TEST(SqlServerCommandLineTest, RowsTheDriverCannotCarryEndInTheBadFileOrExactlyInTheTable) {
  const int mongoPort = test::MongoFixturePort("6.0");
  QV_REQUIRE_SERVER(mongoPort != 0, "the fixture servers are not running; ctest starts them");
  struct Case {
    const char *type;
    QStringList stored; // n and at of the rows in the table
    int rejected;
  };
  const Case cases[] = {
      {"datetime2(3)",
       {"1 2024-01-02 03:04:05.123", "3 0001-01-01 00:00:00.000", "4 1500-06-15 12:30:00.000",
        "5 1752-12-31 23:59:59.000", "6 1753-01-01 00:00:00.000", "7 9999-12-31 23:59:59.999"},
       1},
      // 23:59:59.999 rounds into the next day, past the range of datetime.
      {"datetime", {"1 2024-01-02 03:04:05.123", "6 1753-01-01 00:00:00.000"}, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    test::TempDir dir;
    const std::vector<Col> cols = {{"n", "int", false, true}, {"qty", "int", false, false, true}, {"at", c.type}};
    TdsServer server;
    QV_START_TDS(server, test::TableRules("qv_dated", cols), test::DeclaredTable("qv_dated", cols));
    const test::Outcome run = RunInto(server, mongoPort, "regions", dir, Session(dir));
    // Rows were rejected: status 1, and never a signal (-2).
    EXPECT_EQ(run.status, 1) << run.err.toStdString() << run.out.toStdString();
    QStringList stored;
    for (const QJsonValue &row : server.TableRows("dbo.qv_dated"))
      stored << row.toArray().at(0).toVariant().toString() + ' ' + row.toArray().at(2).toString();
    stored.sort();
    EXPECT_EQ(stored, c.stored);
    // Of the 7 documents: those written, and those rejected.
    EXPECT_TRUE(run.out.contains(QStringLiteral("%1 records    Elapsed: ").arg(c.stored.size())))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("%1 rows can not convert.").arg(c.rejected))) << run.out.toStdString();
    EXPECT_EQ(c.stored.size() + c.rejected, 7);
    // Every rejected row is in the bad file, and the documents that lack
    // "qty" with the server's own words.
    const QStringList bad = BadLines(dir);
    EXPECT_EQ(bad.filter(QRegularExpression("^\"\\d")).size(), c.rejected) << bad.join('\n').toStdString();
    const QString log = (run.out + run.err);
    EXPECT_TRUE(log.contains("Cannot insert the value NULL into column 'qty'")) << log.toStdString();
    // The others went in by a bulk load.
    EXPECT_FALSE(server.Requests("^insert bulk").isEmpty());
  }
}

// Types=exact into a SQL Server table of the types the exact forms are for:
// each value lands as the BSON value was, never as its text form.
TEST(SqlServerCommandLineTest, ExactTypesWriteEachValueInItsNativeForm) {
  const int mongoPort = test::MongoFixturePort("6.0");
  QV_REQUIRE_SERVER(mongoPort != 0, "the fixture servers are not running; ctest starts them");
  for (const char *bulk : {"on", "off"}) {
    SCOPED_TRACE(bulk);
    test::TempDir dir;
    const std::vector<Col> cols = {{"n", "int", false, true}, {"ref", "char(24)"},      {"i64", "bigint"},
                                   {"dbl", "float"},          {"dec", "decimal(38,3)"}, {"flag", "bit"},
                                   {"at", "datetime2(3)"},    {"name", "nvarchar(100)"}};
    TdsServer server;
    QV_START_TDS(server, test::TableRules("qv_kinds", cols), test::DeclaredTable("qv_kinds", cols));
    QFile file(dir.FilePath("kinds.uld"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "[Convert]\r\nConvertType=MongoCollectionToTable\r\nSourceType=MongoCollection\r\nDestType=Table\r\n"
        "SelectedColumnNames=n|ref|i64|dbl|dec|flag|at|name\r\nSourceCollection=qv_kinds\r\nDestSchema=dbo\r\n"
        "DestTable=qv_kinds\r\nLoadType=1\r\nDestFields=n;;;|ref;;;|i64;;;|dbl;;;|dec;;;|flag;;;|at;;;|name;;;\r\n"
        "ErrorsToAllow=10\r\nTypes=exact\r\n");
    file.close();
    const test::Outcome run =
        RunInto(server, mongoPort, "types", dir, file.fileName(), {QStringLiteral("bulk=") + bulk});
    EXPECT_EQ(run.status, 0) << run.err.toStdString() << run.out.toStdString();
    QStringList stored;
    for (const QJsonValue &row : server.TableRows("dbo.qv_kinds")) {
      QStringList values;
      for (const QJsonValue &value : row.toArray())
        values << (value.isNull() ? QStringLiteral("NULL") : value.toVariant().toString());
      stored << values.join('|');
    }
    stored.sort();
    ASSERT_EQ(stored.size(), 3) << run.out.toStdString();
    EXPECT_EQ(stored[0], "1|65a000000000000000000001|9007199254740993|0.1|12.500|true|2024-03-01 10:15:30.250|Ana");
    EXPECT_EQ(stored[1], "2|65a0000000000000000000ff|-9223372036854775808|NULL|1234567890123456789012345678901.234|"
                         "false|0001-01-01 00:00:00.000|Zoë 😀");
    EXPECT_TRUE(stored[2].startsWith("3|NULL|NULL|-2.5e-300|NULL|NULL|9999-12-31 23:59:59.999|xxxx"))
        << stored[2].toStdString();
  }
}

// Types=exact with CreateTable=1: the run makes the table on a server that
// has none, with the SQL Server type of each BSON kind, and every value
// lands in its native form; Drift=widen alters a made column for a later
// value, on the bulk path and on statements.
TEST(SqlServerCommandLineTest, ARunMakesItsTableOfTheExactTypesAndWidensItsColumns) {
  const int mongoPort = test::MongoFixturePort("6.0");
  QV_REQUIRE_SERVER(mongoPort != 0, "the fixture servers are not running; ctest starts them");
  const auto sessionFor = [](const test::TempDir &dir, const char *collection, const char *more) {
    QFile file(dir.FilePath(QStringLiteral("%1.uld").arg(collection)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("[Convert]\r\nConvertType=MongoQueryToTable\r\nSourceType=MongoQuery\r\nDestType=Table\r\n"
                          "Query=db.") +
               collection + ".find({}, {_id: 0})\r\nDestSchema=dbo\r\nDestTable=" + collection +
               "\r\nLoadType=1\r\nErrorsToAllow=0\r\nTypes=exact\r\nCreateTable=1\r\n" + more);
    return file.fileName();
  };
  const auto rowsOf = [](const TdsServer &server, const QString &table) {
    QStringList stored;
    for (const QJsonValue &row : server.TableRows(table)) {
      QStringList values;
      for (const QJsonValue &value : row.toArray())
        values << (value.isNull() ? QStringLiteral("NULL") : value.toVariant().toString());
      stored << values.join('|');
    }
    return stored;
  };
  for (const char *bulk : {"on", "off"}) {
    SCOPED_TRACE(bulk);
    test::TempDir dir;
    TdsServer server;
    QV_START_TDS(server, QJsonArray(), QJsonObject());
    test::Outcome run =
        RunInto(server, mongoPort, "types", dir, sessionFor(dir, "qv_kinds", ""), {QStringLiteral("bulk=") + bulk});
    EXPECT_EQ(run.status, 0) << run.err.toStdString() << run.out.toStdString();
    EXPECT_EQ(
        server.MadeTableColumns("dbo.qv_kinds"),
        QStringList({"n int", "ref char(24)", "i32 int", "i64 bigint", "dbl float", "dec decimal(38,3)", "flag bit",
                     "at datetime2(3)", "name nvarchar(100)", "uid uniqueidentifier", "bin varbinary(max)",
                     "re nvarchar(max)", "sub nvarchar(max)", "arr nvarchar(max)", "ts nvarchar(max)"}));
    QStringList stored = rowsOf(server, "dbo.qv_kinds");
    stored.sort();
    ASSERT_EQ(stored.size(), 3) << run.out.toStdString();
    EXPECT_TRUE(stored[0].startsWith("1|65a000000000000000000001|7|9007199254740993|0.1|12.500|true|2024-03-01 "
                                     "10:15:30.250|Ana|01234567-89AB-CDEF-0123-456789ABCDEF|00ff|/^a/i|"))
        << stored[0].toStdString();
    EXPECT_TRUE(stored[0].endsWith("|Timestamp(1700000000, 7)")) << stored[0].toStdString();
    EXPECT_TRUE(stored[1].startsWith("2|65a0000000000000000000ff|-2147483648|-9223372036854775808|NULL|"
                                     "1234567890123456789012345678901.234|false|0001-01-01 00:00:00.000|Zoë 😀|"
                                     "00010203-0405-0607-0809-0A0B0C0D0E0F|"))
        << stored[1].toStdString();

    // The first 50 documents make the columns; later ones widen them.
    QDir().mkpath(dir.FilePath("config/Quorvane"));
    QFile ini(dir.FilePath("config/Quorvane/config.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Wizard]\nColumnSample=50\n");
    ini.close();
    run = RunInto(server, mongoPort, "types", dir, sessionFor(dir, "qv_widen", "Drift=widen\r\n"),
                  {QStringLiteral("bulk=") + bulk, "logfile=" + dir.FilePath("widen.log")});
    EXPECT_EQ(run.status, 1) << run.err.toStdString() << run.out.toStdString();
    // A double column is not made text on SQL Server: its CAST keeps six
    // digits. The row with text in it goes to the bad file instead.
    EXPECT_EQ(server.MadeTableColumns("dbo.qv_widen"),
              QStringList({"n int", "i nvarchar(50)", "s nvarchar(max)", "d float"}));
    stored = rowsOf(server, "dbo.qv_widen");
    EXPECT_EQ(stored.size(), 299);
    EXPECT_TRUE(stored.contains("150|50000000000.000|ab|1.5")) << stored.mid(140, 20).join('\n').toStdString();
    EXPECT_TRUE(stored.contains("200|12.345|ab|1.5"));
    EXPECT_TRUE(stored.contains("250|n/a|ab|1.5"));
    const QString log = QString::fromUtf8(dir.ReadFile("widen.log"));
    EXPECT_EQ(log.count("Widened column"), 5) << log.toStdString();
    // A table without binary large objects loads by bulk copy, widened or not.
    EXPECT_EQ(server.Requests("^insert bulk").isEmpty(), QLatin1String(bulk) == QLatin1String("off"));
  }
}

// DateType=datetimeoffset: the made column keeps the zone, on the bulk path
// and on statements.
TEST(SqlServerCommandLineTest, ZonedDatesGoIntoADatetimeoffsetColumn) {
  const int mongoPort = test::MongoFixturePort("6.0");
  QV_REQUIRE_SERVER(mongoPort != 0, "the fixture servers are not running; ctest starts them");
  for (const char *bulk : {"on", "off"}) {
    SCOPED_TRACE(bulk);
    test::TempDir dir;
    TdsServer server;
    QV_START_TDS(server, QJsonArray(), QJsonObject());
    QFile file(dir.FilePath("zoned.uld"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Convert]\r\nConvertType=MongoQueryToTable\r\nSourceType=MongoQuery\r\nDestType=Table\r\n"
               "Query=db.qv_kinds.find({}, {_id: 0, n: 1, at: 1})\r\nDestSchema=dbo\r\nDestTable=qv_zoned\r\n"
               "LoadType=1\r\nErrorsToAllow=0\r\nTypes=exact\r\nCreateTable=1\r\nDateType=datetimeoffset\r\n");
    file.close();
    const test::Outcome run =
        RunInto(server, mongoPort, "types", dir, file.fileName(), {QStringLiteral("bulk=") + bulk});
    EXPECT_EQ(run.status, 0) << run.err.toStdString() << run.out.toStdString();
    EXPECT_EQ(server.MadeTableColumns("dbo.qv_zoned"), QStringList({"n int", "at datetimeoffset(3)"}));
    QStringList stored;
    for (const QJsonValue &row : server.TableRows("dbo.qv_zoned"))
      stored << row.toArray().at(1).toString();
    stored.sort();
    EXPECT_EQ(stored, QStringList({"0001-01-01 00:00:00.000 +00:00", "2024-03-01 10:15:30.250 +00:00",
                                   "9999-12-31 23:59:59.999 +00:00"}));
    EXPECT_EQ(server.Requests("^insert bulk").isEmpty(), QLatin1String(bulk) == QLatin1String("off"));
  }
}

} // namespace
} // namespace quorvane
