// The two collection-set kinds end to end: sessions made by the program's
// factory read several collections of the MongoDB fixture into one table or
// into a table each, in PostgreSQL and SQLite.
#include "app/Log.h"
#include "app/Logger.h"
#include "app/MemoryLogAppender.h"
#include "db/DBDictionary.h"
#include "db/DBHelper.h"
#include "db/MsSqlDBClassInit.h"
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
#include <QFileInfo>

#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <signal.h>

namespace quorvane {
namespace {

// Calls back on every record's progress.
class StoppingOutputer : public TLogConvertOutputer {
public:
  explicit StoppingOutputer(std::function<void()> onProgress) : onProgress_(std::move(onProgress)) {}
  void DoProgress() override { onProgress_(); }

private:
  std::function<void()> onProgress_;
};

// Keeps what a run tells of its items, one line per call.
class RecordingBatchOutputer : public TBatchOutputer {
public:
  QStringList calls;
  void BeginItem(const QString &name) override { calls << "item " + name; }
  void ItemStatus(const QString &word) override { calls.last() += " " + word; }
  void ItemRecords(int n) override { calls.last() += QStringLiteral(" %1").arg(n); }
  void ItemDest(const QString &name) override { calls.last() += " -> " + name; }
  void BeginBatch() override { calls << "begin"; }
  void SetItemCount(int n) override { calls.last() += QStringLiteral(" %1").arg(n); }
  void EndBatch(int total) override { calls << QStringLiteral("end %1").arg(total); }
  void ShowNotice(const QString &text) override { calls << text; }
};

class CollectionSetTest : public test::ConversionTest {
protected:
  CollectionSetTest() : ConversionTest("regions") {}
  void PrepareTables() override {
    for (const char *table : {"qv_regions", "qv_east", "qv_north", "qv_west", "qv_events", "qv_cased"})
      Exec("drop table if exists " + Table(table));
  }

  std::unique_ptr<TConvertSession> NewSession(const char *convertType, const QStringList &collections) {
    auto session = factory_.NewSession(*TConvertTypeOptions::CreateByConvertType(convertType));
    auto &set = dynamic_cast<TNItemSourceSetOptions &>(session->SourceSetOptions());
    dynamic_cast<TMongoCollectionsChoiceOptions &>(set.Choice()).ItemsOptions.SetItems(collections);
    session->MiscOptions().ErrorsToAllow = 0;
    return session;
  }

  // Runs a session; every item keeps records taken = converted + failed,
  // and the run's total is the sum over all items.
  TRunResult Run(TConvertSession &session) {
    TConvertSessionExecutor executor;
    executor.SetSession(&session);
    executor.SetStopOnSignals(true);
    StoppingOutputer outputer([&] {
      if (stopIn_.isEmpty() || session.SourceItemName() != stopIn_)
        return;
      if (!bySignal_)
        executor.Stop();
      else if (!signalled_.exchange(true))
        std::raise(SIGTERM); // once: a second one ends the program
    });
    outputer.SetLogFile(dir_.FilePath("run.log"));
    executor.SetOutputer(&outputer);
    batch_ = RecordingBatchOutputer();
    executor.SetBatchOutputer(&batch_);
    TRunResult result = executor.Execute();
    int total = 0;
    for (const TRunResult::Item &item : result.Items)
      total += item.Converted;
    EXPECT_EQ(result.TotalConverted, total);
    return result;
  }
  static QStringList Words(const TRunResult &result) {
    QStringList words;
    for (const TRunResult::Item &item : result.Items)
      words << QStringLiteral("%1 %2 %3/%4").arg(item.Text, item.Word).arg(item.Converted).arg(item.Failed);
    return words;
  }

