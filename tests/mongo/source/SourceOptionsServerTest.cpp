/*
 * Runs source options against the fixture MongoDB server on the "test" database. The checks cover
 * column discovery, sampling, column selection by saved names or positions, query sources, and a
 * cursor whose link was replaced. SetUp connects and points TMongoConvertGlobalStore at the
 * factory, which uses this fixture's connection, and TearDown clears that pointer. Rows opens a
 * reader, collects up to a given number of rows as "|"-joined cells, then closes it.
 */
#include "engine/TableStruct.h"
#include "mongo/source/MongoColumnDiscovery.h"
#include "mongo/source/MongoConnection.h"
#include "mongo/source/MongoConvertGlobalStore.h"
#include "mongo/source/MongoReader.h"
#include "mongo/source/MongoSourceOptions.h"
#include "support/CaughtMessage.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Source options preparing a conversion from the fixture server: columns,
// sample, selection and the reader the record loop converts from.
class SourceOptionsServerTest : public testing::Test {
protected:
  void SetUp() override {
    const int port = test::MongoFixturePort("6.0");
    // The test is skipped rather than failed when no fixture port is known.
    QV_REQUIRE_SERVER(port != 0, "the fixture servers are not running; ctest starts them");
    connection_.Host = QStringLiteral("127.0.0.1");
    connection_.Port = port;
    connection_.Database = QStringLiteral("test");
    connection_.Connect();
    factory_.SetConnection(&connection_);
    TMongoConvertGlobalStore::Set(&factory_);
  }
  // The store is cleared so that no later test sees a pointer to this fixture's destroyed factory.
  void TearDown() override { TMongoConvertGlobalStore::Set(nullptr); }

  // The first `count` rows of the reader, each as its cells joined by "|".
  static QStringList Rows(TDataReader &reader, int count) {
    QStringList rows;
    reader.Open();
    // The loop stops at the requested count or at the end of the data, whichever comes first.
    for (int r = 0; r < count && reader.HasRecord(); ++r) {
      QStringList cells;
      for (int c = 0; c < reader.ColumnCount(); ++c)
        cells << reader.ColumnValue(c);
      rows << cells.join('|');
      reader.Next();
    }
    reader.Close();
    return rows;
  }

  TMongoConnection connection_;
  TMongoConvertObjectFactory factory_;
};

TEST_F(SourceOptionsServerTest, ACollectionIsSampledAndReadWhole) {
  TMongoCollectionSourceOptions source;
  source.SetSourceCollection("big");
  source.PrepareConvert();
  EXPECT_EQ(source.OriginNames, QStringList({"even", "n", "text"}));
  EXPECT_EQ(source.SelectedNames, source.OriginNames);
  EXPECT_EQ(source.SelectedIndexes, QStringList({"0", "1", "2"}));
  EXPECT_EQ(source.TableStruct().FieldNames, source.OriginNames);
  ASSERT_EQ(source.Samples.size(), 10u);
  EXPECT_EQ(source.Samples[9], QStringList({"false", "9", "document 9"}));
  // Every column selected: the source's own reader, no window.
  EXPECT_EQ(&source.DataReader(), &source.Reader());
  EXPECT_EQ(Rows(source.DataReader(), 2), QStringList({"true|0|document 0", "false|1|document 1"}));

  // RefreshStruct fills in the field types, so "n" reads as an integer.
  source.RefreshStruct();
  EXPECT_EQ(source.TableStruct().FieldType("n"), TFieldType::ftInteger);
}

