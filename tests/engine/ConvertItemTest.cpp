// One item of a session end to end: MongoDB fixture documents through the
// source options, the conversion item and the record loop into a real
// PostgreSQL or SQLite table.
#include "engine/ConvertItem.h"

#include "db/DBConvertGlobalStore.h"
#include "db/DBConvertObjectFactory.h"
#include "db/DBDictionary.h"
#include "db/DBGlobalStore.h"
#include "db/DBHelper.h"
#include "db/DBObjectFactory.h"
#include "db/MsSqlDBClassInit.h"
#include "db/TableDestOptions.h"
#include "engine/ConvertOptions.h"
#include "engine/Converter.h"
#include "engine/Outputers.h"
#include "mongo/client/MongoWire.h"
#include "mongo/source/MongoConnection.h"
#include "mongo/source/MongoConvertGlobalStore.h"
#include "mongo/source/MongoSourceOptions.h"
#include "platform/MyIniFile.h"
#include "platform/UniConnection.h"
#include "platform/UniQuery.h"
#include "session/ConvertSession.h"
#include "session/SessionExecutor.h"
#include "support/CaughtMessage.h"
#include "support/ConversionServers.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <atomic>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::CaughtMessage;

class ConvertItemTest : public testing::TestWithParam<const char *> {
protected:
  static void SetUpTestSuite() { RegisterDBClasses(); }

  void SetUp() override {
    servers_.Start(QString::fromLatin1(GetParam()), dir_, QStringLiteral("test"));
    if (IsSkipped() || HasFatalFailure())
      return;
    schema_ = servers_.Schema;
    table_ = servers_.Db->GetDictionary().Helper().GetQualifiedName(schema_, "qv_converted");
    TUniConnection &db = servers_.Db->GetConnection();
    db.ExecSQL("drop table if exists " + table_);
    // Row 7 breaks the table's rule: a write error.
    db.ExecSQL("create table " + table_ + " (n integer check (n <> 7), text varchar(40))");

    item_.SourceOptions = &source_;
    item_.DestOptions = &dest_;
    item_.RowsSelectOptions = &rows_;
    item_.MiscOptions = &misc_;
    dest_.Schema = schema_;
    dest_.DestTable = "qv_converted";
    dest_.AddLoadedField({"n", {}, {}, false});
    dest_.AddLoadedField({"text", {}, {}, false});
    // Only two of the source's three columns, in another order than the
    // source's: the selection travels by name.
    source_.SelectedNames = {"n", "text"};
  }

  // Runs the item; every run, whatever ended it, keeps records taken =
  // converted + failed, and the table gains exactly the converted rows.
  void Run() {
    const qsizetype before = TableRows().size();
    const auto check = [&] {
      const TConvertStatus &status = converter_.Status();
      EXPECT_EQ(converter_.RecordsTaken(), status.ConvertedRows + status.ErrorRows);
      EXPECT_EQ(TableRows().size() - before, status.ConvertedRows);
    };
    try {
      item_.Prepare();
      item_.ConfigConverter(converter_);
      converter_.Execute();
    } catch (...) {
      check();
      throw;
    }
    check();
  }
  QStringList TableRows() { return servers_.Rows("select n, text from " + table_ + " order by n"); }
  static QStringList Numbered(int from, int to, int skip = -1) {
    QStringList rows;
    for (int n = from; n <= to; ++n)
      if (n != skip)
        rows << QStringLiteral("%1|document %1").arg(n);
    return rows;
  }

  test::TempDir dir_;
  test::ScopedEnv home_{"HOME", dir_.Path().toUtf8()};
  test::ScopedEnv config_{"XDG_CONFIG_HOME", dir_.FilePath("config").toUtf8()};
  test::ConversionServers servers_;
  QString schema_;
  QString table_;
  TMongoQuerySourceOptions source_;
  TTableDestOptions dest_;
  TConvertRowsSelectOptions rows_;
  TConvertMiscOptions misc_;
  TConvertItem item_;
  TGridDataConverter converter_;
};

