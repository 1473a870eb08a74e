// The dialect helpers, the type map and the catalogue's reading of its rows,
// without a database.

#include "app/ConfigIni.h"
#include "db/DBDictionary.h"
#include "db/DBHelper.h"
#include "db/DBObjectFactory.h"
#include "db/ExactTypes.h"
#include "db/FieldTypeMap.h"
#include "db/MsSqlDBClassInit.h"
#include "platform/SqlParams.h"
#include "support/CaughtMessage.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::CaughtMessage;

// Registration runs once per suite.
class DialectTest : public testing::Test {
protected:
  static void SetUpTestSuite() { RegisterDBClasses(); }
  // Each call builds a new helper owned by the returned pointer, so a helper used in one
  // expression is destroyed at the end of that statement.
  static std::unique_ptr<TDBHelper> Helper(const char *dbType) {
    return TDBObjectFactory::CreateDBHelper(QString::fromLatin1(dbType));
  }
};

// The factory picks the helper class from the display name; SQL Server also reports a commit count
// of 100, and each type has its own probe query.
TEST_F(DialectTest, EachTypeGetsItsOwnHelper) {
  EXPECT_EQ(ClassName(*Helper("SQL Server")), "TMsSqlDBHelper");
  EXPECT_EQ(ClassName(*Helper("PostgreSQL")), "TPostgresDBHelper");
  EXPECT_EQ(ClassName(*Helper("SQLite")), "TSqliteDBHelper");
  EXPECT_EQ(Helper("SQL Server")->GetCommitCount(), 100);
  EXPECT_EQ(Helper("SQL Server")->GetTestSql(), "select getdate()");
  EXPECT_EQ(Helper("PostgreSQL")->GetTestSql(), "select now()");
  EXPECT_EQ(Helper("SQLite")->GetTestSql(), "select 1");
}

TEST_F(DialectTest, NamesAreQuotedWithTheClosingCharacterDoubled) {
  // SQL Server wraps in brackets and doubles each ], the others wrap in double quotes and double
  // each ". Text already quoted whole, or made only of whole quoted parts joined by dots, is left
  // alone. "[a]b]" has an undoubled inner ], so it is not one identifier and becomes "[" +
  // "[a]]b]]" + "]". The bracket forms are plain text to PostgreSQL and SQLite, which quote them
  // whole.
  const struct {
    const char *name, *msSql, *doubleQuoted;
  } cases[] = {
      {"Orders", "[Orders]", "\"Orders\""},
      {"Order Date", "[Order Date]", "\"Order Date\""},
      {"tags[0]", "[tags[0]]]", "\"tags[0]\""},
      {"a]b", "[a]]b]", "\"a]b\""},
      {"a]];drop table t;--", "[a]]]];drop table t;--]", "\"a]];drop table t;--\""},
      {"[Orders]", "[Orders]", "\"[Orders]\""},                   // already one identifier
      {"[a]]b]", "[a]]b]", "\"[a]]b]\""},                         // one identifier with a doubled "]"
      {"[a]b]", "[[a]]b]]]", "\"[a]b]\""},                        // not one identifier: quoted whole
      {"[dbo].[Orders]", "[dbo].[Orders]", "\"[dbo].[Orders]\""}, // whole identifiers separated by "."
      {"[a]].x].[b]", "[a]].x].[b]", "\"[a]].x].[b]\""},
      {"[a].b", "[[a]].b]", "\"[a].b\""}, // not every part quoted: quoted whole
      {"[a].[b", "[[a]].[b]", "\"[a].[b\""},
      {"\"public\".\"Orders\"", "[\"public\".\"Orders\"]", "\"public\".\"Orders\""},
      {"\"a\".", "[\"a\".]", "\"\"\"a\"\".\""},
      {"say \"hi\"", "[say \"hi\"]", "\"say \"\"hi\"\"\""},
      {"\"quoted\"", "[\"quoted\"]", "\"quoted\""},
  };
  const auto msSql = Helper("SQL Server");
  const auto pg = Helper("PostgreSQL");
  const auto sqlite = Helper("SQLite");
  // Each name is checked against all three helpers.
  for (const auto &c : cases) {
    EXPECT_EQ(msSql->QuoteName(QString::fromUtf8(c.name)), QString::fromUtf8(c.msSql)) << c.name;
    EXPECT_EQ(pg->QuoteName(QString::fromUtf8(c.name)), QString::fromUtf8(c.doubleQuoted)) << c.name;
    EXPECT_EQ(sqlite->QuoteName(QString::fromUtf8(c.name)), QString::fromUtf8(c.doubleQuoted)) << c.name;
  }
  // Schema and table are trimmed, and a blank schema leaves only the table.
  EXPECT_EQ(msSql->GetQualifiedName(" dbo ", " Orders "), "[dbo].[Orders]");
  EXPECT_EQ(msSql->GetQualifiedName("  ", "Orders"), "[Orders]");
  // A table typed with its schema in brackets is not quoted again, nor given a second schema.
  EXPECT_EQ(msSql->GetQualifiedName("dbo", "[dbo].[Orders]"), "[dbo].[Orders]");
  // A bracketed table without a schema still gets the schema given.
  EXPECT_EQ(msSql->GetQualifiedName("dbo", "[Orders]"), "[dbo].[Orders]");
  // CatalogueNames goes the other way: it splits a quoted qualified name into bare parts, undoes
  // the doubled ], and fills the empty schema.
  QString schema = "", table = "[sales].[Order]]s]";
  msSql->CatalogueNames(schema, table);
  EXPECT_EQ(schema + "|" + table, "sales|Order]s");
  EXPECT_EQ(pg->GetQualifiedName("public", "Orders"), "\"public\".\"Orders\"");
  // QuoteText only doubles single quotes and adds no surrounding quotes.
  EXPECT_EQ(msSql->QuoteText("it's"), "it''s");
}

