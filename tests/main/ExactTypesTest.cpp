// Tables a run makes from the MongoDB fixture's "types" database, into
// PostgreSQL and SQLite: under Types=exact each BSON kind gets its own type
// and its value lands exact; under the text forms a missing value or a late
// document no longer decides a column too narrow; Drift says where a field
// of several kinds goes; CreateTable=1 makes a collection's table.
#include "app/ConfigIni.h"
#include "app/Log.h"
#include "app/Logger.h"
#include "app/MemoryLogAppender.h"
#include "db/DBDictionary.h"
#include "db/DBWriter.h"
#include "db/TableDestOptions.h"
#include "db/TableSetOptions.h"
#include "engine/Outputers.h"
#include "main/BrimletSessionObjectFactory.h"
#include "mongo/source/MongoSourceOptions.h"
#include "session/ConvertSession.h"
#include "session/SessionExecutor.h"
#include "support/ConversionTest.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

class ExactTypesTest : public test::ConversionTest {
protected:
  ExactTypesTest() : ConversionTest("types") {}
  void PrepareTables() override {
    for (const char *table :
         {"qv_kinds", "qv_drift", "qv_gaps", "qv_made", "qv_edges", "qv_scale", "qv_widen", "qv_strict", "qv_refuse"})
      Exec("drop table if exists " + Table(table));
  }
  bool Postgres() const { return QLatin1String(GetParam()) == QLatin1String("PostgreSQL"); }

  // Each collection into a table the run makes.
  std::unique_ptr<TConvertSession> ToNewTables(const QStringList &collections, const QString &types,
                                               const QString &drift = {}) {
    auto session = factory_.NewSession(*TConvertTypeOptions::CreateByConvertType("MongoCollectionSetToTableSet"));
    auto &set = dynamic_cast<TNItemSourceSetOptions &>(session->SourceSetOptions());
    dynamic_cast<TMongoCollectionsChoiceOptions &>(set.Choice()).ItemsOptions.SetItems(collections);
    auto &map = dynamic_cast<TNToNItemMapOptions &>(session->ItemMapOptions());
    for (const QString &name : collections)
      map.Items.push_back({true, name, "To Be Created"});
    auto &container = dynamic_cast<TSchemaContainOptions &>(
        dynamic_cast<TNItemDestSetOptions &>(session->DestSetOptions()).Container());
    container.Schema = servers_.Schema;
    container.BatchOptions.LoadType = "Replace";
    session->MiscOptions().ErrorsToAllow = 0;
    session->MiscOptions().Types = types;
    session->MiscOptions().Drift = drift;
    return session;
  }
  TRunResult Run(TConvertSession &session) {
    TConvertSessionExecutor executor;
    executor.SetSession(&session);
    TLogConvertOutputer outputer;
    outputer.SetLogFile(dir_.FilePath("run.log"));
    executor.SetOutputer(&outputer);
    return executor.Execute();
  }
  // column=type lines of a table as its catalogue gives them.
  QStringList ColumnTypes(const QString &table) const {
    if (Postgres())
      return servers_.Rows("select column_name || '=' || format_type(atttypid, atttypmod) from "
                           "information_schema.columns c join pg_attribute a on a.attname = c.column_name and "
                           "a.attrelid = ('" +
                           Table(table) + "')::regclass where c.table_schema = '" + servers_.Schema +
                           "' and c.table_name = '" + table + "' order by ordinal_position");
    return servers_.Rows("select name || '=' || type from pragma_table_info('" + table + "') order by cid");
  }
  // A query of a collection into a table the run makes, its types from the
  // first `sample` documents (a query reads its first documents as its
  // sample; a collection's are taken at random).
  TRunResult RunQueryIntoNewTable(const QString &collection, int sample, const QString &drift = {}) {
    QDir().mkpath(dir_.FilePath("config/Quorvane"));
    QFile ini(dir_.FilePath("config/Quorvane/config.ini"));
    EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Wizard]\nColumnSample=" + QByteArray::number(sample) + "\n");
    ini.close();
    LoadConfigIni();
    auto session = factory_.NewSession(*TConvertTypeOptions::CreateByConvertType("MongoQueryToTable"));
    dynamic_cast<TMongoQuerySourceOptions &>(session->SourceSetOptions().SourceOptions())
        .SetQuery("db." + collection + ".find({}, {_id: 0})");
    auto &table = dynamic_cast<TTableDestOptions &>(session->DestSetOptions().DestOptions());
    table.Schema = servers_.Schema;
    table.DestTable = collection;
    table.LoadType = "Append";
    session->MiscOptions().ErrorsToAllow = 0;
    session->MiscOptions().Types = "exact";
    session->MiscOptions().Drift = drift;
    session->MiscOptions().CreateTable = true;
    const TRunResult result = Run(*session);
    QFile::remove(ini.fileName());
    LoadConfigIni();
    return result;
  }
  static int Count(const TRunResult &result, bool failed) {
    int n = 0;
    for (const TRunResult::Item &item : result.Items)
      n += failed ? item.Failed : item.Converted;
    return n;
  }

  test::ScopedEnv home_{"HOME", dir_.Path().toUtf8()};
  test::ScopedEnv config_{"XDG_CONFIG_HOME", dir_.FilePath("config").toUtf8()};
  TBrimletSessionObjectFactory factory_;
};

