/*
 * Tests how source, rows-select and misc options save their keys to the [Convert] section of an
 * INI session file in a temporary directory and load them back, with no server. Write overwrites
 * the file with raw text to mimic hand-made or older sessions, and Value reads one raw key back.
 * Several cases check defaults, legacy key fallbacks and the comma-text list format.
 */
#include "engine/ConvertOptions.h"
#include "mongo/source/MongoSourceOptions.h"
#include "platform/IniFile.h"
#include "platform/StrConvert.h"
#include "support/CaughtMessage.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::CaughtMessage;

// The [Convert] keys of the source, rows-select and misc options, without a
// server: nothing here reads from MongoDB.
class SourceOptionsFileTest : public testing::Test {
protected:
  // The file is truncated, so each call replaces the whole session rather than appending to it.
  QString Write(const QString &text) {
    QFile file(session_);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    return session_;
  }
  QString Value(const char *key) { return TIniFile(session_).ReadRawString("Convert", key); }

  test::TempDir dir_;
  // This initializer depends on dir_ being declared, and so constructed, before session_.
  QString session_ = dir_.FilePath(QStringLiteral("s.uld"));
  const QString section_ = QStringLiteral("Convert");
};

TEST_F(SourceOptionsFileTest, ACollectionSessionWritesItsKeysInOrderAndReadsThemBack) {
  TMongoCollectionSourceOptions source;
  source.SelectedIndexes = {"0", "2"};
  source.SelectedNames = {"a", "c"};
  source.SetSourceCollection("orders");
  source.IncludeMongoID = true;
  TConvertRowsSelectOptions rows;
  rows.LoadRowsType = "Part";
  rows.LoadRows = 20;
  rows.SkipRows = 5;
  TConvertMiscOptions misc;
  misc.LogFile = "/tmp/run.log";
  source.SaveToFile(session_, section_);
  rows.SaveToFile(session_, section_);
  misc.SaveToFile(session_, section_);

  // Keys appear in the order of the three SaveToFile calls, and defaults that were never set, such
  // as MapColumns and ErrorsToAllow, are written too.
  EXPECT_EQ(TIniFile(session_).ReadSection(section_),
            QStringList({"Columns", "SelectedColumnNames", "MapColumns", "SourceCollection", "IncludeMongoID",
                         "LoadRowsType", "LoadRows", "SkipRows", "ErrorsToAllow", "LogFile"}));
  // Indexes are saved one-based, so the selected indexes 0 and 2 are stored as "1|3".
  EXPECT_EQ(Value("Columns"), "1|3");
  EXPECT_EQ(Value("SelectedColumnNames"), "a|c");
  EXPECT_EQ(Value("MapColumns"), "0");
  EXPECT_EQ(Value("IncludeMongoID"), "1");
  EXPECT_EQ(Value("ErrorsToAllow"), "50");

  TMongoCollectionSourceOptions loadedSource;
  TConvertRowsSelectOptions loadedRows;
  TConvertMiscOptions loadedMisc;
  loadedSource.LoadFromFile(session_, section_);
  loadedRows.LoadFromFile(session_, section_);
  loadedMisc.LoadFromFile(session_, section_);
  EXPECT_EQ(loadedSource.SelectedIndexes, QStringList({"0", "2"}));
  EXPECT_EQ(loadedSource.ItemName, "orders");
  EXPECT_TRUE(loadedSource.Equals(source));
  EXPECT_TRUE(loadedRows.Equals(rows));
  EXPECT_TRUE(loadedRows.LoadsPart());
  EXPECT_TRUE(loadedMisc.Equals(misc));

  loadedSource.IncludeMongoID = false;
  EXPECT_FALSE(loadedSource.Equals(source));
  // Options of different types never compare equal.
  EXPECT_FALSE(loadedRows.Equals(misc));
}

TEST_F(SourceOptionsFileTest, MissingKeysReadAsTheirDefaults) {
  // The value splits on "|" into "2", "" and "x"; only "2" is a column number, which becomes the
  // zero-based index "1".
  Write("[Convert]\nColumns= 2||x \n");
  TConvertRowsSelectOptions rows;
  TConvertMiscOptions misc;
  TMongoCollectionSourceOptions source;
  rows.LoadFromFile(session_, section_);
  misc.LoadFromFile(session_, section_);
  source.LoadFromFile(session_, section_);
  EXPECT_EQ(misc.ErrorsToAllow, 50);
  EXPECT_EQ(rows.LoadRowsType, "");
  EXPECT_FALSE(rows.LoadsPart());
  // Empty pieces are kept; a piece that is no column number selects nothing.
  EXPECT_EQ(source.SelectedIndexes, QStringList({"1", "-1", "-1"}));
  EXPECT_TRUE(source.SelectedNames.isEmpty());
}

