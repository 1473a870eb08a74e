// SQL files: the statements of each load type with their values written in,
// and the bytes of each encoding.

#include "db/DBWriter.h"
#include "db/MsSqlDBClassInit.h"
#include "support/CaughtMessage.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::CaughtMessage;

class SqlWriterTest : public testing::Test {
protected:
  // Registers the database classes once for the whole suite, before any test builds a writer.
  static void SetUpTestSuite() { RegisterDBClasses(); }
  // Every test starts from the same two-column table: [a] is an int and is the update key, and [b]
  // is an nvarchar(50); the writer converts each value to these types.
  void SetUp() override {
    table_.SetDateDialect("SQL Server");
    table_.Schema = "dbo";
    table_.Table = "T";
    table_.FieldNames = {"a", "b"};
    table_.FieldDBTypes.SetValue("a", "int");
    table_.FieldDBTypes.SetValue("b", "nvarchar(50)");
    table_.SetFieldType("a", TFieldType::ftInteger);
    table_.SetFieldType("b", TFieldType::ftWideString);
    table_.UpdateKey = "a";
  }
  // Writes every row through one writer, in the order BeforeWork, then NewRow, SetValue and Write
  // for each row, then AfterWork. It checks that the written count equals the row count and
  // returns the file's raw bytes, so each caller can check the encoding itself.
  QByteArray WriteFile(const char *loadType, const char *encoding, const std::vector<QStringList> &rows) {
    // LoadType is read from the shared table struct, so it is set before the writer is given the
    // struct.
    table_.LoadType = loadType;
    TSqlWriter writer;
    writer.SetTableStruct(&table_);
    writer.SetEncoding(encoding);
    // Every call writes to the same path, so a later call in the same test overwrites the earlier
    // file.
    writer.SetFileName(dir_.FilePath("out.sql"));
    writer.BeforeWork();
    for (const QStringList &row : rows) {
      writer.NewRow();
      for (int i = 0; i < row.size(); ++i)
        writer.SetValue(i, row[i]);
      writer.Write();
    }
    writer.AfterWork();
    EXPECT_EQ(writer.WrittenCount(), static_cast<int64_t>(rows.size()));
    // The file is opened by the name the writer reports as used, not by the name the test set.
    QFile file(writer.FileNameUsed());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
  }
  test::TempDir dir_;
  TTableStruct table_;
};

TEST_F(SqlWriterTest, ScriptsForSqlServerEndABatchEveryThousandStatements) {
  std::vector<QStringList> rows;
  for (int i = 1; i <= 2500; ++i)
    rows.push_back({QString::number(i), QStringLiteral("r")});
  // With 2500 rows the batches hold 1000, 1000 and 500 statements. Splitting on the separator
  // gives exactly three parts, so the last batch has no separator after it; a trailing separator
  // would add an empty fourth part.
  const QStringList batches = QString::fromUtf8(WriteFile("Append", "UTF-8", rows)).split("GO\r\n");
  ASSERT_EQ(batches.size(), 3);
  // The first batch also sets the date order; every batch ends a statement.
  EXPECT_TRUE(batches[0].startsWith("set dateformat mdy;\r\n"));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(batches[i].count("insert into"), i < 2 ? 1000 : 500) << i;
    EXPECT_TRUE(batches[i].endsWith(";\r\n")) << i;
  }
  // Row 1001 is the first statement of the second batch, which shows that the count carries on
  // across batches.
  EXPECT_TRUE(batches[1].contains("values (convert(int,1001),")) << batches[1].left(200).toStdString();
}