TEST_F(DialectTest, ParameterExpressionsAndRowLimits) {
  // With a type given, SQL Server wraps the parameter in convert and PostgreSQL in cast; an empty
  // type leaves the bare parameter.
  EXPECT_EQ(Helper("SQL Server")->GetParamExpr("p_Name_0", "varchar(50)"), "convert(varchar(50),:p_Name_0)");
  EXPECT_EQ(Helper("SQL Server")->GetParamExpr("p_Name_0", ""), ":p_Name_0");
  EXPECT_EQ(Helper("PostgreSQL")->GetParamExpr("p_n_0", "numeric(18,2)"), "cast(:p_n_0 as numeric(18,2))");
  EXPECT_EQ(Helper("PostgreSQL")->GetLobParamExpr("p_b_0", "bytea"), "cast(:p_b_0 as bytea)");
  // No casts on SQLite: a cast to a date type would make a date text a number.
  EXPECT_EQ(Helper("SQLite")->GetParamExpr("p_d_0", "datetime"), ":p_d_0");

  // On SQL Server the leading select is lower-cased and trimmed, and top goes after it or after
  // DISTINCT or ALL, with the rest kept as written; "distinctive" is a column, not the keyword.
  // PostgreSQL and SQLite append limit instead, dropping a trailing semicolon.
  const struct {
    const char *dbType, *sql, *limited;
  } tops[] = {
      {"SQL Server", "select * from t", "select top 10 * from t"},
      {"SQL Server", "SELECT * FROM t", "select top 10 * FROM t"},
      {"SQL Server", "  Select a from t", "select top 10 a from t"},
      {"SQL Server", "select distinct a from t", "select distinct top 10 a from t"},
      {"SQL Server", "SELECT ALL a FROM t", "select ALL top 10 a FROM t"},
      {"SQL Server", "select distinctive from t", "select top 10 distinctive from t"},
      {"PostgreSQL", "select * from t;", "select * from t limit 10"},
      {"SQLite", "select * from t", "select * from t limit 10"},
  };
  for (const auto &t : tops)
    EXPECT_EQ(Helper(t.dbType)->GetTopSql(QString::fromLatin1(t.sql), 10), QString::fromLatin1(t.limited)) << t.sql;
}