TEST_F(SourceOptionsFileTest, AQueryIsOneLineInTheFileAndNamesItsCollection) {
  TMongoQuerySourceOptions query;
  query.SetQuery("db.sales.find({}\r\n).sort({a: 1})\n.limit(3)");
  query.SaveToFile(session_, section_);
  // Each line break, whether "\r\n" or "\n", is stored as "{<br>}" so the query fits on one INI
  // line.
  EXPECT_EQ(Value("Query"), "db.sales.find({}{<br>}).sort({a: 1}){<br>}.limit(3)");
  TMongoQuerySourceOptions loaded;
  loaded.LoadFromFile(session_, section_);
  // On loading, every "{<br>}" becomes "\r\n", so a bare "\n" comes back as "\r\n".
  EXPECT_EQ(loaded.Query, "db.sales.find({}\r\n).sort({a: 1})\r\n.limit(3)");
  // The item name is the collection without the "db." prefix.
  EXPECT_EQ(loaded.ItemName, "sales");

  // Text with no usable "collection.find(" falls back to the item name "data".
  const struct {
    const char *query, *item;
  } names[] = {
      {"db.sales.find({})", "sales"},
      {"orders.find()", "orders"},
      {"db.stats()", "data"},
      {".find()", "data"},
      {"", "data"},
  };
  for (const auto &n : names)
    EXPECT_EQ(TMongoQuerySourceOptions::QueryCollectionName(n.query), n.item) << n.query;

  // A 100-character query is cut to 80 characters plus " ...", while an 84-character one is kept
  // whole.
  query.SetQuery(QString(100, QLatin1Char('q')));
  EXPECT_EQ(query.SourceDescription(), QString(80, QLatin1Char('q')) + " ...");
  query.SetQuery(QString(84, QLatin1Char('q')));
  EXPECT_EQ(query.SourceDescription(), QString(84, QLatin1Char('q')));

  TMongoQuerySourceOptions blanks;
  // SetQuery drops surrounding blanks and line breaks, so both queries compare equal.
  blanks.SetQuery("  " + query.Query + " \r\n");
  EXPECT_TRUE(blanks.Equals(query));
}

TEST_F(SourceOptionsFileTest, ChosenCollectionsAndTheirOlderKeys) {
  TSourceItemsOptions items;
  items.SetItems({"orders", "my customers", "say \"hi\"", "a,b"});
  items.SaveToFile(session_, section_);
  // Names with spaces, quotes or commas are quoted, and any inner quote is doubled.
  EXPECT_EQ(Value("SelectedItems"), R"(orders,"my customers","say ""hi""","a,b")");
  TSourceItemsOptions loaded;
  loaded.LoadFromFile(session_, section_);
  EXPECT_TRUE(loaded.Equals(items));

  // One quoted name stays one name.
  items.SetItems({"my customers"});
  items.SaveToFile(session_, section_);
  loaded.LoadFromFile(session_, section_);
  EXPECT_EQ(loaded.SelectedItems, QStringList({"my customers"}));

  // When SelectedItems is empty, Collections is used instead, and Tables wins over Collections.
  // TableMaps keeps only the names flagged true, and in the "1;name" form the ";" separates the
  // flag, so a "#" inside the name survives.
  const struct {
    const char *file;
    QStringList items;
  } older[] = {
      {"[Convert]\nSelectedItems=\nCollections=orders,customers\n", {"orders", "customers"}},
      {"[Convert]\nTables=t1\nCollections=c1\n", {"t1"}},
      {"[Convert]\nTableMaps=True#orders|False#customers\n", {"orders"}},
      {"[Convert]\nTableMaps=1;a#b|0;c\n", {"a#b"}},
  };
  for (const auto &o : older) {
    Write(o.file);
    loaded.LoadFromFile(session_, section_);
    EXPECT_EQ(loaded.SelectedItems, o.items) << o.file;
  }
  Write("[Convert]\nTableMaps=maybe#orders\n");
  // A TableMaps flag that is not a boolean makes loading throw.
  EXPECT_EQ(CaughtMessage([&] { loaded.LoadFromFile(session_, section_); }), "'maybe' is not a valid boolean value");
}

// Unquoted text splits on commas or blanks and trims the pieces. Empty pieces between or after
// commas are kept, and quotes protect commas and spaces, with "" standing for one quote.
TEST(CommaTextTest, ReadsWhatListsOfNamesLookLike) {
  const struct {
    const char *text;
    QStringList items;
  } cases[] = {
      {"", {}},
      {"a,b", {"a", "b"}},
      {" a , b ", {"a", "b"}},
      {"a b", {"a", "b"}},
      {"a,", {"a", ""}},
      {"a,,b", {"a", "", "b"}},
      {R"("x ""y"", z",w)", {R"(x "y", z)", "w"}},
      {R"("")", {""}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FromCommaText(c.text), c.items) << c.text;
  // A list holding one empty name survives a round trip.
  EXPECT_EQ(FromCommaText(CommaText({""})), QStringList({""}));
}

} // namespace
} // namespace quorvane