TEST_F(SqlWriterTest, EachLoadTypeWritesItsStatements) {
  // The second row's apostrophe must come out doubled, as N'it''s', in every load type.
  const std::vector<QStringList> rows = {{"1", "x"}, {"2", "it's"}};
  const struct {
    const char *loadType, *text;
  } cases[] = {
      {"Append", "set dateformat mdy;\r\n"
                 "insert into [dbo].[T] ([a],[b]) \r\n  values (convert(int,1),convert(nvarchar(50),N'x')) ;\r\n"
                 "insert into [dbo].[T] ([a],[b]) \r\n  values (convert(int,2),convert(nvarchar(50),N'it''s')) ;\r\n"},
      {"Replace", "set dateformat mdy;\r\ndelete from [dbo].[T];\r\n"
                  "insert into [dbo].[T] ([a],[b]) \r\n  values (convert(int,1),convert(nvarchar(50),N'x')) ;\r\n"
                  "insert into [dbo].[T] ([a],[b]) \r\n  values (convert(int,2),convert(nvarchar(50),N'it''s')) ;\r\n"},
      {"Update", "set dateformat mdy;\r\n"
                 "update [dbo].[T] set [b]=convert(nvarchar(50),N'x')\r\nwhere [a]=convert(int,1) ;\r\n"
                 "update [dbo].[T] set [b]=convert(nvarchar(50),N'it''s')\r\nwhere [a]=convert(int,2) ;\r\n"},
      {"Upsert",
       "set dateformat mdy;\r\n"
       "if not exists (select 1 from [dbo].[T] where [a]=convert(int,1))\r\n\tinsert into [dbo].[T] ([a],[b]) values "
       "(convert(int,1),convert(nvarchar(50),N'x'))\r\nelse\r\n\tupdate [dbo].[T] set "
       "[b]=convert(nvarchar(50),N'x') where [a]=convert(int,1);\r\n"
       "if not exists (select 1 from [dbo].[T] where [a]=convert(int,2))\r\n\tinsert into [dbo].[T] ([a],[b]) values "
       "(convert(int,2),convert(nvarchar(50),N'it''s'))\r\nelse\r\n\tupdate [dbo].[T] set "
       "[b]=convert(nvarchar(50),N'it''s') where [a]=convert(int,2);\r\n"},
  };
  // Replace adds one delete before the inserts. Update sets only the non-key column and matches on
  // [a]. Upsert writes one if-not-exists statement for each row. Every kind begins with the same
  // date-order line.
  for (const auto &c : cases)
    EXPECT_EQ(QString::fromUtf8(WriteFile(c.loadType, "UTF-8", rows)), QString::fromUtf8(c.text)) << c.loadType;
}

TEST_F(SqlWriterTest, EncodingsAndTheBackupOfAnEarlierFile) {
  // One value holds non-ASCII text, so the four encodings produce different bytes.
  const std::vector<QStringList> rows = {{"1", "é東"}};
  const QByteArray utf8 = WriteFile("Append", "UTF-8", rows);
  const QString text = QString::fromUtf8(utf8);
  EXPECT_TRUE(text.contains("N'é東'"));
  // Expected bytes are built from the UTF-8 output. UTF-8 + BOM puts the UTF-8 byte-order mark in
  // front. ANSI swaps the bytes of the two non-ASCII characters for those listed. Unicode is the
  // UTF-16LE byte-order mark followed by the text's UTF-16 code units in host byte order.
  const struct {
    const char *encoding;
    QByteArray bytes;
  } cases[] = {
      {"UTF-8", utf8},
      {"UTF-8 + BOM", "\xEF\xBB\xBF" + utf8},
      {"ANSI", QByteArray(utf8).replace("\xC3\xA9\xE6\x9D\xB1", "\xE9?")},
      {"Unicode", QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2)},
  };
  // Hex strings are compared so that a failure prints readable bytes.
  for (const auto &c : cases)
    EXPECT_EQ(WriteFile("Append", c.encoding, rows).toHex(), c.bytes.toHex()) << c.encoding;
  // The file of the run before is kept as the backup.
  QFile backup(dir_.FilePath("out.sql.bak"));
  // The loop writes four times to out.sql, so the backup holds the third run's file, the ANSI one,
  // which the fourth (Unicode) run replaced.
  ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
  EXPECT_EQ(backup.readAll(), cases[2].bytes);

  // A value a number column cannot take fails its row, and nothing of it is written.
  table_.LoadType = "Append";
  TSqlWriter writer;
  writer.SetTableStruct(&table_);
  writer.SetFileName(dir_.FilePath("bad.sql"));
  writer.SetEncoding("UTF-8");
  writer.BeforeWork();
  writer.NewRow();
  // The value is rejected while it is being set, so Write is never called for this row.
  EXPECT_TRUE(CaughtMessage([&] { writer.SetValue(0, "1);drop table t;--"); }).contains("is not a valid number"));
  writer.AfterWork();
  QFile bad(dir_.FilePath("bad.sql"));
  ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
  // Only the opening date-order line reaches the file, which shows that the failed row left no
  // partial statement.
  EXPECT_EQ(bad.readAll(), QByteArray("set dateformat mdy;\r\n"));
}

} // namespace
} // namespace quorvane