TEST_P(ExactTypesTest, EachKindGetsItsOwnTypeAndItsValueExactly) {
  auto session = ToNewTables({"qv_kinds"}, "exact");
  const TRunResult result = Run(*session);
  ASSERT_EQ(Count(result, false), 3) << dir_.ReadFile("run.log").constData();
  EXPECT_EQ(Count(result, true), 0);

  const QStringList expected = Postgres()
                                   ? QStringList{"n=integer",
                                                 "ref=character(24)",
                                                 "i32=integer",
                                                 "i64=bigint",
                                                 "dbl=double precision",
                                                 "dec=numeric(38,3)",
                                                 "flag=boolean",
                                                 "at=timestamp(3) without time zone",
                                                 "name=character varying(100)",
                                                 "uid=uuid",
                                                 "bin=bytea",
                                                 "re=text",
                                                 "sub=text",
                                                 "arr=text",
                                                 "ts=text"}
                                   : QStringList{"n=INTEGER", "ref=TEXT",     "i32=INTEGER", "i64=INTEGER", "dbl=REAL",
                                                 "dec=TEXT",  "flag=INTEGER", "at=TEXT",     "name=TEXT",   "uid=TEXT",
                                                 "bin=BLOB",  "re=TEXT",      "sub=TEXT",    "arr=TEXT",    "ts=TEXT"};
  EXPECT_EQ(ColumnTypes("qv_kinds"), expected);

  // Values as the exact forms write them, read back as text.
  const QString text = Postgres() ? "::text" : "";
  QStringList columns;
  for (const char *column : {"ref", "i32", "i64", "dbl", "dec", "flag", "at", "name", "uid", "re", "ts"})
    columns << QString::fromLatin1(column) + text;
  const QStringList rows = servers_.Rows("select " + columns.join(", ") + " from " + Table("qv_kinds") + " order by n");
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0], Postgres()
                         ? "65a000000000000000000001|7|9007199254740993|0.1|12.500|true|2024-03-01 "
                           "10:15:30.25|Ana|01234567-89ab-cdef-0123-456789abcdef|/^a/i|Timestamp(1700000000, 7)"
                         : "65a000000000000000000001|7|9007199254740993|0.1|12.50|1|2024-03-01 "
                           "10:15:30.250|Ana|01234567-89ab-cdef-0123-456789abcdef|/^a/i|Timestamp(1700000000, 7)");
  EXPECT_EQ(rows[1], Postgres() ? "65a0000000000000000000ff|-2147483648|-9223372036854775808||"
                                  "1234567890123456789012345678901.234|false|0001-01-01 00:00:00|Zoë 😀|"
                                  "00010203-0405-0607-0809-0a0b0c0d0e0f|/b+/|"
                                : "65a0000000000000000000ff|-2147483648|-9223372036854775808||"
                                  "1234567890123456789012345678901.234|0|0001-01-01 00:00:00.000|Zoë 😀|"
                                  "00010203-0405-0607-0809-0a0b0c0d0e0f|/b+/|");
  EXPECT_TRUE(rows[2].startsWith("|||-2.5e-300|||9999-12-31 23:59:59.999|xxxx")) << rows[2].toStdString();
}

