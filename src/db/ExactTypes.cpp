#include "db/ExactTypes.h"

#include "app/DBTypeNames.h"

#include <algorithm>
#include <optional>

namespace quorvane {

namespace {

using K = TValueProfile;

constexpr int TextStep = 50;
constexpr int LongestBoundedText = 4000;
constexpr int DecimalPrecision = 38;

enum class TDialect { SqlServer, Postgres, Sqlite };

TDialect DialectOf(const QString &dbType) {
  const QString type = NormalizeDBType(dbType);
  if (type == QLatin1String("Postgres"))
    return TDialect::Postgres;
  if (type == QLatin1String("Sqlite"))
    return TDialect::Sqlite;
  return TDialect::SqlServer;
}

QString Pick(TDialect dialect, const char *sqlServer, const char *postgres, const char *sqlite) {
  switch (dialect) {
  case TDialect::Postgres:
    return QString::fromLatin1(postgres);
  case TDialect::Sqlite:
    return QString::fromLatin1(sqlite);
  default:
    return QString::fromLatin1(sqlServer);
  }
}

QString UnboundedText(TDialect dialect) { return Pick(dialect, "nvarchar(max)", "text", "TEXT"); }

// Text of up to length characters, rounded up to the step; unbounded past
// what a bounded column takes.
QString TextOf(TDialect dialect, int length) {
  if (dialect == TDialect::Sqlite)
    return QStringLiteral("TEXT");
  const int n = std::max(1, (length + TextStep - 1) / TextStep) * TextStep;
  if (n > LongestBoundedText)
    return UnboundedText(dialect);
  return (dialect == TDialect::Postgres ? QStringLiteral("varchar(%1)") : QStringLiteral("nvarchar(%1)")).arg(n);
}

QString DecimalOf(TDialect dialect, const TValueProfile &profile) {
  if (dialect == TDialect::Sqlite)
    return QStringLiteral("TEXT");
  // The integer part the values need comes first; the scale takes the rest.
  const int scale =
      std::clamp(profile.DecimalScale, 0, DecimalPrecision - std::min(profile.DecimalDigits, DecimalPrecision));
  return (dialect == TDialect::Postgres ? QStringLiteral("numeric(%1,%2)") : QStringLiteral("decimal(%1,%2)"))
      .arg(DecimalPrecision)
      .arg(scale);
}

// The type of one kind, with the profile's extremes.
QString KindType(TDialect dialect, K::TKind kind, const TValueProfile &profile) {
  switch (kind) {
  case K::Int32:
    return Pick(dialect, "int", "integer", "INTEGER");
  case K::Int64:
    return Pick(dialect, "bigint", "bigint", "INTEGER");
  case K::Double:
    return Pick(dialect, "float", "double precision", "REAL");
  case K::Decimal:
    return DecimalOf(dialect, profile);
  case K::Boolean:
    return Pick(dialect, "bit", "boolean", "INTEGER");
  case K::Date:
    return Pick(dialect, "datetime2(3)", "timestamp(3)", "TEXT");
  case K::ObjectId:
    return Pick(dialect, "char(24)", "char(24)", "TEXT");
  case K::Uuid:
    return Pick(dialect, "uniqueidentifier", "uuid", "TEXT");
  case K::Binary:
    return Pick(dialect, "varbinary(max)", "bytea", "BLOB");
  case K::String:
    return TextOf(dialect, profile.LongestString);
  default:
    return UnboundedText(dialect);
  }
}

// Whole numbers with the wider number kind they all fit in exactly.
std::optional<K::TKind> NumberFamily(const TValueProfile &profile) {
  if (profile.OnlyAmong({K::Int32}))
    return K::Int32;
  if (profile.OnlyAmong({K::Int32, K::Int64}))
    return K::Int64;
  if (profile.OnlyAmong({K::Int32, K::Int64, K::Decimal}))
    return K::Decimal;
  // A double holds every 32-bit integer exactly, not every 64-bit one.
  if (profile.OnlyAmong({K::Int32, K::Double}))
    return K::Double;
  return std::nullopt;
}

} // namespace

bool IsMixedProfile(const TValueProfile &profile) { return profile.KindsSeen() > 1 && !NumberFamily(profile); }

QString ExactColumnType(const TValueProfile &profile, const QString &dbType, const QString &drift) {
  const TDialect dialect = DialectOf(dbType);
  if (profile.Present() == 0)
    return UnboundedText(dialect);
  if (const std::optional<K::TKind> family = NumberFamily(profile))
    return KindType(dialect, *family, profile);
  if (profile.KindsSeen() == 1)
    return KindType(dialect, profile.MostCommon(), profile);
  if (drift == QLatin1String("text"))
    return TextOf(dialect, profile.LongestText);
  return KindType(dialect, profile.MostCommon(), profile);
}

} // namespace quorvane
