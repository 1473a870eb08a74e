#pragma once

#include "platform/NameValues.h"

#include <QString>
#include <QStringList>

namespace quorvane {

// A flag stored as text: "-1", "True" or a non-zero number are true;
// "0", "False", empty or anything else false.
bool FlagOf(const QString &text);

// The description of a table that table creation works on: its columns with
// their type texts and flags, primary key, identity columns and indexes.
// Flags are texts ("-1"/"0" from the catalogue, "false" from automatic
// creation), read with FlagOf.
struct TTableInfo {
  QString Schema;
  QString TableName;
  QStringList FieldNames;   // in column order
  TNameValues FieldTypes;   // name=type text, e.g. Price=decimal(18,2)
  TNameValues NotNullFlags; // name=flag
  TNameValues PrimaryKeyFlags;
  TNameValues IdentityFlags;
  TNameValues DefaultValues; // name=default expression, without the keyword
  TNameValues IndexColumns;  // index name=columns joined by "," in key order
  TNameValues IndexKinds;    // index name="UNIQUE" or "NON_UNIQUE"

  bool IsNotNull(const QString &field) const { return FlagOf(NotNullFlags.Value(field)); }
  bool IsPrimaryKey(const QString &field) const { return FlagOf(PrimaryKeyFlags.Value(field)); }
  bool IsIdentity(const QString &field) const { return FlagOf(IdentityFlags.Value(field)); }
};

// One column while a table is created.
struct TFieldInfo {
  QString Name;
  QString DataType;
  bool NotNull = false;
  bool PrimaryKey = false;
  bool Identity = false;
  QString DefaultValue; // trimmed
};

} // namespace quorvane