TEST_P(ExactTypesTest, AFieldOfSeveralKindsGoesByTheDriftRule) {
  // An integer in 900 documents and a text in 100.
  const struct {
    const char *drift;
    int converted, failed;
    const char *postgresType, *sqliteType;
  } cases[] = {{"", 900, 100, "v=integer", "v=INTEGER"},
               {"text", 1000, 0, "v=character varying(50)", "v=TEXT"},
               {"widen", 1000, 0, "v=character varying(50)", "v=TEXT"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.drift);
    Exec("drop table if exists " + Table("qv_drift"));
    auto session = ToNewTables({"qv_drift"}, "exact", c.drift);
    const TRunResult result = Run(*session);
    EXPECT_EQ(Count(result, false), c.converted);
    EXPECT_EQ(Count(result, true), c.failed);
    EXPECT_EQ(servers_.Rows("select count(*) from " + Table("qv_drift")), QStringList{QString::number(c.converted)});
    EXPECT_EQ(ColumnTypes("qv_drift").value(1), QString::fromLatin1(Postgres() ? c.postgresType : c.sqliteType));
  }
}

TEST_P(ExactTypesTest, UnderTheTextFormsAMadeTableHoldsWhatItWasMadeFrom) {
  // The first document's amount is null, the fifth lacks it; the twentieth
  // area is 2.02 and the thirtieth note 350 characters long, past the first
  // documents: every row lands.
  auto session = ToNewTables({"qv_gaps"}, "");
  const TRunResult result = Run(*session);
  EXPECT_EQ(Count(result, false), 40) << dir_.ReadFile("run.log").constData();
  EXPECT_EQ(Count(result, true), 0);
  const QStringList types = ColumnTypes("qv_gaps");
  const QStringList want =
      Postgres() ? QStringList{"n=integer", "amount=double precision", "area=double precision", "note=text"}
                 : QStringList{"n=INTEGER", "amount=double", "area=double", "note=TEXT"};
  EXPECT_EQ(types, want);
  EXPECT_EQ(servers_.Rows("select area from " + Table("qv_gaps") + " where n = 20"), QStringList{"2.02"});
}

TEST_P(ExactTypesTest, ACollectionToTableSessionMakesItsTableWhenAsked) {
  auto session = factory_.NewSession(*TConvertTypeOptions::CreateByConvertType("MongoCollectionToTable"));
  dynamic_cast<TMongoCollectionSourceOptions &>(session->SourceSetOptions().SourceOptions())
      .SetSourceCollection("qv_gaps");
  auto &table = dynamic_cast<TTableDestOptions &>(session->DestSetOptions().DestOptions());
  table.Schema = servers_.Schema;
  table.DestTable = "qv_made";
  table.LoadType = "Append";
  session->MiscOptions().ErrorsToAllow = 0;
  session->MiscOptions().Types = "exact";
  session->MiscOptions().CreateTable = true;
  // Saved and loaded as a file, as an unattended run reads it.
  session->SaveModels(dir_.FilePath("made.uld"));
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    auto loaded = factory_.LoadSession(dir_.FilePath("made.uld"));
    const TRunResult result = Run(*loaded);
    EXPECT_EQ(Count(result, false), 40) << dir_.ReadFile("run.log").constData();
    // The second run appends to the table the first made.
    EXPECT_EQ(servers_.Rows("select count(*) from " + Table("qv_made")), QStringList{QString::number(40 * run)});
  }
  const QStringList want = Postgres() ? QStringList{"n=integer", "amount=double precision", "area=double precision",
                                                    "note=character varying(350)"}
                                      : QStringList{"n=INTEGER", "amount=REAL", "area=REAL", "note=TEXT"};
  EXPECT_EQ(ColumnTypes("qv_made"), want);
}