  test::ScopedEnv home_{"HOME", dir_.Path().toUtf8()};
  test::ScopedEnv config_{"XDG_CONFIG_HOME", dir_.FilePath("config").toUtf8()};
  TBrimletSessionObjectFactory factory_;
  QString stopIn_; // the item whose first record stops the run
  bool bySignal_ = false;
  RecordingBatchOutputer batch_;
  std::atomic<bool> signalled_ = false;
};

TEST_P(CollectionSetTest, SimilarCollectionsGoIntoOneTable) {
  Exec("create table " + Table("qv_regions") + " (n integer, region varchar(10), amount numeric(10, 2))");
  Exec("insert into " + Table("qv_regions") + " values (99, 'old', 0)");
  auto session = NewSession("MongoCollectionSetToTable", {"qv_missing", "qv_east", "qv_west", "qv_north"});
  auto &table = dynamic_cast<TTableDestOptions &>(session->DestSetOptions().DestOptions());
  table.Schema = servers_.Schema;
  table.DestTable = "qv_regions";
  table.LoadType = "Replace";
  for (const char *field : {"n", "region", "amount"})
    table.AddLoadedField({field, {}, {}, false});
  // The columns travel by name: "qv_west" holds them in another order and
  // has one more, "qv_east" lacks "amount" in one document.
  session->SourceSetOptions().SourceOptions().SelectedNames = {"n", "region", "amount"};

  TRunResult result = Run(*session);
  EXPECT_EQ(Words(result), QStringList({"qv_missing Success 0/0", "qv_east Success 3/0", "qv_west Partly 1/1",
                                        "qv_north Success 2/0"}));
  EXPECT_EQ(batch_.calls,
            QStringList({"begin 4", "item qv_missing Success 0 -> qv_regions", "item qv_east Success 3 -> qv_regions",
                         "item qv_west Partly 1 -> qv_regions", "item qv_north Success 2 -> qv_regions", "end 6"}));
  // Amounts in cents: the dialects write decimals differently.
  const QString rows = "select n, region, cast(amount * 100 as integer) from " + Table("qv_regions") + " order by n";
  EXPECT_EQ(servers_.Rows(rows),
            QStringList({"1|east|150", "2|east|200", "3|east|", "11|west|300", "20|north|425", "21|north|500"}));
  // "lots" is no number: the member's own bad file has it.
  QFile bad(QFileInfo(session->ConvertItem().BadFile().FileName()).dir().filePath("qv_west_bad.csv"));
  ASSERT_TRUE(bad.open(QIODevice::ReadOnly)) << bad.fileName().toStdString();
  EXPECT_EQ(bad.readAll(), QByteArray("\xEF\xBB\xBF\"10\",\"west\",\"lots\"\r\n"));
  QFile log(dir_.FilePath("run.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  for (const char *line :
       {"] Total Convert Records: 6", "] Total 4 collections", "] Converted 4 collections", "] Succeeded 3 collections",
        "] Failed (partly) 1 collections", "] Failed (partly) collections:\r\n", "] qv_west\r\n"})
    EXPECT_TRUE(text.contains(QString::fromLatin1(line))) << line;

  // The first and the last member fail (the window skips past their ends):
  // the member between empties the table and its row stays committed.
  Exec("insert into " + Table("qv_regions") + " values (99, 'old', 0)");
  session->RowsSelectOptions().LoadRowsType = "Part";
  session->RowsSelectOptions().SkipRows = 2;
  session->RowsSelectOptions().LoadRows = 10;
  auto &choice = dynamic_cast<TMongoCollectionsChoiceOptions &>(
      dynamic_cast<TNItemSourceSetOptions &>(session->SourceSetOptions()).Choice());
  choice.ItemsOptions.SetItems({"qv_north", "qv_east", "qv_west"});
  result = Run(*session);
  EXPECT_EQ(Words(result), QStringList({"qv_north Failed 0/0", "qv_east Success 1/0", "qv_west Failed 0/0"}));
  EXPECT_EQ(batch_.calls.value(1), "item qv_north Failed -> qv_regions") << "a failed item shows no records";
  EXPECT_EQ(servers_.Rows(rows), QStringList({"3|east|"}));

  // A stop in the second member, asked for or by SIGTERM, ends it Partly
  // with what it counted; the third never starts.
  session->RowsSelectOptions().LoadRowsType.clear();
  choice.ItemsOptions.SetItems({"qv_east", "qv_west", "qv_north"});
  stopIn_ = "qv_west";
  for (bool signal : {false, true}) {
    SCOPED_TRACE(signal);
    bySignal_ = signal;
    result = Run(*session);
    EXPECT_TRUE(result.Stopped);
    EXPECT_EQ(Words(result), QStringList({"qv_east Success 3/0", "qv_west Partly 0/1"}));
    EXPECT_EQ(servers_.Rows(rows).size(), 3);
    struct sigaction now = {};
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "the handler before the run is back";
  }
}

TEST_P(CollectionSetTest, EachCollectionGoesIntoItsOwnTableMadeWhenMissing) {
  Exec("create table " + Table("qv_north") + " (amount numeric(10, 2), n integer, note varchar(10))");
  auto session = NewSession("MongoCollectionSetToTableSet", {"qv_east", "qv_west", "qv_north", "qv.events"});
  auto &map = dynamic_cast<TNToNItemMapOptions &>(session->ItemMapOptions());
  map.Items = {{true, "qv_east", "To Be Created"},
               {false, "qv_west", "qv_west"},
               {true, "qv_north", "qv_north"},
               {true, "qv.events", ""}};
  auto &container = dynamic_cast<TSchemaContainOptions &>(
      dynamic_cast<TNItemDestSetOptions &>(session->DestSetOptions()).Container());
  container.Schema = servers_.Schema;
  container.BatchOptions.LoadType = "Replace";

  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    // The second run finds the tables the first made, under their cleaned
    // names, and uses the field maps the first kept.
    TRunResult result = Run(*session);
    EXPECT_EQ(Words(result), QStringList({"qv_east Success 3/0", "qv_north Success 2/0", "qv.events Success 2/0"}));
    EXPECT_EQ(servers_.Rows("select n, region from " + Table("qv_east") + " order by n"),
              QStringList({"1|east", "2|east", "3|east"}));
    // An existing table without a kept map takes the columns of the same name.
    EXPECT_EQ(servers_.Rows("select n, note from " + Table("qv_north") + " order by n"), QStringList({"20|", "21|"}));
    EXPECT_EQ(servers_.Rows("select n, kind from " + Table("qv_events") + " order by n"),
              QStringList({"1|click", "2|view"}));
    const TNameValues &maps = dynamic_cast<TTableItemMapDestColumnOptions &>(map.DestColumn()).FieldsMaps;
    EXPECT_EQ(maps.Value("qv_east"), "-1;amount;amount;;0|-1;n;n;;0|-1;region;region;;0");
    EXPECT_TRUE(maps.Value("qv.events").startsWith("-1;at;at;auto detect;0|")) << maps.Value("qv.events").toStdString();
  }
  // A loaded session has read its first collection's columns and sample.
  session->SaveModels(dir_.FilePath("all.ula"));
  auto loaded = factory_.LoadSession(dir_.FilePath("all.ula"));
  const QStringList origin = loaded->SourceSetOptions().SourceOptions().OriginNames;
  for (const char *name : {"amount", "n", "region"})
    EXPECT_TRUE(origin.contains(name)) << name;
  EXPECT_EQ(loaded->SourceSetOptions().SourceOptions().Samples.size(), 3u);
  // The unchecked item made no table.
  EXPECT_FALSE(servers_.Db->GetDictionary().GetTables(servers_.Schema).contains("qv_west"));
}

TEST_P(CollectionSetTest, FieldsWhoseNamesDifferOnlyInCaseGetAColumnEach) {
  // "Name" and "name": the made table names the second "name_001", and a
  // later run without the kept field maps finds both again.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    auto session = NewSession("MongoCollectionSetToTableSet", {"qv_cased"});
    dynamic_cast<TNToNItemMapOptions &>(session->ItemMapOptions()).Items = {{true, "qv_cased", "To Be Created"}};
    auto &container = dynamic_cast<TSchemaContainOptions &>(
        dynamic_cast<TNItemDestSetOptions &>(session->DestSetOptions()).Container());
    container.Schema = servers_.Schema;
    container.BatchOptions.LoadType = "Replace";
    EXPECT_EQ(Words(Run(*session)), QStringList({"qv_cased Success 2/0"}));
    const TDBHelper &h = servers_.Db->GetDictionary().Helper();
    EXPECT_EQ(servers_.Rows("select n, " + h.QuoteNames({"Name", "name_001"}) + ", unit_price * 10 from " +
                            Table("qv_cased") + " order by n"),
              QStringList({"1|Upper|lower|25", "2|Up2|low2|30"}));
  }
}

TEST_P(CollectionSetTest, WithoutAFieldMapColumnsPairByNameOrCleanedNameAndTheRestIsNamed) {
  const TDBHelper &h = servers_.Db->GetDictionary().Helper();
  Exec("create table " + Table("qv_regions") + " (" + h.QuoteName("Name") +
       " varchar(10), n integer, unit_price "
       "numeric(10, 2))");
  auto session = NewSession("MongoCollectionSetToTable", {"qv_cased"});
  auto &table = dynamic_cast<TTableDestOptions &>(session->DestSetOptions().DestOptions());
  table.Schema = servers_.Schema;
  table.DestTable = "qv_regions";
  TMemoryLogAppender log;
  TLog::Global().AddAppender(&log);
  const TRunResult result = Run(*session);
  TLog::Global().RemoveAppender(&log);
  EXPECT_EQ(Words(result), QStringList({"qv_cased Success 2/0"}));
  EXPECT_EQ(servers_.Rows("select n, " + h.QuoteName("Name") + ", cast(unit_price * 10 as integer) from " +
                          Table("qv_regions") + " order by n"),
            QStringList({"1|Upper|25", "2|Up2|30"}));
  EXPECT_TRUE(log.GetText().contains(
      "No field map, and the table has no column of their name: source columns left out: name\r\n"))
      << log.GetText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Databases, CollectionSetTest, testing::Values("PostgreSQL", "SQLite"));

} // namespace
} // namespace quorvane
