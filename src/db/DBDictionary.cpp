/*
 * Reads a database's catalogue and turns it into table descriptions and standard statements, with
 * one subclass per dialect. The base class holds the connection and a dialect helper that
 * SetConnection creates, so SetConnection must come before any call that quotes a name or runs a
 * query. TUniDBDictionary runs catalogue queries with names bound as parameters. Each dialect
 * reads its columns and indexes into TColumnRow and TIndexRow lists, and AddColumns and AddIndexes
 * build a TTableInfo from them. The SQL Server, PostgreSQL and SQLite classes supply the queries
 * and decode their rows.
 */
#include "db/DBDictionary.h"

#include "app/Log.h"
#include "app/Logger.h"
#include "db/DBHelper.h"
#include "db/DBLogonOption.h"
#include "db/DBObjectFactory.h"
#include "platform/Exception.h"
#include "platform/UniConnection.h"
#include "platform/UniQuery.h"

namespace quorvane {

namespace {

// Every catalogue value is read through its text form.
QString Text(const TUniQuery &query, int column) { return query.Value(column).toString(); }

// A catalogue flag: a boolean column, or its text ("1", "true", "YES").
bool Flag(const TUniQuery &query, int column) {
  // A real boolean is taken as it is. Any other value is judged by its trimmed text: "yes" in any
  // case counts as true, and any other text goes to FlagOf.
  const QVariant &v = query.Value(column);
  if (v.typeId() == QMetaType::Bool)
    return v.toBool();
  const QString text = v.toString().trimmed();
  return text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 || FlagOf(text);
}

// Flags in a TTableInfo are stored as text, "-1" for true and "0" for false, so AddColumns and
// AddIndexes write the same form.
QString FlagText(bool on) { return on ? QStringLiteral("-1") : QStringLiteral("0"); }

// A default as its expression in parentheses, as SQL Server's catalogue
// gives them, so that a table made from the description gets the same.
QString AsExpression(const QString &text) {
  // A default "now()" becomes "(now())"; a blank one stays an empty string rather than becoming
  // "()".
  return text.trimmed().isEmpty() ? QString() : QLatin1Char('(') + text.trimmed() + QLatin1Char(')');
}

} // namespace

// ---- the base ----

TDBDictionary::TDBDictionary() = default;
TDBDictionary::~TDBDictionary() = default;

// Any previous helper is dropped first, so a null connection leaves none. A new helper is made by
// name from the provider and the role "DBHelper".
void TDBDictionary::SetConnection(TUniConnection *connection) {
  connection_ = connection;
  helper_.reset();
  if (connection_)
    helper_ = TDBObjectFactory::CreateForRole<TDBHelper>(connection_->ProviderName, QStringLiteral("DBHelper"));
}

TUniConnection &TDBDictionary::Connection() const {
  // Every call that needs the connection goes through here, so a missing connection throws rather
  // than being dereferenced.
  if (connection_ == nullptr)
    throw EInvalidOperation(QStringLiteral("The database catalogue has no connection"));
  return *connection_;
}

const TDBHelper &TDBDictionary::Helper() const {
  // Called only for its check: it throws when no connection is bound, before the helper is used.
  Connection();
  return *helper_;
}

// The base has no index reader and leaves the description as it was; TUniDBDictionary overrides
// this.
void TDBDictionary::ReadIndexes(const QString &, const QString &, TTableInfo &) {}

// Reads the indexes into a throwaway description and keeps each unique index that holds a single
// column, which AddIndexes stores without a comma. For example, IX_a "a" is kept and IX_ab "a,b"
// is skipped. Through TUniDBDictionary::ReadIndexes a primary key counts too, since it is listed
// there as UNIQUE. With the base ReadIndexes the list is empty.
QStringList TDBDictionary::GetUniqueKeyFields(const QString &schema, const QString &table) {
  TTableInfo scratch;
  ReadIndexes(schema, table, scratch);
  QStringList fields;
  for (const auto &[index, columns] : scratch.IndexColumns.Items())
    if (scratch.IndexKinds.Value(index) == QLatin1String("UNIQUE") && !columns.contains(QLatin1Char(',')))
      fields << columns;
  return fields;
}

// Quoting goes through GetQualifiedName, so the dialect helper decides between brackets and double
// quotes.
QString TDBDictionary::GetDropTableSql(const QString &schema, const QString &table) const {
  return QStringLiteral("drop table ") + GetQualifiedName(schema, table);
}

QString TDBDictionary::GetQualifiedName(const QString &schema, const QString &table) const {
  return Helper().GetQualifiedName(schema, table);
}

QString TDBDictionary::GetSelectSql(const QString &schema, const QString &table) const {
  return QStringLiteral("select * from ") + GetQualifiedName(schema, table);
}

QString TDBDictionary::GetCountSql(const QString &schema, const QString &table) const {
  return QStringLiteral("select count(1) from ") + GetQualifiedName(schema, table);
}

QStringList TDBDictionary::GetFieldNames(const QString &schema, const QString &table) {
  QStringList names;
  try {
    // The appended "where 1=0" returns no rows, so only the result's field list is read.
    const QString sql = GetSelectSql(schema, table) + QStringLiteral(" where 1=0");
    TLog::Global().Info(QStringLiteral("TDBDictionary.GetFieldNames: ") + sql);
    TUniQuery query(Connection());
    query.SetSQL(sql);
    query.Execute();
    for (int i = 0; i < query.FieldCount(); ++i)
      names << query.Field(i).Name;
  } catch (const Exception &) {
    names.clear();
  }
  return names;
}

bool TDBDictionary::HasSchemas() const {
  // The comparison is made in lower case, so "SQLite" and "sqlite" both count as schema-less. The
  // connection must be bound, or this throws.
  const QString provider = Connection().ProviderName.toLower();
  return provider != QLatin1String("access") && provider != QLatin1String("sqlite") && provider != QLatin1String("dbf");
}

QString TDBDictionary::GetDatabaseName() const { return Connection().Database; }

// ---- rows to descriptions ----

QString ColumnTypeText(const QString &dataType, const QString &precision, const QString &scale,
                       const QString &maxLength) {
  // Lower-casing first makes the matching case-insensitive. Decimal and numeric are found anywhere
  // in the name; the sized types match only as exact names. For example, ("DECIMAL","10","2","")
  // gives "decimal(10,2)", ("nvarchar","","","-1") gives "nvarchar(MAX)", ("varchar","","","50")
  // gives "varchar(50)", and "int" gives "int".
  const QString type = dataType.toLower();
  if (type.contains(QLatin1String("decimal")) || type.contains(QLatin1String("numeric")))
    return type + QLatin1Char('(') + precision + QLatin1Char(',') + scale + QLatin1Char(')');
  // binary keeps its length too: convert(binary,...) would cut values to 30 bytes.
  static const QStringList sized = {QStringLiteral("char"),    QStringLiteral("nchar"),    QStringLiteral("binary"),
                                    QStringLiteral("varchar"), QStringLiteral("nvarchar"), QStringLiteral("varbinary")};
  if (sized.contains(type))
    return type + QLatin1Char('(') + (maxLength.trimmed() == QLatin1String("-1") ? QStringLiteral("MAX") : maxLength) +
           QLatin1Char(')');
  return type;
}

// Column order is kept in FieldNames, and the other maps are keyed by column name. Every column
// gets a not-null flag and a default entry, even an empty one. Only identity columns get an
// IdentityFlags entry.
void AddColumns(const std::vector<TColumnRow> &rows, TTableInfo &info) {
  for (const TColumnRow &row : rows) {
    info.FieldNames << row.name;
    info.FieldTypes.SetValue(row.name, row.typeText);
    info.NotNullFlags.SetValue(row.name, FlagText(row.notNull));
    info.DefaultValues.SetValue(row.name, row.defaultValue);
    if (row.identity)
      info.IdentityFlags.SetValue(row.name, FlagText(true));
  }
}

// Rows of one index must arrive together and in key order, since each row appends its column to
// what that index already holds: rows (IX,a) and (IX,b) give IndexColumns IX="a,b". The kind is
// rewritten on each row from that row's flags, and a primary key listed here counts as UNIQUE.
void AddIndexes(const std::vector<TIndexRow> &rows, TTableInfo &info, bool primaryAsFlags) {
  for (const TIndexRow &row : rows) {
    // With primaryAsFlags the primary key becomes only a flag on each of its columns and never
    // appears among the indexes.
    if (row.primary && primaryAsFlags) {
      info.PrimaryKeyFlags.SetValue(row.column, FlagText(true));
      continue;
    }
    const QString columns = info.IndexColumns.Value(row.index);
    info.IndexColumns.SetValue(row.index, columns.isEmpty() ? row.column : columns + QLatin1Char(',') + row.column);
    info.IndexKinds.SetValue(row.index,
                             row.unique || row.primary ? QStringLiteral("UNIQUE") : QStringLiteral("NON_UNIQUE"));
  }
}

// ---- through the data-access layer ----

std::unique_ptr<TUniQuery> TUniDBDictionary::NewQuery() const { return std::make_unique<TUniQuery>(Connection()); }

// Values bind by position to the statement's parameters. Values beyond the parameter count are
// ignored, and parameters beyond the values are left as the query made them. The query comes back
// already executed, ready for the caller to walk with Eof and Next.
std::unique_ptr<TUniQuery> TUniDBDictionary::Run(const QString &sql, const QStringList &values) const {
  auto query = NewQuery();
  query->SetSQL(sql);
  for (qsizetype i = 0; i < values.size() && i < static_cast<qsizetype>(query->Params().size()); ++i)
    query->Params()[i].AsWideString(values[i]);
  query->Execute();
  return query;
}

QStringList TUniDBDictionary::FirstColumn(const QString &sql, const QStringList &values) const {
  QStringList texts;
  // The query lives only for the loop, and each row's first column is read as text.
  for (auto query = Run(sql, values); !query->Eof(); query->Next())
    texts << Text(*query, 0);
  return texts;
}

QString TUniDBDictionary::GetConnectionName() const {
  // The logon option created for the provider works out the name from the connection.
  return TDBObjectFactory::CreateDBLogonOption(Connection().ProviderName)->GetConnectionName(Connection());
}

// The dialect helper splits quoted parts first, then both names pass through the dialect's
// NormalizeName.
void TDBDictionary::CatalogueNames(QString &schema, QString &table) const {
  Helper().CatalogueNames(schema, table);
  schema = NormalizeName(schema);
  table = NormalizeName(table);
}

// Names are brought into catalogue form first, so "[dbo].[Orders]" reads the same columns as
// schema "dbo" with table "Orders". Each line looks like "Price=decimal(10,2)".
QStringList TUniDBDictionary::GetDBFieldTypes(const QString &schemaName, const QString &tableName) {
  QString schema = schemaName, table = tableName;
  CatalogueNames(schema, table);
  QStringList lines;
  for (const TColumnRow &row : ReadColumnRows(schema, table))
    lines << row.name + QLatin1Char('=') + row.typeText;
  return lines;
}

// The description keeps the names as the caller gave them, while the catalogue queries get the
// unquoted, normalised ones. ReadExtraInfo again receives the caller's names. Primary key columns
// become flags here, not an index entry.
std::unique_ptr<TTableInfo> TUniDBDictionary::GetTableInfo(const QString &schema, const QString &table) {
  TLog::Global().Info(QStringLiteral("TDBDictionary.GetTableInfo: ") + schema + QLatin1Char('.') + table);
  auto info = std::make_unique<TTableInfo>();
  info->Schema = schema;
  info->TableName = table;
  QString catalogueSchema = schema, catalogueTable = table;
  CatalogueNames(catalogueSchema, catalogueTable);
  AddColumns(ReadColumnRows(catalogueSchema, catalogueTable), *info);
  AddIndexes(ReadIndexRows(catalogueSchema, catalogueTable), *info, true);
  ReadExtraInfo(schema, table, *info);
  return info;
}

// Unlike GetTableInfo, this keeps the primary key as an index of kind UNIQUE, which
// GetUniqueKeyFields relies on.
void TUniDBDictionary::ReadIndexes(const QString &schemaName, const QString &tableName, TTableInfo &info) {
  QString schema = schemaName, table = tableName;
  CatalogueNames(schema, table);
  AddIndexes(ReadIndexRows(schema, table), info, false);
}

// ---- SQL Server ----

const QString TMsSqlDBDictionary::VersionSql = QStringLiteral("select @@version");
const QString TMsSqlDBDictionary::DatabasesSql =
    QStringLiteral("SELECT name AS DATABASENAME FROM sys.databases ORDER BY name");
// Schemas whose names start with "db_" are left out.
const QString TMsSqlDBDictionary::SchemasSql =
    QStringLiteral("select SCHEMA_NAME from INFORMATION_SCHEMA.SCHEMATA where left(SCHEMA_NAME,3)<>'db_'");
// An empty schema falls back to the session's default schema through nullif and coalesce.
// TABLE_CATALOG limits the list to the current database.
const QString TMsSqlDBDictionary::TablesSql =
    QStringLiteral("select TABLE_NAME from INFORMATION_SCHEMA.TABLES where TABLE_CATALOG=db_name() and "
                   "TABLE_SCHEMA=coalesce(nullif(:schema,''),schema_name()) and TABLE_TYPE=:type order by TABLE_NAME");
// Columns come in ordinal order. ReadColumnRows reads position 0 as the name, 1 type, 2 default, 3
// nullable, 4 precision, 5 scale and 6 length.
const QString TMsSqlDBDictionary::ColumnsSql =
    QStringLiteral("SELECT COLUMN_NAME, DATA_TYPE, COLUMN_DEFAULT, IS_NULLABLE, NUMERIC_PRECISION, NUMERIC_SCALE, "
                   "CHARACTER_MAXIMUM_LENGTH FROM INFORMATION_SCHEMA.COLUMNS WHERE "
                   "TABLE_SCHEMA=coalesce(nullif(:schema,''),schema_name()) and "
                   "TABLE_NAME =:table "
                   "ORDER BY ORDINAL_POSITION");
// Included columns are excluded, and rows are ordered by index and then key position, the order
// AddIndexes needs.
const QString TMsSqlDBDictionary::IndexesSql = QStringLiteral(
    "select i.is_unique,i.is_primary_key, i.name as IndexName, o.name as TableName,  co.[name] as ColumnName from "
    "sys.indexes i  join sys.objects o on i.object_id = o.object_id join sys.schemas s on s.schema_id = o.schema_id "
    "join sys.index_columns ic on ic.object_id = i.object_id  and ic.index_id = i.index_id join sys.columns co on "
    "co.object_id = i.object_id  and co.column_id = ic.column_id where ic.is_included_column = 0 and "
    "s.name=coalesce(nullif(:schema,''),schema_name()) "
    "and o.name=:table order by i.index_id, ic.key_ordinal");
// ColumnsSql returns no identity marker, so identity columns come from this query over
// sys.columns.
const QString TMsSqlDBDictionary::IdentitySql = QStringLiteral(
    "select c.name as column_name from sys.objects o inner join sys.columns c on o.object_id = c.object_id join "
    "sys.schemas s on s.schema_id = o.schema_id where c.is_identity = 1 and "
    "s.name=coalesce(nullif(:schema,''),schema_name()) "
    "and o.name=:table");

// Reads the text between the product name and the next dash. A missing product name, or text there
// that is not a plain number, gives 0. "Microsoft SQL Server 2005 - 9.00" gives 2005, while
// "Microsoft SQL Server 2019 (RTM) - 15.0" gives 0 because "2019 (RTM)" does not convert. With no
// dash, the rest of the text is used.
int TMsSqlDBDictionary::ParseServerVersion(const QString &versionText) {
  static const QLatin1String product("Microsoft SQL Server");
  const qsizetype at = versionText.indexOf(product);
  if (at < 0)
    return 0;
  const qsizetype from = at + product.size();
  const qsizetype dash = versionText.indexOf(QLatin1Char('-'), from);
  bool ok = false;
  const int year = versionText.mid(from, dash < 0 ? -1 : dash - from).trimmed().toInt(&ok);
  return ok ? year : 0;
}

int TMsSqlDBDictionary::GetServerVersion() {
  const QStringList rows = FirstColumn(VersionSql);
  // An empty result gives 0, the same as text that does not parse.
  return rows.isEmpty() ? 0 : ParseServerVersion(rows.first());
}

QStringList TMsSqlDBDictionary::GetTableNames(const QString &schema, const QString &tableType) {
  // INFORMATION_SCHEMA calls tables "BASE TABLE", while "VIEW" and other words pass unchanged. The
  // schema is normalised but not split into quoted parts.
  const QString type = tableType == QLatin1String("TABLE") ? QStringLiteral("BASE TABLE") : tableType;
  return FirstColumn(TablesSql, {NormalizeName(schema), type});
}

// The same steps as TUniDBDictionary::GetTableInfo, except that ReadExtraInfo is not called.
std::unique_ptr<TTableInfo> TMsSqlDBDictionary::GetTableInfo(const QString &schema, const QString &table) {
  TLog::Global().Info(QStringLiteral("TMsSqlDBDictionary.GetTableInfo: ") + schema + QLatin1Char('.') + table);
  auto info = std::make_unique<TTableInfo>();
  info->Schema = schema;
  info->TableName = table;
  QString catalogueSchema = schema, catalogueTable = table;
  CatalogueNames(catalogueSchema, catalogueTable);
  AddColumns(ReadColumnRows(catalogueSchema, catalogueTable), *info);
  AddIndexes(ReadIndexRows(catalogueSchema, catalogueTable), *info, true);
  return info;
}

std::vector<TColumnRow> TMsSqlDBDictionary::ReadColumnRows(const QString &schema, const QString &table) {
  // Identity names are read first by a separate query and matched to the columns ignoring case.
  QStringList identity = FirstColumn(IdentitySql, {schema, table});
  std::vector<TColumnRow> rows;
  for (auto q = Run(ColumnsSql, {schema, table}); !q->Eof(); q->Next()) {
    TColumnRow row;
    row.name = Text(*q, 0);
    row.typeText = ColumnTypeText(Text(*q, 1), Text(*q, 4), Text(*q, 5), Text(*q, 6));
    // The default is kept as the catalogue text; the other dialects wrap theirs with AsExpression.
    row.defaultValue = Text(*q, 2);
    // IS_NULLABLE holds "YES" or "NO", and only "NO" makes the column not null.
    row.notNull = Text(*q, 3).compare(QLatin1String("NO"), Qt::CaseInsensitive) == 0;
    row.identity = identity.contains(row.name, Qt::CaseInsensitive);
    rows.push_back(row);
  }
  return rows;
}

std::vector<TIndexRow> TMsSqlDBDictionary::ReadIndexRows(const QString &schema, const QString &table) {
  std::vector<TIndexRow> rows;
  for (auto q = Run(IndexesSql, {schema, table}); !q->Eof(); q->Next())
    rows.push_back(TIndexRow{Text(*q, 2), Flag(*q, 0), Flag(*q, 1), Text(*q, 4)});
  return rows;
}

// ---- PostgreSQL ----

const QString TPostgresDBDictionary::VersionSql =
    QStringLiteral("select cast(current_setting('server_version_num') as integer) / 10000");
const QString TPostgresDBDictionary::DatabasesSql =
    QStringLiteral("select datname from pg_database where not datistemplate order by datname");
// Schemas starting with "pg_" are left out, with the underscore escaped so LIKE does not treat it
// as a wildcard, and so is information_schema.
const QString TPostgresDBDictionary::SchemasSql =
    QStringLiteral("select schema_name from information_schema.schemata where schema_name not like 'pg\\_%' and "
                   "schema_name <> 'information_schema' order by schema_name");
// An empty schema falls back to current_schema(), cast to text for the comparison.
const QString TPostgresDBDictionary::TablesSql =
    QStringLiteral("select table_name from information_schema.tables where "
                   "table_schema=coalesce(nullif(:schema,''),cast(current_schema() as text)) and "
                   "table_type=:type order by table_name");
// attnum > 0 skips system columns and attisdropped removes dropped ones. format_type gives the
// full type text with its modifiers, for example "character varying(50)".
const QString TPostgresDBDictionary::ColumnsSql = QStringLiteral(
    "select a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, pg_get_expr(d.adbin, d.adrelid), "
    "cast(a.attidentity as text) from pg_attribute a join pg_class c on c.oid = a.attrelid join pg_namespace n on "
    "n.oid = c.relnamespace left join pg_attrdef d on d.adrelid = a.attrelid and d.adnum = a.attnum where "
    "n.nspname=coalesce(nullif(:schema,''),cast(current_schema() as text)) and c.relname=:table and a.attnum > 0 and "
    "not a.attisdropped order by a.attnum");
// unnest with ordinality turns each index's key array into one numbered row per column, so the
// rows come out in key order.
const QString TPostgresDBDictionary::IndexesSql = QStringLiteral(
    "select i.relname, x.indisunique, x.indisprimary, a.attname from pg_index x join pg_class t on t.oid = "
    "x.indrelid join pg_namespace n on n.oid = t.relnamespace join pg_class i on i.oid = x.indexrelid cross join "
    "lateral unnest(x.indkey) with ordinality as k(attnum, ord) join pg_attribute a on a.attrelid = t.oid and "
    "a.attnum = k.attnum where n.nspname=coalesce(nullif(:schema,''),cast(current_schema() as text)) and "
    "t.relname=:table order by i.relname, k.ord");

// VersionSql yields the major version by integer division of server_version_num: 150004 / 10000 =
// 15. An empty or non-numeric result gives 0.
int TPostgresDBDictionary::GetServerVersion() {
  const QStringList rows = FirstColumn(VersionSql);
  return rows.isEmpty() ? 0 : rows.first().toInt();
}

QStringList TPostgresDBDictionary::GetTableNames(const QString &schema, const QString &tableType) {
  // As for SQL Server, "TABLE" maps to information_schema's "BASE TABLE".
  const QString type = tableType == QLatin1String("TABLE") ? QStringLiteral("BASE TABLE") : tableType;
  return FirstColumn(TablesSql, {NormalizeName(schema), type});
}

std::vector<TColumnRow> TPostgresDBDictionary::ReadColumnRows(const QString &schema, const QString &table) {
  std::vector<TColumnRow> rows;
  for (auto q = Run(ColumnsSql, {schema, table}); !q->Eof(); q->Next()) {
    TColumnRow row;
    row.name = Text(*q, 0);
    // format_type already gives the full text, so ColumnTypeText is not applied.
    row.typeText = Text(*q, 1);
    row.notNull = Flag(*q, 2);
    // pg_get_expr gives the bare expression, so it is wrapped in parentheses; a serial column's
    // default then starts with "(nextval(", which the identity test below relies on.
    row.defaultValue = AsExpression(Text(*q, 3));
    // Identity columns, and serial columns that draw from a sequence.
    row.identity = !Text(*q, 4).trimmed().isEmpty() || row.defaultValue.startsWith(QLatin1String("(nextval("));
    rows.push_back(row);
  }
  return rows;
}

std::vector<TIndexRow> TPostgresDBDictionary::ReadIndexRows(const QString &schema, const QString &table) {
  std::vector<TIndexRow> rows;
  for (auto q = Run(IndexesSql, {schema, table}); !q->Eof(); q->Next())
    rows.push_back(TIndexRow{Text(*q, 0), Flag(*q, 1), Flag(*q, 2), Text(*q, 3)});
  return rows;
}

// ---- SQLite ----

const QString TSqliteDBDictionary::TablesSql = QStringLiteral(
    "select name from sqlite_master where type=:type and name not like 'sqlite\\_%' escape '\\' order by name");
// pk is the column's 1-based position in the primary key, or 0 when the column is not part of it.
const QString TSqliteDBDictionary::ColumnsSql =
    QStringLiteral("select name, type, \"notnull\", dflt_value, pk from pragma_table_info(:table) order by cid");
// origin is "pk" for the index SQLite makes for a PRIMARY KEY.
const QString TSqliteDBDictionary::IndexListSql =
    QStringLiteral("select name, \"unique\", origin from pragma_index_list(:table) order by name");
const QString TSqliteDBDictionary::IndexInfoSql =
    QStringLiteral("select name from pragma_index_info(:index) order by seqno");

// A SQLite connection is one database, so the list holds only the connection's own database name.
QStringList TSqliteDBDictionary::GetDatabases() { return {Connection().Database}; }

QStringList TSqliteDBDictionary::GetTableNames(const QString &, const QString &tableType) {
  // sqlite_master stores the type in lower case ("table", "view"), so the requested type is
  // lowered; the schema is ignored.
  return FirstColumn(TablesSql, {tableType.toLower()});
}

std::vector<TColumnRow> TSqliteDBDictionary::ReadColumnRows(const QString &, const QString &table) {
  std::vector<TColumnRow> rows;
  // keyColumns counts primary key columns, and rowidAlias records the position of one whose type
  // is exactly "integer". Only a single-column key of that type becomes identity: "id INTEGER
  // PRIMARY KEY" is marked, while "id INT PRIMARY KEY" and a two-column integer key are not.
  int keyColumns = 0;
  int rowidAlias = -1;
  for (auto q = Run(ColumnsSql, {table}); !q->Eof(); q->Next()) {
    TColumnRow row;
    row.name = Text(*q, 0);
    // Lower-cased so that the "integer" test ignores case.
    row.typeText = Text(*q, 1).toLower();
    row.notNull = Flag(*q, 2);
    row.defaultValue = AsExpression(Text(*q, 3));
    if (Text(*q, 4).toInt() > 0) {
      ++keyColumns;
      if (row.typeText == QLatin1String("integer"))
        rowidAlias = static_cast<int>(rows.size());
    }
    rows.push_back(row);
  }
  // An INTEGER PRIMARY KEY of its own is the row id, numbered by SQLite.
  if (keyColumns == 1 && rowidAlias >= 0)
    rows[rowidAlias].identity = true;
  return rows;
}

std::vector<TIndexRow> TSqliteDBDictionary::ReadIndexRows(const QString &, const QString &table) {
  std::vector<TIndexRow> rows;
  // Set once the index list shows an automatic primary key index.
  bool primaryIndex = false;
  for (auto list = Run(IndexListSql, {table}); !list->Eof(); list->Next()) {
    const QString index = Text(*list, 0);
    const bool primary = Text(*list, 2) == QLatin1String("pk");
    primaryIndex = primaryIndex || primary;
    // Each index's columns come from a second query in key order. Every row repeats that index's
    // unique flag and whether it is the primary key.
    for (const QString &column : FirstColumn(IndexInfoSql, {index}))
      rows.push_back(TIndexRow{index, Flag(*list, 1), primary, column});
  }
  // When no index has origin "pk", the key columns are taken from table_info instead. They are
  // sorted by key position and given the index name "primary key"; a table with no key adds
  // nothing.
  if (!primaryIndex) {
    // A row-id primary key has no index of its own: its column is the key.
    std::vector<std::pair<int, QString>> keyColumns;
    for (auto q = Run(ColumnsSql, {table}); !q->Eof(); q->Next())
      if (Text(*q, 4).toInt() > 0)
        keyColumns.emplace_back(Text(*q, 4).toInt(), Text(*q, 0));
    // Sorting the pairs orders them by key position first.
    std::sort(keyColumns.begin(), keyColumns.end());
    for (const auto &[order, column] : keyColumns)
      rows.push_back(TIndexRow{QStringLiteral("primary key"), true, true, column});
  }
  return rows;
}

} // namespace quorvane