// With a field map, the table made has the mapped fields under their
// destination names, each of its source field's type.
TEST_P(ExactTypesTest, AMappedSessionMakesItsTableOfTheMappedFields) {
  Exec("drop table if exists " + Table("qv_mapped"));
  QFile file(dir_.FilePath("mapped.uld"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[Convert]\nConvertType=MongoCollectionToTable\nSourceType=MongoCollection\nDestType=Table\n"
             "SourceCollection=qv_gaps\nMapColumns=1\nSelectedColumnNames=area|n\nDestTable=qv_mapped\n"
             "DestSchema=" +
             servers_.Schema.toUtf8() +
             "\nLoadType=1\nDestFields=surface;;;|id;;;\nErrorsToAllow=0\nTypes=exact\nCreateTable=1\n");
  file.close();
  auto session = factory_.LoadSession(file.fileName());
  const TRunResult result = Run(*session);
  EXPECT_EQ(Count(result, false), 40) << dir_.ReadFile("run.log").constData();
  const QStringList want =
      Postgres() ? QStringList{"surface=double precision", "id=integer"} : QStringList{"surface=REAL", "id=INTEGER"};
  EXPECT_EQ(ColumnTypes("qv_mapped"), want);
  EXPECT_EQ(servers_.Rows("select id, surface from " + Table("qv_mapped") + " where id in (3, 20) order by id"),
            QStringList({"3|300", "20|2.02"}));
}

// Values at the edges of what a column takes: each is stored exactly, or its
// row goes to the bad file with the reason, the same by the destination's
// bulk interface and by statements. PostgreSQL's double precision holds NaN
// and both infinities, its text no U+0000; SQLite's REAL holds infinities but
// no NaN (nor a negative zero, which it stores as 0), and its ODBC driver cuts
// a text at U+0000, so neither path takes one.
TEST_P(ExactTypesTest, ValuesAtTheEdgesAreStoredExactlyOrRefusedAloud) {
  const QString d = Postgres() ? "d::text" : "quote(d)";
  const QStringList stored =
      Postgres() ? QStringList{"1|Infinity|plain", "2|-Infinity|back\\slash \\N \\. tab\tend", "3|NaN|emoji 😀",
                               "4|-0|line~break"}
                 : QStringList{"1|Inf|plain", "2|-Inf|back\\slash \\N \\. tab\tend", "4|0.0|line~break"};
  const QString nul = "The text holds the character U+0000, which the destination cannot store";
  for (const bool bulk : {true, false}) {
    SCOPED_TRACE(bulk ? "bulk" : "statements");
    Exec("drop table if exists " + Table("qv_edges"));
    SetBulkLoading(bulk);
    auto session = ToNewTables({"qv_edges"}, "exact");
    const TRunResult result = Run(*session);
    SetBulkLoading(true);
    EXPECT_EQ(Count(result, false), stored.size());
    EXPECT_EQ(Count(result, true), 5 - stored.size());
    const QString s = Postgres() ? "replace(s, chr(10), '~')" : "replace(s, char(10), '~')";
    EXPECT_EQ(servers_.Rows("select n, " + d + ", " + s + " from " + Table("qv_edges") + " order by n"), stored);
    // The refused rows are in the bad file, the reasons in the log.
    const QStringList bad =
        QString::fromUtf8(dir_.ReadFile("Documents/Quorvane/qv_edges_bad.csv")).split("\r\n", Qt::SkipEmptyParts);
    EXPECT_EQ(bad.size(), 5 - stored.size()) << bad.join('|').toStdString();
    const QString log = QString::fromUtf8(dir_.ReadFile("run.log"));
    EXPECT_TRUE(log.contains(nul)) << log.toStdString();
    if (!Postgres()) {
      EXPECT_TRUE(log.contains("'NaN' cannot be stored: the destination's floating point columns hold no NaN"));
    }
  }
}

// A decimal with more digits after the point than the column made from the
// sample keeps goes to the bad file, where the server would round it.
TEST_P(ExactTypesTest, ADecimalBeyondTheSampledScaleIsRefusedNotRounded) {
  // The first two documents (1.5, 2.25) make the column; 3.14159 comes later.
  const TRunResult result = RunQueryIntoNewTable("qv_scale", 2);
  if (Postgres()) {
    EXPECT_EQ(ColumnTypes("qv_scale").value(1), QStringLiteral("dec=numeric(38,2)"));
    EXPECT_EQ(servers_.Rows("select n, dec from " + Table("qv_scale") + " order by n"),
              QStringList({"1|1.50", "2|2.25", "4|4.10"}));
    EXPECT_EQ(Count(result, true), 1);
    EXPECT_TRUE(dir_.ReadFile("run.log").contains("'3.14159' has 5 digits after the point; the column dec keeps 2"));
  } else {
    // SQLite keeps the digits as text.
    EXPECT_EQ(servers_.Rows("select n, dec from " + Table("qv_scale") + " order by n"),
              QStringList({"1|1.5", "2|2.25", "3|3.14159", "4|4.10"}));
  }
}

// Drift=widen: the first 50 documents make the columns (i integer, s short
// text, d double); later values alter them during the run, every row kept.
TEST_P(ExactTypesTest, WidenAltersTheMadeColumnsForLaterValues) {
  TMemoryLogAppender trace;
  TLog::Global().AddAppender(&trace);
  const TRunResult result = RunQueryIntoNewTable("qv_widen", 50, "widen");
  TLog::Global().RemoveAppender(&trace);
  const QByteArray log = trace.GetText().toUtf8();
  EXPECT_EQ(Count(result, false), 300) << log.constData();
  EXPECT_EQ(Count(result, true), 0);
  EXPECT_EQ(servers_.Rows("select count(*) from " + Table("qv_widen")), QStringList{"300"});
  const QStringList widened = Postgres() ? QStringList{"integer to bigint",
                                                       "bigint to numeric(38,3)",
                                                       "numeric(38,3) to varchar(50)",
                                                       "character varying(50) to varchar(150)",
                                                       "character varying(150) to text",
                                                       "double precision to varchar(50)"}
                                         : QStringList{"integer to TEXT", "real to TEXT"};
  for (const QString &change : widened)
    EXPECT_TRUE(log.contains(change.toUtf8())) << change.toStdString() << "\n" << log.constData();
  EXPECT_EQ(log.count("Widened column"), widened.size());
  const QStringList types =
      Postgres() ? QStringList{"n=integer", "i=character varying(50)", "s=text", "d=character varying(50)"}
                 : QStringList{"n=INTEGER", "i=TEXT", "s=TEXT", "d=TEXT"};
  EXPECT_EQ(ColumnTypes("qv_widen"), types);
  // A value keeps its number through each change (PostgreSQL writes the
  // decimal's scale when it becomes text).
  EXPECT_EQ(servers_.Rows("select n, i, length(s), d from " + Table("qv_widen") +
                          " where n in (1, 150, 160, 200, 250, 260, 270) order by n"),
            Postgres() ? QStringList({"1|1.000|2|1.5", "150|50000000000.000|2|1.5", "160|160.000|120|1.5",
                                      "200|12.345|2|1.5", "250|n/a|2|1.5", "260|260|5000|1.5", "270|270|2|x"})
                       : QStringList({"1|1|2|1.5", "150|50000000000|2|1.5", "160|160|120|1.5", "200|12.345|2|1.5",
                                      "250|n/a|2|1.5", "260|260|5000|1.5", "270|270|2|x"}));
}

// A widening the server refuses (a larger scale leaves too few digits for a
// stored value) sends its row to the bad file with the server's reason, and
// the column is not tried again: the next value needing it is refused as
// under reject.
TEST_P(ExactTypesTest, AWideningTheServerRefusesRejectsTheRowAndIsNotTriedAgain) {
  const TRunResult result = RunQueryIntoNewTable("qv_refuse", 2, "widen");
  const QByteArray log = dir_.ReadFile("run.log");
  if (!Postgres()) {
    // SQLite keeps decimals as text: nothing to widen.
    EXPECT_EQ(Count(result, false), 5) << log.constData();
    return;
  }
  EXPECT_EQ(servers_.Rows("select n from " + Table("qv_refuse") + " order by n"), QStringList({"1", "2", "5"}))
      << log.constData();
  EXPECT_EQ(Count(result, true), 2);
  EXPECT_EQ(ColumnTypes("qv_refuse").value(1), QStringLiteral("d=numeric(38,0)"));
  EXPECT_TRUE(log.contains("cannot be widened from numeric(38,0) to numeric(38,5)")) << log.constData();
  EXPECT_TRUE(log.contains("'0.5' has 1 digits after the point")) << log.constData();
}

// A value of another kind whose text the column would read changed goes to
// the bad file: the string "007" and a boolean into an integer column, 1 into
// a boolean one, a short string into the ObjectIds' char(24). The string "12"
// reads back the same and lands.
TEST_P(ExactTypesTest, AValueOfAnotherKindIsNeverReadIntoAMadeColumnChanged) {
  const TRunResult result = RunQueryIntoNewTable("qv_strict", 2);
  const QByteArray log = dir_.ReadFile("run.log");
  // SQLite keeps booleans as the integers 1 and 0 and has no fixed-length
  // text: there only "007" is refused.
  EXPECT_EQ(servers_.Rows("select n from " + Table("qv_strict") + " order by n"),
            Postgres() ? QStringList({"1", "2", "7", "8"}) : QStringList({"1", "2", "4", "5", "6", "7", "8"}))
      << log.constData();
  EXPECT_EQ(Count(result, true), Postgres() ? 4 : 1);
  EXPECT_TRUE(log.contains("'007' is not a whole number, as the column v was made for")) << log.constData();
  EXPECT_EQ(servers_.Rows("select v from " + Table("qv_strict") + " where n = 7"), QStringList{"12"});
}

// DateType=datetimeoffset: dates keep their zone, UTC.
TEST_P(ExactTypesTest, ZonedDatesKeepTheirOffset) {
  auto session = ToNewTables({"qv_kinds"}, "exact");
  session->MiscOptions().DateType = "datetimeoffset";
  const TRunResult result = Run(*session);
  ASSERT_EQ(Count(result, false), 3) << dir_.ReadFile("run.log").constData();
  EXPECT_TRUE(ColumnTypes("qv_kinds").contains(Postgres() ? "at=timestamp(3) with time zone" : "at=TEXT"));
  const QString at = Postgres() ? "to_char(at at time zone 'UTC', 'YYYY-MM-DD HH24:MI:SS.MS')" : "at";
  EXPECT_EQ(servers_.Rows("select " + at + " from " + Table("qv_kinds") + " order by n"),
            Postgres() ? QStringList({"2024-03-01 10:15:30.250", "0001-01-01 00:00:00.000", "9999-12-31 23:59:59.999"})
                       : QStringList({"2024-03-01 10:15:30.250+00:00", "0001-01-01 00:00:00.000+00:00",
                                      "9999-12-31 23:59:59.999+00:00"}));
}

INSTANTIATE_TEST_SUITE_P(Databases, ExactTypesTest, testing::Values("PostgreSQL", "SQLite"));

} // namespace
} // namespace quorvane
