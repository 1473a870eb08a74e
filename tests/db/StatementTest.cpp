// Every statement of a destination table run on real PostgreSQL and SQLite
// tables, its values read back.

#include "db/DBDictionary.h"
#include "db/DBHelper.h"
#include "db/DBObjectFactory.h"
#include "db/MsSqlDBClassInit.h"
#include "db/SqlCreator.h"
#include "engine/TableStruct.h"
#include "platform/UniConnection.h"
#include "platform/UniQuery.h"
#include "support/CaughtMessage.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Every statement of the builder on a real table.
class SqlCreatorDatabaseTest : public testing::TestWithParam<const char *> {
protected:
  static void SetUpTestSuite() { RegisterDBClasses(); }
  void SetUp() override {
    // The parameter names the provider, which selects the connection, the helper, the dictionary
    // and the date dialect.
    const QString provider = QString::fromLatin1(GetParam());
    db_ = TDBObjectFactory::CreateConnection(provider);
    QV_USE_TEST_DATABASE(*db_, provider, dir_.FilePath("statements.db"), table_.Schema);
    if (provider == QLatin1String("SQL Server"))
      db_->InitSQL = TDBObjectFactory::CreateDBHelper(provider)->GetSessionSetupSql();
    db_->Connect();
    dictionary_ = TDBObjectFactory::CreateDBDictionary(*db_);
    const TDBHelper &h = dictionary_->Helper();
    // The quote, space and brackets in the name check that every statement quotes the table name
    // correctly.
    table_.Table = "qv O'Neil [x]";
    // Dropping first means each run starts from an empty table, even if an earlier run left one
    // behind.
    db_->ExecSQL("drop table if exists " + h.GetQualifiedName(table_.Schema, table_.Table));
    const bool msSql = provider == QLatin1String("SQL Server");
    // Types are picked per provider, because SQL Server uses datetime, nvarchar and bit where the
    // others use timestamp, varchar and boolean. The two quoted columns check that names with a
    // space or brackets are quoted.
    db_->ExecSQL(QStringLiteral("create table %1 (id integer, %2 %3, name %4(50), price numeric(18,2), flag %5, %6 "
                                "varchar(20))")
                     .arg(h.GetQualifiedName(table_.Schema, table_.Table), h.QuoteName("Order Date"),
                          msSql ? "datetime" : "timestamp", msSql ? "nvarchar" : "varchar", msSql ? "bit" : "boolean",
                          h.QuoteName("tags[0]")));
    table_.SetDateDialect(provider);
    table_.FieldNames = dictionary_->GetFieldNames(table_.Schema, table_.Table);
    // Each line has the form name=type. The name is the text before the first '=', and the type is
    // everything after it.
    for (const QString &line : dictionary_->GetDBFieldTypes(table_.Schema, table_.Table))
      table_.FieldDBTypes.SetValue(line.section('=', 0, 0), line.section('=', 1));
    // Kinds are matched to columns by position, so this relies on GetFieldNames returning the six
    // columns in the order they were created.
    const TFieldType kinds[] = {TFieldType::ftInteger, TFieldType::ftDateTime, TFieldType::ftString,
                                TFieldType::ftBCD,     TFieldType::ftBoolean,  TFieldType::ftString};
    for (qsizetype i = 0; i < table_.FieldNames.size(); ++i)
      table_.SetFieldType(table_.FieldNames[i], kinds[i]);
    // Day-first format: "25/12/2019 10:30:15" is read as 25 December.
    table_.DateFormats.SetValue("Order Date", "dd/mm/yyyy hh24:mi:ss");
    table_.UpdateKey = "id";
    creator_.SetTableStruct(&table_);
  }
  // Runs the statements as the writer does: each after the other until one
  // changes a row.
  void Run(const QStringList &statements, const QStringList &values) {
    // For a list of statements, a later one runs only if every earlier one changed no row.
    for (const QString &sql : statements)
      if (Run(sql, values) > 0)
        return;
  }
  // Runs the statement with the row's values bound as the writer binds them.
  int64_t Run(const QString &sql, const QStringList &values) {
    TUniQuery query(*db_);
    query.SetSQL(sql);
    for (qsizetype i = 0; i < values.size(); ++i) {
      TUniParam &param = query.ParamByName(creator_.ParamName(static_cast<int>(i)));
      QString v = values[i];
      const bool date = creator_.DateFields.contains(table_.FieldNames[i]);
      const bool number =
          creator_.NumberFields.contains(table_.FieldNames[i]) || creator_.FieldKind(i) == TFieldType::ftBoolean;
      // An empty number or boolean, or a date IsNullDate accepts, is bound as NULL rather than as
      // text.
      if ((date && TSqlCreator::IsNullDate(v)) || (number && v.isEmpty())) {
        param.SetNull();
        continue;
      }
      if (date)
        v = creator_.FormatDate(table_.FieldNames[i], v);
      else if (number)
        v = creator_.ParseNumber(static_cast<int>(i), v, "DB");
      param.AsWideString(v);
    }
    query.Execute();
    return query.RowsAffected();
  }
  QStringList Rows() {
    TUniQuery query(*db_);
    query.SetSQL("select * from " + creator_.GetTableName() + " order by id");
    query.Execute();
    QStringList rows;
    for (; !query.Eof(); query.Next())
      rows << QStringLiteral("%1|%2|%3|%4|%5|%6")
                  .arg(query.Value(0).toString(), query.Value(1).toString().left(19), query.Value(2).toString())
                  .arg(query.Value(3).toDouble())
                  .arg(query.Value(4).toBool() ? "1" : "0", query.Value(5).toString());
    return rows;
  }

