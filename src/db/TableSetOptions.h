#pragma once

#include "engine/ItemMap.h"
#include "platform/NameValues.h"

#include <QString>
#include <QStringList>

namespace quorvane {

class TDBObjectFactory;
class TSourceOptions;
class TTableDestOptions;

// The columns a new table takes for the fields of the source's sampled
// structure: cleaned, unique names with the dialect's types.
TNameValues SourceColumnTypes(TDBObjectFactory &db, TSourceOptions &source);

// Makes a table in the schema with a column for every field of the source's
// sampled structure (cleaned, unique names); the name it was made with.
QString CreateTableFromSource(TDBObjectFactory &db, const QString &schema, const QString &tableName,
                              TSourceOptions &source);

// Maps every source column to the table column of its (cleaned) name, the
// dates detected; raises when no column matches.
void MapSourceToTableByName(TSourceOptions &source, TTableDestOptions &table);

// For a session that makes its table when it is missing (CreateTable=1):
// makes dest's table when its schema lacks it, from the source's sampled
// documents. Mapped fields get columns under their destination names;
// without a map every field of the source gets a column and is mapped to it.
// Whether a table was made.
bool CreateDestTableIfMissing(TTableDestOptions &dest, TSourceOptions &source);

// How the tables of a collections-to-tables session are loaded: "Replace",
// "Append" or "Struct Only" (tables made, no rows).
class TDestBatchDBOptions : public TDataConvertModel {
public:
  QString LoadType;

  void SaveToFile(const QString &fileName, const QString &section) override;
  // Numbers from older files: "0" is Replace, "1" Append.
  void LoadFromFile(const QString &fileName, const QString &section) override;
  bool Equals(const TDataConvertModel &other) const override;
};

// The schema that holds the tables of a collections-to-tables session, with
// the set's load type; it points the table options at each item's table.
class TSchemaContainOptions : public TDestSetContainOptions {
public:
  QString Schema;
  TDestBatchDBOptions BatchOptions;

  void SaveToFile(const QString &fileName, const QString &section) override;
  void LoadFromFile(const QString &fileName, const QString &section) override;
  bool Equals(const TDataConvertModel &other) const override;
  // Re-reads the tables of the schema.
  void Refresh();
  // Whether no table of the schema has the name (letter case ignored).
  bool NeedsCreate(const QString &tableName) const;
  // The table options write into the named table of the schema with the
  // set's load type, fields read from the table.
  void ConfigureItem(TDestOptions &options, const QString &itemName) override;
  // The schema, or the database's name when there is none.
  QString Description() const override;

private:
  QStringList tables_;
};

// The destination side of a collections-to-tables map: which table each
// collection goes to (TableMaps), the field map of each collection
// (FieldsMaps), and the creation of the tables that do not exist yet.
class TTableItemMapDestColumnOptions : public TItemMapDestColumnOptions {
public:
  TNameValues FieldsMaps; // source name=field-map string

  void SaveToFile(const QString &fileName, const QString &section) override;
  // Only checked TableMaps entries are kept; values written with "#" in
  // place of ";" are read as well.
  void LoadFromFile(const QString &fileName, const QString &section) override;
  bool Equals(const TDataConvertModel &other) const override;
  // Creates the table from the source's sampled structure when neither the
  // name nor its cleaned form is a table of the schema; the name to use.
  QString ResolveDest(const QString &name) override { return CreateTableIfNeeded(name); }
  void ConfigureItem(const QString &sourceName) override { SyncFields(sourceName); }
  QString CreateTableIfNeeded(const QString &tableName);
  // A table made in this run gets every source column in order and its map
  // is kept; otherwise the kept map is applied, or without one the source
  // columns go to the table's columns of the same name.
  void SyncFields(const QString &sourceName);
  bool CreatedNow() const { return created_; }

private:
  TSchemaContainOptions &Container() const;
  void MapByName();

  bool created_ = false;
};

} // namespace quorvane
