// The database writer with its load types and strategies on real PostgreSQL
// and SQLite tables (and SQL Server when QUORVANE_TEST_MSSQL names one): the
// table read back and the counts checked on every run.

#include "db/BulkExecutors.h"
#include "db/DBConvertObjectFactory.h"
#include "db/DBDictionary.h"
#include "db/DBHelper.h"
#include "db/DBObjectFactory.h"
#include "db/DBWriter.h"
#include "db/MsSqlDBClassInit.h"
#include "engine/DataWriter.h"
#include "platform/UniConnection.h"
#include "platform/UniQuery.h"
#include "support/CaughtMessage.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <QThread>

#include <gtest/gtest.h>
#include <optional>

namespace quorvane {
namespace {

using test::CaughtMessage;

// What a run of the record loop did with its rows.
struct RunCounts {
  // Messages in the order they were caught: from SetValue or SetCell, from Write, and from
  // FlushBatch.
  int handed = 0;      // rows handed to Write
  int valueErrors = 0; // rows refused by SetValue, never handed on
  QStringList errors;
  std::vector<QStringList> failedRows; // as the bad file takes them
};

// Each test runs once per provider name given at instantiation. SetUp builds the table, Writer
// builds a writer over a new table struct, Run drives it the way the record loop does, and Rows
// reads the table back for comparison. Many tests call SetUp again themselves to get a fresh table
// between cases.
class WriterTest : public testing::TestWithParam<const char *> {
protected:
  // Runs once for the suite, before any SetUp creates a factory for a provider.
  static void SetUpTestSuite() { RegisterDBClasses(); }

  // Gtest calls this once per test, and tests may call it again. Each call replaces factory_ with
  // a new factory and connection, then drops and recreates the table, so every call leaves the
  // same two-row table.
  void SetUp() override {
    const QString provider = QString::fromLatin1(GetParam());
    factory_ = std::make_unique<TDBObjectFactory>(provider);
    TUniConnection &db = factory_->GetConnection();
    // Points the connection at this provider's test database. The SQLite file lies in the test's
    // temporary directory. schema_ is handed over here and used for every qualified name after
    // this.
    QV_USE_TEST_DATABASE(db, provider, dir_.FilePath("writer.db"), schema_);
    db.Connect();
    const TDBHelper &h = factory_->GetDictionary().Helper();
    // The schema-qualified name that every SQL string in the tests is built on.
    table_ = h.GetQualifiedName(schema_, "qv_rows");
    // Dropping first makes repeated SetUp calls start from the same table, whatever the last case
    // left.
    db.ExecSQL("drop table if exists " + table_);
    const bool msSql = provider == QLatin1String("SQL Server");
    // The server-side check on qty is how the tests make a row fail: any negative qty is refused.
    // name's length of 20 is what the length tests push past. SQL Server gets datetime, bit and
    // nvarchar(max); the others get timestamp, boolean and text.
    db.ExecSQL(QStringLiteral("create table %1 (k integer not null, name varchar(20), qty integer check (qty >= 0), "
                              "amount numeric(18,2), big bigint, at %2, flag %3, note %4)")
                   .arg(table_, msSql ? "datetime" : "timestamp", msSql ? "bit" : "boolean",
                        msSql ? "nvarchar(max)" : "text"));
    // The two old rows, k 1 and 2, that every case expects to find unless it replaces the table. A
    // "0" flag becomes the provider's false literal.
    Insert({"1", "old one", "1", "1", "1", "2000-01-01 00:00:00", "0", "x"});
    Insert({"2", "old two", "2", "2", "2", "2000-01-02 00:00:00", "0", "y"});
  }

  // A row put in directly, as it was before the run.
  void Insert(const QStringList &v) {
    // Values are pasted into the statement unescaped, so a value must contain no single quote.
    // Only the flag is translated: "1" gives TrueText, and anything else gives FalseText.
    factory_->GetConnection().ExecSQL(
        QStringLiteral("insert into %1 (k, name, qty, amount, big, at, flag, note) values (%2, '%3', %4, %5, %6, '%7', "
                       "%8, '%9')")
            .arg(table_, v[0], v[1], v[2], v[3], v[4], v[5], v[6] == "1" ? TrueText() : FalseText(), v[7]));
  }
  // Every strategy the destination has: the bulk interface where there is one.
  std::vector<const char *> Strategies() const {
    // An empty executor name lets the writer choose its own strategy. These names force one.
    std::vector<const char *> names{"batch_operate", "one_by_one", "values_array"};
    if (GetParam() != std::string("SQL Server"))
      names.push_back("bulk_copy");
    return names;
  }
  // PostgreSQL's boolean column takes true and false. SQLite's boolean and SQL Server's bit take 1
  // and 0.
  QString TrueText() const { return GetParam() == std::string("PostgreSQL") ? "true" : "1"; }
  QString FalseText() const { return GetParam() == std::string("PostgreSQL") ? "false" : "0"; }

  // Each call appends its own table struct to structs_, because the writer is given only a pointer
  // to it. The struct therefore stays alive until the test ends. FillStruct runs after the schema,
  // table, load type and key are set, and before FieldNames is assigned. With withSchema false the
  // schema is left empty. The format string set for "at" is the one every test uses unless it sets
  // another.
  std::unique_ptr<TUniDBWriter> Writer(const char *loadType, const QStringList &fields, const char *executor = "",
                                       const QString &tableName = "qv_rows", bool withSchema = true,
                                       const QString &updateKey = "k") {
    auto &table = structs_.emplace_back(std::make_unique<TDBTableStruct>());
    table->SetFactory(factory_.get());
    table->Schema = withSchema ? schema_ : QString();
    table->Table = tableName;
    table->LoadType = loadType;
    table->UpdateKey = updateKey;
    table->FillStruct();
    table->FieldNames = fields;
    table->DateFormats.SetValue("at", "yyyy-mm-dd hh24:mi:ss");
    TDBConvertObjectFactory convert;
    convert.SetConnection(&factory_->GetConnection());
    auto writer = convert.CreateWriter();
    writer->SetTableStruct(table.get());
    writer->SetExecutorName(executor);
    return writer;
  }

