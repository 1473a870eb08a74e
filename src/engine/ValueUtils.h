#pragma once

#include "platform/FieldType.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace quorvane {

// Field-type groups.
bool IsDateKind(TFieldType kind);   // ftDate, ftTime, ftDateTime, ftTimeStamp, ftTimeStampOffset
bool IsNumberKind(TFieldType kind); // ftSmallint ... ftShortint
bool IsIntegerKind(TFieldType kind); // whole numbers of any width
bool IsBinaryLobKind(TFieldType kind);
bool IsTextLobKind(TFieldType kind);
inline bool IsLobKind(TFieldType kind) { return IsBinaryLobKind(kind) || IsTextLobKind(kind); }
// The kind of an "ftName" text; ftUnknown for any other text.
TFieldType FieldTypeFromName(const QString &name);

// "hh:mm:ss" or "hh:mm:ss.zzz"; hours are not limited to two digits.
QString FormatElapsed(bool withMilliseconds, int64_t ms);
// The time still needed at the pace so far; 0 when nothing is known.
int64_t RemainingMs(int64_t done, int64_t total, int64_t elapsedMs);
// "#yyyy#", "#mm#", "#dd#", "#hh#", "#mi#", "#ss#" (any case) replaced by the
// current local time, when the name holds "#".
QString ExpandDateTokens(const QString &name);
// The double a number text reads as, as QString::toDouble reads it; none
// where that refuses the text. Plain ASCII numbers are read without going
// through the locale machinery (and without allocating).
std::optional<double> ReadDouble(const QString &text);
// Exactly "null" or "(null)".
bool IsNullText(const QString &value);
// Empty, "-", "--" or "N/A" in any case.
bool IsNullMarker(const QString &value);
// "NaN", "Infinity", "-Infinity" (also "+Infinity", "inf", "-inf"), in any
// case, as the floating point value they name.
std::optional<double> SpecialFloatValue(const QString &value);
// The type text holds "varchar", "(" and ")".
bool IsVarcharWithLength(const QString &typeText);
// "My" -> "Mysql", "Ora" -> "Oracle", "PG" -> "Postgres", "Sql" -> "MsSql",
// "Mdb" -> "Access"; any other prefix unchanged.
QString DbNameFromPrefix(const QString &prefix);
// The name of a statement parameter for a field: "Order Date/Time" ->
// "p_Order_Date_0".
QString ParameterName(const QString &fieldName);

} // namespace quorvane
