// The record loop: failed records counted by kind and copied into the bad
// file, the error limit, a stop, a failed final commit; every run checked
// for records taken = converted + failed.

#include "engine/Converter.h"

#include "app/AppFolders.h"
#include "app/ConfigIni.h"
#include "app/Log.h"
#include "app/Logger.h"
#include "app/MemoryLogAppender.h"
#include "db/DBObjectFactory.h"
#include "db/DBWriter.h"
#include "db/MsSqlDBClassInit.h"
#include "engine/BadFile.h"
#include "engine/DataReader.h"
#include "engine/DataWriter.h"
#include "engine/Outputers.h"
#include "engine/PrefetchReader.h"
#include "platform/IniFile.h"
#include "platform/UniConnection.h"
#include "platform/UniQuery.h"
#include "support/CaughtMessage.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <set>

namespace quorvane {
namespace {

using test::CaughtMessage;

// Records in memory; moving onto one of `broken` fails as a document that
// cannot be decoded does, moving onto `lostAt` as a lost server does, and a
// value "unreadable" cannot be read.
class MemoryReader : public TDataReader {
public:
  // Records are numbered from 1, the numbering used by SetRecNo, HasRecord and Next. `broken`
  // holds the numbers on which Next throws ERecordReadError after it has moved. In the first test,
  // {3} makes the third record fail to read while the records around it still convert.
  MemoryReader(QStringList columns, std::vector<QStringList> rows, QString badFile, std::set<int> broken = {})
      : columns_(std::move(columns)), rows_(std::move(rows)), badFile_(std::move(badFile)), broken_(std::move(broken)) {
  }
  // Record number on which Next throws a plain Exception, standing in for a lost server. Next only
  // lands on numbers of 2 or more, so the default 0 never fires.
  int lostAt = 0;
  // Opening lands on record 1 without the lostAt or broken checks, so record 1 can never fail to
  // read.
  void Open() override { SetRecNo(1); }
  void Close() override {}
  // Jumps without the lostAt or broken checks, unlike Next.
  void GotoIndex(int recNo) override { SetRecNo(recNo); }
  // An empty row list makes this false right after Open, which is how the empty-source test gets
  // no records.
  bool HasRecord() const override { return RecNo() >= 1 && RecNo() <= static_cast<int>(rows_.size()); }
  // The number advances before either throw, so a failed move still leaves the reader on the new
  // record and the next call to Next goes past it. lostAt is tested before broken, so a number in
  // both counts as lost.
  void Next() override {
    SetRecNo(RecNo() + 1);
    if (RecNo() == lostAt)
      throw Exception(QStringLiteral("connection lost"));
    if (broken_.count(RecNo()))
      throw ERecordReadError(QStringLiteral("Invalid BSON document"));
  }
  QString ColumnName(int index) const override { return columns_.value(index); }
  // Needs HasRecord to be true, since it indexes rows_ at RecNo()-1. An index past the row's end
  // yields an empty string through QStringList::value.
  QString ColumnValue(int index) override {
    const QString value = rows_[RecNo() - 1].value(index);
    if (value == QLatin1String("unreadable"))
      throw Exception(QStringLiteral("cannot read"));
    return value;
  }
  // The row count is known ahead, which is why a run over failed records still reports TotalRows
  // equal to this.
  int RecordCount() const override { return static_cast<int>(rows_.size()); }
  int ColumnCount() const override { return static_cast<int>(columns_.size()); }
  QString Description() const override { return QStringLiteral("Memory"); }
  // The path the converter's bad-file creator writes failed rows to. It is only created when some
  // row fails, as the stop test checks.
  QString BadFileName() const override { return badFile_; }
  QString ClassName() const override { return QStringLiteral("MemoryReader"); }

private:
  QStringList columns_;
  std::vector<QStringList> rows_;
  QString badFile_;
  std::set<int> broken_;
};

// Commits at AfterWork: a value "bad value" is refused by SetValue, a row
// holding "bad row" by Write; with failCommit the final commit fails.
class CommittingWriter : public TDataWriter {
public:
  // Rows pass through three stages: row_ while SetValue builds them, pending_ after Write, and
  // committed or abandoned_ at AfterWork or Cleanup.
  explicit CommittingWriter(QStringList columns) : columns_(std::move(columns)) {}
  bool failCommit = false;
  QStringList extra; // values of destination fields the source has no column for
  QStringList ColumnNames() const override { return columns_; }
  QString Description() const override { return QStringLiteral("To Memory"); }
  void NewRow() override { row_.clear(); }
  // The column index is ignored; values are appended in call order.
  void SetValue(int, const QString &text) override {
    if (text == QLatin1String("bad value"))
      throw EConvertError(QStringLiteral("'bad value' is not a valid integer value"));
    row_ << text;
  }
  // A refused row is counted in failed_ before the throw, and it is never queued.
  void Write() override {
    if (row_.contains(QStringLiteral("bad row"))) {
      ++failed_;
      throw Exception(QStringLiteral("constraint violated"));
    }
    // extra pads each row on the right, so a writer wider than its source still yields full rows.
    pending_.push_back(row_ + extra);
  }
  // A failing commit moves every pending row to abandoned_ and to the failure count before
  // throwing. FailedRows then returns those rows with their values for the bad file, which gives
  // four lines for four rows in the failed-commit test.
  void AfterWork() override {
    if (failCommit) {
      failed_ += static_cast<int64_t>(pending_.size());
      abandoned_ = pending_;
      pending_.clear();
      throw Exception(QStringLiteral("commit failed"));
    }
    // Only a successful AfterWork counts rows as written and moves them into committed.
    written_ += static_cast<int64_t>(pending_.size());
    committed.insert(committed.end(), pending_.begin(), pending_.end());
    pending_.clear();
  }
  // Rows still pending when the run ends without a commit, after a stop or a lost reader, are
  // counted failed and kept for FailedRows.
  void Cleanup() override {
    failed_ += static_cast<int64_t>(pending_.size());
    abandoned_ = pending_;
    pending_.clear();
  }
  // Only the last batch of abandoned rows is returned; each failing commit or Cleanup replaces the
  // previous one.
  std::vector<QStringList> FailedRows() const override { return abandoned_; }
  std::vector<QStringList> committed;

private:
  QStringList columns_;
  QStringList row_;
  std::vector<QStringList> pending_;
  std::vector<QStringList> abandoned_;
};

// Returns the lines of a bad file: an empty list if it is missing. It checks the UTF-8 byte order
// mark and drops empty pieces, so the trailing CRLF adds no line.
QStringList Lines(const QString &file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  QByteArray bytes = f.readAll();
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  return QString::fromUtf8(bytes.mid(3)).split("\r\n", Qt::SkipEmptyParts);
}

class ConverterTest : public testing::Test {
protected:
  // The out folder is not made by the test, so a bad file only appears if the converter creates
  // its folder.
  QString BadFile() const { return dir_.FilePath("out/items_bad.csv"); }
  // The const is cast away only to call RecordsTaken and Status. The invariant every test checks
  // is records taken = converted + failed.
  void ExpectBalanced(const TGridDataConverter &converter) {
    auto &c = const_cast<TGridDataConverter &>(converter);
    EXPECT_EQ(c.RecordsTaken(), c.Status().ConvertedRows + c.Status().ErrorRows);
  }
  test::TempDir dir_;
};

// Trace of six records: 1 converts; 2 is refused by SetValue, a value error; 3 is broken, a read
// error; 4 converts despite quotes and CRLF; 5 is refused by Write; 6 converts. That gives 3
// converted and 3 failed.
TEST_F(ConverterTest, FailedRecordsAreCountedByKindAndKeptInTheBadFile) {
  const QStringList columns{"a", "b"};
  MemoryReader reader(columns,
                      {{"1", "x"},
                       {"2", "bad value"},
                       {"3", "skipped: broken"},
                       {"4", "say \"hi\"\r\nthere"},
                       {"5", "bad row"},
                       {"6", "y"}},
                      BadFile(), {3});
  CommittingWriter writer(columns);
  TBadFileCreator badFile;
  TGridDataConverter converter;
  int errors = 0;
  converter.Status().OnError = [&] { ++errors; };
  converter.SetItem(reader, writer, badFile, 0);
  EXPECT_TRUE(converter.Execute());
  EXPECT_EQ(converter.RecordsTaken(), 6);
  EXPECT_EQ(converter.Status().ConvertedRows, 3);
  EXPECT_EQ(converter.Status().ErrorRows, 3);
  EXPECT_EQ(converter.ReadErrors(), 1);
  EXPECT_EQ(converter.ValueErrors(), 1);
  EXPECT_EQ(writer.committed.size(), 3u);
  EXPECT_EQ(errors, 4); // three failed records and the bad-file notice
  EXPECT_TRUE(converter.Status().LastError.startsWith("On record index")) << converter.Status().LastError.toStdString();
  // The rows that had values; the broken record had none.
  EXPECT_EQ(Lines(BadFile()), QStringList({"\"2\",\"bad value\"", "\"5\",\"bad row\""}));
  // TotalRows comes from RecordCount (6) and is not reduced by the failures.
  EXPECT_EQ(converter.Status().TotalRows, 6); // errors keep the total
}

// Three records with the second refused by Write. The log must hold the write error, the bad-file
// notice, both descriptions and a result line for 2 records with 1 failed.
TEST_F(ConverterTest, TheLogOutputerWritesErrorsAndTheItemsResult) {
  const QStringList columns{"a"};
  MemoryReader reader(columns, {{"1"}, {"bad row"}, {"3"}}, BadFile());
  CommittingWriter writer(columns);
  TBadFileCreator badFile;
  TGridDataConverter converter;
  TLogConvertOutputer outputer;
  outputer.SetLogFile(dir_.FilePath("run.log"));
  outputer.SetStatus(&converter.Status());
  outputer.Hook();
  converter.SetItem(reader, writer, badFile, 0);
  converter.Execute();
  QFile log(dir_.FilePath("run.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(text.contains("] Write Data Error, at:  Row 2\r\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("] On record index 4, Please see the Bad File: "));
  EXPECT_TRUE(text.contains("] Memory\r\n") && text.contains("] To Memory\r\n"));
  // The elapsed time is written as hh:mm:ss.mmm.
  const QRegularExpression result(R"(\] 2 records    Elapsed: \d\d:\d\d:\d\d\.\d{3}\.  1 rows can not convert\.\r\n)");
  EXPECT_TRUE(result.match(text).hasMatch()) << text.toStdString();
}

// Both HOME and the documents folder point inside the temporary directory, so the fallback folder
// lies in it too.
TEST_F(ConverterTest, ABadFileThatCannotBeMadeIsLoggedAsAnErrorAndItsRowsStayFailed) {
  // Neither the bad file's folder nor the fallback folder can be made:
  // files stand where the folders would be.
  const test::ScopedEnv home("HOME", dir_.FilePath("home").toUtf8());
  const test::ScopedEnv documents("XDG_DOCUMENTS_DIR", dir_.FilePath("home/Documents").toUtf8());
  // A regular file placed at each folder's path makes creating that folder fail.
  for (const QString &blocker : {dir_.FilePath("blocked"), DefaultSessionFolder()}) {
    QDir().mkpath(QFileInfo(blocker).absolutePath());
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << blocker.toStdString();
  }
  const QStringList columns{"a"};
  MemoryReader reader(columns, {{"1"}, {"bad row"}}, dir_.FilePath("blocked/items_bad.csv"));
  CommittingWriter writer(columns);
  TBadFileCreator badFile;
  TGridDataConverter converter;
  TMemoryLogAppender log;
  // The appender is attached only around Execute and detached before the local `log` is destroyed.
  TLog::Global().AddAppender(&log);
  converter.SetItem(reader, writer, badFile, 0);
  converter.Execute();
  TLog::Global().RemoveAppender(&log);
  EXPECT_EQ(converter.Status().ErrorRows, 1);
  ExpectBalanced(converter);
  EXPECT_TRUE(log.GetText().contains("[error]\tCreate bad file error: ")) << log.GetText().toStdString();
}

// Reading ahead on a thread changes nothing of a run's outcome: the same
// records convert and fail, in the same places, with the same error.
TEST_F(ConverterTest, ARunReadAheadEndsAsARunReadInPlace) {
  const QStringList columns{"a", "b"};
  std::vector<QStringList> rows;
  for (int i = 1; i <= 3000; ++i)
    rows.push_back({QString::number(i), i == 5 ? "unreadable" : i == 1000 ? "bad row" : i == 1500 ? "bad value" : "x"});
  struct Outcome {
    int taken, converted, failed;
    size_t committed;
    QStringList bad;
    QString error;
    // The defaulted equality compares every field, including the bad-file lines and the error
    // text.
    bool operator==(const Outcome &) const = default;
  };
  // Each call builds a fresh reader, writer and converter, so the two runs share nothing but the
  // bad-file path, which each run rewrites.
  const auto run = [&](bool ahead, int lostAt) {
    MemoryReader reader(columns, rows, BadFile(), {2, 700, 2048, 3000});
    reader.lostAt = lostAt;
    TPrefetchDataReader prefetch(reader);
    CommittingWriter writer(columns);
    TBadFileCreator badFile;
    TGridDataConverter converter;
    // The static_cast gives both branches of the conditional the common base type TDataReader.
    converter.SetItem(ahead ? static_cast<TDataReader &>(prefetch) : reader, writer, badFile, 0);
    const QString error = CaughtMessage([&] { converter.Execute(); });
    ExpectBalanced(converter);
    return Outcome{converter.RecordsTaken(),
                   converter.Status().ConvertedRows,
                   converter.Status().ErrorRows,
                   writer.committed.size(),
                   Lines(BadFile()),
                   error};
  };
  // A lostAt of 0 means no loss, as MemoryReader never reaches record 0. A lostAt of 2500 ends the
  // run before its only commit, so every record taken fails through Cleanup.
  for (int lostAt : {0, 2500}) {
    SCOPED_TRACE(lostAt);
    const Outcome inPlace = run(false, lostAt);
    EXPECT_EQ(run(true, lostAt), inPlace);
    EXPECT_EQ(inPlace.error, lostAt ? "connection lost" : "<nothing raised>");
    // Without the loss: 4 broken records, one unreadable value, one refused
    // value, one refused row. With it nothing was committed.
    EXPECT_EQ(inPlace.failed, lostAt ? inPlace.taken : 7);
  }
  // The run tells of its source as the reader in place does.
  {
    MemoryReader reader(columns, rows, BadFile());
    TPrefetchDataReader prefetch(reader);
    CommittingWriter writer(columns);
    TBadFileCreator badFile;
    TGridDataConverter converter;
    converter.SetItem(prefetch, writer, badFile, 0);
    converter.Execute();
    EXPECT_EQ(converter.Status().SourceDescription, "Memory");
  }
}

// With NotCreateEmptyExportFile set to 1, an empty source must still start the table writer, whose
// BeforeWork runs once, but leave no CSV file behind.
TEST_F(ConverterTest, AnEmptySourceLeavesOnlyAFileUnmade) {
  const test::ScopedEnv config("XDG_CONFIG_HOME", dir_.FilePath("config").toUtf8());
  TIniFile(ApplicationDataFolder() + "/config.ini").WriteString("DBExport", "NotCreateEmptyExportFile", "1");
  LoadConfigIni();
  // Counts BeforeWork calls. The base CommittingWriter does nothing there.
  struct TableWriter : CommittingWriter {
    using CommittingWriter::CommittingWriter;
    int began = 0;
    void BeforeWork() override { ++began; }
  };
  const QStringList columns{"a"};
  MemoryReader empty(columns, {}, BadFile());
  TableWriter table(columns);
  TTxtWriter file;
  file.SetColumnNames(columns);
  file.SetFileName(dir_.FilePath("out.csv"));
  TBadFileCreator badFile;
  TGridDataConverter converter;
  converter.SetItem(empty, table, badFile, 0);
  converter.Execute();
  EXPECT_EQ(table.began, 1) << "a Replace from an empty source empties the table";
  converter.SetItem(empty, file, badFile, 0);
  converter.Execute();
  EXPECT_FALSE(QFile::exists(dir_.FilePath("out.csv")));
  // Sets the option back to 0 and reloads, so later tests in the same process do not inherit it.
  TIniFile(ApplicationDataFolder() + "/config.ini").WriteString("DBExport", "NotCreateEmptyExportFile", "0");
  LoadConfigIni();
}

// The pairs fix the step for each total: 1 for an unknown total (-1) or 50, and 10 for 150 and
// 999. From 1000 up to 9999 it is 100. Beyond that it is about a hundredth of the total, with
// 10001 giving 101, so rounded up, and it never exceeds 1000.
TEST(ProgressTest, TheRefreshStepFollowsTheTotal) {
  const std::pair<int64_t, int> steps[] = {{-1, 1},     {50, 1},      {150, 10},    {999, 10},       {1000, 100},
                                           {9999, 100}, {10001, 101}, {50000, 500}, {1000000, 1000}, {5000000, 1000}};
  for (const auto &[total, step] : steps)
    EXPECT_EQ(ProgressRefreshStep(total), step) << total;
}

// Odd-indexed rows are refused. With a limit of 2, the third failure, on the sixth record, ends
// the run: 6 taken, 3 converted, 3 failed.
TEST_F(ConverterTest, TheErrorLimitEndsTheItem) {
  const QStringList columns{"a"};
  std::vector<QStringList> rows;
  for (int i = 0; i < 10; ++i)
    rows.push_back({i % 2 ? "bad row" : QString::number(i)});
  MemoryReader reader(columns, rows, BadFile());
  CommittingWriter writer(columns);
  TBadFileCreator badFile;
  TGridDataConverter converter;
  bool aborted = false;
  converter.Status().OnAbort = [&] { aborted = true; };
  converter.SetItem(reader, writer, badFile, 2);
  converter.Execute();
  EXPECT_TRUE(aborted);
  EXPECT_EQ(converter.Status().BreakMessage, "Maxinum error count (2) exceeded. ");
  EXPECT_EQ(converter.Status().ErrorRows, 3);
  EXPECT_EQ(converter.RecordsTaken(), 6);
  ExpectBalanced(converter);
}

// A stop asked for at the first progress still leaves the test expecting two rows committed.
// Nothing failed, so no bad file exists.
TEST_F(ConverterTest, AStopAndAFailedCommitKeepTheCounts) {
  const QStringList columns{"a"};
  const std::vector<QStringList> rows = {{"1"}, {"2"}, {"3"}, {"4"}};
  {
    MemoryReader reader(columns, rows, BadFile());
    CommittingWriter writer(columns);
    TBadFileCreator badFile;
    TGridDataConverter converter;
    converter.Status().OnProgress = [&] {
      if (converter.Handled() == 1)
        converter.Stop();
    };
    converter.SetItem(reader, writer, badFile, 0);
    converter.Execute();
    EXPECT_TRUE(converter.IsStopped());
    EXPECT_EQ(converter.Status().ConvertedRows, 2); // what was done is committed
    ExpectBalanced(converter);
    EXPECT_FALSE(QFile::exists(BadFile()));
  }
  MemoryReader reader(columns, rows, BadFile());
  CommittingWriter writer(columns);
  // All four rows are still pending at the only commit, so its failure leaves 0 converted and 4
  // failed, each written to the bad file.
  writer.failCommit = true;
  TBadFileCreator badFile;
  TGridDataConverter converter;
  converter.SetItem(reader, writer, badFile, 0);
  EXPECT_EQ(CaughtMessage([&] { converter.Execute(); }), "commit failed");
  EXPECT_EQ(converter.Status().ConvertedRows, 0);
  EXPECT_EQ(converter.Status().ErrorRows, 4);
  ExpectBalanced(converter);
  EXPECT_EQ(Lines(BadFile()).size(), 4); // the rows that did not go in, with their values

  // Wider than the source: every line stays one CSV record.
  MemoryReader narrow(columns, rows, BadFile());
  // The reader has one column and the writer two. extra fills the second column, so each bad-file
  // line has two fields with the quotes doubled.
  CommittingWriter wide({"a", "b"});
  wide.failCommit = true;
  wide.extra = {"say \"hi\""};
  TBadFileCreator wideBadFile;
  TGridDataConverter wideConverter;
  wideConverter.SetItem(narrow, wide, wideBadFile, 0);
  EXPECT_EQ(CaughtMessage([&] { wideConverter.Execute(); }), "commit failed");
  EXPECT_EQ(Lines(BadFile()).value(0), "\"1\",\"say \"\"hi\"\"\"");
}

// The column counts are checked before any row is written. The numbers given to
// SetSourceColumnCounts appear in the message.
TEST_F(ConverterTest, AReaderWithMoreColumnsThanTheWriterSaysAllFourCounts) {
  MemoryReader reader({"a", "b"}, {{"1", "2"}}, BadFile());
  CommittingWriter writer({"a"});
  TBadFileCreator badFile;
  TGridDataConverter converter;
  converter.SetItem(reader, writer, badFile, 0);
  converter.SetSourceColumnCounts(2, 5);
  EXPECT_EQ(CaughtMessage([&] { converter.Execute(); }),
            "ReadColumnCount: 2 > WriteColumnCount: 1, SourceOptions.SelectedColumnCount: 2, "
            "SourceOptions.OriginColumnCount: 5. ");
  EXPECT_TRUE(writer.committed.empty());
}

// Qty values of -1 at k = 7, 1007 and 2007 break the check; "x" at k = 30 is refused as a value;
// record 1500 is broken. That makes 5 failed records. The bad file gets 4 lines, since the broken
// record has no values.
TEST_F(ConverterTest, RowsGoIntoARealTableWithTheirFailuresCounted) {
  RegisterDBClasses();
  TDBObjectFactory factory("SQLite");
  factory.GetConnection().Database = dir_.FilePath("items.db");
  factory.GetConnection().Connect();
  factory.GetConnection().ExecSQL("create table items (k integer not null, qty integer check (qty >= 0))");
  TDBTableStruct table;
  table.SetFactory(&factory);
  table.Table = "items";
  table.LoadType = "Append";
  table.FillStruct();
  TSqliteWriter writer;
  writer.SetConnection(&factory.GetConnection());
  writer.SetTableStruct(&table);
  std::vector<QStringList> rows;
  for (int k = 1; k <= 2500; ++k)
    rows.push_back({QString::number(k), k % 1000 == 7 ? "-1" : k == 30 ? "x" : QString::number(k)});
  MemoryReader reader({"k", "qty"}, rows, BadFile(), {1500});
  TBadFileCreator badFile;
  TGridDataConverter converter;
  converter.SetItem(reader, writer, badFile, 0);
  converter.Execute();
  TUniQuery count(factory.GetConnection());
  count.SetSQL("select count(*) from items");
  count.Execute();
  EXPECT_EQ(converter.Status().ConvertedRows, count.Value(0).toInt());
  // The converted count must match what SQLite actually holds: 2500 - 5 = 2495.
  EXPECT_EQ(converter.Status().ConvertedRows, 2500 - 5); // 3 rejected, 1 refused value, 1 broken record
  EXPECT_EQ(converter.Status().ErrorRows, 5);
  ExpectBalanced(converter);
  EXPECT_EQ(Lines(BadFile()).size(), 4);
}

} // namespace
} // namespace quorvane