// When names are saved they decide which columns are read, whatever the positions say. Without
// names the positions are used, and a position beyond the columns falls back to reading every
// column.
TEST_F(SourceOptionsServerTest, TheSavedNamesSayWhichColumnsAreRead) {
  const struct {
    const char *name;
    QStringList indexes, names, rows;
  } cases[] = {
      // Positions from a source that had more columns.
      {"positions beyond the columns", {"5", "0"}, {"text", "n"}, {"document 0|0", "document 1|1"}},
      // Positions that fit but stand for other columns now.
      {"positions of other columns", {"0", "1"}, {"text", "n"}, {"document 0|0", "document 1|1"}},
      // A named column no document has reads as a missing field does.
      {"a column that is gone", {"1", "2"}, {"n", "gone"}, {"0|null", "1|null"}},
      // Old sessions without names keep their positions.
      {"positions alone", {"2"}, {}, {"document 0", "document 1"}},
      {"positions alone beyond the columns", {"7"}, {}, {"true|0|document 0", "false|1|document 1"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TMongoCollectionSourceOptions source;
    source.SetSourceCollection("big");
    source.SelectedIndexes = c.indexes;
    source.SelectedNames = c.names;
    source.PrepareConvert();
    EXPECT_EQ(Rows(source.DataReader(), 2), c.rows);
    // The selected column count equals the number of cells in the first row, that is its "|"
    // separators plus one.
    EXPECT_EQ(source.SelectedColumnCount(), c.rows.front().count('|') + 1);
  }
}

TEST_F(SourceOptionsServerTest, AColumnTheFirstDocumentLacksIsReadByName) {
  connection_.Close();
  connection_.Database = QStringLiteral("shop");
  connection_.Connect();
  TMongoCollectionSourceOptions source;
  source.SetSourceCollection("cells");
  source.SelectedNames = {"b", "late"};
  source.PrepareConvert();
  EXPECT_TRUE(source.OriginNames.contains("late"));
  // The first document has no "late" field, so its cell reads "null" while the second document
  // supplies the value.
  EXPECT_EQ(Rows(source.DataReader(), 2), QStringList({"1.5|null", "2|only here"}));
}

TEST_F(SourceOptionsServerTest, FieldsALargerSampleFoundAreColumnsOfTheRun) {
  connection_.Close();
  connection_.Database = QStringLiteral("shop");
  connection_.Connect();
  TMongoCollectionSourceOptions source;
  source.SetSourceCollection("sparse");
  source.ReadColumnsAndSample();
  // The first document alone does not show the field of the 25th.
  EXPECT_FALSE(source.OriginNames.contains("late"));
  // A discovery over up to 1000 documents finds the field, and PrepareConvert then uses this
  // discovery instead of a fresh one.
  source.Discovery = DiscoverColumns(connection_, "sparse", false, false, 1000);
  source.PrepareConvert();
  EXPECT_EQ(source.OriginNames, QStringList({"n", "mixed", "late"}));
  QStringList rows = Rows(source.DataReader(), 30);
  ASSERT_EQ(rows.size(), 30);
  EXPECT_EQ(rows[24], "24|24|only in the 25th");
  EXPECT_EQ(rows[23], "23|t23|null");
}

TEST_F(SourceOptionsServerTest, AQueryNamesItsItemAndSamplesWhatItReturns) {
  TMongoQuerySourceOptions source;
  source.SetQuery("db.big.find({n: {$lt: 3}}, {n: 1})");
  source.PrepareConvert();
  EXPECT_EQ(source.SourceItemName(), "big");
  EXPECT_EQ(source.OriginNames, QStringList({"n"}));
  // The projection keeps only "n", and three documents match, so Rows returns three rows even
  // though it asks for five.
  EXPECT_EQ(source.Samples.size(), 3u);
  EXPECT_EQ(Rows(source.DataReader(), 5), QStringList({"0", "1", "2"}));
}

TEST_F(SourceOptionsServerTest, ALinkClosedUnderAnOpenReaderFailsItsNextBatch) {
  TMongoReader reader(connection_);
  reader.SourceKind = "Query";
  reader.QueryString = "db.big.find({n: {$lt: 300}})";
  reader.Open();
  connection_.Close();
  // Once the first batch is used up, fetching the next one on the replaced link has to raise.
  connection_.Connect(); // a new link; the reader's cursor belongs to the old one
  const QString message = test::CaughtMessage([&] {
    while (reader.HasRecord())
      reader.Next();
  });
  // CaughtMessage returns "<nothing raised>" when the lambda throws nothing.
  EXPECT_NE(message, "<nothing raised>");
  EXPECT_GT(reader.RecNo(), 100) << "the first batch is read";
}

} // namespace
} // namespace quorvane
