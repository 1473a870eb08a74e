// The catalogue and the dialect's statements against real databases:
// PostgreSQL (the test server), SQLite, and SQL Server when
// QUORVANE_TEST_MSSQL names one.

#include "app/RttiUtil.h"
#include "db/DBDictionary.h"
#include "db/DBHelper.h"
#include "db/DBLogon.h"
#include "db/DBObjectFactory.h"
#include "db/MsSqlDBClassInit.h"
#include "db/OtherDBLogonOptions.h"
#include "db/SqlExecutor.h"
#include "db/TableCreator.h"
#include "engine/DateFormat.h"
#include "platform/IniFile.h"
#include "platform/UniConnection.h"
#include "platform/UniQuery.h"
#include "support/CaughtMessage.h"
#include "support/Fixtures.h"
#include "support/SshServer.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::CaughtMessage;

// A table name that holds every character that breaks quoting.
const QString Odd = QStringLiteral("O'Neil \"Name\" [x]");

// One parameter per database: the identity column's declaration, plus the type texts and price
// default the catalogue must report for the odd table.
struct Dialect {
  const char *name;
  const char *identity;     // the identity column's declaration
  QStringList types;        // the type texts of the odd table's columns
  const char *defaultPrice; // the default of price as the catalogue gives it
};

// The type lists follow the odd table's column order id, Code, a, b, price, note, at; SQL Server
// reports text as varchar(MAX) and wraps the default in two pairs of parentheses.
const Dialect Dialects[] = {
    {"PostgreSQL",
     "id serial primary key",
     {"integer", "character varying(20)", "integer", "integer", "numeric(18,2)", "text", "timestamp without time zone"},
     "(0)"},
    {"SQLite",
     "id integer primary key",
     {"integer", "varchar(20)", "integer", "integer", "numeric(18,2)", "text", "datetime"},
     "(0)"},
    {"SQL Server",
     "id int identity primary key",
     {"int", "varchar(20)", "int", "int", "numeric(18,2)", "varchar(MAX)", "datetime"},
     "((0))"},
};

// Lets gtest print a parameter by its database name in failure messages.
void PrintTo(const Dialect &dialect, std::ostream *os) { *os << dialect.name; }

class CatalogueTest : public testing::TestWithParam<Dialect> {
protected:
  // The dialect classes are created by name, so they are registered once before any test asks the
  // factory for a connection or dictionary.
  static void SetUpTestSuite() { RegisterDBClasses(); }

  void SetUp() override {
    const QString name = QString::fromLatin1(GetParam().name);
    db_ = TDBObjectFactory::CreateConnection(name);
    QV_USE_TEST_DATABASE(*db_, name, dir_.FilePath(QStringLiteral("catalogue.db")), schema_);
    // The macro has prepared the connection for the parameter's database, with a SQLite file path
    // in the temporary folder and the schema_ member, before it connects.
    db_->Connect();
    dictionary_ = TDBObjectFactory::CreateDBDictionary(*db_);
    // Dropping right after connecting clears tables and the view left by an earlier, aborted run,
    // which would make the create statements fail.
    Drop();
  }
  // Drop needs a live connection; when SetUp stopped before connecting, there is nothing to clean.
  void TearDown() override {
    if (db_ && db_->Connected())
      Drop();
  }
  // The view is dropped before the tables; every name goes through Q, so dropping must work even
  // for Odd.
  void Drop() {
    for (const char *view : {"qv_view"})
      Exec(QStringLiteral("drop view if exists ") + Q(QLatin1String(view)));
    for (const QString &table : {Odd, QStringLiteral("qv_plain"), QStringLiteral("qv_copy")})
      Exec(QStringLiteral("drop table if exists ") + Q(table));
  }
  const TDBHelper &Helper() const { return dictionary_->Helper(); }
  // Q gives a schema-qualified, quoted table name and N a quoted column or index name, both in the
  // dialect's own quoting, so Odd's quotes and brackets reach the server intact.
  QString Q(const QString &table) const { return Helper().GetQualifiedName(schema_, table); }
  QString N(const QString &name) const { return Helper().QuoteName(name); }
  void Exec(const QString &sql) { db_->ExecSQL(sql); }