TEST_P(ConvertItemTest, AQueryLandsInTheTableAndItsFailedRowInTheBadFile) {
  source_.SetQuery("db.big.find({n: {$lt: 12}})");
  Run();
  EXPECT_EQ(TableRows(), Numbered(0, 11, 7));
  EXPECT_EQ(converter_.Status().ConvertedRows, 11);
  EXPECT_EQ(converter_.Status().ErrorRows, 1);
  EXPECT_EQ(source_.OriginNames, QStringList({"n", "text", "even"}));
  // The destination is named by its logon: user@server:port:database, or the SQLite file.
  const TUniConnection &db = servers_.Db->GetConnection();
  EXPECT_EQ(dest_.DestDescription(),
            "DB: " +
                (GetParam() == std::string("SQLite") ? db.Database
                                                     : QStringLiteral("qv@127.0.0.1:%1:postgres").arg(db.Port)) +
                ", Table: " + (schema_.isEmpty() ? QString() : schema_ + ".") + "qv_converted");
  const QString badFile = item_.BadFile().FileName();
  EXPECT_TRUE(badFile.endsWith("/Quorvane/db.big_bad.csv")) << badFile.toStdString();
  QFile file(badFile);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("\xEF\xBB\xBF\"7\",\"document 7\"\r\n"));
}

TEST_P(ConvertItemTest, UnreadableFirstDocumentsAreFailedRecordsLikeAnyOther) {
  // The first two of five cannot be decoded.
  source_.SetQuery("db.broken_first.find()");
  Run();
  EXPECT_EQ(TableRows(), Numbered(2, 4));
  EXPECT_EQ(converter_.RecordsTaken(), 5);
  EXPECT_EQ(converter_.Status().ErrorRows, 2);
}

TEST_P(ConvertItemTest, AWindowOfRowsAndSkipsPastTheEnd) {
  rows_.LoadRowsType = "Part";
  rows_.SkipRows = 50; // beyond the sample of 10
  rows_.LoadRows = 4;
  source_.SetQuery("db.big.find({n: {$lt: 100}})");
  Run();
  EXPECT_EQ(TableRows(), Numbered(50, 53));

  // A result that is counted ahead, and one that is not (the collection
  // reports no count): the same error, nothing written.
  source_.SetQuery("db.big.find({n: {$lt: 3}})");
  rows_.SkipRows = 5;
  EXPECT_EQ(CaughtMessage([&] { Run(); }), "Error: Skip rows (5) >= Total rows (3)");
  source_.SetQuery("db.big.find({n: {$lt: 300}})");
  rows_.SkipRows = 400;
  EXPECT_EQ(CaughtMessage([&] { Run(); }), "Error: Skip rows (400) >= Total rows (300)");
  EXPECT_EQ(TableRows(), Numbered(50, 53));
}

TEST_P(ConvertItemTest, TheErrorLimitEndsTheLoopAndKeepsWhatWasWritten) {
  // Every row fails against a rule on the text column.
  servers_.Db->GetConnection().ExecSQL("drop table " + table_);
  servers_.Db->GetConnection().ExecSQL("create table " + table_ + " (n integer check (n < 3), text varchar(40))");
  misc_.ErrorsToAllow = 4;
  source_.SetQuery("db.big.find({n: {$lt: 5000}})");
  Run();
  EXPECT_EQ(TableRows(), Numbered(0, 2));
  // Rows go in by batches: the limit is seen when a batch has failed.
  EXPECT_GT(converter_.Status().ErrorRows, 4);
  EXPECT_LT(converter_.RecordsTaken(), 5000);
  EXPECT_EQ(converter_.Status().BreakMessage, "Maxinum error count (4) exceeded. ");
}