// SQL Server checks existence and then inserts or updates, PostgreSQL updates in a CTE and inserts
// when it returned no row, and SQLite can use on conflict.
TEST_F(DialectTest, UpsertStatements) {
  const QStringList names{"id", "name"};
  // The key "ID" matches the field id ignoring case; its expression is reused in the where
  // clauses, and only the other fields are set.
  EXPECT_EQ(Helper("SQL Server")
                ->BuildUpsertSql("dbo", "T", {"convert(int,:p_id_0)", "convert(varchar(50),:p_name_0)"}, names, "ID"),
            "if not exists (select 1 from [dbo].[T] where [id]=convert(int,:p_id_0))\r\n"
            "\tinsert into [dbo].[T] ([id],[name]) values (convert(int,:p_id_0),convert(varchar(50),:p_name_0))\r\n"
            "else\r\n"
            "\tupdate [dbo].[T] set [name]=convert(varchar(50),:p_name_0) where "
            "[id]=convert(int,:p_id_0)");
  EXPECT_EQ(Helper("PostgreSQL")->BuildUpsertSql("public", "T", {":a", ":b"}, names, "id"),
            "with updated as (update \"public\".\"T\" set \"name\"=:b where \"id\"=:a returning 1)\r\n"
            "insert into \"public\".\"T\" (\"id\",\"name\") select :a,:b where not exists (select 1 from updated)");
  // The trailing true allows on conflict on the key, and excluded supplies the new values.
  EXPECT_EQ(Helper("SQLite")->BuildUpsertSql("", "T", {":a", ":b"}, names, "id", true),
            "insert into \"T\" (\"id\",\"name\") values (:a,:b)\r\non conflict (\"id\") do update set "
            "\"name\"=excluded.\"name\"");
  // With the key as the only field there is nothing to set, so a conflict does nothing.
  EXPECT_EQ(Helper("SQLite")->BuildUpsertSql("", "T", {":a"}, {"id"}, "id", true),
            "insert into \"T\" (\"id\") values (:a)\r\non conflict (\"id\") do nothing");
  // Without a unique key: an update, then an insert when it changed no row.
  EXPECT_EQ(Helper("SQLite")->BuildUpsertStatements("", "T", {":a", ":b"}, names, "id"),
            QStringList({"update \"T\" set \"name\"=:b where \"id\"=:a",
                         "insert into \"T\" (\"id\",\"name\") select :a,:b where not exists (select 1 from \"T\" where "
                         "\"id\"=:a)"}));
  // Without that flag the single text is the two statements joined by ";\r\n".
  EXPECT_EQ(Helper("SQLite")->BuildUpsertSql("", "T", {":a", ":b"}, names, "id"),
            Helper("SQLite")->BuildUpsertStatements("", "T", {":a", ":b"}, names, "id").join(";\r\n"));

  // Without its key among the fields an upsert would touch every row.
  for (const char *dbType : {"SQL Server", "PostgreSQL", "SQLite"}) {
    EXPECT_EQ(CaughtMessage([&] { Helper(dbType)->BuildUpsertSql("s", "T", {":a"}, {"name"}, "id"); }),
              "The update key \"id\" is not among the fields written: the upsert needs it to find the rows, and "
              "without it would change every row of the table")
        << dbType;
    EXPECT_EQ(CaughtMessage([&] { Helper(dbType)->BuildUpsertSql("s", "T", {":a"}, {"name"}, " "); }),
              "The upsert needs an update key: without one it would change every row of the table")
        << dbType;
  }
}

