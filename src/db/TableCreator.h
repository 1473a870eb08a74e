#pragma once

#include "app/Object.h"
#include "db/TableInfo.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace quorvane {

class TDBHelper;
class TSqlExecutor;

// Writes the CREATE TABLE and CREATE INDEX statements of a table
// description, with cleaned names, and runs them. One class per dialect,
// created by name from the database type and the role "TableCreator".
class TTableCreator : public TObject {
public:
  TTableCreator();
  ~TTableCreator() override;

  // Fills the lists; called once the object is built (construction cannot
  // reach the dialect's overrides).
  void Initialize();

  virtual void BeforeExecute() {}
  virtual void AfterExecute() {}
  virtual std::unique_ptr<TDBHelper> CreateHelper() const = 0;
  virtual QString GetTableName() const;
  virtual QString GetColumnType(const QString &type) const { return type; }
  // A default written as an expression when it is one in parentheses (as
  // catalogues give them: "((0))", "(getdate())"), else as a quoted text.
  virtual QString GetDefaultClause() const;
  virtual QString GetIdentityClause() const = 0;
  virtual QString GetTableSuffix() const { return {}; }
  virtual bool KeepIndexName() const { return true; }
  virtual void FillTypeList() = 0;
  virtual void FillNoKeyTypes() = 0;
  void SetExecutor(TSqlExecutor *executor) { executor_ = executor; }
  virtual int MaxTableNameLength() const { return 255; }
  virtual int MaxFieldNameLength() const { return 255; }
  virtual QString AdjustName(const QString &name) const { return name; }
  virtual bool SupportsAutoIncrement() const { return false; }
  virtual bool SupportsDefault() const { return true; }
  virtual bool SupportsNotNull() const { return true; }
  virtual bool SupportsIndexes() const { return true; }

  void SetTableInfo(TTableInfo *tableInfo) { tableInfo_ = tableInfo; }
  void Build();
  // Runs the CREATE TABLE, then the indexes; whether the table was created.
  // An error raises the server's message; a failing index stops the rest.
  bool Execute();
  bool BuildAndExecute();
  bool CreateTableOnly();
  void ExecuteIndexes();
  // The CREATE TABLE text, CR LF, then one index statement per line.
  QString GetSql() const;
  const QString &CreateTableSql() const { return createSql_; }
  const QStringList &IndexSql() const { return indexSql_; }

  QString CleanTableName(const QString &name) const;
  QString CleanFieldName(const QString &name) const;
  // Empty when the name is acceptable, else the reason.
  QString CheckTableName(const QString &name) const;
  QString CheckFieldName(const QString &name) const;
  QString CheckIndexName(const QString &name) const;

  const QString &DefaultColumnType() const { return defaultColumnType_; }
  const QStringList &TypeList() const { return typeList_; }
  const QStringList &TypeModes() const { return typeModes_; }
  const QStringList &NoKeyTypes() const { return noKeyTypes_; }
  const TDBHelper &Helper() const { return *helper_; }

protected:
  QString defaultColumnType_;
  QStringList typeList_;
  QStringList noKeyTypes_;
  TFieldInfo field_;

private:
  QString Clean(const QString &name, int maximum, bool simplifyPath) const;
  QString CheckName(const char *what, const QString &name, int maximum) const;
  const TTableInfo &Info() const;

  QString createSql_;
  QStringList indexSql_;
  QStringList removedA_, removedB_, replacedA_, replacedB_;
  TTableInfo *tableInfo_ = nullptr;
  TSqlExecutor *executor_ = nullptr;
  std::unique_ptr<TDBHelper> helper_;
  QStringList columnNames_;
  QStringList typeModes_;
};

// The column types of a new table from the field kinds of its source.
class TTableCreateHelper {
public:
  QString Schema;
  QString TableName;
  TNameValues FieldTypes; // name=column type, after Map
  QStringList FieldNames; // bare names, when there are no types

  // name=kind lines ("ftString") to name=column type of the dialect.
  void Map(const TNameValues &kinds, const QString &dbType);
};

// Creates a destination table from name=type lines, without a dialog (the
// tables "To Be Created" of a collections-to-tables session).
class TCreateDestTableCommand {
public:
  TCreateDestTableCommand(TSqlExecutor &executor, const QString &dbType);
  ~TCreateDestTableCommand();
  // Names cleaned, no key, no index; returns the table's cleaned name.
  QString CreateFromTypes(const QString &schema, const QString &tableName, const TNameValues &fieldTypes);
  QString CleanTableName(const QString &name) const;
  QString CleanFieldName(const QString &name) const;
  int MaxFieldNameLength() const;

private:
  TSqlExecutor &executor_;
  std::unique_ptr<TTableCreator> creator_;
};

class TMsSqlTableCreator : public TTableCreator {
public:
  std::unique_ptr<TDBHelper> CreateHelper() const override;
  QString GetIdentityClause() const override { return QStringLiteral(" IDENTITY"); }
  void FillTypeList() override;
  void FillNoKeyTypes() override;
  // Identifiers longer than 128 characters are refused (error 103).
  int MaxTableNameLength() const override { return 128; }
  int MaxFieldNameLength() const override { return 128; }
  bool SupportsAutoIncrement() const override { return true; }
};

// PostgreSQL: identity columns that still take explicit values.
class TPostgresTableCreator : public TTableCreator {
public:
  std::unique_ptr<TDBHelper> CreateHelper() const override;
  QString GetIdentityClause() const override { return QStringLiteral(" GENERATED BY DEFAULT AS IDENTITY"); }
  // Index names are unique per schema: they carry the table's name.
  bool KeepIndexName() const override { return false; }
  void FillTypeList() override;
  void FillNoKeyTypes() override;
  int MaxTableNameLength() const override { return 63; }
  int MaxFieldNameLength() const override { return 63; }
  bool SupportsAutoIncrement() const override { return true; }
};

// SQLite: an integer primary key numbers itself; there is no identity clause.
class TSqliteTableCreator : public TTableCreator {
public:
  std::unique_ptr<TDBHelper> CreateHelper() const override;
  QString GetIdentityClause() const override { return {}; }
  // Index names are unique per database: they carry the table's name.
  bool KeepIndexName() const override { return false; }
  void FillTypeList() override;
  void FillNoKeyTypes() override;
};

} // namespace quorvane
