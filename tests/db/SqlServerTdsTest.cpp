// The SQL Server write path against the scripted TDS server, through the
// FreeTDS ODBC driver: the statements and parameters that reach the server,
// and what the program makes of its answers (errors, rolled-back
// transactions). The server records which changes it committed, so every
// test checks that the rows counted written are exactly those.

#include "db/DBConvertObjectFactory.h"
#include "db/DBDictionary.h"
#include "db/DBHelper.h"
#include "db/DBObjectFactory.h"
#include "db/DBWriter.h"
#include "db/MsSqlDBClassInit.h"
#include "db/SqlExecutor.h"
#include "db/TableCreator.h"
#include "engine/DataWriter.h"
#include "engine/ItemMap.h"
#include "engine/TableStruct.h"
#include "platform/UniConnection.h"
#include "support/CaughtMessage.h"
#include "support/TdsServer.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::Col;
using test::DeclaredTable;
using test::TableRules;
using test::TdsServer;

// The first value of a change the server committed: the first parameter of
// an RPC, or the first literal of a statement sent as text.
QString FirstValue(const QJsonValue &change) {
  const QJsonObject c = change.toObject();
  const QJsonArray values = c.value(QStringLiteral("values")).toArray();
  if (!values.isEmpty())
    return values.first().toVariant().toString();
  return QRegularExpression(QStringLiteral("values\\s*\\(\\s*N?'?([^,')]*)"))
      .match(c.value(QStringLiteral("statement")).toString())
      .captured(1);
}

QStringList FirstValues(const QJsonArray &changes) {
  QStringList values;
  for (const QJsonValue &change : changes)
    values << FirstValue(change);
  return values;
}

