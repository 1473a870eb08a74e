#pragma once

#include "app/Object.h"
#include "platform/FieldType.h"
#include "platform/NameValues.h"

#include <QString>
#include <QStringList>

namespace quorvane {

class TUniConnection;

// Every decision that depends on the destination's SQL dialect: quoting,
// parameter expressions, the upsert statement, the test query, row limits
// and the commit interval. One class per dialect, created by name from the
// database type and the role "DBHelper".
class TDBHelper : public TObject {
public:
  // The name as an identifier of the dialect; base: unchanged.
  virtual QString QuoteName(const QString &name) const { return name; }
  // A text literal's content: every "'" doubled.
  virtual QString QuoteText(const QString &text) const;
  // A whole text literal: quoted, its quotes doubled.
  virtual QString TextLiteral(const QString &text) const;
  // Bytes written out for a statement: X'0102' unless the dialect differs.
  virtual QString BinaryLiteral(const QByteArray &bytes) const;
  // The bytes a text makes when the server converts it to binary.
  virtual qsizetype TextBytes(const QString &text) const { return text.toUtf8().size(); }
  virtual bool UseTransaction() const { return true; }
  // What the dialect's columns hold of the values at the edges: a float NaN,
  // a float infinity, the character U+0000 in a text. A value the
  // destination would drop or change goes to the bad file instead.
  virtual bool HoldsNaN() const { return true; }
  virtual bool HoldsInfinity() const { return true; }
  virtual bool HoldsNulCharacter() const { return true; }
  // Booleans have a type of their own (SQLite keeps them as integers).
  virtual bool HasBooleanType() const { return true; }
  virtual int GetCommitCount() const { return 1000; }
  // One statement that updates the row whose key matches and inserts it when
  // none does. Raises when the key is not among the names, since the update
  // would otherwise have no condition. keyIsUnique: the table has a unique
  // index on the key alone (a dialect may then use its own upsert).
  virtual QString BuildUpsertSql(const QString &schema, const QString &table, const QStringList &expressions,
                                 const QStringList &names, const QString &key, bool keyIsUnique = false) const = 0;
  // The upsert as the statements to run one after the other: the second,
  // when there is one, runs only when the first changed no row. Base: the
  // one statement of BuildUpsertSql.
  virtual QStringList BuildUpsertStatements(const QString &schema, const QString &table, const QStringList &expressions,
                                            const QStringList &names, const QString &key,
                                            bool keyIsUnique = false) const {
    return {BuildUpsertSql(schema, table, expressions, names, key, keyIsUnique)};
  }
  // The expression that binds parameter paramName to a column of type dbType;
  // base: ":" + paramName.
  virtual QString GetParamExpr(const QString &paramName, const QString &dbType) const;
  virtual QString GetLobParamExpr(const QString &paramName, const QString &dbType) const;
  virtual QString GetPlainDateText() const { return {}; }
  virtual bool NeedStringToDateFunction() const = 0;
  // Raises "Class: <name> Should implement GetStringToDateFunction" when the
  // dialect needs one and has none.
  virtual QString GetStringToDateFunction(TFieldType kind) const;
  // A statement that proves a connection works; empty when there is none.
  virtual QString GetTestSql() const { return {}; }
  // The select statement limited to rowCount rows.
  virtual QString GetTopSql(const QString &sql, int rowCount) const;
  virtual QString QuoteTableName(const QString &name) const { return QuoteName(name); }
  virtual QString QuoteFieldName(const QString &name) const { return QuoteName(name); }
  virtual QString GetBlobTypesText() const { return QStringLiteral("BLOB"); }
  virtual QString GetClobTypesText() const { return QStringLiteral("CLOB"); }
  virtual bool AllowRecordCount(TUniConnection &, const QString &) const { return true; }
  // Statements around each row of a transaction, where the database ends a
  // transaction on any error: a savepoint before, released after, rolled
  // back to on failure. Empty where a failed statement leaves the
  // transaction as it was.
  virtual QString SavepointSql() const { return {}; }
  virtual QString ReleaseSavepointSql() const { return {}; }
  virtual QString RollbackToSavepointSql() const { return {}; }
  // Whether the transaction is still open after a failed statement.
  virtual bool TransactionSurvives(TUniConnection &) const { return true; }
  // Whether the database refuses text longer than a column's declared
  // length (SQLite keeps any text whatever the declaration).
  virtual bool EnforcesTextLength() const { return true; }
  // The length of a text as the column's declared length counts it:
  // characters (code points).
  virtual qsizetype TextLength(const QString &text) const;
  // Statements that every connection and every SQL script starts with, so
  // that texts read the same under any server setting; empty when none.
  virtual QString GetSessionSetupSql() const { return {}; }
  // The line that ends a batch in a script ("GO" for SQL Server's tools),
  // written every ScriptBatchStatements statements; empty where a script is
  // one batch.
  virtual QString ScriptBatchSeparator() const { return {}; }
  static constexpr int ScriptBatchStatements = 1000;

