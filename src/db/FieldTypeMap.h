#pragma once

#include "platform/FieldType.h"

#include <QString>

#include <map>

namespace quorvane {

// The column type a field kind gets when a table is created for it, one
// table per database dialect.
class TDelphiFieldTypeMap {
public:
  TDelphiFieldTypeMap();

  // Selects the table of the type's normalised word ("access", "mssql",
  // "oracle", "mysql", "db2", "postgres", "sqlite", "dbf"); another word
  // selects none.
  void SelectDialect(const QString &dbType);
  // The column type for the kind: the "string" kind takes the configured
  // DefaultFieldType when one is set; a kind without a row of its own takes
  // the "unknown" row. Empty when no dialect is selected.
  QString MapKind(TFieldType kind) const;
  QString MapKind(const QString &kindName) const;

private:
  using Table = std::map<QString, QString>;
  std::map<QString, Table> tables_;
  const Table *selected_ = nullptr;
};

} // namespace quorvane