QString Json(const QJsonValue &value) {
  return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// The keys of the rows the table holds (whichever way they went in), and of
// the rows that went in through single inserts.
QStringList Keys(const TdsServer &server) {
  QStringList keys;
  for (const QJsonValue &row : server.TableRows(QStringLiteral("dbo.qv_rows")))
    keys << row.toArray().first().toVariant().toString();
  return keys;
}
QStringList SingleKeys(const TdsServer &server) {
  return FirstValues(server.Committed(QStringLiteral("^insert into .*\\bvalues\\b")));
}
class SqlServerTdsTest : public testing::Test {
protected:
  static void SetUpTestSuite() { RegisterDBClasses(); }

  // Starts the server with the table's catalogue and the test's rules (which
  // come first), and connects.
  void Start(const std::vector<Col> &cols, QJsonArray rules = {}, const QJsonObject &more = {}) {
    for (const QJsonValue &rule : TableRules(QStringLiteral("qv_rows"), cols))
      rules.append(rule);
    structs_.clear();
    factory_.reset();
    server_ = std::make_unique<TdsServer>();
    QJsonObject script = DeclaredTable(QStringLiteral("qv_rows"), cols);
    for (auto key = more.begin(); key != more.end(); ++key)
      script.insert(key.key(), key.value());
    QV_START_TDS(*server_, rules, script);
    factory_ = std::make_unique<TDBObjectFactory>(QStringLiteral("SQL Server"));
    server_->Configure(factory_->GetConnection());
    factory_->GetConnection().Connect();
  }

  std::unique_ptr<TUniDBWriter> Writer(const char *loadType, const QStringList &fields, const char *executor = "",
                                       const QString &key = QStringLiteral("k")) {
    auto &table = structs_.emplace_back(std::make_unique<TDBTableStruct>());
    table->SetFactory(factory_.get());
    table->Schema = QStringLiteral("dbo");
    table->Table = QStringLiteral("qv_rows");
    table->LoadType = QLatin1String(loadType);
    table->UpdateKey = key;
    table->FillStruct();
    table->FieldNames = fields;
    table->DateFormats.SetValue(QStringLiteral("at"), QStringLiteral("yyyy-mm-dd hh24:mi:ss"));
    TDBConvertObjectFactory convert;
    convert.SetConnection(&factory_->GetConnection());
    auto writer = convert.CreateWriter();
    writer->SetTableStruct(table.get());
    writer->SetExecutorName(QLatin1String(executor));
    return writer;
  }

  // Hands the rows over as the record loop does; the messages of what failed.
  QStringList Run(TUniDBWriter &writer, const std::vector<QStringList> &rows) {
    QStringList errors;
    writer.BeforeWork();
    for (const QStringList &row : rows) {
      writer.NewRow();
      try {
        for (int i = 0; i < row.size(); ++i)
          writer.SetValue(i, row[i]);
        writer.Write();
      } catch (const Exception &e) {
        errors << e.Message() + writer.BatchErrorText();
      }
    }
    try {
      if (writer.IsBatchMode())
        writer.FlushBatch();
      writer.AfterWork();
    } catch (const Exception &e) {
      errors << e.Message() + writer.BatchErrorText();
    }
    return errors;
  }

  void PrintLog() {
    for (const QJsonValue &e : server_->Log())
      std::cout << Json(e).toStdString() << std::endl;
  }
  // Starts a test over with a new server.

  std::unique_ptr<TdsServer> server_;
  std::unique_ptr<TDBObjectFactory> factory_;
  std::vector<std::unique_ptr<TDBTableStruct>> structs_;
};

const std::vector<Col> Rows = {{"k", "int", false, true}, {"name", "nvarchar(20)"}, {"qty", "int"}};

// The row with key 3 fails with the error: sent as text in an array, or as a
// parameter of a single statement.
QJsonArray FailRow3(int number, int klass, const QString &message) {
  QJsonObject single = test::Error(QStringLiteral("^insert into"), number, klass, message);
  single.insert(QStringLiteral("when"), QJsonObject{{QStringLiteral("param"), 0}, {QStringLiteral("equals"), 3}});
  return {test::Error(QStringLiteral("^insert into.*values \\(3,"), number, klass, message), single};
}

// SQL Server's errors as they reach a statement: the ones that end only the
// statement, and the conversion error that aborts the batch and rolls the
// transaction back.
struct ServerError {
  int number;
  int klass;
  const char *message;
};
const ServerError ServerErrors[] = {
    {2627, 14,
     "Violation of PRIMARY KEY constraint 'PK_qv_rows'. Cannot insert duplicate key in object 'dbo.qv_rows'."},
    {515, 16, "Cannot insert the value NULL into column 'qty', table 'qv.dbo.qv_rows'; column does not allow nulls."},
    {8152, 16, "String or binary data would be truncated."},
    {547, 16, "The INSERT statement conflicted with the CHECK constraint \"CK_qty\"."},
    {8115, 16, "Arithmetic overflow error converting expression to data type int."},
    {245, 16, "Conversion failed when converting the nvarchar value 'x' to data type int."},
};

TEST_F(SqlServerTdsTest, ARowTheServerRefusesIsTheOnlyOneLostWhateverTheStrategy) {
  for (const char *executor : {"batch_operate", "one_by_one"})
    for (const ServerError &e : ServerErrors) {
      SCOPED_TRACE(std::string(executor) + " " + std::to_string(e.number));
      Start(Rows, FailRow3(e.number, e.klass, QLatin1String(e.message)));
      auto writer = Writer("Append", {"k", "name", "qty"}, executor);
      std::vector<QStringList> rows;
      for (int k = 1; k <= 5; ++k)
        rows.push_back({QString::number(k), QStringLiteral("row %1").arg(k), QString::number(k)});
      const QStringList errors = Run(*writer, rows);
      EXPECT_EQ(FirstValues(server_->Committed(QStringLiteral("^insert"))), QStringList({"1", "2", "4", "5"}));
      EXPECT_EQ(writer->WrittenCount(), 4);
      EXPECT_EQ(writer->FailedCount(), 1);
      EXPECT_TRUE(errors.join('\n').contains(QLatin1String(e.message))) << errors.join('\n').toStdString();
    }
}

TEST_F(SqlServerTdsTest, AnArrayTheServerRolledBackIsReplayedWithoutARowTwice) {
  // A conversion error rolls the array's transaction back on the server. A
  // driver that sends each row of the array as a request of its own then
  // runs the later rows too: they must not stay, or the replay writes them
  // a second time.
  for (bool rowsAsRequests : {false, true}) {
    SCOPED_TRACE(rowsAsRequests ? "rows as requests" : "one batch");
    Start(Rows, FailRow3(245, 16, "Conversion failed when converting the nvarchar value 'x' to data type int."),
          QJsonObject{{"rows_as_requests", rowsAsRequests}});
    auto writer = Writer("Append", {"k", "name", "qty"}, "batch_operate");
    std::vector<QStringList> rows;
    for (int k = 1; k <= 5; ++k)
      rows.push_back({QString::number(k), QStringLiteral("row %1").arg(k), QString::number(k)});
    Run(*writer, rows);
    EXPECT_EQ(Keys(*server_), QStringList({"1", "2", "4", "5"}));
    EXPECT_EQ(writer->WrittenCount(), 4);
    EXPECT_EQ(writer->FailedCount(), 1);
  }
}

TEST_F(SqlServerTdsTest, SchemaAndDatabaseListsReadOnCaseSensitiveAndCloudServers) {
  // A case-sensitive collation knows the column only as SCHEMA_NAME; Azure
  // SQL Database has no master.dbo.sysdatabases.
  QJsonObject lowerCase = test::Error(QStringLiteral("schema_name,"), 207, 16, "Invalid column name 'schema_name'.");
  lowerCase.insert(QStringLiteral("case_sensitive"), true);
  Start(Rows, {lowerCase, test::Error(QStringLiteral("sysdatabases"), 208, 16, "Invalid object name 'sysdatabases'."),
               test::Rows(QStringLiteral("INFORMATION_SCHEMA\\.SCHEMATA"),
                          QJsonArray{QJsonValue(QJsonArray{"SCHEMA_NAME", "nvarchar(128)"})},
                          {QJsonArray{"dbo"}, QJsonArray{"sales"}}),
               test::Rows(QStringLiteral("sys\\.databases"),
                          QJsonArray{QJsonValue(QJsonArray{"DATABASENAME", "nvarchar(128)"})},
                          {QJsonArray{"master"}, QJsonArray{"qv"}})});
  auto &dictionary = dynamic_cast<TUniDBDictionary &>(factory_->GetDictionary());
  EXPECT_EQ(dictionary.GetSchemas(), QStringList({"dbo", "sales"}));
  EXPECT_EQ(dictionary.GetDatabases(), QStringList({"master", "qv"}));
}

TEST_F(SqlServerTdsTest, DecimalsWithAnExponentGoAsPlainDecimalText) {
  // SQL Server converts "1.5E-7" to float but never to decimal (8114).
  const std::vector<Col> cols = {{"k", "int", false, true}, {"amount", "decimal(18,8)"}};
  for (const char *executor : {"one_by_one", "batch_operate"}) {
    SCOPED_TRACE(executor);
    Start(cols);
    auto writer = Writer("Append", {"k", "amount"}, executor);
    EXPECT_EQ(Run(*writer, {{"1", "1.5E-7"}, {"2", "1E+3"}, {"3", "-2.5e1"}}), QStringList());
    QStringList sent;
    for (const QJsonValue &insert : server_->Requests(QStringLiteral("^insert"))) {
      const QJsonArray values = insert.toObject().value("values").toArray();
      // An array goes as text, each value a literal: "values (1,N'0.00000015')".
      QString literal = insert.toObject().value("statement").toString().section(',', -1);
      sent << (values.isEmpty() ? literal.remove(QRegularExpression("[N')\\s]")) : values.at(1).toString());
    }
    EXPECT_EQ(sent.join('|'), "0.00000015|1000|-25") << executor;
  }
}

TEST_F(SqlServerTdsTest, AnUpsertOnAnIdentityKeyNeverSetsTheKey) {
  // Setting an identity column fails every row (8102), the insert too, as
  // the IF/ELSE is one statement.
  QJsonObject setIdentity = test::Error(QStringLiteral("set \\[k\\]"), 8102, 16, "Cannot update identity column 'k'.");
  Start({{"k", "int", true, true}, {"name", "nvarchar(20)"}}, {setIdentity});
  auto writer = Writer("Upsert", {"k", "name"});
  EXPECT_EQ(Run(*writer, {{"1", "one"}, {"2", "two"}}), QStringList());
  EXPECT_EQ(writer->WrittenCount(), 2);
  const QJsonArray upserts = server_->Requests(QStringLiteral("^if not exists"));
  ASSERT_EQ(upserts.size(), 2);
  EXPECT_TRUE(upserts.at(0).toObject().value("statement").toString().contains("set [name]="));
  EXPECT_EQ(server_->Committed(QStringLiteral("^if not exists")).size(), 2);
}

TEST_F(SqlServerTdsTest, ATableTheProgramCreatesKeepsUnicodeBooleansAndMilliseconds) {
  Start({});
  TTableStruct source;
  source.SetFieldNames({"name", "paid", "placed", "note", "qty"});
  source.ReadSourceSampleForFieldTypes(
      {{"Zoë 日本", "true", "1700-03-01 10:15:30.123", QString(300, QLatin1Char('n')), "3"},
       {"Åsa", "false", "2024-03-02 08:00:00.001", "", "4"}});
  TNameValues kinds;
  for (const QString &field : source.FieldNames)
    kinds.SetValue(field, FieldTypeName(source.FieldType(field)));
  TTableCreateHelper helper;
  helper.Map(kinds, QStringLiteral("SQL Server"));
  auto executor = TDBObjectFactory::CreateSqlExecutor(factory_->GetConnection());
  TCreateDestTableCommand command(*executor, QStringLiteral("SQL Server"));
  command.CreateFromTypes(QStringLiteral("dbo"), QStringLiteral("orders"), helper.FieldTypes);
  const QJsonArray created = server_->Requests(QStringLiteral("^create table"));
  ASSERT_EQ(created.size(), 1);
  const QString sql = created.at(0).toObject().value("statement").toString();
  for (const char *column :
       {"[name] nvarchar(255)", "[paid] bit", "[placed] datetime2(3)", "[note] nvarchar(MAX)", "[qty] int"})
    EXPECT_TRUE(sql.contains(QLatin1String(column))) << column << " in " << sql.toStdString();
}

TEST_F(SqlServerTdsTest, BytesGoInAsBytesAndNoValueIsCutToFitItsColumn) {
  Start({{"k", "int", false, true}, {"name", "nvarchar(5)"}, {"tag", "varbinary(4)"}, {"data", "varbinary(max)"}});
  for (const char *loadType : {"Append", "Update", "Upsert"}) {
    SCOPED_TRACE(loadType);
    auto writer = Writer(loadType, {"k", "name", "tag", "data"}, "one_by_one");
    const QStringList errors = Run(*writer, {{"1", "Zoë", "[1,2,3]", "[0,255,16]"},
                                             {"2", "toolong", "[1]", "[]"},    // 7 characters into 5
                                             {"3", "ok", "[1,2,3,4,5]", "[]"}, // 5 bytes into 4
                                             {"4", "text", "abc", "[256]"}});  // text of 6 bytes (UTF-16) into 4
    // Refused as values, before any statement: the record loop counts them.
    EXPECT_EQ(writer->WrittenCount(), 1);
    EXPECT_EQ(errors.size(), 3);
    const QString all = errors.join('\n');
    EXPECT_TRUE(all.contains(R"(The value of "name" is 7 characters long; the column takes at most 5)"))
        << all.toStdString();
    EXPECT_TRUE(all.contains(R"(The value of "tag" is 5 bytes long; the column takes at most 4)")) << all.toStdString();
    EXPECT_TRUE(all.contains(R"(The value of "tag" is 6 bytes long; the column takes at most 4)")) << all.toStdString();
  }
  // Only the good row reached the server, its bytes as bytes.
  const QJsonArray sent = server_->Requests(QStringLiteral("^(insert|update|if)"));
  ASSERT_EQ(sent.size(), 3);
  for (const QJsonValue &statement : sent) {
    const QJsonArray params = statement.toObject().value("params").toArray();
    QStringList bytes;
    for (const QJsonValue &param : params)
      if (param.toObject().value("type").toString().startsWith("varbinary"))
        bytes << param.toObject().value("value").toString();
    EXPECT_EQ(bytes.join('|').left(13), "010203|00ff10")
        << statement.toObject().value("statement").toString().toStdString();
  }
}

TEST_F(SqlServerTdsTest, NamesLongerThanTheServerTakesAreCutAndKeptApart) {
  // SQL Server refuses identifiers over 128 characters (error 103).
  QJsonObject tooLong{
      {"match", "[A-Za-z0-9_]{129}"},
      {"error", QJsonObject{{"number", 103}, {"class", 15}, {"message", "The identifier is too long."}}}};
  Start({}, {tooLong});
  const QString longName = QString(130, QLatin1Char('a'));
  const QStringList fields = {longName + "_first", longName + "_second", "short"};
  const QStringList columns = UniqueColumnNames(
      fields, [](const QString &name) { return name.left(128); }, 128);
  EXPECT_EQ(columns, QStringList({longName.left(128), longName.left(124) + "_001", "short"}));
  TNameValues types;
  for (const QString &column : columns)
    types.SetValue(column, QStringLiteral("nvarchar(255)"));
  auto executor = TDBObjectFactory::CreateSqlExecutor(factory_->GetConnection());
  TCreateDestTableCommand command(*executor, QStringLiteral("SQL Server"));
  const QString table = command.CreateFromTypes(QStringLiteral("dbo"), QString(140, QLatin1Char('t')), types);
  EXPECT_EQ(table, QString(128, QLatin1Char('t')));
  const QJsonArray created = server_->Requests(QStringLiteral("^create table"));
  ASSERT_EQ(created.size(), 1);
  // Made: no name matched the rule of error 103.
  EXPECT_EQ(created.at(0).toObject().value("outcome").toString(), "ok");
  EXPECT_EQ(server_->MadeTableColumns("dbo." + table).size(), 3);
}

TEST_F(SqlServerTdsTest, AConnectionLostInTheMiddleCountsNoRowTheServerDidNotCommit) {
  QJsonObject drop{{"match", "^insert into"}, {"disconnect", true}, {"when", QJsonObject{{"param", 0}, {"equals", 4}}}};
  Start(Rows, {drop});
  auto writer = Writer("Append", {"k", "name", "qty"}, "one_by_one");
  std::vector<QStringList> rows;
  for (int k = 1; k <= 6; ++k)
    rows.push_back({QString::number(k), QStringLiteral("row %1").arg(k), QString::number(k)});
  const QStringList errors = Run(*writer, rows);
  EXPECT_FALSE(errors.isEmpty());
  // Rows 1-3 were in the transaction the server lost with the connection.
  EXPECT_EQ(server_->Committed(QStringLiteral("^insert")).size(), 0);
  EXPECT_EQ(writer->WrittenCount(), 0);
  EXPECT_EQ(writer->WrittenCount() + writer->FailedCount(), 6) << errors.join('\n').toStdString();
}

// ---- bulk copy ----

const std::vector<Col> BulkCols = {{"k", "int", false, true},   {"name", "nvarchar(20)"},
                                   {"qty", "bigint"},           {"at", "datetime2(3)"},
                                   {"amount", "decimal(10,2)"}, {"ok", "bit"},
                                   {"data", "varbinary(100)"},  {"f", "float"}};
const QStringList BulkFields = {"k", "name", "qty", "at", "amount", "ok", "data", "f"};

// Rows 1..count with small values.
std::vector<QStringList> BulkRows(int count) {
  std::vector<QStringList> rows;
  for (int k = 1; k <= count; ++k)
    rows.push_back({QString::number(k), QStringLiteral("row %1").arg(k), QString::number(k), "2024-01-02 03:04:05",
                    "1.5", "1", "[1]", "0.5"});
  return rows;
}

// The table's rows as JSON arrays.
QStringList StoredRows(const TdsServer &server) {
  QStringList rows;
  for (const QJsonValue &row : server.TableRows(QStringLiteral("dbo.qv_rows")))
    rows << Json(row);
  return rows;
}

TEST_F(SqlServerTdsTest, BulkCopyLoadsAppendWithTheHintsOfAnInsertAndTheValuesOfTheOtherPaths) {
  const QStringList expected = {
      R"([1,"Zoë 日本",9223372036854775807,"2024-01-02 03:04:05.123","12.35",true,"0102ff",1.5])",
      R"([2,"",-9223372036854775808,"1753-01-01 00:00:00.000","-12.35",false,"",-1e+300])",
      R"([3,"NULL",null,null,"10000000.00",null,"",null])",
      R"([4,"tab\there",0,"9999-12-31 23:59:59.999","0.00",true,"00",0])"};
  const std::vector<QStringList> rows = {
      {"1", "Zoë 日本", "9223372036854775807", "2024-01-02 03:04:05.123", "12.345", "1", "[1,2,255]", "1.5"},
      {"2", "", "-9223372036854775808", "1753-01-01 00:00:00", "-12.345", "0", "[]", "-1e300"},
      {"3", "NULL", "", "", "9999999.995", "", "", ""},
      {"4", "tab\there", "0", "9999-12-31 23:59:59.999", "0.004", "1", "[0]", "0"}};
  // The same rows, stored the same, through the plain insert and through
  // both bulk forms: straight into a datetime2(7) column, and through a
  // staging table for datetime2(3), which the driver would describe with the
  // wrong scale.
  for (const char *at : {"datetime2(3)", "datetime2(7)"}) {
    SCOPED_TRACE(at);
    std::vector<Col> cols = BulkCols;
    cols[3].type = at;
    for (const char *executor : {"bulk_copy", "one_by_one"}) {
      Start(cols);
      // A binary column makes Append write row by row unless bulk copy is asked for.
      auto writer = Writer("Append", BulkFields, executor);
      EXPECT_EQ(Run(*writer, rows), QStringList());
      EXPECT_EQ(writer->ExecutorName(), executor);
      EXPECT_EQ(writer->WrittenCount(), 4);
      EXPECT_EQ(writer->FailedCount(), 0);
      QStringList stored = expected;
      if (at == std::string("datetime2(7)"))
        stored.replaceInStrings(QRegularExpression(R"((\d\d:\d\d:\d\d\.\d{3}))"), "\\10000");
      // Decimals rounded half away from zero as SQL Server rounds the text
      // the other paths send; NULL and empty text kept apart.
      EXPECT_EQ(StoredRows(*server_), stored);
      if (executor == std::string("one_by_one"))
        continue;
      EXPECT_TRUE(SingleKeys(*server_).isEmpty());
      const QJsonArray started = server_->Requests(QStringLiteral("^insert bulk"));
      ASSERT_EQ(started.size(), 1);
      const QString statement = started.at(0).toObject().value("statement").toString();
      if (at == std::string("datetime2(7)")) {
        EXPECT_TRUE(statement.endsWith("with (CHECK_CONSTRAINTS, FIRE_TRIGGERS, KEEP_NULLS)")) << statement.toStdString();
      } else {
        EXPECT_TRUE(statement.startsWith("insert bulk #qv_bulk")) << statement.toStdString();
      }
    }
  }
}

TEST_F(SqlServerTdsTest, BulkCopyNeverHandsTheDriverAValueItWouldAbortOnOrChange) {
  // Early dates, which the driver would read as 1900 or as 19xx/20xx, are
  // stored exactly where the column takes them and refused by the server's
  // own words where it does not; a NULL for a NOT NULL int (which aborts the
  // driver) is refused as the plain insert is.
  const char *dates[] = {"0001-01-01 00:00:00", "1500-06-15 12:30:00", "1752-12-31 23:59:59", "1753-01-01 00:00:00",
                         "2024-02-29 10:11:12.123"};
  struct Case {
    const char *type;
    QStringList stored; // the dates the table holds, in order
    int refused;        // rows in the bad file
  };
  const Case cases[] = {
      {"datetime2(3)",
       {"0001-01-01 00:00:00.000", "1500-06-15 12:30:00.000", "1752-12-31 23:59:59.000", "1753-01-01 00:00:00.000",
        "2024-02-29 10:11:12.123"},
       1},
      {"date", {"0001-01-01", "1500-06-15", "1752-12-31", "1753-01-01", "2024-02-29"}, 1},
      {"datetime", {"1753-01-01 00:00:00.000", "2024-02-29 10:11:12.123"}, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    Start({{"k", "int", false, true}, {"qty", "int", false, false, true}, {"at", c.type}});
    auto writer = Writer("Append", {"k", "qty", "at"}, "bulk_copy");
    std::vector<QStringList> rows;
    for (int k = 1; k <= 40; ++k)
      rows.push_back({QString::number(k), k == 20 ? QString() : QString::number(k),
                      k <= 5 ? QLatin1String(dates[k - 1]) : QStringLiteral("2024-01-02 03:04:05")});
    const QStringList errors = Run(*writer, rows);
    EXPECT_EQ(writer->FailedCount(), c.refused);
    EXPECT_EQ(writer->WrittenCount() + writer->FailedCount(), 40);
    const QStringList keys = Keys(*server_);
    EXPECT_EQ(keys.size(), writer->WrittenCount());
    EXPECT_FALSE(keys.contains("20"));
    QStringList stored;
    for (const QJsonValue &row : server_->TableRows(QStringLiteral("dbo.qv_rows")))
      if (row.toArray().at(0).toInt() <= 5)
        stored << row.toArray().at(2).toString();
    stored.sort();
    EXPECT_EQ(stored, c.stored);
    const QString all = errors.join('\n');
    EXPECT_TRUE(all.contains("Cannot insert the value NULL into column 'qty', table 'qv.dbo.qv_rows'")) << all.toStdString();
    if (c.refused > 1) {
      EXPECT_TRUE(all.contains("resulted in an out-of-range value")) << all.toStdString();
    }
    // The rest went in by bulk loads, not row by row.
    EXPECT_LE(SingleKeys(*server_).size(), 5);
  }
}

TEST_F(SqlServerTdsTest, BulkCopyRefusesValuesLongerThanTheRealColumnWhateverTheSessionSays) {
  // The catalogue the session reads says wider columns than the table has:
  // the driver would cut the values (or write past its buffer); the plain
  // insert gets the server's refusal instead.
  const std::vector<Col> real = {{"k", "int", false, true}, {"name", "nvarchar(5)"}, {"tag", "varbinary(4)"}};
  Start(real, TableRules(QStringLiteral("qv_rows"),
                         {{"k", "int", false, true}, {"name", "nvarchar(50)"}, {"tag", "varbinary(100)"}}));
  auto writer = Writer("Append", {"k", "name", "tag"}, "bulk_copy");
  std::vector<QStringList> rows;
  for (int k = 1; k <= 20; ++k)
    rows.push_back({QString::number(k), k == 5 ? "toolong" : "ok", k == 9 ? "[1,2,3,4,5]" : "[1,2]"});
  const QStringList errors = Run(*writer, rows);
  EXPECT_EQ(writer->FailedCount(), 2);
  EXPECT_EQ(writer->WrittenCount(), 18);
  const QStringList keys = Keys(*server_);
  EXPECT_EQ(keys.size(), 18);
  EXPECT_FALSE(keys.contains("5") || keys.contains("9"));
  EXPECT_EQ(errors.join('\n').count("String or binary data would be truncated."), 2) << errors.join('\n').toStdString();
  for (const QJsonValue &row : server_->TableRows(QStringLiteral("dbo.qv_rows")))
    EXPECT_EQ(Json(row.toArray().at(2)), "\"0102\"");
}

TEST_F(SqlServerTdsTest, DatesGoThroughBulkLoadsInFarFewerRequestsThanRows) {
  Start({{"k", "int", false, true}, {"at", "datetime2(3)"}, {"day", "date"}, {"stamp", "datetime"}});
  auto writer = Writer("Append", {"k", "at", "day", "stamp"}, "bulk_copy");
  std::vector<QStringList> rows;
  for (int k = 1; k <= 3000; ++k)
    rows.push_back({QString::number(k), "1961-02-18T01:01:07.005", "1961-02-18", "1961-02-18 01:01:07.005"});
  EXPECT_EQ(Run(*writer, rows), QStringList());
  EXPECT_EQ(writer->WrittenCount(), 3000);
  EXPECT_EQ(Keys(*server_).size(), 3000);
  EXPECT_TRUE(SingleKeys(*server_).isEmpty());
  int requests = 0;
  for (const QJsonValue &entry : server_->Log())
    requests += entry.toObject().value("kind") != "committed";
  EXPECT_LT(requests, 60);
  // datetime keeps 1/300 seconds: .005 is .007 there, as the server rounds it.
  EXPECT_EQ(Json(server_->TableRows(QStringLiteral("dbo.qv_rows")).at(0)),
            R"([1,"1961-02-18 01:01:07.005","1961-02-18","1961-02-18 01:01:07.007"])");
}

TEST_F(SqlServerTdsTest, ABulkChunkTheServerRefusesIsNarrowedToItsBadRows) {
  struct Case {
    const char *name;
    QJsonArray rules;
    QStringList singles; // the rows that went in one by one
    int failed;
  };
  QJsonObject refuse700 = test::Error(QStringLiteral("^bulk load"), 2627, 14, "Violation of PRIMARY KEY constraint.");
  refuse700.insert("when", QJsonObject{{"param", 0}, {"equals", 700}});
  QJsonObject single700 = test::Error(QStringLiteral("^insert into"), 2627, 14, "Violation of PRIMARY KEY constraint.");
  single700.insert("when", QJsonObject{{"param", 0}, {"equals", 700}});
  const QJsonObject refuseAll = test::Error(QStringLiteral("^bulk load"), 547, 16, "The CHECK constraint failed.");
  const QJsonObject singleAll = test::Error(QStringLiteral("^insert into"), 547, 16, "The CHECK constraint failed.");
  const Case cases[] = {
      {"a bad row in the middle of a chunk", {refuse700, single700}, {}, 1},
      {"a chunk that fails whole", {refuseAll, singleAll}, {}, 1500},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Start(BulkCols, c.rules);
    auto writer = Writer("Append", BulkFields, "bulk_copy");
    const QStringList errors = Run(*writer, BulkRows(1500));
    EXPECT_EQ(writer->FailedCount(), c.failed);
    EXPECT_EQ(writer->WrittenCount() + writer->FailedCount(), 1500);
    // Exactly the rows counted written are in the table, each once.
    const QStringList keys = Keys(*server_);
    EXPECT_EQ(keys.size(), writer->WrittenCount());
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
    if (c.failed == 1) {
      EXPECT_FALSE(keys.contains("700"));
      EXPECT_LT(SingleKeys(*server_).size(), 8) << "narrowed down to a few rows written singly";
      EXPECT_TRUE(errors.join('\n').contains("Violation of PRIMARY KEY constraint."))
          << errors.join('\n').toStdString();
    } else {
      EXPECT_TRUE(keys.isEmpty());
      EXPECT_TRUE(errors.join('\n').contains("The CHECK constraint failed.")) << errors.join('\n').toStdString();
    }
  }
}

TEST_F(SqlServerTdsTest, ABulkConnectionLostCountsOnlyTheChunksCommitted) {
  QJsonObject drop{
      {"match", "^bulk load"}, {"disconnect", true}, {"when", QJsonObject{{"param", 0}, {"equals", 1500}}}};
  Start(BulkCols, {drop});
  auto writer = Writer("Append", BulkFields, "bulk_copy");
  // Rows are handed over until the loss ends the run, as the converter ends it.
  int handed = 0;
  QString lost;
  writer->BeforeWork();
  try {
    for (const QStringList &row : BulkRows(3000)) {
      writer->NewRow();
      for (int i = 0; i < row.size(); ++i)
        writer->SetValue(i, row[i]);
      ++handed;
      writer->Write();
    }
    writer->AfterWork();
  } catch (const EDestinationLost &e) {
    lost = e.Message();
    writer->Cleanup();
  }
  EXPECT_TRUE(lost.contains("The connection to the destination was lost")) << lost.toStdString();
  // The first chunk of 1000 went in; the second (1001-3000) was lost with
  // the connection.
  EXPECT_EQ(Keys(*server_).size(), 1000);
  EXPECT_EQ(writer->WrittenCount(), 1000);
  EXPECT_EQ(writer->WrittenCount() + writer->FailedCount(), handed);
}

TEST_F(SqlServerTdsTest, TablesBulkCopyCannotLoadAsAnInsertWouldGoThroughArrays) {
  struct Case {
    const char *name;
    std::vector<Col> cols;
    QStringList fields;
    QStringList row;
    bool bulk;
  };
  const Case cases[] = {
      {"a column left out that would lose its default", {{"k", "int"}, {"name", "nvarchar(20)"}}, {"k"}, {"1"}, false},
      {"an nvarchar(max) column", {{"k", "int"}, {"note", "nvarchar(max)"}}, {"k", "note"}, {"1", "x"}, false},
      {"an nvarchar(4000) column", {{"k", "int"}, {"note", "nvarchar(4000)"}}, {"k", "note"}, {"1", "x"}, false},
      {"an identity column left out", {{"id", "int identity"}, {"k", "int"}}, {"k"}, {"1"}, true},
      {"fields named in another case", {{"k", "int"}, {"name", "nvarchar(20)"}}, {"K", "NAME"}, {"1", "x"}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.cols);
    auto writer = Writer("Append", c.fields);
    EXPECT_EQ(Run(*writer, {c.row}), QStringList());
    EXPECT_EQ(writer->WrittenCount(), 1);
    EXPECT_EQ(server_->Committed(QStringLiteral("^bulk load")).size(), c.bulk ? 1 : 0);
    EXPECT_EQ(server_->Committed(QStringLiteral("^insert into")).size(), c.bulk ? 0 : 1);
  }
}

TEST_F(SqlServerTdsTest, BulkCopyKeepsTheIdentityValuesTheFieldsHold) {
  // The server numbers an identity column in a bulk load unless the hints
  // say KEEP_IDENTITY; through a staging table the insert keeps them.
  for (const char *at : {"datetime2(7)", "datetime2(3)"}) {
    SCOPED_TRACE(at);
    Start({{"id", "int identity"}, {"name", "nvarchar(20)"}, {"at", at}});
    auto writer = Writer("Append", {"id", "name", "at"});
    EXPECT_EQ(Run(*writer, {{"7", "seven", "2024-01-01"}, {"9", "nine", "2024-01-02"}}), QStringList());
    QStringList ids;
    for (const QJsonValue &row : server_->TableRows(QStringLiteral("dbo.qv_rows")))
      ids << row.toArray().first().toVariant().toString();
    EXPECT_EQ(ids, QStringList({"7", "9"}));
    EXPECT_TRUE(SingleKeys(*server_).isEmpty());
    const QString started = server_->Requests(QStringLiteral("^insert bulk")).at(0).toObject().value("statement").toString();
    EXPECT_TRUE(started.contains("[id] INT")) << started.toStdString();
    if (at == std::string("datetime2(7)")) {
      EXPECT_TRUE(started.contains("KEEP_IDENTITY")) << started.toStdString();
    }
  }
}

} // namespace
} // namespace quorvane