  // The note and at types are picked from the dialect's expected type texts: varchar(max) where
  // the catalogue reports varchar(MAX), timestamp where it reports a timestamp type, otherwise
  // text and datetime.
  void CreateOddTable() {
    const Dialect &d = GetParam();
    Exec(QStringLiteral("create table %1 (%2, %3 varchar(20) not null, a integer, b integer, price numeric(18,2) "
                        "default 0, note %4, at %5)")
             .arg(Q(Odd), QLatin1String(d.identity), N(QStringLiteral("Code")),
                  d.types[5] == QLatin1String("varchar(MAX)") ? QStringLiteral("varchar(max)") : QStringLiteral("text"),
                  d.types[6].startsWith(QLatin1String("timestamp")) ? QStringLiteral("timestamp")
                                                                    : QStringLiteral("datetime")));
    const QString prefix = QStringLiteral("qv");
    // A unique index whose name holds blanks, one over two columns in the order b, a, and, outside
    // SQL Server, a plain index on note give the catalogue each kind of index to report.
    Exec(QStringLiteral("create unique index %1 on %2 (%3)").arg(N(prefix + " ux code"), Q(Odd), N("Code")));
    Exec(QStringLiteral("create unique index %1 on %2 (b, a)").arg(N(prefix + "_ux_pair"), Q(Odd)));
    if (QLatin1String(d.name) != QLatin1String("SQL Server")) // no index on text there
      Exec(QStringLiteral("create index %1 on %2 (note)").arg(N(prefix + "_ix_note"), Q(Odd)));
    // The view lets the test check that GetTables and GetViews keep tables and views apart.
    Exec(QStringLiteral("create view %1 as select 1 as x").arg(Q(QStringLiteral("qv_view"))));
  }

  test::TempDir dir_;
  std::unique_ptr<TUniConnection> db_;
  std::unique_ptr<TDBDictionary> dictionary_;
  QString schema_;
};

