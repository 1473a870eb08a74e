/*
 * Builds the SQL text a conversion writes for each dialect: quoted identifiers and
 * schema-qualified names, text and binary literals, parameter expressions with casts, row limits,
 * column type changes and upsert statements. TDBHelper holds the shared rules and defaults, and
 * the SQL Server, double-quote, PostgreSQL and SQLite helpers override quoting, casting, limits
 * and upserts. SplitQuotedName learns the quote characters by calling QuoteName on a sample name,
 * so splitting depends on each dialect's quoting. Every upsert builder runs CheckKey before it
 * looks up the key's position.
 */
#include "db/DBHelper.h"

#include "platform/Exception.h"
#include "platform/UniQuery.h"

#include <QRegularExpression>

namespace quorvane {

namespace {

// The line break placed between the parts of a multi-statement upsert.
const QString CrLf = QStringLiteral("\r\n");

// The parts of a name that is one or more whole identifiers between the
// quote characters, separated by "." ("[dbo].[Orders]"), each unquoted;
// empty when the name is anything else.
QStringList QuotedParts(const QString &name, QChar open, QChar close) {
  // A doubled closing character inside a part stands for one: "[a]]b]" gives {"a]b"}, and
  // "[dbo].[Orders]" gives {"dbo", "Orders"}. Text outside the quotes, an unclosed part or an
  // empty name gives an empty list.
  QStringList parts;
  qsizetype i = 0;
  while (i < name.size()) {
    if (name[i] != open)
      return {};
    QString part;
    for (++i;; ++i) {
      if (i >= name.size())
        return {};
      if (name[i] != close) {
        part += name[i];
        continue;
      }
      if (i + 1 < name.size() && name[i + 1] == close) {
        part += close;
        ++i;
        continue;
      }
      break;
    }
    parts << part;
    ++i; // past the closing character
    if (i == name.size())
      return parts;
    if (name[i] != QLatin1Char('.'))
      return {};
    ++i;
  }
  // Reached only after a trailing ".", so "[a]." is not accepted.
  return {};
}

QString QuoteIdentifier(const QString &name, QChar open, QChar close) {
  // A name the user already quoted, whole or in parts, passes as it is.
  if (!QuotedParts(name, open, close).isEmpty())
    return name;
  // Otherwise every closing character is doubled inside the quotes, so "a]b" becomes "[a]]b]" for
  // SQL Server.
  return open + QString(name).replace(close, QString(2, close)) + close;
}

// "a=expr,b=expr", the pairs of every name with its expression.
// The SET list of an upsert's update. The key column is left out (it
// already holds the value, and SQL Server refuses to set an identity
// column) unless it is the only column written.
QString Assignments(const TDBHelper &helper, const QStringList &names, const QStringList &expressions, int key) {
  // When the key is the only column it is kept, so the list is never empty. A missing expression
  // leaves an empty text after "=".
  QStringList pairs;
  for (qsizetype i = 0; i < names.size(); ++i)
    if (i != key || names.size() == 1)
      pairs << helper.QuoteName(names[i]) + QLatin1Char('=') + expressions.value(i);
  return pairs.join(QLatin1Char(','));
}

QString WithoutTrailingSemicolons(QString sql) {
  // Both ends are trimmed and each trailing semicolon is removed, so "select 1 ; ;" becomes
  // "select 1", ready for a " limit" suffix.
  sql = sql.trimmed();
  while (sql.endsWith(QLatin1Char(';')))
    sql = sql.chopped(1).trimmed();
  return sql;
}

} // namespace

// Matches a whole type text naming a character type with one number, with or without "national"
// and spaces, and returns that number. "varchar(50)" gives 50 and "national character varying
// (30)" gives 30. Any other text, such as "varchar(max)", "text" or "numeric(10,2)", gives 0.
int DeclaredTextLength(const QString &typeText) {
  static const QRegularExpression sized(
      QStringLiteral(R"(^\s*(national\s+)?(character\s+varying|char\s+varying|varchar|nvarchar|character|char|nchar|)"
                     R"(bpchar|varchar2|nvarchar2)\s*\(\s*(\d+)\s*\)\s*$)"),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = sized.match(typeText);
  return match.hasMatch() ? match.captured(3).toInt() : 0;
}

// Binary types follow the same rule: "varbinary(16)" gives 16 and "varbinary(max)" gives 0.
int DeclaredBinaryLength(const QString &typeText) {
  static const QRegularExpression sized(QStringLiteral(R"(^\s*(varbinary|binary)\s*\(\s*(\d+)\s*\)\s*$)"),
                                        QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = sized.match(typeText);
  return match.hasMatch() ? match.captured(2).toInt() : 0;
}

QString TDBHelper::BinaryLiteral(const QByteArray &bytes) const {
  // Writes the bytes as hex digits inside X'...'; an empty array gives X''.
  return QStringLiteral("X'") + QString::fromLatin1(bytes.toHex()) + QLatin1Char('\'');
}

qsizetype TDBHelper::TextLength(const QString &text) const {
  // Counts characters rather than UTF-16 units, so each surrogate pair counts once: "a" followed
  // by an emoji has size 3 and length 2.
  qsizetype length = 0;
  for (qsizetype i = 0; i < text.size(); ++i)
    if (!text[i].isLowSurrogate())
      ++length;
  return length;
}

QString TDBHelper::QuoteText(const QString &text) const {
  // Only single quotes are doubled, so "O'Neil" becomes "O''Neil".
  return QString(text).replace(QLatin1Char('\''), QLatin1String("''"));
}

QString TDBHelper::TextLiteral(const QString &text) const {
  return QLatin1Char('\'') + QuoteText(text) + QLatin1Char('\'');
}

QString TMsSqlDBHelper::TextLiteral(const QString &text) const {
  // The N prefix makes the literal a Unicode string in SQL Server.
  return QLatin1Char('N') + TDBHelper::TextLiteral(text);
}

// The base ignores the type and uses the bare named parameter; dialects that cast override this.
QString TDBHelper::GetParamExpr(const QString &paramName, const QString &) const {
  return QLatin1Char(':') + paramName;
}

QString TDBHelper::GetLobParamExpr(const QString &paramName, const QString &) const {
  return QLatin1Char(':') + paramName;
}

QString TDBHelper::GetStringToDateFunction(TFieldType) const {
  // A dialect that says it needs a text-to-date function must override this, or the call throws
  // naming its class. Otherwise no function is used and the result is empty.
  if (NeedStringToDateFunction())
    throw Exception(QStringLiteral("Class: ") + ClassName(*this) +
                    QStringLiteral(" Should implement GetStringToDateFunction"));
  return {};
}

// The base adds no row limit and returns the statement unchanged.
QString TDBHelper::GetTopSql(const QString &sql, int) const { return sql; }

QStringList TDBHelper::SplitQuotedName(const QString &name) const {
  // The quote characters are learnt from the dialect by quoting "x": "[x]" gives '[' and ']'.
  const QString quoted = QuoteName(QStringLiteral("x"));
  return QuotedParts(name.trimmed(), quoted.front(), quoted.back());
}

void TDBHelper::CatalogueNames(QString &schema, QString &table) const {
  // Only a table written as quoted parts changes the names. With two or more parts the last two
  // are schema and table, so "[db].[dbo].[T]" gives "dbo" and "T". An unquoted table stays as
  // given, and the schema is always trimmed.
  const QStringList parts = SplitQuotedName(table);
  if (parts.size() >= 2)
    schema = parts[parts.size() - 2];
  if (!parts.isEmpty())
    table = parts.back();
  schema = schema.trimmed();
}

QString TDBHelper::GetQualifiedName(const QString &schema, const QString &table) const {
  // A table already named with its schema in quotes ("[dbo].[Orders]").
  if (SplitQuotedName(table).size() > 1)
    return table.trimmed();
  // A single part such as "[Orders]" goes to QuoteName, which leaves already-quoted text as it is.
  // Schema "dbo" with table "Orders" gives "[dbo].[Orders]" on SQL Server; an empty schema gives
  // the table alone.
  const QString quotedTable = QuoteName(table.trimmed());
  const QString trimmedSchema = schema.trimmed();
  return trimmedSchema.isEmpty() ? quotedTable : QuoteName(trimmedSchema) + QLatin1Char('.') + quotedTable;
}

QStringList TDBHelper::AlterColumnTypeSql(const QString &schema, const QString &table, const QString &column,
                                          const QString &type, const TNameValues &) const {
  // One statement sets the new type and also makes the column nullable.
  return {QStringLiteral("alter table %1 alter column %2 %3 null")
              .arg(GetQualifiedName(schema, table), QuoteName(column), type)};
}

QStringList TPostgresDBHelper::AlterColumnTypeSql(const QString &schema, const QString &table, const QString &column,
                                                  const QString &type, const TNameValues &) const {
  const QString name = QuoteName(column);
  // The using clause casts the existing values to the new type, as in "using
  // "price"::numeric(12,2)".
  return {QStringLiteral("alter table %1 alter column %2 type %3 using %2::%3")
              .arg(GetQualifiedName(schema, table), name, type)};
}

QStringList TSqliteDBHelper::AlterColumnTypeSql(const QString &schema, const QString &table, const QString &column,
                                                const QString &type, const TNameValues &columns) const {
  // SQLite cannot change a column's type in place, so the table is rebuilt. A copy with the
  // "_qv_widen" suffix is created, all rows are copied, the original is dropped and the copy is
  // renamed to the old name. columns must hold every column with its declared type, in table
  // order; the one matching column, ignoring case, gets the new type.
  QString plainSchema = schema, plainTable = table;
  CatalogueNames(plainSchema, plainTable);
  const QString copy = plainTable + QStringLiteral("_qv_widen");
  QStringList definitions, names;
  for (const auto &[name, declared] : columns.Items()) {
    definitions << QuoteName(name) + QLatin1Char(' ') +
                       (name.compare(column, Qt::CaseInsensitive) == 0 ? type : declared);
    names << QuoteName(name);
  }
  const QString from = GetQualifiedName(plainSchema, plainTable), to = GetQualifiedName(plainSchema, copy);
  // The steps run in this order so that the rows are copied before the original table is dropped.
  return {QStringLiteral("create table %1 (%2)").arg(to, definitions.join(QStringLiteral(", "))),
          QStringLiteral("insert into %1 (%2) select %2 from %3").arg(to, names.join(QLatin1Char(',')), from),
          QStringLiteral("drop table ") + from,
          QStringLiteral("alter table %1 rename to %2").arg(to, QuoteName(plainTable))};
}

QString TDBHelper::QuoteNames(const QStringList &names) const {
  QStringList quoted;
  for (const QString &name : names)
    quoted << QuoteName(name);
  // Joined with "," and no spaces, the form the insert column lists use.
  return quoted.join(QLatin1Char(','));
}

int TDBHelper::KeyIndex(const QStringList &names, const QString &key) {
  // Matches ignoring case, and the first match wins; the result is -1 when the key is not among
  // the names.
  for (qsizetype i = 0; i < names.size(); ++i)
    if (names[i].compare(key, Qt::CaseInsensitive) == 0)
      return static_cast<int>(i);
  return -1;
}

void TDBHelper::CheckKey(const QStringList &names, const QString &key, const char *statement) {
  // A blank key, or one missing from the written fields, throws before any statement is built, so
  // the upsert builders can index names with KeyIndex's result.
  if (key.trimmed().isEmpty())
    throw Exception(QStringLiteral("The %1 needs an update key: without one it would change every row of the table")
                        .arg(QLatin1String(statement)));
  if (KeyIndex(names, key) < 0)
    throw Exception(QStringLiteral("The update key \"%1\" is not among the fields written: the %2 needs it to find "
                                   "the rows, and without it would change every row of the table")
                        .arg(key, QLatin1String(statement)));
}

bool TMsSqlDBHelper::TransactionSurvives(TUniConnection &connection) const {
  // A non-zero @@TRANCOUNT means a transaction is still open on the connection.
  TUniQuery query(connection);
  query.SetSQL(QStringLiteral("select @@TRANCOUNT"));
  query.Execute();
  return query.Value(0).toLongLong() > 0;
}

QString TMsSqlDBHelper::QuoteName(const QString &name) const {
  return QuoteIdentifier(name, QLatin1Char('['), QLatin1Char(']'));
}

QString TMsSqlDBHelper::GetParamExpr(const QString &paramName, const QString &dbType) const {
  // Without a type the parameter stays bare; with one it is converted, as in
  // "convert(nvarchar(20),:Name)".
  if (dbType.isEmpty())
    return QLatin1Char(':') + paramName;
  return QStringLiteral("convert(") + dbType + QStringLiteral(",:") + paramName + QLatin1Char(')');
}

QString TMsSqlDBHelper::GetTopSql(const QString &sql, int rowCount) const {
  // Finds the first "select" in any case and inserts TOP after it, or after DISTINCT or ALL when
  // one follows. "select distinct a from t" with 10 gives "select distinct top 10 a from t". The
  // keyword is rewritten in lower case, and 6 is the length of "select".
  const qsizetype at = sql.indexOf(QLatin1String("select"), 0, Qt::CaseInsensitive);
  QString rest = at < 0 ? QString() : sql.mid(at + 6);
  // TOP follows DISTINCT or ALL.
  static const QRegularExpression quantifier(QStringLiteral("^\\s+(distinct|all)\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
  QString head = QStringLiteral("select");
  if (const QRegularExpressionMatch m = quantifier.match(rest); m.hasMatch()) {
    head += QLatin1Char(' ') + m.captured(1);
    rest = rest.mid(m.capturedEnd());
  }
  return head + QStringLiteral(" top ") + QString::number(rowCount) + rest;
}

QString TMsSqlDBHelper::BuildUpsertSql(const QString &schema, const QString &table, const QStringList &expressions,
                                       const QStringList &names, const QString &key, bool) const {
  CheckKey(names, key, "upsert");
  const int k = KeyIndex(names, key);
  const QString q = GetQualifiedName(schema, table);
  // w is the key's match condition, shared by the existence test and the update.
  const QString w = QuoteName(names[k]) + QLatin1Char('=') + expressions.value(k);
  const QString insert = QStringLiteral("if not exists (select 1 from ") + q + QStringLiteral(" where ") + w +
                         QLatin1Char(')') + CrLf + QLatin1Char('\t') + QStringLiteral("insert into ") + q +
                         QStringLiteral(" (") + QuoteNames(names) + QStringLiteral(") values (") +
                         expressions.join(QLatin1Char(',')) + QLatin1Char(')');
  // With the key alone there is nothing to update.
  if (names.size() == 1)
    return insert;
  // For names id,name with key id this gives "if not exists (select 1 from [t] where [id]=:id)",
  // then the insert, then "else" and "update [t] set [name]=:name where [id]=:id". The last
  // argument is not used.
  return insert + CrLf + QStringLiteral("else") + CrLf + QLatin1Char('\t') + QStringLiteral("update ") + q +
         QStringLiteral(" set ") + Assignments(*this, names, expressions, k) + QStringLiteral(" where ") + w;
}

QString TDoubleQuoteDBHelper::QuoteName(const QString &name) const {
  // The same rules with double quotes: a"b becomes "a""b".
  return QuoteIdentifier(name, QLatin1Char('"'), QLatin1Char('"'));
}

QString TDoubleQuoteDBHelper::GetTopSql(const QString &sql, int rowCount) const {
  // Trailing semicolons are removed first, so the limit joins the statement itself.
  return WithoutTrailingSemicolons(sql) + QStringLiteral(" limit ") + QString::number(rowCount);
}

QString TPostgresDBHelper::GetParamExpr(const QString &paramName, const QString &dbType) const {
  if (dbType.isEmpty())
    return QLatin1Char(':') + paramName;
  // A typed parameter is cast, as in "cast(:price as numeric)".
  return QStringLiteral("cast(:") + paramName + QStringLiteral(" as ") + dbType + QLatin1Char(')');
}

QString TPostgresDBHelper::BuildUpsertSql(const QString &schema, const QString &table, const QStringList &expressions,
                                          const QStringList &names, const QString &key, bool) const {
  CheckKey(names, key, "upsert");
  const int k = KeyIndex(names, key);
  const QString q = GetQualifiedName(schema, table);
  // With only the key written, Assignments keeps "key=value", so the update still has a SET list.
  const QString w = QuoteName(names[k]) + QLatin1Char('=') + expressions.value(k);
  // The update reports the rows it changed; the insert runs when there were
  // none. No unique index on the key is needed.
  return QStringLiteral("with updated as (update ") + q + QStringLiteral(" set ") +
         Assignments(*this, names, expressions, k) + QStringLiteral(" where ") + w + QStringLiteral(" returning 1)") +
         CrLf + QStringLiteral("insert into ") + q + QStringLiteral(" (") + QuoteNames(names) +
         QStringLiteral(") select ") + expressions.join(QLatin1Char(',')) +
         QStringLiteral(" where not exists (select 1 from updated)");
}

QString TSqliteDBHelper::BuildUpsertSql(const QString &schema, const QString &table, const QStringList &expressions,
                                        const QStringList &names, const QString &key, bool keyIsUnique) const {
  CheckKey(names, key, "upsert");
  const int k = KeyIndex(names, key);
  const QString q = GetQualifiedName(schema, table);
  const QString insert =
      QStringLiteral("insert into ") + q + QStringLiteral(" (") + QuoteNames(names) + QLatin1Char(')');
  // Used only when keyIsUnique is set; SQLite accepts ON CONFLICT on a column only when it has a
  // unique index or constraint. Every column but the key takes the incoming value through
  // excluded, and with only the key written the conflict does nothing.
  if (keyIsUnique) {
    QStringList others;
    for (qsizetype i = 0; i < names.size(); ++i)
      if (i != k)
        others << QuoteName(names[i]) + QStringLiteral("=excluded.") + QuoteName(names[i]);
    return insert + QStringLiteral(" values (") + expressions.join(QLatin1Char(',')) + QLatin1Char(')') + CrLf +
           QStringLiteral("on conflict (") + QuoteName(names[k]) + QStringLiteral(") do ") +
           (others.isEmpty() ? QStringLiteral("nothing")
                             : QStringLiteral("update set ") + others.join(QLatin1Char(',')));
  }
  // Without a unique key, the update and insert from BuildUpsertStatements are joined with ";" and
  // a line break into one text.
  const QStringList statements = BuildUpsertStatements(schema, table, expressions, names, key, false);
  return statements.join(QLatin1Char(';') + CrLf);
}

QStringList TSqliteDBHelper::BuildUpsertStatements(const QString &schema, const QString &table,
                                                   const QStringList &expressions, const QStringList &names,
                                                   const QString &key, bool keyIsUnique) const {
  // With a unique key this returns the single ON CONFLICT statement. BuildUpsertSql called with
  // true never calls back here, so the two methods do not recurse.
  if (keyIsUnique)
    return {BuildUpsertSql(schema, table, expressions, names, key, true)};
  CheckKey(names, key, "upsert");
  const int k = KeyIndex(names, key);
  const QString q = GetQualifiedName(schema, table);
  // Both statements share the key condition w. The update never changes the key column, so the
  // insert's not-exists test finds a row exactly when some row already had the key.
  const QString w = QuoteName(names[k]) + QLatin1Char('=') + expressions.value(k);
  // Without a unique key every row with the key is updated, as on the
  // other databases; the insert runs when there was none. (A row id taken
  // from the first such row would clash with an INTEGER PRIMARY KEY among
  // the fields, which is the row id under another name.)
  return {QStringLiteral("update ") + q + QStringLiteral(" set ") + Assignments(*this, names, expressions, k) +
              QStringLiteral(" where ") + w,
          QStringLiteral("insert into ") + q + QStringLiteral(" (") + QuoteNames(names) + QStringLiteral(") select ") +
              expressions.join(QLatin1Char(',')) + QStringLiteral(" where not exists (select 1 from ") + q +
              QStringLiteral(" where ") + w + QLatin1Char(')')};
}

} // namespace quorvane
