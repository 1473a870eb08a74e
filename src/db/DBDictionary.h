#pragma once

#include "app/Object.h"
#include "db/TableInfo.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace quorvane {

class TDBHelper;
class TUniConnection;
class TUniQuery;

// What the catalogue tells of the destination: databases, schemas, tables
// and views, column type texts, a table's full description and the standard
// statements that name a table. One class per dialect, created by name from
// the connection's provider and the role "DBDictionary". Names given to the
// catalogue queries are bound as parameters, never pasted into them.
class TDBDictionary : public TObject {
public:
  TDBDictionary();
  ~TDBDictionary() override;

  QString CurrentSchema;

  // Binds the catalogue to a connection (not owned) and creates the dialect
  // helper from its provider name.
  void SetConnection(TUniConnection *connection);
  TUniConnection &Connection() const;
  const TDBHelper &Helper() const;

  virtual void ReadIndexes(const QString &schema, const QString &table, TTableInfo &info);
  virtual void ReadExtraInfo(const QString &, const QString &, TTableInfo &) {}
  virtual QString NormalizeName(const QString &name) const { return name; }
  virtual QString GetConnectionName() const = 0;
  virtual QStringList GetSchemas() = 0;
  virtual QString GetDefaultSchema() const = 0;
  virtual QStringList GetTables(const QString &schema) = 0;
  virtual QStringList GetViews(const QString &schema) = 0;
  // name=type text, one line per column in column order.
  virtual QStringList GetDBFieldTypes(const QString &schema, const QString &table) = 0;
  virtual std::unique_ptr<TTableInfo> GetTableInfo(const QString &schema, const QString &table) = 0;
  // The columns that a unique index holds alone.
  virtual QStringList GetUniqueKeyFields(const QString &schema, const QString &table);
  virtual QString GetDropTableSql(const QString &schema, const QString &table) const;

  QString GetQualifiedName(const QString &schema, const QString &table) const;
  QString GetSelectSql(const QString &schema, const QString &table) const;
  QString GetCountSql(const QString &schema, const QString &table) const;
  // The columns of the table as a query returns them; empty on any error.
  QStringList GetFieldNames(const QString &schema, const QString &table);
  // False for the kinds of database that have no schemas (SQLite).
  bool HasSchemas() const;
  QString GetDatabaseName() const;

protected:
  // The names the catalogue is asked about: a table written as quoted
  // identifiers with its schema ("[dbo].[Orders]") gives both, unquoted;
  // an empty schema stays empty (the queries then take the connection's
  // default schema).
  void CatalogueNames(QString &schema, QString &table) const;

  TUniConnection *connection_ = nullptr;
  std::unique_ptr<TDBHelper> helper_;
};

// One column as a catalogue describes it.
struct TColumnRow {
  QString name;
  QString typeText; // the rules of ColumnTypeText already applied
  bool notNull = false;
  QString defaultValue;
  bool identity = false;
};

// One column of one index, rows of an index in key order.
struct TIndexRow {
  QString index;
  bool unique = false;
  bool primary = false;
  QString column;
};

// The type text of a column from its catalogue values: decimal and numeric
// with (precision,scale); char, nchar, binary, varchar, nvarchar and
// varbinary with (length), -1 written "MAX"; anything else bare, lower case.
QString ColumnTypeText(const QString &dataType, const QString &precision, const QString &scale,
                       const QString &maxLength);
// Adds columns to a description.
void AddColumns(const std::vector<TColumnRow> &rows, TTableInfo &info);
// Adds indexes to a description: the columns of each index joined by ",",
// its kind UNIQUE or NON_UNIQUE. With primaryAsFlags the primary key marks
// its columns instead of being listed.
void AddIndexes(const std::vector<TIndexRow> &rows, TTableInfo &info, bool primaryAsFlags);

