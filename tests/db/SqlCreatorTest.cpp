// The statements of a destination table: golden SQL Server texts, literal
// rows with awkward values.

#include "db/SqlCreator.h"

#include "db/DBDictionary.h"
#include "db/DBHelper.h"
#include "db/DBObjectFactory.h"
#include "db/MsSqlDBClassInit.h"
#include "engine/TableStruct.h"
#include "platform/UniConnection.h"
#include "platform/UniQuery.h"
#include "support/CaughtMessage.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::CaughtMessage;

struct Field {
  const char *name, *type;
  TFieldType kind;
};

const Field Fields[] = {
    {"id", "int", TFieldType::ftInteger},
    {"Order Date", "datetime", TFieldType::ftDateTime},
    {"Order-Date", "datetime", TFieldType::ftDateTime},
    {"name", "nvarchar(50)", TFieldType::ftWideString},
    {"price", "decimal(18,2)", TFieldType::ftBCD},
    {"flag", "bit", TFieldType::ftBoolean},
    {"tags[0]", "varchar(20)", TFieldType::ftString},
};

class SqlCreatorTest : public testing::Test {
protected:
  static void SetUpTestSuite() { RegisterDBClasses(); }
  // Fields are added in the order of Fields, so position i in LiteralSql and BindLiteral is
  // Fields[i]; Prepare runs only after the table is complete, because ParamNames and the statement
  // texts are read later without another call.
  void SetUp() override {
    table_.SetDateDialect("SQL Server");
    for (const Field &f : Fields) {
      table_.FieldNames << f.name;
      table_.FieldDBTypes.SetValue(f.name, f.type);
      table_.SetFieldType(f.name, f.kind);
    }
    // "Order Date" reads day first, so "25/12/2019" is 25 December and "5/6/2019" is 5 June;
    // "Order-Date" reads year first.
    table_.DateFormats.SetValue("Order Date", "dd/mm/yyyy");
    table_.DateFormats.SetValue("Order-Date", "yyyy-mm-dd");
    // The literal rows expect "none" to become null, so this value is matched without regard to
    // case.
    table_.NullIfValues.SetValue("tags[0]", "NONE");
    table_.Schema = "dbo";
    table_.Table = "T";
    // The key is "ID" while the field is "id", yet the update's where clause uses [id], so the key
    // is matched without regard to case.
    table_.UpdateKey = "ID";
    creator_.SetTableStruct(&table_);
    creator_.Prepare();
  }
  TTableStruct table_;
  TSqlCreator creator_;
};

