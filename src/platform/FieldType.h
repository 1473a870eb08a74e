#pragma once

#include <QString>

#include <cstdint>

namespace quorvane {

// The kind of a result column, which decides how its values are read and,
// later, how rows are bound to a destination table.
enum class TFieldType {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftWideString,
  ftLargeint,
  ftGuid,
  ftTimeStamp,
  ftFMTBcd,
  ftWideMemo,
  ftTimeStampOffset,
  ftShortint,
  ftByte,
  ftLongWord,
  ftSingle,
  // Kinds no driver here reports, kept for settings and sessions that name
  // them.
  ftGraphic,
  ftFmtMemo,
  ftOraBlob,
  ftOraClob,
};

// "ftString", ...
QString FieldTypeName(TFieldType type);

// The kind of a column as the driver describes it: its SQL type code
// (SQLDescribeCol), its size (0 or beyond the largest sized type means
// "max"), and its type name as the database calls it.
TFieldType FieldTypeOf(int sqlType, int64_t columnSize, const QString &typeName);

} // namespace quorvane