TEST_P(CatalogueTest, DescribesATableWhoseNameBreaksQuoting) {
  CreateOddTable();
  const Dialect &d = GetParam();
  const QString prefix = QStringLiteral("qv");
  EXPECT_TRUE(dictionary_->GetTables(schema_).contains(Odd));
  EXPECT_FALSE(dictionary_->GetTables(schema_).contains(QStringLiteral("qv_view")));
  EXPECT_TRUE(dictionary_->GetViews(schema_).contains(QStringLiteral("qv_view")));

  // Columns must come back in table order, each with the type text listed for the dialect.
  const std::unique_ptr<TTableInfo> info = dictionary_->GetTableInfo(schema_, Odd);
  const QStringList columns{"id", "Code", "a", "b", "price", "note", "at"};
  EXPECT_EQ(info->FieldNames, columns);
  for (qsizetype i = 0; i < columns.size(); ++i)
    EXPECT_EQ(info->FieldTypes.Value(columns[i]), d.types[i]) << columns[i].toStdString();
  EXPECT_TRUE(info->IsNotNull("Code"));
  EXPECT_FALSE(info->IsNotNull("a"));
  EXPECT_TRUE(info->IsPrimaryKey("id"));
  EXPECT_FALSE(info->IsPrimaryKey("Code"));
  EXPECT_TRUE(info->IsIdentity("id"));
  EXPECT_FALSE(info->IsIdentity("a"));
  // The default is compared as the raw expression text the catalogue reports, parentheses
  // included.
  EXPECT_EQ(info->DefaultValues.Value("price"), QString::fromLatin1(d.defaultPrice));
  EXPECT_EQ(info->IndexColumns.Value(prefix + " ux code"), "Code");
  EXPECT_EQ(info->IndexColumns.Value(prefix + "_ux_pair"), "b,a"); // key order
  EXPECT_EQ(info->IndexKinds.Value(prefix + "_ux_pair"), "UNIQUE");
  if (QLatin1String(d.name) != QLatin1String("SQL Server")) {
    EXPECT_EQ(info->IndexKinds.Value(prefix + "_ix_note"), "NON_UNIQUE");
  }
  for (const QString &index : info->IndexColumns.Names())
    EXPECT_NE(info->IndexColumns.Value(index), "id") << "the primary key is flagged, not listed";

  // The result holds id and Code but no column of the two-column index, in no fixed order, hence
  // the sort.
  QStringList unique = dictionary_->GetUniqueKeyFields(schema_, Odd);
  unique.sort();
  EXPECT_EQ(unique, QStringList({"Code", "id"}));
  // Each line has the form name=type, starting with the first column.
  QStringList typeLines = dictionary_->GetDBFieldTypes(schema_, Odd);
  EXPECT_EQ(typeLines.first(), "id=" + d.types[0]);
  EXPECT_EQ(dictionary_->GetFieldNames(schema_, Odd), columns);
  // An unknown table gives an empty list rather than raising.
  EXPECT_EQ(dictionary_->GetFieldNames(schema_, "no such table"), QStringList());
  EXPECT_FALSE(dynamic_cast<TUniDBDictionary &>(*dictionary_).GetDatabases().isEmpty());
  // SQLite is the only one of the three reported without schemas.
  EXPECT_EQ(dictionary_->HasSchemas(), QLatin1String(d.name) != QLatin1String("SQLite"));
  if (dictionary_->HasSchemas()) {
    EXPECT_TRUE(dictionary_->GetSchemas().contains(schema_));
  }

  // The standard statements run on it.
  db_->ExecSQL(dictionary_->GetDropTableSql(schema_, Odd).replace("drop table", "delete from"));
  TUniQuery count(*db_);
  count.SetSQL(dictionary_->GetCountSql(schema_, Odd));
  count.Execute();
  // The delete built from the drop statement's text must have reached the right table through its
  // qualified name, so the count statement finds no rows.
  EXPECT_EQ(count.Value(0).toLongLong(), 0);
}

// Description and creation must round-trip: the description is renamed, handed to the table
// creator with an executor, and the new table is described again and compared field by field.
TEST_P(CatalogueTest, CreatesATableLikeTheOneItDescribed) {
  CreateOddTable();
  std::unique_ptr<TTableInfo> info = dictionary_->GetTableInfo(schema_, Odd);
  info->TableName = "qv_copy";
  auto creator = TDBObjectFactory::CreateTableCreator(db_->ProviderName);
  auto executor = TDBObjectFactory::CreateSqlExecutor(*db_);
  creator->SetExecutor(executor.get());
  creator->SetTableInfo(info.get());
  ASSERT_TRUE(creator->BuildAndExecute()) << creator->GetSql().toStdString();
  const std::unique_ptr<TTableInfo> copy = dictionary_->GetTableInfo(schema_, "qv_copy");
  EXPECT_EQ(copy->FieldNames, info->FieldNames);
  for (const QString &field : info->FieldNames) {
    EXPECT_EQ(copy->FieldTypes.Value(field), info->FieldTypes.Value(field)) << field.toStdString();
    EXPECT_EQ(copy->IsNotNull(field), info->IsNotNull(field)) << field.toStdString();
    EXPECT_EQ(copy->IsPrimaryKey(field), info->IsPrimaryKey(field)) << field.toStdString();
  }
  EXPECT_TRUE(copy->IsIdentity("id"));
  EXPECT_EQ(copy->DefaultValues.Value("price"), info->DefaultValues.Value("price"));
  // Only each index's columns and kind are compared, not its name; both lists are sorted so their
  // order does not matter.
  QStringList indexes, copied;
  for (const auto &[name, columns] : info->IndexColumns.Items())
    indexes << columns + "/" + info->IndexKinds.Value(name);
  for (const auto &[name, columns] : copy->IndexColumns.Items())
    copied << columns + "/" + copy->IndexKinds.Value(name);
  indexes.sort();
  copied.sort();
  EXPECT_EQ(copied, indexes);
  // Rows without the identity column are numbered by the database.
  Exec("insert into " + Q("qv_copy") + " (" + N("Code") + ", a) values ('x', 1)");
  // The inserted row names no id, so a non-null id shows the copied column kept its identity
  // behaviour.
  TUniQuery id(*db_);
  id.SetSQL("select id from " + Q("qv_copy"));
  id.Execute();
  EXPECT_FALSE(id.Value(0).isNull());
}