  // A number in the form a reader hands over (its text the cell's own), or
  // none.
  static std::optional<TCell> CellOf(const QString &text) {
    TCell cell;
    if (text == "true" || text == "false") {
      cell.kind = TCell::Boolean;
      cell.integer = text == "true" ? 1 : 0;
      return cell;
    }
    bool ok = false;
    // toLongLong fails on text such as "12.5". The round trip through QString::number then rejects
    // texts that parse but are written another way.
    cell.integer = text.toLongLong(&ok);
    if (ok && QString::number(cell.integer) == text) {
      cell.kind = TCell::Integer;
      return cell;
    }
    cell.real = text.toDouble(&ok);
    char plain[40];
    // PlainFloatText writes the number into plain and returns its length. A failed parse is
    // treated as length 0, which leads to nullopt below.
    const int n = ok ? TCell::PlainFloatText(cell.real, false, plain) : 0;
    if (n == 0 || QString::fromLatin1(plain, n) != text)
      return std::nullopt;
    cell.kind = TCell::Float;
    return cell;
  }

  // Hands the rows to the writer as the record loop does; stops after
  // `stopAfter` rows when it is not negative, cleaning up as after an error.
  // With asCells, numbers go as a reader's cells.
  RunCounts Run(TUniDBWriter &writer, const std::vector<QStringList> &rows, int stopAfter = -1, bool asCells = false) {
    // Calls go in the record loop's order: BeforeWork; then NewRow, one SetValue or SetCell per
    // field, and Write for each row; then FlushBatch if the writer is batching; then AfterWork.
    // stopAfter counts both handed and refused rows. With Numbered(3, 6) and stopAfter 2, rows 3
    // and 4 are handed over, and at row 5 Cleanup runs instead of the flush.
    RunCounts counts;
    writer.BeforeWork();
    for (const QStringList &row : rows) {
      if (stopAfter >= 0 && counts.handed + counts.valueErrors >= stopAfter) {
        // Cleanup replaces both FlushBatch and AfterWork here, as after an error. The cases expect
        // the rows handed so far, but not yet committed, to be counted as failed.
        writer.Cleanup();
        return counts;
      }
      writer.NewRow();
      bool ok = true;
      // The first refused field ends the row: its remaining fields are never set, it is never
      // written, and the next NewRow starts over.
      for (int i = 0; i < row.size() && ok; ++i) {
        try {
          const std::optional<TCell> cell = asCells ? CellOf(row[i]) : std::nullopt;
          if (cell)
            writer.SetCell(i, *cell);
          else
            writer.SetValue(i, row[i]);
        } catch (const Exception &e) {
          ok = false;
          counts.errors << e.Message();
        }
      }
      if (!ok) {
        ++counts.valueErrors;
        continue;
      }
      ++counts.handed;
      try {
        // In row-by-row mode Write may throw for its own row. In batch mode it may throw for a
        // whole chunk. After each caught error, the writer's failed rows are added to the list a
        // bad file would get.
        writer.Write();
      } catch (const Exception &e) {
        counts.errors << e.Message();
        for (const QStringList &failed : writer.FailedRows())
          counts.failedRows.push_back(failed);
      }
    }
    try {
      // Rows still held in a batch reach the server only here, and its errors are gathered the
      // same way as Write's.
      if (writer.IsBatchMode())
        writer.FlushBatch();
    } catch (const Exception &e) {
      counts.errors << e.Message();
      for (const QStringList &failed : writer.FailedRows())
        counts.failedRows.push_back(failed);
    }
    // AfterWork runs even when the flush threw, so the writer always finishes its work.
    writer.AfterWork();
    return counts;
  }

  // Each row comes back as its values joined by '|', in k order, with SQL NULL shown as "NULL"
  // (for example "1|old one|1"). A table given by name must already be qualified, since it is
  // pasted in as it stands.
  QStringList Rows(const QString &columns = "k, name, qty", const QString &table = QString()) {
    TUniQuery query(factory_->GetConnection());
    query.SetSQL("select " + columns + " from " + (table.isEmpty() ? table_ : table) + " order by k");
    query.Execute();
    QStringList rows;
    for (; !query.Eof(); query.Next()) {
      QStringList values;
      for (int i = 0; i < query.FieldCount(); ++i)
        values << (query.Value(i).isNull() ? "NULL" : query.Value(i).toString());
      rows << values.join('|');
    }
    return rows;
  }

