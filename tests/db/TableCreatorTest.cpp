// Table creation: cleaned names and the SQL Server statements.

#include "db/TableCreator.h"

#include "db/DBObjectFactory.h"
#include "db/MsSqlDBClassInit.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

class TableCreatorTest : public testing::Test {
protected:
  static void SetUpTestSuite() { RegisterDBClasses(); }
  // Every test gets a new SQL Server creator, so state left by Build in one test does not carry
  // into the next.
  std::unique_ptr<TTableCreator> creator_ = TDBObjectFactory::CreateTableCreator("SQL Server");
};

TEST_F(TableCreatorTest, NamesAreCleaned) {
  // Examples: spaces and hyphens become underscores; brackets, quotes and the outer spaces are
  // dropped; HTML line breaks become underscores; full-width parentheses are replaced too.
  const std::pair<const char *, const char *> tables[] = {
      {"Sales Report-2023", "Sales_Report_2023"},
      {" [dbo]\"x\" ", "dbox"},
      {"a<br/>b<br>c", "a_b_c"},
      {"（full）width", "_full_width"},
  };
  for (const auto &[name, clean] : tables)
    EXPECT_EQ(creator_->CleanTableName(QString::fromUtf8(name)), QString::fromUtf8(clean)) << name;
  // A 300-character name is cut to 128 characters.
  EXPECT_EQ(creator_->CleanTableName(QString(300, 'x')).size(), 128); // SQL Server's identifiers
  // Dotted paths and punctuation are shortened, for example "Price ($)" becomes "Price_" and
  // "order-id.id" becomes "order_id".
  const std::pair<const char *, const char *> fields[] = {
      {"items.item.price", "item_price"},
      {"Unit Price (USD)", "Unit_Price_USD"},
      {"Price ($)", "Price_"},
      {"order-id.id", "order_id"},
      {"a.b.c", "a_b_c"},
  };
  for (const auto &[name, clean] : fields)
    EXPECT_EQ(creator_->CleanFieldName(QString::fromUtf8(name)), QString::fromUtf8(clean)) << name;
  EXPECT_EQ(creator_->CleanFieldName(QString(300, 'x')).size(), 128);
  // An empty message means the name is accepted; a 129-character name is one over the limit.
  EXPECT_EQ(creator_->CheckTableName("Orders"), "");
  EXPECT_EQ(creator_->CheckTableName(QString(129, 'x')), "Table Name length can not > 128.");
  EXPECT_EQ(creator_->CheckFieldName("a(b) c"), "Field Name can not contain char \" ( )    \".");
  EXPECT_EQ(creator_->DefaultColumnType(), "nvarchar(255)");
  EXPECT_EQ(creator_->TypeModes(), QStringList({"nvarchar(255)", "[n]text, [n]varchar(max)"}));
}

TEST_F(TableCreatorTest, CreateStatements) {
  TTableInfo info;
  info.Schema = "dbo";
  info.TableName = "Orders";
  // "name" and "Name" differ only in case, so the second is renamed Name_2. Columns with no type
  // get the default nvarchar(255).
  info.FieldNames = {"id", "name", "Name", "qty", "at", "code", "a", "b"};
  info.FieldTypes.SetValue("id", "int");
  info.FieldTypes.SetValue("qty", "int");
  info.FieldTypes.SetValue("at", "datetime");
  // The value "-1" marks a flag as set.
  info.PrimaryKeyFlags.SetValue("id", "-1");
  info.IdentityFlags.SetValue("id", "-1");
  // The padded " 0 " default comes out trimmed as N'0'. The parenthesised getdate() default stays
  // unquoted, and the apostrophe in "it's" is doubled.
  info.DefaultValues.SetValue("qty", " 0 ");
  info.DefaultValues.SetValue("at", "(getdate())");
  info.DefaultValues.SetValue("name", "it's");
  info.NotNullFlags.SetValue("a", "-1"); // kept: the column is not null in the source table
  info.IndexColumns.SetValue("ux_code", "code");
  info.IndexKinds.SetValue("ux_code", "UNIQUE");
  // An index on the primary key column only is skipped, because the key constraint already covers
  // it.
  info.IndexColumns.SetValue("ux_id", "id"); // on the key: not created
  info.IndexKinds.SetValue("ux_id", "UNIQUE");
  // The index name loses its space and becomes [ixab], and its columns keep the given order, b
  // then a.
  info.IndexColumns.SetValue("ix ab", "b,a");
  info.IndexKinds.SetValue("ix ab", "NON_UNIQUE");
  creator_->SetTableInfo(&info);
  creator_->Build();
  EXPECT_EQ(creator_->CreateTableSql(), QString("create table [dbo].[Orders] (\r\n"
                                                "[id] int not null  IDENTITY,\r\n"
                                                "[name] nvarchar(255) DEFAULT N'it''s' ,\r\n"
                                                "[Name_2] nvarchar(255),\r\n"
                                                "[qty] int DEFAULT N'0' ,\r\n"
                                                "[at] datetime DEFAULT (getdate()) ,\r\n"
                                                "[code] nvarchar(255) not null ,\r\n"
                                                "[a] nvarchar(255) not null ,\r\n"
                                                "[b] nvarchar(255),\r\n"
                                                "CONSTRAINT [pk_Orders] PRIMARY KEY([id])\r\n"
                                                ")"));
  EXPECT_EQ(creator_->IndexSql(), QStringList({"create unique index [ux_code] on [dbo].[Orders] ([code])",
                                               "create index [ixab] on [dbo].[Orders] ([b],[a])"}));
  // GetSql is the create statement followed by each index statement, joined by CRLF.
  EXPECT_EQ(creator_->GetSql(), creator_->CreateTableSql() + "\r\n" + creator_->IndexSql().join("\r\n"));

  TTableInfo plain;
  plain.Schema = "dbo";
  // This name is not cleaned here; the create statement keeps the space inside brackets.
  plain.TableName = "Sales Report";
  plain.FieldNames = {"x"};
  creator_->SetTableInfo(&plain);
  creator_->Build();
  // With no key there is no CONSTRAINT line, and the only column gets the default type.
  EXPECT_EQ(creator_->CreateTableSql(), "create table [dbo].[Sales Report] (\r\n[x] nvarchar(255)\r\n)");
}

} // namespace
} // namespace quorvane
