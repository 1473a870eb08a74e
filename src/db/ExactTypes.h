#pragma once

#include "engine/ValueProfile.h"

#include <QString>

#include <optional>

namespace quorvane {

// The column type, in the destination's dialect ("SQL Server", "PostgreSQL",
// "SQLite" or their short names), of a field whose sampled values had the
// kinds of the profile, for a table made under the exact types:
// - one kind, or whole numbers with the wider kinds they fit in, gives the
//   kind's own type (int, bigint, decimal(38,s), float, bit, datetime2(3),
//   char(24) for ObjectIds, uniqueidentifier, varbinary(max), nvarchar(n)
//   with n from the longest string rounded up to a step of 50, and the
//   unbounded text for documents, arrays and the rest);
// - other mixtures by drift: "text" makes the column text, wide enough for
//   the longest value, and so does "widen" (its columns widen further during
//   the run); "reject" gives the type of the kind most values had.
// With zonedDates, dates take the type that keeps a zone (datetimeoffset(3),
// timestamp(3) with time zone).
QString ExactColumnType(const TValueProfile &profile, const QString &dbType, const QString &drift,
                        bool zonedDates = false);

// Where a field's kinds mix beyond what one type holds.
bool IsMixedProfile(const TValueProfile &profile);

// Under Drift=widen: the wider type a column of a made table needs to hold
// value (an exact value text), or none when the column holds it as it is or
// no wider type would (binary columns). Whole numbers go int -> bigint ->
// decimal(38,s), decimals take a larger scale, bounded text a larger length;
// any other value a column's kind does not hold makes the column text
// (except a SQL Server float, whose CAST to text would keep six digits).
// columnType is the catalogue's text ("int", "character varying(50)",
// "numeric(38,2)", "INTEGER").
// The exact forms of values a made column takes: a whole number without
// padding, a number (also NaN and the infinities), "true" or "false", a date
// "YYYY-MM-DD HH:MM:SS.fff" (optionally "+00:00").
bool IsExactWholeNumber(const QString &text);
bool IsExactNumber(const QString &text);
bool IsExactBoolean(const QString &text);
bool IsExactDate(const QString &text);

std::optional<QString> WidenedColumnType(const QString &columnType, const QString &value, const QString &dbType);

} // namespace quorvane