// Source field kinds are mapped to this database's types and the table is created from them. Names
// come back cleaned: blanks become underscores and parentheses go, so "Unit Name (USD)" gives
// Unit_Name_USD, and the dotted path "items.item.price" keeps only its last two parts as
// item_price.
TEST_P(CatalogueTest, CreatesATableForASourcesFieldKinds) {
  TNameValues kinds;
  kinds.SetValue("items.item.price", "ftFloat");
  kinds.SetValue("Unit Name (USD)", "ftString");
  kinds.SetValue("when", "ftDateTime");
  kinds.SetValue("count", "ftLargeint");
  TTableCreateHelper helper;
  helper.Map(kinds, db_->ProviderName);
  auto executor = TDBObjectFactory::CreateSqlExecutor(*db_);
  TCreateDestTableCommand command(*executor, db_->ProviderName);
  // CreateFromTypes returns the table name it actually used, here the cleaned "qv_copy".
  EXPECT_EQ(command.CreateFromTypes(schema_, "qv copy", helper.FieldTypes), "qv_copy");
  EXPECT_EQ(dictionary_->GetFieldNames(schema_, "qv_copy"),
            QStringList({"item_price", "Unit_Name_USD", "when", "count"}));
  const QStringList types = dictionary_->GetDBFieldTypes(schema_, "qv_copy");
  // The fourth field, count from ftLargeint, must become bigint on every dialect.
  EXPECT_EQ(types.value(3).section('=', 1), "bigint");
}

// Both upsert forms run, first on a table without a unique key, then after a unique index on k is
// added. Each pass writes its own key (1, then 2) twice, so each must end with one row holding
// "second".
TEST_P(CatalogueTest, TheUpsertNeedsNoUniqueKey) {
  Exec(QStringLiteral("create table %1 (k integer, name varchar(20), at %2)")
           .arg(Q("qv_plain"),
                QLatin1String(GetParam().name) == QLatin1String("PostgreSQL") ? "timestamp" : "datetime"));
  const QStringList names{"k", "name", "at"};
  QStringList expressions;
  const QStringList types = dictionary_->GetDBFieldTypes(schema_, "qv_plain");
  // Parameter expressions depend on the column type, so each is built from the text after the
  // equals sign in the catalogue's type line.
  for (qsizetype i = 0; i < names.size(); ++i)
    expressions << Helper().GetParamExpr("p_" + names[i] + "_0", types[i].section('=', 1));
  for (bool unique : {false, true}) {
    if (unique)
      Exec(QStringLiteral("create unique index %1 on %2 (k)").arg(N("qv_plain_k"), Q("qv_plain")));
    // Run as the writer runs them: a second statement when the first changed no row.
    const QStringList statements = Helper().BuildUpsertStatements(schema_, "qv_plain", expressions, names, "K", unique);
    // The key column is passed as "K" while the table's column is k. The second value for the same
    // key must update the existing row, not add one, whichever statement does it.
    for (const char *value : {"first", "second"}) {
      for (const QString &sql : statements) {
        TUniQuery upsert(*db_);
        upsert.SetSQL(sql);
        upsert.ParamByName("p_k_0").AsInteger(unique ? 2 : 1);
        upsert.ParamByName("p_name_0").AsWideString(QLatin1String(value));
        upsert.ParamByName("p_at_0").AsDateTime("2024-03-01 10:15:30");
        upsert.Execute();
        if (upsert.RowsAffected() > 0)
          break;
      }
    }
  }
  TUniQuery rows(*db_);
  rows.SetSQL("select k, name, at from " + Q("qv_plain") + " order by k");
  rows.Execute();
  QStringList read;
  // The time is cut to its first 19 characters, date and time to the second, before comparing.
  for (; !rows.Eof(); rows.Next())
    read << rows.Value(0).toString() + ":" + rows.Value(1).toString() + ":" + rows.Value(2).toString().left(19);
  EXPECT_EQ(read, QStringList({"1:second:2024-03-01 10:15:30", "2:second:2024-03-01 10:15:30"}));
}