// The catalogue through the data-access layer: every dialect reads its
// columns and indexes as rows, and the descriptions are made from them.
class TUniDBDictionary : public TDBDictionary {
public:
  // A query on the connection; the caller owns it.
  std::unique_ptr<TUniQuery> NewQuery() const;
  virtual int GetServerVersion() { return 0; }
  virtual QStringList GetDatabases() = 0;
  // tableType "TABLE" or "VIEW".
  virtual QStringList GetTableNames(const QString &schema, const QString &tableType) = 0;

  QString GetConnectionName() const override;
  QStringList GetTables(const QString &schema) override { return GetTableNames(schema, QStringLiteral("TABLE")); }
  QStringList GetViews(const QString &schema) override { return GetTableNames(schema, QStringLiteral("VIEW")); }
  QStringList GetDBFieldTypes(const QString &schema, const QString &table) override;
  std::unique_ptr<TTableInfo> GetTableInfo(const QString &schema, const QString &table) override;
  void ReadIndexes(const QString &schema, const QString &table, TTableInfo &info) override;

protected:
  virtual std::vector<TColumnRow> ReadColumnRows(const QString &schema, const QString &table) = 0;
  virtual std::vector<TIndexRow> ReadIndexRows(const QString &schema, const QString &table) = 0;
  // The first column of every row of the statement, its parameters bound in
  // the order of their names.
  QStringList FirstColumn(const QString &sql, const QStringList &values = {}) const;
  // Runs the statement with its parameters bound in order, for the caller to
  // read.
  std::unique_ptr<TUniQuery> Run(const QString &sql, const QStringList &values) const;
};

// SQL Server: INFORMATION_SCHEMA and sys views.
class TMsSqlDBDictionary : public TUniDBDictionary {
public:
  static const QString VersionSql, DatabasesSql, SchemasSql, TablesSql, ColumnsSql, IndexesSql, IdentitySql;

  int GetServerVersion() override;
  QStringList GetDatabases() override { return FirstColumn(DatabasesSql); }
  QStringList GetSchemas() override { return FirstColumn(SchemasSql); }
  QString GetDefaultSchema() const override { return QStringLiteral("dbo"); }
  QStringList GetTableNames(const QString &schema, const QString &tableType) override;
  std::unique_ptr<TTableInfo> GetTableInfo(const QString &schema, const QString &table) override;

  // The release year in "Microsoft SQL Server 2005 - 9.00...", 0 when other
  // words follow the year.
  static int ParseServerVersion(const QString &versionText);

protected:
  std::vector<TColumnRow> ReadColumnRows(const QString &schema, const QString &table) override;
  std::vector<TIndexRow> ReadIndexRows(const QString &schema, const QString &table) override;
};

// PostgreSQL: information_schema and pg_catalog; default schema "public".
class TPostgresDBDictionary : public TUniDBDictionary {
public:
  static const QString VersionSql, DatabasesSql, SchemasSql, TablesSql, ColumnsSql, IndexesSql;

  int GetServerVersion() override;
  QStringList GetDatabases() override { return FirstColumn(DatabasesSql); }
  QStringList GetSchemas() override { return FirstColumn(SchemasSql); }
  QString GetDefaultSchema() const override { return QStringLiteral("public"); }
  QStringList GetTableNames(const QString &schema, const QString &tableType) override;

protected:
  std::vector<TColumnRow> ReadColumnRows(const QString &schema, const QString &table) override;
  std::vector<TIndexRow> ReadIndexRows(const QString &schema, const QString &table) override;
};

// SQLite: no schemas; sqlite_master and the table_info, index_list and
// index_info pragmas.
class TSqliteDBDictionary : public TUniDBDictionary {
public:
  static const QString TablesSql, ColumnsSql, IndexListSql, IndexInfoSql;

  QStringList GetDatabases() override;
  QStringList GetSchemas() override { return {}; }
  QString GetDefaultSchema() const override { return {}; }
  QStringList GetTableNames(const QString &schema, const QString &tableType) override;

protected:
  std::vector<TColumnRow> ReadColumnRows(const QString &schema, const QString &table) override;
  std::vector<TIndexRow> ReadIndexRows(const QString &schema, const QString &table) override;
};

} // namespace quorvane