// Each dialect has its own table of column types; before one is chosen, and for a name with no
// table such as Informix, MapKind returns empty.
TEST_F(DialectTest, FieldKindsMapToColumnTypes) {
  TDelphiFieldTypeMap map;
  EXPECT_EQ(map.MapKind(TFieldType::ftInteger), ""); // no dialect chosen
  map.SelectDialect("SQL Server");
  // Several kinds fall back to nvarchar(255) on SQL Server, among them ftWideMemo and ftCurrency.
  const std::pair<TFieldType, const char *> msSql[] = {
      {TFieldType::ftBoolean, "bit"},
      {TFieldType::ftGuid, "uniqueidentifier"},
      {TFieldType::ftBlob, "varbinary(MAX)"},
      {TFieldType::ftMemo, "nvarchar(MAX)"},
      {TFieldType::ftWideMemo, "nvarchar(255)"},
      {TFieldType::ftLargeint, "bigint"},
      {TFieldType::ftDateTime, "datetime2(3)"},
      {TFieldType::ftWideString, "nvarchar(255)"},
      {TFieldType::ftString, "nvarchar(255)"},
      {TFieldType::ftBytes, "varbinary(MAX)"},
      {TFieldType::ftCurrency, "nvarchar(255)"},
  };
  for (const auto &[kind, type] : msSql)
    EXPECT_EQ(map.MapKind(kind), QString::fromLatin1(type)) << FieldTypeName(kind).toStdString();
  map.SelectDialect("PostgreSQL");
  EXPECT_EQ(map.MapKind(TFieldType::ftFloat), "double precision");
  // PostgreSQL gets varchar(255) for GUIDs, not uuid.
  EXPECT_EQ(map.MapKind(TFieldType::ftGuid), "varchar(255)");
  map.SelectDialect("SQLite");
  EXPECT_EQ(map.MapKind(TFieldType::ftLargeint), "bigint");
  map.SelectDialect("Oracle");
  EXPECT_EQ(map.MapKind(TFieldType::ftString), "varchar2(255)");
  map.SelectDialect("Informix");
  EXPECT_EQ(map.MapKind(TFieldType::ftString), "");
}

