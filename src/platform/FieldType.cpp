/*
 * Maps ODBC column descriptions to TFieldType kinds and gives each kind its enumerator name.
 * FieldTypeOf chooses a kind by SQL type code. For character and binary types it also uses the
 * column size to tell sized columns from "max" ones, and for binary types it uses the type name to
 * find row-version stamps.
 */
#include "platform/FieldType.h"

#include <sql.h>
#include <sqlext.h>

namespace quorvane {

namespace {

// SQL Server's own codes for time(n) and datetimeoffset(n).
constexpr int SqlSsTime2 = -154;
constexpr int SqlSsTimestampOffset = -155;
// Beyond these sizes a sized type is really the "max" variety.
constexpr int64_t MaxSizedBytes = 8000;
constexpr int64_t MaxSizedWideChars = 4000;

// True for a size of 0 or less or above the largest sized type. For example, (0, 8000) and (8001,
// 8000) are unbounded, while (255, 8000) is not.
bool Unbounded(int64_t size, int64_t largestSized) { return size <= 0 || size > largestSized; }

} // namespace

QString FieldTypeName(TFieldType type) {
  // The entries follow the enum's declaration order, so an enumerator's value is its index here.
  static const char *const names[] = {
      "ftUnknown",  "ftString",   "ftSmallint",  "ftInteger", "ftWord",     "ftBoolean",
      "ftFloat",    "ftCurrency", "ftBCD",       "ftDate",    "ftTime",     "ftDateTime",
      "ftBytes",    "ftVarBytes", "ftAutoInc",   "ftBlob",    "ftMemo",     "ftWideString",
      "ftLargeint", "ftGuid",     "ftTimeStamp", "ftFMTBcd",  "ftWideMemo", "ftTimeStampOffset",
      "ftShortint", "ftByte",     "ftLongWord",  "ftSingle",  "ftGraphic",  "ftFmtMemo",
      "ftOraBlob",  "ftOraClob",
  };
  return QString::fromLatin1(names[static_cast<int>(type)]);
}

TFieldType FieldTypeOf(int sqlType, int64_t columnSize, const QString &typeName) {
  // Lower-cased once, so the type-name checks below ignore case.
  const QString name = typeName.toLower();
  switch (sqlType) {
  case SQL_TINYINT:
    return TFieldType::ftByte;
  case SQL_SMALLINT:
    return TFieldType::ftSmallint;
  case SQL_INTEGER:
    return TFieldType::ftInteger;
  case SQL_BIGINT:
    return TFieldType::ftLargeint;
  case SQL_BIT:
    return TFieldType::ftBoolean;
  case SQL_DECIMAL:
  case SQL_NUMERIC:
    return TFieldType::ftBCD;
  case SQL_FLOAT:
  case SQL_DOUBLE:
  case SQL_REAL:
    return TFieldType::ftFloat;
  case SQL_TYPE_DATE:
  case SQL_DATE:
    return TFieldType::ftDate;
  case SQL_TYPE_TIME:
  case SQL_TIME:
  case SqlSsTime2:
    return TFieldType::ftTime;
  case SQL_TYPE_TIMESTAMP:
  case SQL_TIMESTAMP:
    return TFieldType::ftDateTime;
  case SqlSsTimestampOffset:
    return TFieldType::ftTimeStampOffset;
  case SQL_CHAR:
  case SQL_VARCHAR:
    // A varchar(max) column reported with size 0 becomes ftMemo, while varchar(50) becomes
    // ftString.
    return Unbounded(columnSize, MaxSizedBytes) ? TFieldType::ftMemo : TFieldType::ftString;
  case SQL_LONGVARCHAR:
    return TFieldType::ftMemo;
  case SQL_WCHAR:
  case SQL_WVARCHAR:
    // Wide types are counted in characters, so their limit is half the byte limit: nvarchar(4000)
    // is ftWideString and nvarchar(4001) is ftWideMemo.
    return Unbounded(columnSize, MaxSizedWideChars) ? TFieldType::ftWideMemo : TFieldType::ftWideString;
  case SQL_WLONGVARCHAR:
    return TFieldType::ftWideMemo;
  case SQL_BINARY:
  case SQL_VARBINARY:
    // rowversion (called timestamp in older servers) is a fixed 8-byte stamp.
    if (name == QLatin1String("timestamp") || name == QLatin1String("rowversion"))
      return TFieldType::ftBytes;
    return Unbounded(columnSize, MaxSizedBytes) ? TFieldType::ftBlob : TFieldType::ftVarBytes;
  case SQL_LONGVARBINARY:
    return TFieldType::ftBlob;
  case SQL_GUID:
    return TFieldType::ftGuid;
  default:
    return TFieldType::ftUnknown;
  }
}

} // namespace quorvane