  // The statements that change the type of a column of a table the program
  // made (its columns nullable, no keys), the others' types as columns
  // lists them, in table order; run in one transaction.
  virtual QStringList AlterColumnTypeSql(const QString &schema, const QString &table, const QString &column,
                                         const QString &type, const TNameValues &columns) const;
  // The statement that empties a table: "truncate table " + the name.
  virtual QString TruncateSql(const QString &qualifiedName) const {
    return QStringLiteral("truncate table ") + qualifiedName;
  }
  // The parts of a name written as whole quoted identifiers separated by
  // "." ("[dbo].[Orders]" -> dbo, Orders), unquoted; empty for any other name.
  QStringList SplitQuotedName(const QString &name) const;
  // The schema and table to ask the catalogue about: a table written with
  // its schema as quoted identifiers gives both, unquoted.
  void CatalogueNames(QString &schema, QString &table) const;
  // [schema].[table], or [table] when the trimmed schema is empty; a table
  // already written with its schema as quoted identifiers stays as it is.
  QString GetQualifiedName(const QString &schema, const QString &table) const;
  // The quoted names joined by ",".
  QString QuoteNames(const QStringList &names) const;

  // Raises the error for an update or upsert whose key is not written.
  static void CheckKey(const QStringList &names, const QString &key, const char *statement);
  // The position of the key among the names, without regard to case; -1 when absent.
  static int KeyIndex(const QStringList &names, const QString &key);
};

// SQL Server: [names] with "]" doubled, convert(type,:param) expressions,
// "if not exists ... insert ... else update".
class TMsSqlDBHelper : public TDBHelper {
public:
  QString QuoteName(const QString &name) const override;
  // N'...': text other than ASCII keeps its characters.
  QString TextLiteral(const QString &text) const override;
  int GetCommitCount() const override { return 100; }
  QString BuildUpsertSql(const QString &schema, const QString &table, const QStringList &expressions,
                         const QStringList &names, const QString &key, bool keyIsUnique = false) const override;
  QString GetParamExpr(const QString &paramName, const QString &dbType) const override;
  QString GetLobParamExpr(const QString &paramName, const QString &dbType) const override {
    return GetParamExpr(paramName, dbType);
  }
  bool HoldsNaN() const override { return false; }
  bool HoldsInfinity() const override { return false; }
  bool NeedStringToDateFunction() const override { return false; }
  QString GetTestSql() const override { return QStringLiteral("select getdate()"); }
  QString BinaryLiteral(const QByteArray &bytes) const override {
    return QStringLiteral("0x") + QString::fromLatin1(bytes.toHex());
  }
  qsizetype TextBytes(const QString &text) const override { return text.size() * 2; }
  QString GetTopSql(const QString &sql, int rowCount) const override;
  QString GetBlobTypesText() const override { return QStringLiteral("IMAGE, VARBINARY(MAX)"); }
  QString GetClobTypesText() const override { return QStringLiteral("[N]TEXT, [N]VARCHAR(MAX)"); }
  // Date texts such as 2019-12-25 and 12-25-2019 are read by the session's
  // date order, which follows the login's language (dmy for a British or
  // German login): month first, always.
  QString GetSessionSetupSql() const override { return QStringLiteral("set dateformat mdy"); }
  // sqlcmd and SSMS skip the rest of a batch after a statement fails and
  // refuse very large batches: GO keeps each batch to its own statements.
  QString ScriptBatchSeparator() const override { return QStringLiteral("GO"); }
  // Some errors (a failed conversion among them) end the transaction.
  bool TransactionSurvives(TUniConnection &connection) const override;
  // Lengths count UTF-16 code units, as nvarchar(n) does.
  qsizetype TextLength(const QString &text) const override { return text.size(); }
};

// The declared length of a text column ("varchar(20)", "character
// varying(20)", "nchar(5)"); 0 when the type sets none ("text",
// "varchar(MAX)", any other type).
int DeclaredTextLength(const QString &typeText);
// The byte length a binary type declares ("varbinary(16)", "binary(4)"); 0
// when it declares none ("varbinary(MAX)", "bytea", "blob").
int DeclaredBinaryLength(const QString &typeText);

// The dialects that quote names with double quotes and limit rows with
// "limit n".
class TDoubleQuoteDBHelper : public TDBHelper {
public:
  QString QuoteName(const QString &name) const override;
  QString GetTopSql(const QString &sql, int rowCount) const override;
};

// PostgreSQL: cast(:param as type) expressions; the upsert is one statement
// that updates and inserts when the update found nothing, so it needs no
// unique index on the key.
class TPostgresDBHelper : public TDoubleQuoteDBHelper {
public:
  QString BuildUpsertSql(const QString &schema, const QString &table, const QStringList &expressions,
                         const QStringList &names, const QString &key, bool keyIsUnique = false) const override;
  QString GetParamExpr(const QString &paramName, const QString &dbType) const override;
  QString GetLobParamExpr(const QString &paramName, const QString &dbType) const override {
    return GetParamExpr(paramName, dbType);
  }
  bool HoldsNulCharacter() const override { return false; }
  bool NeedStringToDateFunction() const override { return false; }
  QString GetTestSql() const override { return QStringLiteral("select now()"); }
  QStringList AlterColumnTypeSql(const QString &schema, const QString &table, const QString &column,
                                 const QString &type, const TNameValues &columns) const override;
  // Any error ends a PostgreSQL transaction: every row gets a savepoint.
  QString SavepointSql() const override { return QStringLiteral("savepoint qv_row"); }
  QString ReleaseSavepointSql() const override { return QStringLiteral("release savepoint qv_row"); }
  QString RollbackToSavepointSql() const override { return QStringLiteral("rollback to savepoint qv_row"); }
  QString GetBlobTypesText() const override { return QStringLiteral("BYTEA"); }
  QString BinaryLiteral(const QByteArray &bytes) const override {
    return QStringLiteral("'\\x") + QString::fromLatin1(bytes.toHex()) + QStringLiteral("'::bytea");
  }
  QString GetClobTypesText() const override { return QStringLiteral("TEXT, VARCHAR"); }
};

// SQLite: plain parameters (a cast to a date type would turn a date text into
// a number); the upsert uses ON CONFLICT on the key where it is unique, else
// an update of the rows with the key followed, when it changed none, by an
// insert (two statements: the driver takes one at a time). As one text
// (for scripts) the two are joined by ";".
class TSqliteDBHelper : public TDoubleQuoteDBHelper {
public:
  QString BuildUpsertSql(const QString &schema, const QString &table, const QStringList &expressions,
                         const QStringList &names, const QString &key, bool keyIsUnique = false) const override;
  QStringList BuildUpsertStatements(const QString &schema, const QString &table, const QStringList &expressions,
                                    const QStringList &names, const QString &key,
                                    bool keyIsUnique = false) const override;
  // REAL stores no NaN (it reads back NULL); the ODBC driver cuts a text
  // at U+0000, so neither path takes it, that both store the same.
  bool HoldsNaN() const override { return false; }
  bool HoldsNulCharacter() const override { return false; }
  bool HasBooleanType() const override { return false; }
  bool NeedStringToDateFunction() const override { return false; }
  QString GetTestSql() const override { return QStringLiteral("select 1"); }
  // SQLite alters no column's type: the table is made again with the new
  // type and its rows copied over.
  QStringList AlterColumnTypeSql(const QString &schema, const QString &table, const QString &column,
                                 const QString &type, const TNameValues &columns) const override;
  // SQLite has no truncate; a delete without a condition empties the table.
  QString TruncateSql(const QString &qualifiedName) const override {
    return QStringLiteral("delete from ") + qualifiedName;
  }
  QString GetBlobTypesText() const override { return QStringLiteral("BLOB"); }
  QString GetClobTypesText() const override { return QStringLiteral("TEXT, CLOB"); }
  bool EnforcesTextLength() const override { return false; }
};

} // namespace quorvane