  // Holds the SQLite database file for the test's lifetime.
  test::TempDir dir_;
  std::unique_ptr<TDBObjectFactory> factory_;
  std::vector<std::unique_ptr<TDBTableStruct>> structs_; // alive as long as their writers
  QString schema_;
  QString table_;
};

// The field list most tests write, in the table's column order.
const QStringList KeyNameQty{"k", "name", "qty"};

// Rows k = from..to inclusive, with name "n<k>" and qty k. The row at badQtyAt gets qty "-1",
// which the table's check refuses. For example, Numbered(3, 6, 5) gives 3|n3|3, 4|n4|4, 5|n5|-1
// and 6|n6|6. The default of -1 matches no row.
std::vector<QStringList> Numbered(int from, int to, int badQtyAt = -1) {
  std::vector<QStringList> rows;
  for (int k = from; k <= to; ++k)
    rows.push_back({QString::number(k), "n" + QString::number(k), k == badQtyAt ? "-1" : QString::number(k)});
  return rows;
}

// In every case each row handed over is counted exactly once, as written or failed. An Update of a
// key the table lacks (row 9) still counts as written while changing nothing. With values_array
// and Numbered(3, 5, 4), only rows 3 and 5 go in, so the count written is 2. A stop after 2 rows
// leaves both stopped cases with nothing written.
TEST_P(WriterTest, LoadTypesAndStrategiesKeepEveryRowCounted) {
  const struct {
    const char *name, *loadType, *executor;
    std::vector<QStringList> rows;
    int stopAfter;
    QStringList table; // k|name|qty read back
    int written, failed;
  } cases[] = {
      {"append", "Append", "", Numbered(3, 5), -1, {"1|old one|1", "2|old two|2", "3|n3|3", "4|n4|4", "5|n5|5"}, 3, 0},
      {"append with a bad row in a batch",
       "Append",
       "",
       Numbered(3, 6, 5),
       -1,
       {"1|old one|1", "2|old two|2", "3|n3|3", "4|n4|4", "6|n6|6"},
       3,
       1},
      {"append with a bad first row",
       "Append",
       "",
       Numbered(3, 4, 3),
       -1,
       {"1|old one|1", "2|old two|2", "4|n4|4"},
       1,
       1},
      {"append of a batch that fails whole",
       "Append",
       "",
       {{"3", "n3", "-1"}, {"4", "n4", "-2"}},
       -1,
       {"1|old one|1", "2|old two|2"},
       0,
       2},
      {"append one by one with a bad row",
       "Append",
       "one_by_one",
       Numbered(3, 6, 4),
       -1,
       {"1|old one|1", "2|old two|2", "3|n3|3", "5|n5|5", "6|n6|6"},
       3,
       1},
      {"append as literal rows with a bad row",
       "Append",
       "values_array",
       Numbered(3, 5, 4),
       -1,
       {"1|old one|1", "2|old two|2", "3|n3|3", "5|n5|5"},
       2,
       1},
      {"append stopped by an error", "Append", "", Numbered(3, 6), 2, {"1|old one|1", "2|old two|2"}, 0, 2},
      {"append one by one stopped by an error",
       "Append",
       "one_by_one",
       Numbered(3, 6),
       2,
       {"1|old one|1", "2|old two|2"},
       0,
       2},
      {"replace", "Replace", "", Numbered(7, 8), -1, {"7|n7|7", "8|n8|8"}, 2, 0},
      {"update",
       "Update",
       "",
       {{"2", "new two", "20"}, {"9", "nobody", "9"}, {"1", "bad", "-5"}},
       -1,
       {"1|old one|1", "2|new two|20"},
       2,
       1},
      {"upsert",
       "Upsert",
       "",
       {{"2", "new two", "20"}, {"9", "n9", "9"}, {"10", "bad", "-1"}},
       -1,
       {"1|old one|1", "2|new two|20", "9|n9|9"},
       2,
       1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh factory and table per case, on top of the one gtest set up before the test.
    SetUp(); // a fresh table with its two old rows
    auto writer = Writer(c.loadType, KeyNameQty, c.executor);
    const RunCounts counts = Run(*writer, c.rows, c.stopAfter);
    EXPECT_EQ(Rows(), c.table) << counts.errors.join('\n').toStdString();
    EXPECT_EQ(writer->WrittenCount(), c.written);
    EXPECT_EQ(writer->FailedCount(), c.failed);
    // The counting rule every load type and strategy keeps.
    EXPECT_EQ(counts.handed, writer->WrittenCount() + writer->FailedCount());
    // Fall-backs are checked only when nothing failed, since a failed row may need one.
    if (c.failed == 0) {
      EXPECT_EQ(writer->FallBackCount(), 0) << "arrays that go in whole need no row-by-row fall-back";
    }
  }
}

// A second connection sees only committed rows. Rows 3..1002 are 1000 rows, and one of them is
// refused: k 500 in the middle, or k 1002 last. Either way the 1000th row handed over, refused or
// not, closes the commit window. All 999 good rows are therefore visible before AfterWork runs.
TEST_P(WriterTest, RowByRowCommitsAfterEveryIntervalOfRowsHandedOver) {
  if (GetParam() == std::string("SQL Server"))
    GTEST_SKIP() << "the interval of 1000 rows is PostgreSQL's and SQLite's";
  TUniConnection &db = factory_->GetConnection();
  // The observer copies the writer's server, port, database and user, so it reads the same table
  // from outside the writer's transaction.
  auto observer = TDBObjectFactory::CreateConnection(db.ProviderName);
  observer->Server = db.Server;
  observer->Port = db.Port;
  observer->Database = db.Database;
  observer->Username = db.Username;
  observer->Connect();
  // A new count on the observer each time it is called.
  const auto committed = [&] {
    TUniQuery count(*observer);
    count.SetSQL("select count(*) from " + table_);
    count.Execute();
    return count.Value(0).toLongLong();
  };
  // 1000 rows, one of them refused (in the middle, or the 1000th itself):
  // the 1000th row handed over ends the window.
  for (const int bad : {500, 1002}) {
    SCOPED_TRACE(bad);
    // Resets the table between the two passes while keeping the old rows k 1 and 2, without a new
    // SetUp.
    db.ExecSQL("delete from " + table_ + " where k > 2");
    auto writer = Writer("Append", KeyNameQty, "one_by_one");
    writer->BeforeWork();
    for (const QStringList &row : Numbered(3, 1002, bad)) {
      writer->NewRow();
      for (int i = 0; i < row.size(); ++i)
        writer->SetValue(i, row[i]);
      try {
        // Only the refused row throws here. Its error is dropped because the test checks the
        // counts instead.
        writer->Write();
      } catch (const Exception &) {
      }
    }
    EXPECT_EQ(committed(), 2 + 999);
    EXPECT_EQ(writer->WrittenCount(), 999);
    EXPECT_EQ(writer->FailedCount(), 1);
    writer->AfterWork();
  }
}

// In batch mode Write does not throw for the bad row. The error comes only at FlushBatch.
TEST_P(WriterTest, AFailedBatchHandsOnItsBadRowsValues) {
  auto writer = Writer("Append", KeyNameQty);
  writer->BeforeWork();
  for (const QStringList &row : Numbered(3, 6, 5)) {
    writer->NewRow();
    for (int i = 0; i < row.size(); ++i)
      writer->SetValue(i, row[i]);
    writer->Write();
  }
  EXPECT_TRUE(writer->IsBatchMode());
  // The index is the bad row's one-based place in the batch. Rows 3, 4, 5 and 6 were sent, and k 5
  // is the third.
  EXPECT_EQ(CaughtMessage([&] { writer->FlushBatch(); }), "Write error at index:  3");
  EXPECT_EQ(writer->FailedRowCount(), 1);
  EXPECT_EQ(writer->FailedRows(), std::vector<QStringList>({{"5", "n5", "-1"}}));
  // The bad-file text is the row's values, each in double quotes, separated by commas.
  EXPECT_EQ(writer->FailedRowsText(), "\"5\",\"n5\",\"-1\"");
  EXPECT_TRUE(writer->BatchErrorText().startsWith("At: 3, ")) << writer->BatchErrorText().toStdString();
  // The statement with the row's own values, not its markers.
  EXPECT_TRUE(writer->BatchErrorText().contains("values (5,'n5',-1)") ||
              writer->BatchErrorText().contains("values (cast(5 as integer),cast('n5' as character varying(20)),"
                                                "cast(-1 as integer))"))
      << writer->BatchErrorText().toStdString();
  writer->AfterWork();
}

// Each strategy in turn, with Replace so that only the three new rows remain. 9007199254740993 is
// 2^53 + 1, which a trip through a double would change. -9223372036854775807 is one above the
// smallest 64-bit integer. "", "N/A" and "(null)" all read back as NULL. "(7)" goes in as -7.
TEST_P(WriterTest, ValuesGoInExactlyAndEveryRowStartsEmpty) {
  const QStringList fields{"k", "amount", "big", "at", "flag", "note"};
  const QString longNote(5000, QLatin1Char('z'));
  for (const char *executor : Strategies()) {
    SCOPED_TRACE(executor);
    SetUp();
    auto writer = Writer("Replace", fields, executor);
    const RunCounts counts =
        Run(*writer, {{"3", "12345678901234.56", "9007199254740993", "2019-12-25 10:30:15", "yes", longNote},
                      {"4", "", "N/A", "", "no", "(null)"},
                      {"5", "(7)", "-9223372036854775807", "N/A", "1", "'quoted' \"too\""}});
    EXPECT_EQ(counts.errors, QStringList());
    // Booleans and times read back as each driver gives them: compared in one form.
    QStringList rows;
    // The drivers hand back flags and times in different forms, so the values are normalized
    // before comparing. Flags become 1 or 0. Notes become length:first-ten-characters, so the
    // 14-character note gives "14:'quoted' \"". Times are cut to 19 characters, with a 'T'
    // replaced by a space.
    for (QString row : Rows("k, big, flag, note, at")) {
      QStringList v = row.split('|');
      v[2] = v[2] == "true" ? "1" : v[2] == "false" ? "0" : v[2];
      v[3] = v[3] == "NULL" ? v[3] : QString::number(v[3].size()) + ":" + v[3].left(10);
      v[4] = v[4].left(19).replace('T', ' ');
      rows << v.join('|');
    }
    EXPECT_EQ(rows, QStringList({"3|9007199254740993|1|5000:zzzzzzzzzz|2019-12-25 10:30:15", "4|NULL|0|NULL|NULL",
                                 "5|-9223372036854775807|1|14:'quoted' \"|NULL"}))
        << counts.errors.join('\n').toStdString();
    // SQLite keeps numeric columns as doubles; the others keep every digit.
    if (GetParam() != std::string("SQLite")) {
      // The numeric(18,2) column keeps all sixteen digits and shows two decimals, so "(7)" reads
      // back as -7.00.
      EXPECT_EQ(Rows("k, amount"), QStringList({"3|12345678901234.56", "4|NULL", "5|-7.00"}));
    }
    EXPECT_EQ(writer->WrittenCount(), 3);
  }
}

// The destination's bulk interface: a refused chunk is narrowed down to its bad
// rows, each failed with its own message; nothing is counted that is not in
// the table.
TEST_P(WriterTest, BulkLoadingFailsExactlyTheRowsTheServerRefuses) {
  if (GetParam() == std::string("SQL Server"))
    GTEST_SKIP() << "bulk loading is PostgreSQL's and SQLite's";
  // With an empty executor name the writer chooses bulk_copy on these providers. Any row handed
  // over is either in the table or counted failed.
  const struct {
    const char *name;
    std::vector<QStringList> rows;
    int stopAfter;
    int written, failed;
  } cases[] = {
      // 1000 rows go first, then 2000: the bad rows sit in the middle of the second chunk.
      {"two bad rows in a chunk",
       [] {
         // Numbered(3, 3002, 1500) gives 3000 rows, and index 2900 is k 2903. Both bad rows, k
         // 1500 and k 2903, fall in the second chunk, after its first 1000 rows: 2998 written and
         // 2 failed.
         std::vector<QStringList> rows = Numbered(3, 3002, 1500);
         rows[2900][2] = "-5";
         return rows;
       }(),
       -1, 2998, 2},
      {"a chunk that fails whole",
       [] {
         // All 38 rows (k 3..40) have qty -1, so nothing in the chunk can go in.
         std::vector<QStringList> rows = Numbered(3, 40);
         for (QStringList &row : rows)
           row[2] = "-1";
         return rows;
       }(),
       -1, 0, 38},
      {"stopped in the middle of a chunk", Numbered(3, 1802), 1500, 1000, 500},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto writer = Writer("Append", KeyNameQty);
    const RunCounts counts = Run(*writer, c.rows, c.stopAfter);
    EXPECT_EQ(writer->ExecutorName(), "bulk_copy");
    EXPECT_EQ(writer->WrittenCount(), c.written);
    EXPECT_EQ(writer->FailedCount(), c.failed);
    EXPECT_EQ(counts.handed, writer->WrittenCount() + writer->FailedCount());
    // Nothing is counted written that is not in the table.
    EXPECT_EQ(Rows().size(), 2 + c.written) << counts.errors.join('\n').toStdString();
  }
  // The bad rows' own values and messages reach the bad file.
  SetUp();
  auto writer = Writer("Append", KeyNameQty);
  writer->BeforeWork();
  // 100 rows, k 3..102, with k 50 bad. k 50 is the 48th row, which gives the index in the message
  // below.
  for (const QStringList &row : Numbered(3, 102, 50)) {
    writer->NewRow();
    for (int i = 0; i < row.size(); ++i)
      writer->SetValue(i, row[i]);
    writer->Write();
  }
  EXPECT_EQ(CaughtMessage([&] { writer->FlushBatch(); }), "Write error at index:  48");
  EXPECT_EQ(writer->FailedRows(), std::vector<QStringList>({{"50", "n50", "-1"}}));
  EXPECT_TRUE(writer->BatchErrorText().startsWith("At: 48, ")) << writer->BatchErrorText().toStdString();
  // Narrowing the refused chunk down to its bad row took one fall-back.
  EXPECT_EQ(writer->FallBackCount(), 1);
  writer->AfterWork();
  // AfterWork is what brings the count written to the 99 good rows.
  EXPECT_EQ(writer->WrittenCount(), 99);
  EXPECT_EQ(Rows().size(), 2 + 99);
}

// Bulk copy and batch_operate must store the same thing. Both must load the text unchanged, and
// the second value must stay the two characters backslash and N.
TEST_P(WriterTest, BulkLoadingKeepsTextAsItIsAndCanBeTurnedOff) {
  if (GetParam() == std::string("SQL Server"))
    GTEST_SKIP() << "bulk loading is PostgreSQL's and SQLite's";
  // Empty text stays empty text, "(null)" is NULL, as with statements.
  const QString awkward = "tab\there\\back\nnew\rline, 'q' \"dq\" \\N";
  for (const char *executor : {"bulk_copy", "batch_operate"}) {
    SCOPED_TRACE(executor);
    SetUp();
    auto writer = Writer("Replace", {"k", "note", "name"}, executor);
    // Row 4 checks that an empty note stays an empty string ("4||NULL"), while "(null)" in name
    // becomes NULL.
    const RunCounts counts = Run(*writer, {{"3", awkward, "\\N"}, {"4", "", "(null)"}});
    EXPECT_EQ(writer->ExecutorName(), executor);
    EXPECT_EQ(Rows("k, note, name"), QStringList({"3|" + awkward + "|\\N", "4||NULL"}))
        << counts.errors.join('\n').toStdString();
  }

  // Off for the session, or for the whole run: the array strategy.
  SetUp();
  // BulkLoad is switched off on the struct after the writer is made but before Run. The writer
  // then reports batch_operate.
  auto offForTable = Writer("Append", KeyNameQty);
  structs_.back()->BulkLoad = false;
  Run(*offForTable, Numbered(3, 4));
  EXPECT_EQ(offForTable->ExecutorName(), "batch_operate");
  // SetBulkLoading(false) applies to every writer made while it is off. It is switched back on so
  // the later tests get bulk loading again.
  SetBulkLoading(false);
  auto offForRun = Writer("Append", KeyNameQty);
  Run(*offForRun, Numbered(5, 6));
  SetBulkLoading(true);
  EXPECT_EQ(offForRun->ExecutorName(), "batch_operate");
  // Two old rows, plus two from each writer: no SetUp runs between them.
  EXPECT_EQ(Rows().size(), 6);
}

// Loses the bulk connection after the first chunk has been committed. Only that chunk may be
// counted written. Every row handed over after it must be counted failed and passed on whole.
TEST_P(WriterTest, ALostBulkConnectionFailsTheRowsNotCommitted) {
  if (GetParam() != std::string("PostgreSQL"))
    GTEST_SKIP() << "a PostgreSQL backend is terminated";
  auto observer = TDBObjectFactory::CreateConnection(QStringLiteral("PostgreSQL"));
  TUniConnection &db = factory_->GetConnection();
  observer->Server = db.Server;
  observer->Port = db.Port;
  observer->Database = db.Database;
  observer->Username = db.Username;
  observer->Connect();
  auto writer = Writer("Append", KeyNameQty);
  writer->BeforeWork();
  int handed = 0;
  QString lost;
  const auto committed = [&] {
    TUniQuery count(*observer);
    count.SetSQL("select count(*) from " + table_);
    count.Execute();
    return count.Value(0).toInt();
  };
  const std::vector<QStringList> rows = Numbered(3, 3002);
  for (const QStringList &row : rows) {
    // Before the 1001st row: wait up to 200 × 25 ms for the observer to see 1002 rows, then end
    // every backend whose application_name is 'quorvane'.
    if (handed == 1000) {
      // The first chunk goes in on a thread of its own: once it is in, the
      // bulk connection goes.
      for (int wait = 0; wait < 200 && committed() < 2 + 1000; ++wait)
        QThread::msleep(25);
      observer->ExecSQL("select pg_terminate_backend(pid) from pg_stat_activity where application_name = 'quorvane'");
    }
    // Numbers as the reader hands them: their texts are made for the rows
    // that fail.
    writer->NewRow();
    for (int i = 0; i < row.size(); ++i) {
      // Numbers go in as cells, as in the EncodedRows test. The failed rows compared at the end
      // must still show the original texts.
      if (const std::optional<TCell> cell = CellOf(row[i]))
        writer->SetCell(i, *cell);
      else
        writer->SetValue(i, row[i]);
    }
    ++handed;
    try {
      // A lost destination ends the loop at once. Other write errors are not caught here.
      writer->Write();
    } catch (const EDestinationLost &e) {
      lost = e.Message();
      break;
    }
  }
  // The chunk in flight when the loop ends tells of the loss at the flush.
  if (lost.isEmpty()) {
    try {
      writer->FlushBatch();
    } catch (const EDestinationLost &e) {
      lost = e.Message();
    }
  }
  // Cleanup, not AfterWork, ends the work after the loss.
  writer->Cleanup();
  EXPECT_TRUE(lost.startsWith("The connection to the destination was lost: ")) << lost.toStdString();
  EXPECT_EQ(writer->WrittenCount(), 1000);
  EXPECT_EQ(handed, writer->WrittenCount() + writer->FailedCount());
  EXPECT_EQ(Rows().size(), 2 + 1000);
  // The failed rows reach the bad file whole, in their order.
  EXPECT_EQ(writer->FailedRows(), std::vector<QStringList>(rows.begin() + 1000, rows.begin() + handed));
}

// Runs with and without the schema for each strategy. Every refused value leaves its row out of
// the table. No value is cut or changed to fit.
TEST_P(WriterTest, AValueTheColumnCannotTakeIsRejectedNeverChanged) {
  const bool sqlite = GetParam() == std::string("SQLite");
  // The 37-character name overflows varchar(20). "twenty characters ok" is exactly 20 characters
  // and fits.
  const QString longName = "a name of thirty-seven characters....";
  ASSERT_EQ(longName.size(), 37);
  for (const bool withSchema : {true, false}) {
    for (const char *executor : Strategies()) {
      SCOPED_TRACE(std::string(executor) + (withSchema ? " with the schema" : " without a schema"));
      SetUp();
      auto writer = Writer("Append", {"k", "name", "amount"}, executor, "qv_rows", withSchema);
      // An empty schema is the connection's own: the column types are read all the same.
      EXPECT_EQ(writer->TableStruct().FieldDBTypes.Value("name").remove(' '), sqlite ? "varchar(20)"
                                                                              : GetParam() == std::string("PostgreSQL")
                                                                                  ? "charactervarying(20)"
                                                                                  : "varchar(20)");
      // "(1,234.50)" is accepted as -1234.5. "12(3)", "(15" and "(-15)" are refused, so only row 3
      // (and row 4 on SQLite) reaches the table.
      const RunCounts counts = Run(*writer, {{"3", "twenty characters ok", "(1,234.50)"},
                                             {"4", longName, "1"},
                                             {"5", "n5", "12(3)"},
                                             {"6", "n6", "(15"},
                                             {"7", "n7", "(-15)"}});
      // Each of the five rows was handed over or refused. None was lost between the two counts.
      EXPECT_EQ(counts.handed + counts.valueErrors, 5);
      EXPECT_EQ(counts.handed, writer->WrittenCount() + writer->FailedCount());
      QStringList rows;
      for (const QString &row : Rows("k, name, amount")) {
        const QStringList v = row.split('|');
        // Amounts are printed back through a double, so -1234.50 compares as -1234.5.
        if (v[0].toInt() >= 3)
          rows << v[0] + "|" + v[1] + "|" + QString::number(v[2].toDouble());
      }
      // SQLite declares no length: the whole value is kept there.
      EXPECT_EQ(rows, sqlite ? QStringList({"3|twenty characters ok|-1234.5", "4|" + longName + "|1"})
                             : QStringList({"3|twenty characters ok|-1234.5"}))
          << counts.errors.join('\n').toStdString();
      // SQLite also writes row 4, since it does not enforce the declared length.
      EXPECT_EQ(writer->WrittenCount(), sqlite ? 2 : 1);
      if (!sqlite) {
        EXPECT_TRUE(counts.errors.join('\n').contains(
            "The value of \"name\" is 37 characters long; the column takes at most 20"))
            << counts.errors.join('\n').toStdString();
      }
    }
  }
}

// name, the upsert key, is not unique in the table. The existing row (1, 'a', 'old') is updated
// through name, with its primary key changed to 7. Row b, which has no match, is inserted.
TEST_P(WriterTest, AnUpsertOnAKeyThatIsNotUniqueUpdatesTheRowsWithTheKey) {
  // The table's own numbering key among the fields written (SQLite's row id
  // under another name), the upsert's key another column.
  TUniConnection &db = factory_->GetConnection();
  const QString table = factory_->GetDictionary().Helper().GetQualifiedName(schema_, "qv_keyed");
  db.ExecSQL("drop table if exists " + table);
  db.ExecSQL("create table " + table + " (k integer primary key, name varchar(20), val varchar(20))");
  db.ExecSQL("insert into " + table + " values (1, 'a', 'old')");
  auto writer = Writer("Upsert", {"k", "name", "val"}, "", "qv_keyed", true, "name");
  const RunCounts counts = Run(*writer, {{"7", "a", "upd"}, {"8", "b", "new"}});
  // Rows is given the already-qualified qv_keyed name.
  EXPECT_EQ(Rows("k, name, val", table), QStringList({"7|a|upd", "8|b|new"})) << counts.errors.join('\n').toStdString();
  EXPECT_EQ(writer->WrittenCount(), 2);
  EXPECT_EQ(counts.handed, writer->WrittenCount() + writer->FailedCount());
}

// A timestamp column holds microseconds, so six fractional digits must survive every strategy.
TEST_P(WriterTest, MicrosecondsReachAColumnThatHoldsThem) {
  if (GetParam() == std::string("SQL Server"))
    GTEST_SKIP() << "datetime keeps its own precision";
  // PostgreSQL's timestamp is printed with to_char so the fraction has a fixed form. SQLite
  // returns the value as it was stored.
  const QString at = GetParam() == std::string("PostgreSQL") ? "to_char(at, 'YYYY-MM-DD HH24:MI:SS.US')" : "at";
  for (const char *executor : Strategies()) {
    SCOPED_TRACE(executor);
    SetUp();
    auto writer = Writer("Append", {"k", "at"}, executor);
    // This replaces the fixed format Writer set, so each value's own form is detected. The second
    // value's 'T' separator is accepted as well.
    writer->TableStruct().DateFormats.SetValue("at", "detect per record");
    const RunCounts counts = Run(*writer, {{"3", "2019-12-25 10:30:15.123456"}, {"4", "2019-12-25T10:30:15.000007"}});
    // mid(2) skips the two old rows, k 1 and 2.
    EXPECT_EQ(Rows("k, " + at).mid(2), QStringList({"3|2019-12-25 10:30:15.123456", "4|2019-12-25 10:30:15.000007"}))
        << counts.errors.join('\n').toStdString();
    EXPECT_EQ(writer->WrittenCount(), 2);
  }
}

// Columns whose names hold symbols and non-ASCII letters must work in every load type's statement.
TEST_P(WriterTest, ColumnsNamedWithAnyCharactersTakeEveryLoadType) {
  TUniConnection &db = factory_->GetConnection();
  const TDBHelper &h = factory_->GetDictionary().Helper();
  const QStringList odd{"preis€", "temp°C", "a=b", "x+y", "Größe"};
  // "values" in the table's name: literal rows of many values find their own.
  const QString table = h.GetQualifiedName(schema_, "qv_values");
  const auto create = [&] {
    db.ExecSQL("drop table if exists " + table);
    // Turns the quoted, comma-separated names into typed column definitions, with the last type
    // added at the end. This relies on no name containing a comma.
    db.ExecSQL("create table " + table + " (k integer, " + h.QuoteNames(odd).replace(",", " varchar(10),") +
               " varchar(10))");
    // k is not unique, so Append leaves two rows with k 2. Replace keeps only the new rows. Update
    // changes row 2 and finds no row 3. Upsert changes row 2 and inserts row 3.
    db.ExecSQL("insert into " + table + " values (1, 'a', 'b', 'c', 'd', 'e'), (2, 'f', 'g', 'h', 'i', 'j')");
  };
  const QStringList fields = QStringList{"k"} + odd;
  const QString columns = "k, " + h.QuoteNames(odd);
  const struct {
    const char *loadType, *executor;
    QStringList table;
  } cases[] = {
      {"Append", "", {"1|a|b|c|d|e", "2|2a|2b|2c|2d|2e", "2|f|g|h|i|j", "3|3a|3b|3c|3d|3e"}},
      {"Append", "values_array", {"1|a|b|c|d|e", "2|2a|2b|2c|2d|2e", "2|f|g|h|i|j", "3|3a|3b|3c|3d|3e"}},
      {"Replace", "", {"2|2a|2b|2c|2d|2e", "3|3a|3b|3c|3d|3e"}},
      {"Update", "", {"1|a|b|c|d|e", "2|2a|2b|2c|2d|2e"}},
      {"Upsert", "", {"1|a|b|c|d|e", "2|2a|2b|2c|2d|2e", "3|3a|3b|3c|3d|3e"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.loadType) + " " + c.executor);
    create();
    auto writer = Writer(c.loadType, fields, c.executor, "qv_values");
    const RunCounts counts = Run(*writer, {{"2", "2a", "2b", "2c", "2d", "2e"}, {"3", "3a", "3b", "3c", "3d", "3e"}});
    EXPECT_EQ(counts.errors, QStringList());
    QStringList rows = Rows(columns, table);
    // Sorted because rows with equal k come back in no fixed order.
    rows.sort();
    EXPECT_EQ(rows, c.table);
    EXPECT_EQ(counts.handed, writer->WrittenCount() + writer->FailedCount());
    EXPECT_EQ(writer->FailedCount(), 0);
  }
}

// Each bad field list is refused at BeforeWork, before any row is touched.
TEST_P(WriterTest, ReplaceRefusesAMissingFieldBeforeEmptyingTheTable) {
  auto writer = Writer("Replace", {"k", "name", "no_such_column"});
  // Only the first 35 characters are compared.
  EXPECT_EQ(CaughtMessage([&] { writer->BeforeWork(); }).left(35), "Field \"no_such_column\" is not a col");
  EXPECT_EQ(Rows().size(), 2);
  // The default update key "k" is not among the fields written.
  auto update = Writer("Update", {"name", "qty"}); // the key is not written
  EXPECT_TRUE(CaughtMessage([&] { update->BeforeWork(); }).startsWith("The update key \"k\" is not among"));
  EXPECT_EQ(Rows(), QStringList({"1|old one|1", "2|old two|2"}));
  EXPECT_EQ(CaughtMessage([&] { Writer("Append", {})->BeforeWork(); }), "FieldNames is not init.");
  EXPECT_EQ(writer->Description(), "To Table: " + table_);
}

// "[1,2,255]" becomes the bytes 01 02 ff and "[]" becomes no bytes. Text that is not a list goes
// in as its own bytes.
TEST_P(WriterTest, AByteArrayGoesIntoABinaryColumnAsItsBytes) {
  const bool pg = GetParam() == std::string("PostgreSQL");
  if (GetParam() == std::string("SQL Server"))
    GTEST_SKIP() << "the scripted SQL Server shows the bytes it is sent";
  TUniConnection &db = factory_->GetConnection();
  const QString table = factory_->GetDictionary().Helper().GetQualifiedName(schema_, "qv_bytes");
  db.ExecSQL("drop table if exists " + table);
  db.ExecSQL("create table " + table + QStringLiteral(" (k integer, data %1)").arg(pg ? "bytea" : "blob"));
  // Both load types write into the same table without a reset. The Upsert, on key k, updates the
  // three rows, so three rows remain.
  for (const char *loadType : {"Append", "Upsert"}) {
    auto writer = Writer(loadType, {"k", "data"}, "", "qv_bytes");
    Run(*writer, {{"1", "[1,2,255]"}, {"2", "[]"}, {"3", "plain text"}});
    EXPECT_EQ(writer->WrittenCount(), 3) << loadType;
  }
  // Both expressions give lowercase hex, so the providers compare alike.
  const QString hex = pg ? "encode(data, 'hex')" : "lower(hex(data))";
  EXPECT_EQ(Rows("k, " + hex, table), QStringList({"1|0102ff", "2|", "3|706c61696e2074657874"}));
}

// Rows encoded for the bulk interface as their values are converted, with
// numbers taken as the reader holds them or from their texts, and the same
// rows converted into parameter values first: the same table, the same failed
// rows with the same messages, for every kind of value and the conversions
// the columns ask for.
TEST_P(WriterTest, EncodedRowsLoadWhatParameterValuesLoad) {
  // Three loads of the same rows into a fresh table: encoded from text, encoded with numbers as
  // cells, and converted to parameter values. All three must agree.
  if (GetParam() == std::string("SQL Server"))
    GTEST_SKIP() << "SQL Server's bulk interface takes parameter values";
  const bool pg = GetParam() == std::string("PostgreSQL");
  const QString table = factory_->GetDictionary().Helper().GetQualifiedName(schema_, "qv_kinds");
  const QStringList fields{"k", "i", "b", "s", "d", "n", "v", "t", "at", "f", "bin", "e"};
  // Each column's first value settles its notation: the same for both runs.
  std::vector<QStringList> rows{
      {"1", "7", "9007199254740993", "3", "0.1", "12.5", "plain", "text", "2019-12-25 10:30:15", "1", "[1,2,255]",
       "1,5"},
      {"2", " 42 ", "-9223372036854775807", "+5", "1e5", "1,234.50", "tab\there", "a\tb\\c\nd\re \\N",
       "2020-02-29 23:59:59", "yes", "[]", "2,25"},
      {"3", "007", "0", "-0", "-0", "(7)", "Müller 東京", "😀 ünïcödé", "", "no", "plain text", "-3,5"},
      {"4", "", "N/A", "-", "NaN", "", "", "", "N/A", "0", "", ""},
      {"5", "(null)", "null", "--", "Infinity", "N/A", "(null)", "none", "null", "true", "(null)", "(null)"},
      {"6", "1.5", "1", "1", "1", "1", "x", "x", "2019-01-01 00:00:00", "1", "[1]", "1"},
      {"8", "1", "1", "1", "abc", "1", "x", "x", "2019-01-01 00:00:00", "1", "[1]", "1"},
      {"9", "1", "1", "1", "1", "1", "twenty-one characters", "x", "2019-01-01 00:00:00", "1", "[1]", "1"},
      {"10", "1", "1", "1", "1", "1", "x", QString("nul") + QChar(0) + "here", "2019-01-01 00:00:00", "1", "[1]", "1"},
      {"11", "1", "1", "1", "-Infinity", "1", "x", "x", "not a date", "maybe", "[1]", "1"},
      {"12", "2", "3", "4", "2.5E-3", "99.99", "last", "NONE", "2021-06-30 12:00:00", "false", "[7]", "0,001"},
  };
  // Enough good rows that the server's refusal of the last one leaves the
  // rows before it to go in by chunks: they are loaded as encoded.
  for (int k = 13; k <= 40; ++k)
    rows.push_back({QString::number(k), QString::number(k * 3), QString::number(k * 1000000000000LL),
                    k == 20   ? "true"
                    : k == 21 ? "false"
                              : QString::number(-k),
                    QString::number(k) + ".25", QString::number(k) + ".5", "r" + QString::number(k),
                    "row " + QString::number(k), "2022-03-04 05:06:07", QString::number(k % 2), "[9]",
                    QString::number(k % 3)});
  // Row 7's i of -5 passes conversion but breaks the server's check. It is placed last so it is
  // refused after all the good rows before it.
  rows.push_back({"7", "-5", "1", "1", "1", "1", "x", "x", "2019-01-01 00:00:00", "1", "[1]", "1"});
  struct Outcome {
    QStringList table, errors;
    std::vector<QStringList> failed;
    int64_t written = 0;
  };
  enum Way { Encoded, Cells, Values };
  const auto load = [&](Way way) {
    SetUp();
    TUniConnection &db = factory_->GetConnection();
    db.ExecSQL("drop table if exists " + table);
    db.ExecSQL("create table " + table +
               QStringLiteral(" (k integer, i integer check (i >= 0), b bigint, s smallint, d double precision, "
                              "n numeric(18,2), v varchar(20), t text, at timestamp, f boolean, bin %1, e real)")
                   .arg(pg ? "bytea" : "blob"));
    // Encoded rows are on for the first two ways and off for Values, and set back to true after
    // each run.
    SetEncodedRows(way != Values);
    auto writer = Writer("Append", fields, "bulk_copy", "qv_kinds");
    // A t value of "none" is loaded as NULL.
    structs_.back()->NullIfValues.SetValue("t", "none");
    Outcome out;
    // Only the Cells way hands numbers over as cells. Texts that CellOf will not round-trip still
    // go as text.
    RunCounts counts = Run(*writer, rows, -1, way == Cells);
    SetEncodedRows(true);
    EXPECT_EQ(writer->ExecutorName(), "bulk_copy");
    EXPECT_EQ(counts.handed, writer->WrittenCount() + writer->FailedCount());
    out.errors = counts.errors;
    out.written = writer->WrittenCount();
    out.failed = counts.failedRows;
    const QString bytes = pg ? "encode(bin, 'hex')" : "hex(bin)";
    out.table = Rows("k, i, b, s, d, n, v, t, at, f, " + bytes + ", e", table);
    return out;
  };
  // Each load runs its own SetUp, so each starts from a fresh connection and table.
  const Outcome encoded = load(Encoded), cells = load(Cells), values = load(Values);
  for (const Outcome *other : {&cells, &values}) {
    EXPECT_EQ(encoded.table, other->table);
    EXPECT_EQ(encoded.errors, other->errors);
    EXPECT_EQ(encoded.failed, other->failed);
    EXPECT_EQ(encoded.written, other->written);
  }
  // The rows worth loading are there, the refused ones are not (SQLite
  // holds no NaN and declares no length; a check refuses row 7 on both).
  QStringList keys;
  for (const QString &row : encoded.table)
    keys << row.section('|', 0, 0);
  // Rows 6, 8, 10 and 11 are absent on both providers. Row 4 (NaN) loads only on PostgreSQL. Row
  // 9's 21-character v loads only on SQLite.
  QStringList loaded{"1", "2", "3"};
  loaded << (pg ? QStringList{"4", "5", "12"} : QStringList{"5", "9", "12"});
  for (int k = 13; k <= 40; ++k)
    loaded << QString::number(k);
  EXPECT_EQ(keys, loaded) << encoded.errors.join('\n').toStdString();
  // The only row handed on as failed is row 7, the last one, which the check refused.
  EXPECT_EQ(encoded.failed, std::vector<QStringList>({rows.back()}));
  EXPECT_TRUE(encoded.table.join('\n').contains("Müller 東京")) << encoded.table.join('\n').toStdString();
  EXPECT_TRUE(encoded.table.join('\n').contains("a\tb\\c\nd\re \\N")) << encoded.table.join('\n').toStdString();

  // A field given twice, and fields never given (NULL), encode the row as
  // the values given last.
  SetUp();
  auto writer = Writer("Append", KeyNameQty, "bulk_copy");
  writer->BeforeWork();
  writer->NewRow();
  writer->SetValue(0, "3");
  writer->SetValue(1, "first");
  writer->SetValue(2, "5");
  writer->SetValue(1, "second");
  writer->Write();
  writer->NewRow();
  writer->SetValue(0, "4");
  // "x" cannot go into the integer qty, so SetValue throws and row 4 is never written.
  EXPECT_FALSE(CaughtMessage([&] { writer->SetValue(2, "x"); }).isEmpty());
  writer->NewRow();
  writer->SetValue(0, "5");
  writer->SetValue(2, "6");
  writer->Write();
  writer->FlushBatch();
  writer->AfterWork();
  EXPECT_EQ(Rows(), QStringList({"1|old one|1", "2|old two|2", "3|second|5", "5|NULL|6"}));
}

// SQL Server's own behaviour.
class SqlServerWriterTest : public WriterTest {};

TEST_P(SqlServerWriterTest, IdentityDatesAndErrorsThatEndTheTransaction) {
  TUniConnection &db = factory_->GetConnection();
  // A British login reads dates day first; the writer's connection sets month first after connecting.
  db.ExecSQL("set language british");
  db.ExecSQL(db.InitSQL);
  // A conversion error ends the transaction: the rows before it in the window go in again.
  auto writer = Writer("Append", {"k", "at"}, "one_by_one");
  const RunCounts counts =
      Run(*writer, {{"3", "2019-06-05 10:30:15"}, {"4", "2019-13-45 10:00:00"}, {"5", "2019-12-25 00:00:00"}});
  EXPECT_EQ(Rows("k, convert(varchar(19), at, 120)"), QStringList({"1|2000-01-01 00:00:00", "2|2000-01-02 00:00:00",
                                                                   "3|2019-06-05 10:30:15", "5|2019-12-25 00:00:00"}))
      << counts.errors.join('\n').toStdString();
  EXPECT_EQ(writer->WrittenCount(), 2);
  EXPECT_EQ(writer->FailedCount(), 1);

  // Explicit values into an identity column, and identity insert off afterwards.
  db.ExecSQL("drop table if exists " + table_);
  // k is an identity column, so explicit values need identity insert turned on for the load.
  db.ExecSQL("create table " + table_ + " (k int identity primary key, name varchar(20))");
  auto identity = Writer("Append", {"k", "name"});
  Run(*identity, {{"5", "five"}, {"7", "seven"}});
  EXPECT_EQ(identity->WrittenCount(), 2);
  // This insert without k succeeds only if identity insert is off again. The identity continues
  // from the highest explicit value, 7, to give 8.
  db.ExecSQL("insert into " + table_ + " (name) values ('numbered')");
  EXPECT_EQ(Rows("k, name"), QStringList({"5|five", "7|seven", "8|numbered"}));
}

INSTANTIATE_TEST_SUITE_P(SqlServer, SqlServerWriterTest, testing::Values("SQL Server"));
// Test names come from the provider with spaces removed, such as "SQLServer".
INSTANTIATE_TEST_SUITE_P(Databases, WriterTest, testing::Values("PostgreSQL", "SQLite", "SQL Server"),
                         [](const auto &info) { return QString::fromLatin1(info.param).remove(' ').toStdString(); });

} // namespace
} // namespace quorvane
