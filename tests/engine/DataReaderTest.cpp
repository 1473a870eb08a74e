/*
 * Tests the column and row windows that wrap a reader, using an in-memory TableReader whose every
 * value is its column name followed by the current record number. ReadAll drives a reader the way
 * a record loop does: Open, read RecordCount once, GotoIndex(1) only when the reader is not
 * forward-only and the count is positive, then read until HasRecord fails or RecNo passes a
 * non-negative count. Each window test opens the window before asking for columns or values.
 * Expected lists are built from those name-plus-number values, so they show exactly which source
 * records and columns came through.
 */
#include "engine/DataReader.h"

#include <gtest/gtest.h>
#include <vector>

namespace quorvane {
namespace {

// Rows of a small table; the count it reports can be set apart from the
// rows it holds (a source that cannot count ahead reports -1).
class TableReader : public TDataReader {
public:
  // The default -2 is a sentinel that makes the reported count equal the real row count; passing
  // -1 reports an unknown count while rows_ still limits HasRecord.
  TableReader(QStringList columns, int rows, int reportedCount = -2)
      : columns_(std::move(columns)), rows_(rows), reported_(reportedCount == -2 ? rows : reportedCount) {}

  void Open() override { SetRecNo(1); }
  void Close() override {}
  // Reaches the target only by calling Next, so a target below the current record leaves the
  // position where it is.
  void GotoIndex(int recNo) override {
    while (RecNo() < recNo)
      Next();
  }
  // Records are numbered 1 to rows_; once Next goes past rows_, this turns false, and that is what
  // ends a read whose reported count is -1.
  bool HasRecord() const override { return RecNo() >= 1 && RecNo() <= rows_; }
  void Next() override { SetRecNo(RecNo() + 1); }
  QString ColumnName(int index) const override { return columns_[index]; }
  // Column "c" at record 1 gives "c1", so a value shows both the source column and the source
  // record it came from.
  QString ColumnValue(int index) override { return columns_[index] + QString::number(RecNo()); }
  int RecordCount() const override { return reported_; }
  int ColumnCount() const override { return static_cast<int>(columns_.size()); }
  QString Description() const override { return QStringLiteral("table"); }
  QString BadFileName() const override { return QStringLiteral("/tmp/table_bad.csv"); }
  QString ClassName() const override { return QStringLiteral("TableReader"); }

private:
  QStringList columns_;
  int rows_;
  int reported_;
};

// Reads a reader the way the record loop does; the first column of every
// record delivered.
QStringList ReadAll(TDataReader &reader) {
  QStringList seen;
  reader.Open();
  // A negative count means the source cannot count ahead, so the loop below is bounded only by
  // HasRecord.
  const int count = reader.RecordCount();
  if (!reader.IsForwardOnly() && count > 0)
    reader.GotoIndex(1);
  // With skip 10 and load 50 over 100 rows, the window reports 50 and the loop stops when its
  // RecNo reaches 51.
  while (reader.HasRecord() && (count < 0 || reader.RecNo() <= count)) {
    seen << reader.FilteredValue(0);
    reader.Next();
  }
  reader.Close();
  return seen;
}

TEST(ColumnWindow, ShowsChosenColumnsInOrderAndBlanksForMissingOnes) {
  TableReader table({"a", "b", "c"}, 3);
  const QStringList indexes{"2", "-1", "0"};
  // Indexes are texts: "2" puts source column "c" first, "-1" gives a column with an empty name
  // and empty values, and "0" maps back to "a".
  TPartColumnDataReader window(table, indexes);
  window.Open();
  ASSERT_EQ(window.ColumnCount(), 3);
  EXPECT_EQ((QStringList{window.ColumnName(0), window.ColumnName(1), window.ColumnName(2)}),
            (QStringList{"c", "", "a"}));
  EXPECT_EQ((QStringList{window.ColumnValue(0), window.FilteredValue(1), window.FilteredValue(2)}),
            (QStringList{"c1", "", "a1"}));
}

TEST(ColumnWindow, AdapterReplacesItsWindow) {
  TableReader table({"a", "b"}, 1);
  const QStringList first{"1"};
  const QStringList second{"0", "1"};
  TPartColumnDataReaderAdapter adapter;
  // A second Wrap with other indexes must replace the first window; column 1 of the new window is
  // source column "b", so its value at record 1 is "b1".
  EXPECT_EQ(adapter.Wrap(table, first).ColumnCount(), 1);
  TDataReader &window = adapter.Wrap(table, second);
  window.Open();
  EXPECT_EQ(window.ColumnCount(), 2);
  EXPECT_EQ(window.ColumnValue(1), "b1");
}

TEST(RowWindow, CountsAndRowsDelivered) {
  struct Case {
    const char *name;
    int rows;     // records the source holds
    int reported; // what it says it holds (-1: unknown)
    int skip;
    int load;
    int count;       // the window's RecordCount after Open
    int first, last; // the records it delivers (0, 0: none)
  };
  // The window starts at record skip + 1 and reports min(load, rows - skip) when the count is
  // known, e.g. 100 rows, skip 10, load 200 gives 90 and records 11 to 100; with an unknown count
  // it keeps reporting -1 and stops at load or at the source's end, e.g. 30 rows gives 11 to 30.
  const Case cases[] = {
      {"skip 10 load 50", 100, 100, 10, 50, 50, 11, 60},
      {"load more than left", 100, 100, 10, 200, 90, 11, 100},
      {"skip past the end", 5, 5, 10, 50, 0, 0, 0},
      {"load none", 100, 100, 0, 0, 0, 0, 0},
      {"no skip", 3, 3, 0, 10, 3, 1, 3},
      // A source that cannot count ahead still delivers what was asked for.
      {"unknown count", 500, -1, 10, 50, -1, 11, 60},
      {"unknown count, fewer rows", 30, -1, 10, 50, -1, 11, 30},
      {"unknown count, skip past the end", 5, -1, 10, 50, -1, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TableReader table({"n"}, c.rows, c.reported);
    TPartRowDataReader window(table, c.skip + 1, c.load);
    window.Open();
    EXPECT_EQ(window.RecordCount(), c.count);
    QStringList expected;
    // A first of 0 leaves the expected list empty; otherwise it holds "n11" through "n60" and so
    // on.
    for (int i = c.first; c.first > 0 && i <= c.last; ++i)
      expected << QStringLiteral("n%1").arg(i);
    EXPECT_EQ(ReadAll(window), expected);
  }
}

TEST(RowWindow, NumbersFromItsFirstRecordAndReportsAbsolutePositions) {
  TableReader table({"n"}, 100);
  TPartRowDataReader window(table, 11, 50);
  window.Open();
  // Window record 1 is source record 11 (skip + 1), while PositionText reports the source's
  // absolute row with a leading space.
  window.GotoIndex(1);
  EXPECT_EQ(table.RecNo(), 11);
  EXPECT_EQ(window.RecNo(), 1);
  EXPECT_EQ(window.PositionText(), " Row 11");
}

TEST(RowWindow, ClassDescriptionsNest) {
  TableReader table({"n"}, 1);
  TPartRowDataReader rows(table, 1, 1);
  const QStringList indexes{"0"};
  TPartColumnDataReader columns(rows, indexes);
  // Each layer adds its line, outermost first, joined by "\r\n "; the chain ends with the base
  // reader's class and its Description.
  EXPECT_EQ(columns.ClassDescription(), "FilterDataReader class TPartColumnDataReader\r\n "
                                        "FilterDataReader class TPartRowDataReader\r\n "
                                        "DataReader class TableReader\r\n Desc: table");
}

} // namespace
} // namespace quorvane