// A DefaultFieldType in the DBImport section replaces only the SQL Server string kind, and the
// wide string kind keeps its own type.
TEST_F(DialectTest, TheConfiguredStringTypeReplacesOnlyTheStringKind) {
  test::TempDir config;
  test::ScopedEnv env("XDG_CONFIG_HOME", config.Path().toUtf8());
  // The config file goes in its folder under the configuration home set just above.
  QDir().mkpath(config.FilePath("Quorvane"));
  QFile file(config.FilePath("Quorvane/config.ini"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[DBImport]\r\nDefaultFieldType=nvarchar(4000)\r\n");
  file.close();
  // Reads the file into settings that MapKind consults on each call, as the later reload, done
  // without reselecting, shows.
  LoadConfigIni();
  TDelphiFieldTypeMap map;
  // "MsSql" is accepted as a dialect name as well as "SQL Server".
  map.SelectDialect("MsSql");
  EXPECT_EQ(map.MapKind(TFieldType::ftString), "nvarchar(4000)");
  EXPECT_EQ(map.MapKind(TFieldType::ftWideString), "nvarchar(255)");
  file.remove();
  LoadConfigIni();
  // With the file removed and reloaded, the same map falls back to nvarchar(255).
  EXPECT_EQ(map.MapKind(TFieldType::ftString), "nvarchar(255)");
  map.SelectDialect("PostgreSQL");
  EXPECT_EQ(map.MapKind(TFieldType::ftString), "varchar(255)");
}

// Drift=widen: the type a made column needs for a later value, as the
// catalogues name the columns; empty where the column holds the value or
// nothing wider would.
TEST(WidenedColumnType, EachColumnKindWidensOnlyForWhatItCannotHold) {
  // int holds up to 2147483647, one more needs bigint, and past bigint comes numeric(38,0). A
  // fraction gives a decimal scale equal to its digits: 0.125 in numeric(38,2) needs
  // numeric(38,3). decimal(38,30) with 123456789.5 needs 9 + 30 = 39 digits, over 38, so it turns
  // to text. Leading zeros, "1" for a boolean, and a fraction in a SQLite integer also turn to
  // text; "null" widens nothing.
  const struct {
    const char *dbType, *column, *value, *widened;
  } cases[] = {
      {"SQL Server", "int", "2147483647", ""},
      {"SQL Server", "int", "2147483648", "bigint"},
      {"PostgreSQL", "integer", "-2147483649", "bigint"},
      {"PostgreSQL", "integer", "null", ""},
      {"PostgreSQL", "bigint", "9223372036854775808", "numeric(38,0)"},
      {"SQL Server", "bigint", "12.345", "decimal(38,3)"},
      {"SQL Server", "int", "1e+3", "decimal(38,0)"},
      {"SQL Server", "int", "n/a", "nvarchar(50)"},
      {"PostgreSQL", "integer", "007", "varchar(50)"},
      {"PostgreSQL", "boolean", "1", "varchar(50)"},
      {"SQLite", "integer", "9223372036854775807", ""},
      {"SQLite", "integer", "0.5", "TEXT"},
      {"SQLite", "real", "x", "TEXT"},
      {"SQLite", "text", "anything", ""},
      {"PostgreSQL", "numeric(38,2)", "-123.45", ""},
      {"PostgreSQL", "numeric(38,2)", "0.125", "numeric(38,3)"},
      {"SQL Server", "decimal(38,30)", "123456789.5", "nvarchar(50)"},
      {"PostgreSQL", "double precision", "NaN", ""},
      {"PostgreSQL", "double precision", "-2.5e-300", ""},
      {"PostgreSQL", "double precision", "abc", "varchar(50)"},
      {"SQL Server", "float", "abc", ""},
      {"PostgreSQL", "boolean", "true", ""},
      {"SQL Server", "bit", "maybe", "nvarchar(50)"},
      {"PostgreSQL", "timestamp(3) without time zone", "2024-03-01 10:15:30.250", ""},
      {"SQL Server", "datetime2(3)", "soon", "nvarchar(50)"},
      {"PostgreSQL", "uuid", "01234567-89ab-cdef-0123-456789abcdef", ""},
      {"SQL Server", "uniqueidentifier", "not-a-guid", "nvarchar(50)"},
      {"PostgreSQL", "character(24)", "65a000000000000000000001", ""},
      {"PostgreSQL", "character(24)", "short", "varchar(50)"},
      {"SQL Server", "nvarchar(50)", "", ""},
      {"PostgreSQL", "bytea", "[1,2]", ""},
      {"SQL Server", "nvarchar(MAX)", "long", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.dbType) + " " + c.column + " " + c.value);
    EXPECT_EQ(
        WidenedColumnType(QString::fromLatin1(c.column), QString::fromUtf8(c.value), QString::fromLatin1(c.dbType))
            .value_or(QString()),
        QString::fromLatin1(c.widened));
  }
  // Lengths: PostgreSQL counts characters, SQL Server UTF-16 code units;
  // past 4000 the text is unbounded.
  const QString emoji = QString(49, QLatin1Char('a')) + QString::fromUtf8("😀");
  EXPECT_FALSE(WidenedColumnType("character varying(50)", emoji, "PostgreSQL"));
  // 51 units give nvarchar(100), and 120 characters below give varchar(150), in both cases the
  // next multiple of 50.
  EXPECT_EQ(WidenedColumnType("nvarchar(50)", emoji, "SQL Server").value_or(QString()), "nvarchar(100)");
  // 4001 units pass the 4000 bound, so the column becomes unbounded.
  EXPECT_EQ(WidenedColumnType("nvarchar(100)", QString(4001, QLatin1Char('x')), "SQL Server").value_or(QString()),
            "nvarchar(max)");
  EXPECT_EQ(
      WidenedColumnType("character varying(50)", QString(120, QLatin1Char('x')), "PostgreSQL").value_or(QString()),
      "varchar(150)");
}

// Length -1 means MAX, length goes with char and binary types, precision and scale only with
// decimal and numeric (int drops them), and the type name is lower-cased.
TEST(CatalogueRows, TypeTexts) {
  const struct {
    const char *type, *precision, *scale, *length, *text;
  } cases[] = {
      {"nvarchar", "", "", "-1", "nvarchar(MAX)"}, {"varbinary", "", "", "-1", "varbinary(MAX)"},
      {"char", "", "", "10", "char(10)"},          {"datetime2", "", "", "", "datetime2"},
      {"DECIMAL", "18", "2", "", "decimal(18,2)"}, {"numeric", "9", "0", "", "numeric(9,0)"},
      {"binary", "", "", "16", "binary(16)"},      {"int", "10", "0", "", "int"},
      {"varchar", "", "", "50", "varchar(50)"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ColumnTypeText(c.type, c.precision, c.scale, c.length), QString::fromLatin1(c.text)) << c.type;
}

// Rows are grouped by index name in first-seen order, their columns joined with commas, and each
// index is marked UNIQUE or NON_UNIQUE; with the flag true the primary key's index is left out of
// the list and its column is marked instead.
TEST(CatalogueRows, IndexesGroupTheirColumnsAndThePrimaryKeyMarksItsOwn) {
  const std::vector<TIndexRow> rows = {
      {"PK_T", true, true, "id"},    {"UX_code", true, false, "code"},  {"UX_pair", true, false, "a"},
      {"UX_pair", true, false, "b"}, {"IX_name", false, false, "name"},
  };
  TTableInfo info;
  AddIndexes(rows, info, true);
  EXPECT_EQ(info.IndexColumns.Names(), QStringList({"UX_code", "UX_pair", "IX_name"}));
  EXPECT_EQ(info.IndexColumns.Value("UX_pair"), "a,b");
  EXPECT_EQ(info.IndexKinds.Value("UX_pair"), "UNIQUE");
  EXPECT_EQ(info.IndexKinds.Value("IX_name"), "NON_UNIQUE");
  // Primary-key lookup ignores case.
  EXPECT_TRUE(info.IsPrimaryKey("ID"));
  EXPECT_FALSE(info.IsPrimaryKey("code"));

  TTableInfo all;
  AddIndexes(rows, all, false); // as ReadIndexes lists them, the key's index too
  EXPECT_EQ(all.IndexColumns.Value("PK_T"), "id");
  EXPECT_EQ(all.IndexKinds.Value("PK_T"), "UNIQUE");

  // IsNotNull reads "-1" and "True" as set and "false" as not, matches the column name ignoring
  // case, and is false for a column it has no entry for.
  TTableInfo flags;
  flags.NotNullFlags.SetValue("a", "false");
  flags.NotNullFlags.SetValue("b", "-1");
  flags.NotNullFlags.SetValue("c", "True");
  EXPECT_FALSE(flags.IsNotNull("a"));
  EXPECT_TRUE(flags.IsNotNull("B"));
  EXPECT_TRUE(flags.IsNotNull("c"));
  EXPECT_FALSE(flags.IsNotNull("missing"));
}

// Only the 2000 and 2005 lines yield a year; a later release, another server and empty text give
// 0.
TEST(CatalogueRows, ServerVersions) {
  const std::pair<const char *, int> cases[] = {
      {"Microsoft SQL Server 2000 - 8.00.2039 (Intel X86)", 2000},
      {"Microsoft SQL Server 2005 - 9.00.5000.00 (X64)", 2005},
      {"Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 (X64)", 0},
      {"PostgreSQL 15.4", 0},
      {"", 0},
  };
  for (const auto &[text, year] : cases)
    EXPECT_EQ(TMsSqlDBDictionary::ParseServerVersion(QString::fromLatin1(text)), year) << text;
}

// ParseNamedParams lists each catalogue query's named parameters in order, and each list must
// match the names the dictionary binds.
TEST(CatalogueRows, QueriesBindTheNamesTheyAreGiven) {
  const std::pair<QString, QStringList> queries[] = {
      {TMsSqlDBDictionary::TablesSql, {"schema", "type"}},
      {TMsSqlDBDictionary::ColumnsSql, {"schema", "table"}},
      {TMsSqlDBDictionary::IndexesSql, {"schema", "table"}},
      {TMsSqlDBDictionary::IdentitySql, {"schema", "table"}},
      {TPostgresDBDictionary::TablesSql, {"schema", "type"}},
      {TPostgresDBDictionary::ColumnsSql, {"schema", "table"}},
      {TPostgresDBDictionary::IndexesSql, {"schema", "table"}},
      {TSqliteDBDictionary::TablesSql, {"type"}},
      {TSqliteDBDictionary::ColumnsSql, {"table"}},
      {TSqliteDBDictionary::IndexListSql, {"table"}},
      {TSqliteDBDictionary::IndexInfoSql, {"index"}},
  };
  for (const auto &[sql, names] : queries)
    EXPECT_EQ(ParseNamedParams(sql).names, names) << sql.toStdString();
  // Columns come in their order, index columns in key order.
  EXPECT_TRUE(TMsSqlDBDictionary::ColumnsSql.endsWith("ORDER BY ORDINAL_POSITION"));
  EXPECT_TRUE(TMsSqlDBDictionary::IndexesSql.endsWith("order by i.index_id, ic.key_ordinal"));
}

} // namespace
} // namespace quorvane