// Each date text is parsed with the dialect's parser, found by composed class name, then sent to
// the server as a string parameter and converted there. This checks that the server reads the
// parser's output as the intended date.
TEST_P(CatalogueTest, DateTextsReadBackAsTheDatesTheyStandFor) {
  const QString provider = db_->ProviderName;
  auto parser =
      TRttiUtil::CreateObjectAs<TDateFormatParser>(DialectClassName(provider, QStringLiteral("DateFormatParser")));
  QString read;
  if (provider == QLatin1String("SQL Server")) {
    // A British login reads dates day first; the session setting the
    // program sends after connecting makes the texts read the same.
    Exec(QStringLiteral("set language british"));
    // The session setup must follow the language change, since it is what puts the date reading
    // back in order.
    Exec(Helper().GetSessionSetupSql());
    // Style 120 formats the converted value as yyyy-mm-dd hh:mi:ss.
    read = QStringLiteral("select convert(varchar(19), convert(datetime, :t), 120)");
  } else if (provider == QLatin1String("PostgreSQL")) {
    read = QStringLiteral("select to_char(cast(:t as timestamp), 'YYYY-MM-DD HH24:MI:SS')");
  } else {
    // SQLite's datetime() returns the same form, or NULL for text it cannot read.
    read = QStringLiteral("select datetime(:t)");
  }
  // The cases cover day-first dates, a one-digit day, month names, two-digit years, 12 AM becoming
  // hour 00, a serial day number whose fraction .25 means 06:00, a time-zone form whose offset is
  // not applied, and detection per record of ISO and day-first texts.
  const struct {
    const char *format, *value, *date;
  } cases[] = {
      {"dd/mm/yyyy", "25/6/2019", "2019-06-25 00:00:00"},
      {"dd/mm/yyyy", "05/06/2019", "2019-06-05 00:00:00"},
      {"yyyy-mm-dd hh24:mi:ss", "2019-12-05 10:30:15", "2019-12-05 10:30:15"},
      {"yyyy-mm-dd", "2019-12-05", "2019-12-05 00:00:00"},
      {"dd mon yyyy", "5 Dec 2019", "2019-12-05 00:00:00"},
      {"yy.mm.dd", "19.12.05", "2019-12-05 00:00:00"},
      {"dd.mm.yyyy hh24:mi:ss", "05.12.2019 10:30:15", "2019-12-05 10:30:15"},
      {"mm/dd/yyyy hh:mi:ss AM", "12/05/2019 12:30:15 AM", "2019-12-05 00:30:15"},
      {"Excel DateTime", "43831.25", "2020-01-01 06:00:00"},
      {"dy mon dd hh24:mi:ss TZR yyyy", "Thu Dec 05 10:30:15 +0100 2019", "2019-12-05 10:30:15"},
      {"detect per record", "2019-12-05T10:30:15", "2019-12-05 10:30:15"},
      {"detect per record", "05/12/2019 10:30:15", "2019-12-05 10:30:15"},
  };
  for (const auto &c : cases) {
    const QString text = parser->Parse(QString::fromUtf8(c.value), QString::fromUtf8(c.format));
    TUniQuery query(*db_);
    query.SetSQL(read);
    query.ParamByName("t").AsWideString(text);
    query.Execute();
    EXPECT_EQ(query.Value(0).toString(), QString::fromUtf8(c.date))
        << c.format << " " << c.value << " sent as " << text.toStdString();
  }
}