  test::TempDir dir_;
  std::unique_ptr<TUniConnection> db_;
  std::unique_ptr<TDBDictionary> dictionary_;
  TTableStruct table_;
  TSqlCreator creator_;
};

TEST_P(SqlCreatorDatabaseTest, EveryStatementRunsAndKeepsItsValues) {
  table_.LoadType = "Append";
  const QString insert = creator_.GetStatementSql();
  Run(insert, {"1", "25/12/2019 10:30:15", "Zürich 'quoted'", "12.5", "yes", "a"});
  // Literal SQL must keep a quote and text shaped like a parameter marker as plain data.
  db_->ExecSQL(creator_.LiteralSql(insert, {"2", "05/06/2019 00:00:00", "O'Neil :p_id_0", "(3)", "0", "b"}));
  table_.LoadType = "Update";
  // Row 1 is changed through its id key.
  Run(creator_.GetStatementSql(), {"1", "26/12/2019 11:00:00", "changed", "1,000", "no", "c"});
  table_.LoadType = "Upsert";
  const QStringList upsert = creator_.GetStatementSqls();
  // Row 2 already exists, so the upsert changes it; row 3 does not, so the next upsert adds it.
  Run(upsert, {"2", "01/01/2020 00:00:00", "upserted", "7", "1", "d"});
  Run(upsert, {"3", "02/01/2020 00:00:00", "inserted", "8", "false", "e"});
  // Each literal upsert statement runs without the stop-on-first-change rule; the expected rows
  // still hold a single row with id 3, carrying these last values.
  for (const QString &sql : upsert)
    db_->ExecSQL(creator_.LiteralSql(sql, {"3", "03/01/2020 00:00:00", "literal upsert", "9", "true", "f"}));
  EXPECT_EQ(Rows(), QStringList({"1|2019-12-26 11:00:00|changed|1000|0|c", "2|2020-01-01 00:00:00|upserted|7|1|d",
                                 "3|2020-01-03 00:00:00|literal upsert|9|1|f"}));
  db_->ExecSQL(creator_.GetDeleteSql());
  EXPECT_TRUE(Rows().isEmpty());
  // With every column but id empty, each of them is bound as NULL and the insert must still run.
  Run(insert, {"4", "", "", "", "", ""});
  db_->ExecSQL(creator_.GetTruncateSql());
  EXPECT_TRUE(Rows().isEmpty());
}

// Test names drop the space, so "SQL Server" runs as SQLServer.
INSTANTIATE_TEST_SUITE_P(Databases, SqlCreatorDatabaseTest, testing::Values("PostgreSQL", "SQLite", "SQL Server"),
                         [](const auto &info) { return QString::fromLatin1(info.param).remove(' ').toStdString(); });

} // namespace
} // namespace quorvane