TEST_P(ConvertItemTest, ACommitTheServerRefusesFailsItsRowsIntoTheBadFileAndTheRunGoesOn) {
  if (GetParam() != std::string("PostgreSQL"))
    GTEST_SKIP() << "a unique constraint checked at commit";
  // Two texts are taken already; the constraint is checked only at commit,
  // so the rows pass one by one and their window's commit fails.
  TUniConnection &db = servers_.Db->GetConnection();
  db.ExecSQL("drop table " + table_);
  db.ExecSQL(
      "create table " + table_ +
      " (n integer, text varchar(40), constraint qv_converted_text unique (text) deferrable initially deferred)");
  db.ExecSQL("insert into " + table_ + " values (-2, 'document 1499'), (-1, 'document 2199')");
  dest_.LoadType = "Upsert";
  dest_.UpdateKey = "n";
  misc_.ErrorsToAllow = 0;
  source_.SetQuery("db.big.find({n: {$lt: 2500}})");
  Run();
  // Commits every 1000 rows: the first window goes in, the second and the
  // last (ended by the run's final commit) fail whole.
  EXPECT_EQ(converter_.RecordsTaken(), 2500);
  EXPECT_EQ(converter_.Status().ConvertedRows, 1000);
  EXPECT_EQ(converter_.Status().ErrorRows, 1500);
  QStringList expected = Numbered(0, 999);
  expected.prepend("-1|document 2199");
  expected.prepend("-2|document 1499");
  EXPECT_EQ(TableRows(), expected);
  QFile file(item_.BadFile().FileName());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = file.readAll().mid(3).split('\n');
  ASSERT_EQ(lines.size(), 1501); // and the empty text after the last line end
  EXPECT_EQ(lines[0], "\"1000\",\"document 1000\"\r");
  EXPECT_EQ(lines[1499], "\"2499\",\"document 2499\"\r");
}

TEST_P(ConvertItemTest, AWriterWhoseServerDropsItFailsTheItemWithItsCommittedRowsCounted) {
  if (GetParam() != std::string("PostgreSQL"))
    GTEST_SKIP() << "a PostgreSQL backend is terminated";
  misc_.ErrorsToAllow = 0;
  source_.SetQuery("db.big.find({n: {$lt: 3000}})");
  int records = 0;
  converter_.Status().OnProgress = [&] {
    if (++records == 1500)
      servers_.Observer->ExecSQL("select pg_terminate_backend(pid) from pg_stat_activity "
                                 "where pid <> pg_backend_pid() and datname = 'postgres' and usename = 'qv'");
  };
  const QString message = CaughtMessage([&] { Run(); });
  EXPECT_TRUE(message.startsWith("The connection to the destination was lost: ")) << message.toStdString();
  EXPECT_LT(converter_.Status().ConvertedRows, 3000);
}

// Stopped while a chunk of the bulk path is on its way to the server: the
// chunk in flight is waited for and the rows taken after it are written, so
// every row taken is in the table and counted once (Run checks the counts
// against the table).
TEST_P(ConvertItemTest, AStopWhileAChunkIsInFlightCountsTheRowsTheTableHolds) {
  misc_.ErrorsToAllow = 0;
  source_.SetQuery("db.big.find({n: {$gt: 7, $lt: 3508}})");
  for (const int stopAt : {1001, 2500, 3499}) {
    SCOPED_TRACE(stopAt);
    servers_.Db->GetConnection().ExecSQL("delete from " + table_);
    std::atomic<bool> stop = false;
    converter_.SetStopRequest(&stop);
    int records = 0;
    converter_.Status().OnProgress = [&] {
      if (++records == stopAt)
        stop = true;
    };
    Run();
    converter_.SetStopRequest(nullptr);
    EXPECT_EQ(converter_.RecordsTaken(), stopAt);
    EXPECT_EQ(converter_.Status().ConvertedRows, stopAt);
  }
}

TEST_P(ConvertItemTest, AMongoServerThatStopsFailsTheItemWithItsCommittedRowsCounted) {
  // A server of this test's own, killed in the middle of the run.
  QProcess server;
  const QString portFile = dir_.FilePath("own.port");
  server.start("/usr/bin/python3", {QV_MONGO_FIXTURE_SCRIPT, "--generation", "6.0", "--port-file", portFile,
                                    "--generate", "test.big:10000"});
  ASSERT_TRUE(server.waitForStarted());
  QElapsedTimer waited;
  waited.start();
  while (test::FixturePort(portFile) == 0 && waited.elapsed() < 60000 && server.state() == QProcess::Running)
    QThread::msleep(50);
  ASSERT_NE(test::FixturePort(portFile), 0) << server.readAllStandardError().toStdString();
  servers_.Mongo.Close();
  servers_.Mongo.Port = test::FixturePort(portFile);
  servers_.Mongo.Connect();

  misc_.ErrorsToAllow = 0;
  source_.SetQuery("db.big.find({n: {$lt: 10000}})");
  int records = 0;
  converter_.Status().OnProgress = [&] {
    if (++records == 500) {
      server.kill();
      server.waitForFinished();
    }
  };
  EXPECT_NE(CaughtMessage([&] { Run(); }), "<nothing raised>");
  EXPECT_GE(converter_.RecordsTaken(), 500);
  EXPECT_LT(converter_.RecordsTaken(), 10000);
}

