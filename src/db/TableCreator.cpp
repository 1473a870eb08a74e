/*
 * Turns a TTableInfo description into one create table statement and a list of create index
 * statements, then runs them through a TSqlExecutor. The table info is set first, and Build fills
 * createSql_ and indexSql_; Execute runs them, with the indexes only after the table was created.
 * Clean and Check helpers normalise or validate table, field and index names against the dialect's
 * limits. The dialect subclasses supply the helper, the type list, the default column type and the
 * no-key types. TCreateDestTableCommand wraps a dialect creator and builds a table from plain
 * name/type pairs.
 */
#include "db/TableCreator.h"

#include "app/ConfigIni.h"
#include "app/Log.h"
#include "app/Logger.h"
#include "db/DBHelper.h"
#include "db/DBObjectFactory.h"
#include "db/FieldTypeMap.h"
#include "db/SqlExecutor.h"
#include "platform/Exception.h"

namespace quorvane {

namespace {

// Build's chop(3) depends on a trailing "," plus this two-character separator being exactly 3
// characters.
const QString CrLf = QStringLiteral("\r\n");

// A case-insensitive membership test, so "Price" clashes with "price".
bool Taken(const QStringList &names, const QString &name) { return names.contains(name, Qt::CaseInsensitive); }

// "items.item.price" -> "item.price": a plural parent before its element,
// and a "name-x" part before a part that starts with x, are dropped.
QString SimplifyPath(const QString &name) {
  QStringList parts = name.split(QLatin1Char('.'));
  for (qsizetype i = 0; i + 1 < parts.size();) {
    const QString &part = parts[i];
    const QString &next = parts[i + 1];
    // For example, "items.item.price" at i = 0 gives "items" == "item" + "s", so "items" is
    // removed.
    if (part == next + QLatin1Char('s')) {
      parts.removeAt(i);
      // The index does not advance, so the part now at i is compared with its new neighbour.
      continue;
    }
    const qsizetype dash = part.indexOf(QLatin1Char('-'));
    // For example, "a-b.bc" gives the part "a-b" and next "bc", which starts with "b", so the part
    // becomes "a".
    if (dash >= 0 && next.startsWith(part.mid(dash + 1)))
      parts[i] = part.left(dash);
    ++i;
  }
  return parts.join(QLatin1Char('.'));
}

} // namespace

TTableCreator::TTableCreator() = default;
TTableCreator::~TTableCreator() = default;

void TTableCreator::Initialize() {
  // FillTypeList must run before typeModes_ is built, because it sets defaultColumnType_. The
  // configured default is applied afterwards, so typeModes_ keeps the dialect's own default.
  FillTypeList();
  FillNoKeyTypes();
  // Marks in the removed lists are deleted outright; marks in the replaced lists become
  // underscores in Clean.
  removedA_ = {QStringLiteral("\""), QStringLiteral("["), QStringLiteral("]")};
  removedB_ = {QStringLiteral("("), QStringLiteral(")"), QStringLiteral("'"), QStringLiteral("#"), QStringLiteral("$")};
  // The longer marks first, so that "<br/>" is not cut at its "/".
  replacedA_ = {QStringLiteral("<br/>"), QStringLiteral("<br>"), QStringLiteral(" "), QStringLiteral("\t"),
                QStringLiteral("|"),     QStringLiteral("/"),    QStringLiteral("."), QStringLiteral(","),
                QStringLiteral(";"),     QStringLiteral(":"),    QStringLiteral("-"), QStringLiteral("+")};
  replacedB_ = {QStringLiteral("（"), QStringLiteral("）")};
  helper_ = CreateHelper();
  typeModes_ = {defaultColumnType_.toLower(), helper_->GetClobTypesText().toLower()};
  if (!ConfigIni().DefaultFieldType.isEmpty())
    defaultColumnType_ = ConfigIni().DefaultFieldType;
}

// Throws until a table description is set; CreateFromTypes clears it again after use.
const TTableInfo &TTableCreator::Info() const {
  if (tableInfo_ == nullptr)
    throw EInvalidOperation(QStringLiteral("The table creator has no table description"));
  return *tableInfo_;
}

QString TTableCreator::GetTableName() const { return Helper().GetQualifiedName(Info().Schema, Info().TableName); }

QString TTableCreator::GetDefaultClause() const {
  const QString &value = field_.DefaultValue;
  // A value wrapped in parentheses, such as "(now())", is passed as an expression. Any other
  // value, such as "abc", is quoted as a text literal.
  const bool expression = value.startsWith(QLatin1Char('(')) && value.endsWith(QLatin1Char(')'));
  return QStringLiteral(" DEFAULT ") + (expression ? value : Helper().TextLiteral(value)) + QLatin1Char(' ');
}

// Path simplification runs before "." is replaced, since SimplifyPath splits on dots. Truncation
// to maximum happens after all replacements, and AdjustName sees the truncated text.
QString TTableCreator::Clean(const QString &name, int maximum, bool simplifyPath) const {
  QString clean = name.trimmed();
  for (const QStringList *removed : {&removedA_, &removedB_})
    for (const QString &s : *removed)
      clean.remove(s);
  if (simplifyPath)
    clean = SimplifyPath(clean);
  for (const QStringList *replaced : {&replacedA_, &replacedB_})
    for (const QString &s : *replaced)
      clean.replace(s, QStringLiteral("_"));
  return AdjustName(clean.left(maximum));
}

// Table names skip path simplification; field names use it.
QString TTableCreator::CleanTableName(const QString &name) const { return Clean(name, MaxTableNameLength(), false); }

QString TTableCreator::CleanFieldName(const QString &name) const { return Clean(name, MaxFieldNameLength(), true); }

// Returns an empty string when the name passes. Otherwise only one message is returned, and length
// is checked first. Only removedB_ and replacedA_ are searched, and every mark found is listed,
// separated by spaces.
QString TTableCreator::CheckName(const char *what, const QString &name, int maximum) const {
  if (name.size() > maximum)
    return QStringLiteral("%1 length can not > %2.").arg(QLatin1String(what)).arg(maximum);
  QString found;
  for (const QStringList *set : {&removedB_, &replacedA_})
    for (const QString &s : *set)
      if (name.contains(s))
        found += s + QLatin1Char(' ');
  if (found.isEmpty())
    return {};
  return QStringLiteral("%1 can not contain char \" %2 \".").arg(QLatin1String(what), found);
}

QString TTableCreator::CheckTableName(const QString &name) const {
  return CheckName("Table Name", name, MaxTableNameLength());
}
QString TTableCreator::CheckFieldName(const QString &name) const {
  return CheckName("Field Name", name, MaxFieldNameLength());
}
QString TTableCreator::CheckIndexName(const QString &name) const {
  return CheckName("Index Name", name, MaxFieldNameLength());
}

void TTableCreator::Build() {
  // Build writes into the shared description: the not-null flags it sets here stay on the
  // TTableInfo after the call.
  TTableInfo &info = const_cast<TTableInfo &>(Info());
  // Key columns, and columns a unique index holds alone, cannot be null.
  for (const QString &field : info.FieldNames)
    if (info.IsPrimaryKey(field))
      info.NotNullFlags.SetValue(field, QStringLiteral("-1"));
  // A unique index with no comma in its column text covers a single column, and that column
  // becomes not null.
  for (const auto &[index, columns] : info.IndexColumns.Items())
    if (info.IndexKinds.Value(index) == QLatin1String("UNIQUE") && !columns.contains(QLatin1Char(',')))
      info.NotNullFlags.SetValue(columns, QStringLiteral("-1"));

  // Column names are cut to maximum; a clash is resolved with a suffix "_n", with n starting at 2.
  // For example, "price" then "Price" gives "price" and "Price_2". A name already at maximum loses
  // 2 characters first, so "_2" keeps it within the limit.
  columnNames_.clear();
  const int maximum = MaxFieldNameLength();
  for (const QString &field : info.FieldNames) {
    QString name = field.left(maximum);
    if (Taken(columnNames_, name)) {
      if (name.size() == maximum)
        name.chop(2);
      int n = 2;
      while (Taken(columnNames_, name + QLatin1Char('_') + QString::number(n)))
        ++n;
      name += QLatin1Char('_') + QString::number(n);
    }
    columnNames_ << name;
  }
  // Maps a field name to its generated column name; the lookup is case-sensitive, and an unknown
  // name passes through unchanged.
  const auto columnOf = [&](const QString &field) {
    const qsizetype i = info.FieldNames.indexOf(field);
    return i < 0 ? field : columnNames_[i];
  };

  // Fields whose names differ only in case take only their own settings.
  const auto setting = [&](const TNameValues &list, const QString &name) {
    // Counts the fields equal to name when case is ignored; more than one means a case twin
    // exists, so only the exact-case setting is used.
    const bool twin = std::count_if(info.FieldNames.begin(), info.FieldNames.end(), [&](const QString &other) {
                        return other.compare(name, Qt::CaseInsensitive) == 0;
                      }) > 1;
    return twin ? list.ValueExact(name) : list.Value(name);
  };
  createSql_ = QStringLiteral("create table ") + GetTableName() + QStringLiteral(" (") + CrLf;
  QStringList keys;
  for (qsizetype i = 0; i < info.FieldNames.size(); ++i) {
    const QString &name = info.FieldNames[i];
    const QString type = setting(info.FieldTypes, name);
    // field_ holds the column being written, and GetDefaultClause reads it, so it must be set
    // before the clause is built.
    field_ = TFieldInfo{columnNames_[i],
                        type.isEmpty() ? defaultColumnType_ : type,
                        FlagOf(setting(info.NotNullFlags, name)),
                        FlagOf(setting(info.PrimaryKeyFlags, name)),
                        FlagOf(setting(info.IdentityFlags, name)),
                        setting(info.DefaultValues, name).trimmed()};
    createSql_ += Helper().QuoteName(field_.Name) + QLatin1Char(' ') + GetColumnType(field_.DataType);
    // An identity column numbers itself: a default (a serial's sequence) would clash.
    if (!field_.DefaultValue.isEmpty() && !field_.Identity)
      createSql_ += GetDefaultClause();
    if (field_.NotNull)
      createSql_ += QStringLiteral(" not null ");
    if (field_.Identity)
      createSql_ += GetIdentityClause();
    createSql_ += QLatin1Char(',') + CrLf;
    if (field_.PrimaryKey)
      keys << Helper().QuoteName(field_.Name);
  }
  // Adds the key as a table constraint only when the text does not already say PRIMARY KEY. For
  // example, table "my-table" gives the constraint "pk_my_table", cut to maximum.
  if (!keys.isEmpty() && !createSql_.toUpper().contains(QLatin1String("PRIMARY KEY"))) {
    QString constraint = QStringLiteral("pk_") + QString(info.TableName).remove(QLatin1Char(' '));
    constraint = constraint.replace(QLatin1Char('-'), QLatin1Char('_')).left(maximum);
    createSql_ += QStringLiteral("CONSTRAINT ") + Helper().QuoteName(constraint) + QStringLiteral(" PRIMARY KEY(") +
                  keys.join(QLatin1Char(',')) + QLatin1Char(')');
  } else if (createSql_.endsWith(QLatin1Char(',') + CrLf)) {
    // With no key constraint, the last column's trailing "," and CrLf are dropped; when a
    // constraint follows, the comma is kept.
    createSql_.chop(3);
  }
  createSql_ += CrLf + QLatin1Char(')') + GetTableSuffix();

  indexSql_.clear();
  QStringList indexNames;
  for (const auto &[index, columnText] : info.IndexColumns.Items()) {
    const QStringList columns = columnText.split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Any index that includes a primary-key column is skipped.
    if (std::any_of(columns.begin(), columns.end(), [&](const QString &c) { return info.IsPrimaryKey(c); }))
      continue;
    QString name = index;
    // Unless the dialect keeps index names, the table name is appended when the name does not
    // already end with it.
    if (!KeepIndexName() && !name.endsWith(info.TableName, Qt::CaseInsensitive))
      name += QLatin1Char('_') + info.TableName;
    name = name.remove(QLatin1Char(' ')).left(maximum).replace(QLatin1Char('.'), QLatin1Char('_'));
    // On a clash, the last three characters are replaced by "_NN", for n from 00 to 99. For
    // example, "ix_t" becomes "i_00", then "i_01". Names of 3 characters or fewer are left as they
    // are.
    for (int n = 0; name.size() > 3 && Taken(indexNames, name) && n < 100; ++n)
      name = name.chopped(3) + QStringLiteral("_%1").arg(n, 2, 10, QLatin1Char('0'));
    indexNames << name;
    QStringList quoted;
    for (const QString &column : columns)
      quoted << Helper().QuoteName(columnOf(column.trimmed()));
    indexSql_ << QStringLiteral("create ") +
                     (info.IndexKinds.Value(index) == QLatin1String("UNIQUE") ? QStringLiteral("unique ") : QString()) +
                     QStringLiteral("index ") + Helper().QuoteName(name) + QStringLiteral(" on ") + GetTableName() +
                     QStringLiteral(" (") + quoted.join(QLatin1Char(',')) + QLatin1Char(')');
  }
}

// Creates the table alone, with no indexes and without the BeforeExecute/AfterExecute hooks.
bool TTableCreator::CreateTableOnly() {
  Build();
  if (executor_ == nullptr)
    throw EInvalidOperation(QStringLiteral("The table creator has no executor"));
  return executor_->Execute(createSql_);
}

void TTableCreator::ExecuteIndexes() {
  // The results of the index statements are not checked.
  for (const QString &sql : indexSql_)
    executor_->Execute(sql);
}

// Runs whatever the last Build produced; a failed create skips the indexes but still calls
// AfterExecute.
bool TTableCreator::Execute() {
  if (executor_ == nullptr)
    throw EInvalidOperation(QStringLiteral("The table creator has no executor"));
  BeforeExecute();
  const bool created = executor_->Execute(createSql_);
  if (created)
    ExecuteIndexes();
  AfterExecute();
  return created;
}

bool TTableCreator::BuildAndExecute() {
  Build();
  return Execute();
}

// Gives the create statement followed by each index statement, separated by CrLf, for display or
// export.
QString TTableCreator::GetSql() const {
  QString sql = createSql_;
  for (const QString &index : indexSql_)
    sql += CrLf + index;
  return sql;
}

// Replaces FieldTypes with the dialect type mapped from each source kind, and logs the source
// pairs and then the resulting pairs.
void TTableCreateHelper::Map(const TNameValues &kinds, const QString &dbType) {
  TDelphiFieldTypeMap map;
  map.SelectDialect(dbType);
  TLogger &log = TLog::Global();
  log.Debug(QStringLiteral("Source DB Type: Query"));
  FieldTypes.Clear();
  for (const auto &[name, kind] : kinds.Items()) {
    log.Debug(name + QLatin1Char('=') + kind);
    FieldTypes.SetValue(name, map.MapKind(kind));
  }
  log.Debug(QStringLiteral("Dest DB Type: ") + dbType);
  for (const auto &[name, type] : FieldTypes.Items())
    log.Debug(name + QLatin1Char('=') + type);
}

TCreateDestTableCommand::TCreateDestTableCommand(TSqlExecutor &executor, const QString &dbType)
    : executor_(executor), creator_(TDBObjectFactory::CreateTableCreator(dbType)) {
  // The creator keeps a pointer to the executor member, which the command owns for its lifetime.
  creator_->SetExecutor(&executor_);
}

TCreateDestTableCommand::~TCreateDestTableCommand() = default;

QString TCreateDestTableCommand::CleanTableName(const QString &name) const { return creator_->CleanTableName(name); }

QString TCreateDestTableCommand::CleanFieldName(const QString &name) const { return creator_->CleanFieldName(name); }

int TCreateDestTableCommand::MaxFieldNameLength() const { return creator_->MaxFieldNameLength(); }

QString TCreateDestTableCommand::CreateFromTypes(const QString &schema, const QString &tableName,
                                                 const TNameValues &fieldTypes) {
  TTableInfo info;
  info.Schema = schema;
  info.TableName = creator_->CleanTableName(tableName);
  // Every field gets its cleaned name, its given type, and not-null, key and identity flags of
  // "false".
  for (const auto &[name, type] : fieldTypes.Items()) {
    const QString field = creator_->CleanFieldName(name);
    info.FieldNames << field;
    info.FieldTypes.SetValue(field, type);
    for (TNameValues *flags : {&info.NotNullFlags, &info.PrimaryKeyFlags, &info.IdentityFlags})
      flags->SetValue(field, QStringLiteral("false"));
  }
  // The creator points at this local info only for the build; the pointer is cleared before info
  // goes out of scope, and the cleaned table name is returned.
  creator_->SetTableInfo(&info);
  creator_->BuildAndExecute();
  creator_->SetTableInfo(nullptr);
  return info.TableName;
}

std::unique_ptr<TDBHelper> TMsSqlTableCreator::CreateHelper() const {
  return TDBObjectFactory::CreateDBHelper(QStringLiteral("SQL Server"));
}

void TMsSqlTableCreator::FillTypeList() {
  typeList_ = QStringList{"bigint",
                          "binary(50)",
                          "bit",
                          "char(255)",
                          "datetime",
                          "decimal(18, 2)",
                          "float",
                          "image",
                          "int",
                          "money",
                          "nchar(255)",
                          "ntext",
                          "numeric(18, 2)",
                          "nvarchar(255)",
                          "nvarchar(MAX)",
                          "real",
                          "smalldatetime",
                          "smallint",
                          "smallmoney",
                          "sql_variant",
                          "text",
                          "timestamp",
                          "tinyint",
                          "uniqueidentifier",
                          "varbinary(50)",
                          "varbinary(MAX)",
                          "varchar(255)",
                          "varchar(MAX)",
                          "xml"};
  // Columns with no type of their own get this default, unless the configuration names another.
  defaultColumnType_ = QStringLiteral("nvarchar(255)");
}

void TMsSqlTableCreator::FillNoKeyTypes() {
  noKeyTypes_ = QStringList{"binary",    "image", "sql_variant",  "text",         "ntext",
                            "varbinary", "xml",   "varchar(MAX)", "nvarchar(MAX)"};
}

std::unique_ptr<TDBHelper> TPostgresTableCreator::CreateHelper() const {
  return TDBObjectFactory::CreateDBHelper(QStringLiteral("PostgreSQL"));
}

void TPostgresTableCreator::FillTypeList() {
  typeList_ = QStringList{"bigint",    "boolean",        "bytea",       "char(255)", "date", "double precision",
                          "integer",   "numeric(18, 2)", "real",        "smallint",  "text", "time",
                          "timestamp", "uuid",           "varchar(255)"};
  // Columns with no type of their own get this default, unless the configuration names another.
  defaultColumnType_ = QStringLiteral("varchar(255)");
}

void TPostgresTableCreator::FillNoKeyTypes() { noKeyTypes_ = QStringList{"bytea", "text", "json", "jsonb", "xml"}; }

std::unique_ptr<TDBHelper> TSqliteTableCreator::CreateHelper() const {
  return TDBObjectFactory::CreateDBHelper(QStringLiteral("SQLite"));
}

void TSqliteTableCreator::FillTypeList() {
  typeList_ = QStringList{"bigint",  "blob",           "boolean", "datetime",    "double",
                          "integer", "numeric(18, 2)", "text",    "varchar(255)"};
  // Columns with no type of their own get this default, unless the configuration names another.
  defaultColumnType_ = QStringLiteral("varchar(255)");
}

void TSqliteTableCreator::FillNoKeyTypes() { noKeyTypes_ = QStringList{"blob"}; }

} // namespace quorvane