// Exponents are written out in full, while text that is not a number, or whose exponent is too
// large ("1E+999"), comes back unchanged.
TEST(PlainDecimalText, WritesExponentsOutDigitForDigit) {
  const struct {
    const char *in, *out;
  } cases[] = {
      {"1.5E-7", "0.00000015"}, {"1E+3", "1000"},     {"-2.50e2", "-250"},
      {"1.25E1", "12.5"},       {".5e-1", "0.05"},    {"0E-10", "0"},
      {"123", "123"},           {"-0.001", "-0.001"}, {"9.99E+37", "99900000000000000000000000000000000000"},
      {"1E+999", "1E+999"},     {"abc", "abc"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(PlainDecimalText(QString::fromStdString(c.in)), QString::fromStdString(c.out)) << c.in;
}

TEST_F(SqlCreatorTest, ParameterNames) {
  // Each character that is not a letter or digit becomes an underscore, so "Order Date" and
  // "Order-Date" share p_Order_Date_0, and the second takes the suffix _001; "tags[0]" becomes
  // p_tags_0__0.
  EXPECT_EQ(creator_.ParamNames, QStringList({"p_id_0", "p_Order_Date_0", "p_Order_Date_0_001", "p_name_0", "p_price_0",
                                              "p_flag_0", "p_tags_0__0"}));
  TTableStruct other;
  other.SetDateDialect("SQL Server");
  // Traced: "p_" plus 26 x plus "_0" is 30 characters; the name that collides needs "_001", so
  // only 24 x fit (2 + 24 + 4 = 30).
  const QString forty(40, QLatin1Char('x'));
  other.FieldNames = QStringList{forty, forty + "y", "a", "A", "Order Date", "Order-Date", "Order.Date"};
  TSqlCreator creator;
  creator.SetTableStruct(&other);
  creator.Prepare();
  EXPECT_EQ(creator.ParamNames[0], "p_" + QString(26, 'x') + "_0");
  EXPECT_EQ(creator.ParamNames[1], "p_" + QString(24, 'x') + "_001");
  EXPECT_EQ(creator.ParamNames[3], "p_A_0_001"); // names are told apart without regard to case
  EXPECT_EQ(creator.ParamNames.mid(4), QStringList({"p_Order_Date_0", "p_Order_Date_0_001", "p_Order_Date_0_002"}));
  for (const QString &name : creator.ParamNames)
    EXPECT_LE(name.size(), 30);
}

TEST_F(SqlCreatorTest, StatementTexts) {
  // The plain insert wraps every marker in convert with the column's declared type, while the
  // batch insert sends bare markers; the update sets every field except the key, which goes into
  // the where clause.
  const QString values = "convert(int,:p_id_0),convert(datetime,:p_Order_Date_0),convert(datetime,:p_Order_Date_0_001),"
                         "convert(nvarchar(50),:p_name_0),convert(decimal(18,2),:p_price_0),convert(bit,:p_flag_0),"
                         "convert(varchar(20),:p_tags_0__0)";
  // The "]" inside "tags[0]" is doubled when the name is quoted.
  const QString columns = "[id],[Order Date],[Order-Date],[name],[price],[flag],[tags[0]]]";
  EXPECT_EQ(creator_.GetInsertSql(), "insert into [dbo].[T] (" + columns + ") \r\n  values (" + values + ") ");
  EXPECT_EQ(creator_.GetBatchInsertSql(),
            "insert into [dbo].[T] (" + columns +
                ") \r\n  values (:p_id_0,:p_Order_Date_0,:p_Order_Date_0_001,:p_name_0,:p_price_0,:p_flag_0,"
                ":p_tags_0__0) ");
  EXPECT_EQ(creator_.GetUpdateSql(),
            "update [dbo].[T] set [Order Date]=convert(datetime,:p_Order_Date_0),[Order-Date]=convert(datetime,"
            ":p_Order_Date_0_001),[name]=convert(nvarchar(50),:p_name_0),[price]=convert(decimal(18,2),:p_price_0),"
            "[flag]=convert(bit,:p_flag_0),[tags[0]]]=convert(varchar(20),:p_tags_0__0)\r\nwhere "
            "[id]=convert(int,:p_id_0) ");
  EXPECT_EQ(creator_.GetTruncateSql(), "truncate table [dbo].[T]");
  EXPECT_EQ(creator_.GetDeleteSql(), "delete from [dbo].[T]");
  // GetStatementSql chooses the statement from LoadType, and "UPSERT" in capitals still selects
  // the upsert form.
  for (const auto &[loadType, start] : {std::pair{"Append", "insert into"}, std::pair{"Replace", "insert into"},
                                        std::pair{"Update", "update"}, std::pair{"UPSERT", "if not exists"}}) {
    table_.LoadType = loadType;
    EXPECT_TRUE(creator_.GetStatementSql().startsWith(start)) << loadType;
  }
  // An update or upsert of a stale session whose key is no longer written
  // fails before anything is written, instead of changing every row.
  table_.UpdateKey = "customer";
  for (const char *loadType : {"Update", "Upsert"}) {
    table_.LoadType = loadType;
    EXPECT_TRUE(CaughtMessage([&] {
                  creator_.GetStatementSql();
                }).startsWith("The update key \"customer\" is not among the fields written"))
        << loadType;
  }
}

// Values are given by field position, and each row mixes quotes, markers, accounting negatives,
// thousands separators and null markers.
TEST_F(SqlCreatorTest, LiteralRowsWriteValuesByPosition) {
  const QString sql = creator_.GetInsertSql();
  const struct {
    QStringList values;
    const char *literals; // the values part of the statement
  } rows[] = {
      {{"1", "25/12/2019", "N/A", "O'Neil ]; :p_id_0 東京", "(12.5)", "yes", "x"},
       "convert(int,1),convert(datetime,N'2019-12-25'),null,convert(nvarchar(50),N'O''Neil ]; "
       ":p_id_0 東京'),convert(decimal(18,2),-12.5),convert(bit,1),convert(varchar(20),N'x')"},
      {{"2", "", "2020-01-02", "a'&b :p_Order_Date_0_001", "1,000", "", "none"},
       "convert(int,2),null,convert(datetime,N'2020-01-02'),convert(nvarchar(50),N'a''&b "
       ":p_Order_Date_0_001'),convert(decimal(18,2),1000),null,null"},
      {{"3", "5/6/2019", "1900-01-01", "null", "n/a", "0", "it''s"},
       "convert(int,3),convert(datetime,N'2019-06-05'),null,null,"
       "null,convert(bit,0),convert(varchar(20),N'it''''s')"},
  };
  for (const auto &row : rows) {
    const QString literal = creator_.LiteralSql(sql, row.values);
    // The text after "values (" (8 characters) is kept and the closing ") " (2 characters) is
    // dropped, leaving only the literals to compare.
    EXPECT_EQ(literal.mid(literal.indexOf("values (") + 8).chopped(2), QString::fromUtf8(row.literals))
        << row.values.join('|').toStdString();
  }
  // One field at a time: the value of one never becomes the marker of another.
  QString bound = creator_.BindLiteral(sql, 3, ":p_Order_Date_0 and :p_id_0");
  bound = creator_.BindLiteral(bound, 0, "7");
  EXPECT_TRUE(bound.contains("convert(nvarchar(50),N':p_Order_Date_0 and :p_id_0')")) << bound.toStdString();
  EXPECT_TRUE(bound.contains("convert(int,7)"));
  EXPECT_TRUE(bound.contains("convert(datetime,:p_Order_Date_0)"));
  EXPECT_TRUE(bound.contains("convert(datetime,:p_Order_Date_0_001)"));
  // Only a number is written as a number.
  for (const char *bad : {"1);drop table t;--", "12abc", "0x10"})
    EXPECT_TRUE(CaughtMessage([&] { creator_.BindLiteral(sql, 4, bad); }).contains("is not a valid number")) << bad;
  // A bit field given "maybe" raises an error of some kind; only the fact that something was
  // raised is checked.
  EXPECT_NE(CaughtMessage([&] { creator_.BindLiteral(sql, 5, "maybe"); }), "<nothing raised>");
}

TEST_F(SqlCreatorTest, NullDatesAndNumbersOfAColumn) {
  // Empty text, dashes, null words and dates at or before 1900-01-01 count as no date, while
  // 1900-01-02 is a real date.
  for (const char *text : {"", "-", "--", "NULL", "n/a", "1899-12-31", "1900-01-01 00:00:00", "00-00-0000"})
    EXPECT_TRUE(TSqlCreator::IsNullDate(text)) << text;
  EXPECT_FALSE(TSqlCreator::IsNullDate("1900-01-02"));
  // Field 4 is the decimal(18,2) price: a single comma is read as the decimal point, and a single
  // point stays the decimal point.
  EXPECT_EQ(creator_.ParseNumber(4, "1,5", "DB"), "1.5");
  EXPECT_EQ(creator_.ParseNumber(4, "1.5", "DB"), "1.5"); // not 15: the value is not ambiguous
  // Field 1 is "Order Date", so its dd/mm/yyyy format applies.
  EXPECT_EQ(creator_.ParseDate(1, "25/12/2019").date(), QDate(2019, 12, 25));
  // HasDBType checks the declared types of this table's fields: "bit" is the type of flag, and no
  // field has "bigint".
  EXPECT_TRUE(creator_.HasDBType("bit"));
  EXPECT_FALSE(creator_.HasDBType("bigint"));
}

} // namespace
} // namespace quorvane