// Stops the run after a number of records, as the Stop command does.
class StoppingOutputer : public TLogConvertOutputer {
public:
  StoppingOutputer(TConvertSessionExecutor &executor, int after) : executor_(executor), after_(after) {}
  void DoProgress() override {
    if (++records_ == after_)
      executor_.Stop();
  }

private:
  TConvertSessionExecutor &executor_;
  int after_;
  int records_ = 0;
};

TEST_P(ConvertItemTest, ASessionRunsItsItemAndSaysHowItWent) {
  auto source = std::make_unique<TMongoQuerySourceOptions>();
  source->SetQuery("db.big.find({n: {$lt: 12}})");
  source->SelectedNames = {"n", "text"};
  auto dest = std::make_unique<TTableDestOptions>();
  dest->Schema = schema_;
  dest->DestTable = "qv_converted";
  auto type = std::make_unique<TConvertTypeOptions>();
  type->ConvertType = "MongoQueryToTable";
  type->SourceType = "MongoQuery";
  type->DestType = "Table";
  TConvertSession session(std::move(type), std::make_unique<T1ItemSourceSetOptions>(std::move(source)),
                          std::make_unique<T1ItemDestSetOptions>(std::move(dest)),
                          std::make_unique<T1To1ItemMapOptions>());
  session.MiscOptions().LogFile = dir_.FilePath("run.log");

  // The session file holds the kind first and the run's keys last.
  const QString file = dir_.FilePath("query.ulq");
  session.SaveModels(file);
  const QStringList keys = TMyIniFile(file).ReadSection("Convert");
  EXPECT_EQ(keys.mid(0, 4), QStringList({"ConvertType", "SourceType", "DestType", "SourceStoreType"}));
  EXPECT_EQ(keys.mid(keys.size() - 5),
            QStringList({"LoadRowsType", "LoadRows", "SkipRows", "ErrorsToAllow", "LogFile"}));

  TConvertSessionExecutor executor;
  TLogConvertOutputer outputer;
  outputer.SetLogFile(session.MiscOptions().LogFile);
  executor.SetSession(&session);
  executor.SetOutputer(&outputer);
  TRunResult result = executor.Execute();
  ASSERT_EQ(result.Items.size(), 1u);
  EXPECT_EQ(result.Items[0].Word, "Partly");
  EXPECT_EQ(result.Items[0].Converted, 11);
  EXPECT_EQ(result.Items[0].Failed, 1);
  EXPECT_EQ(result.TotalConverted, 11);
  EXPECT_FALSE(result.AllSucceeded());
  EXPECT_EQ(TableRows(), Numbered(0, 11, 7));
  QFile log(session.MiscOptions().LogFile);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  for (const char *line : {"] Start Convert", "] 11 records    Elapsed: ", ".  1 rows can not convert.",
                           "] Total Convert Records: 11", "] End Convert"})
    EXPECT_TRUE(text.contains(line)) << line;
  EXPECT_FALSE(text.contains("Total 1 files")) << "one item prints no summary";

  // A stop after 5 rows ends the item as Partly with those rows committed.
  servers_.Db->GetConnection().ExecSQL("delete from " + table_);
  StoppingOutputer stopping(executor, 5);
  executor.SetOutputer(&stopping);
  result = executor.Execute();
  EXPECT_TRUE(result.Stopped);
  ASSERT_EQ(result.Items.size(), 1u);
  EXPECT_EQ(result.Items[0].Word, "Partly");
  EXPECT_EQ(result.Items[0].Converted, TableRows().size());
  EXPECT_EQ(TableRows(), Numbered(0, 4));

  // A table that is not there fails the item; the run itself finishes.
  servers_.Db->GetConnection().ExecSQL("drop table " + table_);
  executor.SetOutputer(&outputer);
  result = executor.Execute();
  ASSERT_EQ(result.Items.size(), 1u);
  EXPECT_EQ(result.Items[0].Word, "Failed");
  EXPECT_EQ(result.TotalConverted, 0);
  EXPECT_FALSE(result.Aborted);
}

INSTANTIATE_TEST_SUITE_P(Databases, ConvertItemTest, testing::Values("PostgreSQL", "SQLite"));

} // namespace
} // namespace quorvane