// Logons to PostgreSQL and SQLite from a session file's section and from the
// command line's keys, which keep SQL Server's names.
TEST(OtherLogons, FromASessionSectionAndFromTheCommandLine) {
  // Logon classes are created by name, so registration comes first; the test needs the fixture's
  // PostgreSQL port and stops here without one.
  RegisterDBClasses();
  const int port = test::PostgresFixturePort();
  QV_REQUIRE_SERVER(port != 0, "the test PostgreSQL server is not running; ctest starts it");
  test::TempDir dir;
  test::ScopedEnv config("XDG_CONFIG_HOME", dir.Path().toUtf8());
  const QString session = dir.FilePath("session.uld");

  TPostgresDBLogonOption option;
  // Each dialect's logon option keeps its saved entries under its own registry key.
  EXPECT_EQ(option.GetRegistryKey(), "Software\\Velmora\\PostgresList");
  option.Server = "127.0.0.1";
  option.Port = QString::number(port);
  option.Database = "postgres";
  option.Username = "qv";
  option.Password = "unused";
  EXPECT_TRUE(option.IsValid());
  option.SaveToIni(session, "TargetDB");
  // Saving to a session section also records the database type as DBType.
  EXPECT_EQ(TIniFile(session).ReadString("TargetDB", "DBType"), "PostgreSQL");
  TDBLogon fromIni("PostgreSQL");
  EXPECT_TRUE(fromIni.LogonFromIni(session, "TargetDB"));
  // The connection name has the form user@server:port:database.
  EXPECT_EQ(fromIni.GetConnectionName(), QStringLiteral("qv@127.0.0.1:%1:postgres").arg(port));
  EXPECT_TRUE(fromIni.EnsureConnected());

  TDBLogon fromKeys("PostgreSQL");
  // The keys keep SQL Server's mssql_ prefix even for PostgreSQL, and no password is given.
  EXPECT_TRUE(fromKeys.LogonFromCmdLine(
      {"mssql_server=127.0.0.1", "port=" + QString::number(port), "database=postgres", "mssql_username=qv"}));
  // A free loopback port has no server behind it, so the logon fails and raises a message naming
  // the database.
  TDBLogon refused("PostgreSQL");
  EXPECT_TRUE(CaughtMessage([&] {
                refused.LogonFromCmdLine({"server=127.0.0.1", "port=" + QString::number(test::FreeLoopbackPort()),
                                          "database=postgres", "username=qv"});
              }).startsWith("Can not via cmd login database postgres. "));

  TSqliteDBLogonOption lite;
  EXPECT_EQ(lite.GetRegistryKey(), "Software\\Velmora\\SQLiteList");
  // A SQLite option without a database file is invalid and says why in ErrorText.
  EXPECT_FALSE(lite.IsValid());
  EXPECT_EQ(lite.ErrorText, "Please choose Database.");
  TDBLogon file("SQLite");
  EXPECT_TRUE(file.LogonFromCmdLine({"mssql_database=" + dir.FilePath("reports.db")}));
  // For SQLite the connection name is the database file path itself.
  EXPECT_EQ(file.GetConnectionName(), dir.FilePath("reports.db"));
  lite.Database = dir.FilePath("reports.db");
  // The file path serves as the entry name, and loading by the same path restores it.
  lite.SaveToRegistry(lite.Database);
  TSqliteDBLogonOption loaded;
  loaded.LoadFromRegistry(lite.Database);
  EXPECT_EQ(loaded.Database, lite.Database);
}

// Parameter names drop the blanks, giving SQLServer, because gtest accepts only letters, digits
// and underscores in them.
INSTANTIATE_TEST_SUITE_P(Databases, CatalogueTest, testing::ValuesIn(Dialects), [](const auto &info) {
  return QString::fromLatin1(info.param.name).remove(QLatin1Char(' ')).toStdString();
});

} // namespace
} // namespace quorvane
