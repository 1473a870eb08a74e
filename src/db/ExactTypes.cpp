/*
 * Chooses destination column types for SQL Server, PostgreSQL and SQLite, from value profiles and
 * from single values. ExactColumnType maps a whole profile to one type: first a number kind that
 * holds every seen number exactly, then a single kind, then sized text or the most common kind.
 * WidenedColumnType takes an existing column's type text, parsed by Declared, together with one
 * value. It returns the wider type the value needs, or none when the column can keep it. The Is…
 * predicates fix which texts count as exact numbers, booleans and dates, and DialectOf treats any
 * type that is not PostgreSQL or SQLite as SQL Server.
 */
#include "db/ExactTypes.h"

#include "app/DBTypeNames.h"
#include "db/SqlCreator.h"
#include "engine/ValueUtils.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <optional>

namespace quorvane {

namespace {

using K = TValueProfile;

// Bounded text lengths are multiples of this step, and 4000 is the widest before the unbounded
// type. Every decimal built here has precision 38.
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
  // Rounds up to the step, with at least one step: 0 or 1 give 50, 51 gives 100, and 4001 gives
  // 4050, which becomes the unbounded type. SQLite always gets TEXT.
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
  // DecimalDigits 30 with DecimalScale 12 leaves room for a scale of 8, giving decimal(38,8). With
  // 38 or more digits the scale is 0, and a negative scale also becomes 0.
  return (dialect == TDialect::Postgres ? QStringLiteral("numeric(%1,%2)") : QStringLiteral("decimal(%1,%2)"))
      .arg(DecimalPrecision)
      .arg(scale);
}

// The type of one kind, with the profile's extremes.
QString KindType(TDialect dialect, K::TKind kind, const TValueProfile &profile, bool zonedDates) {
  // Kinds outside this switch get unbounded text. zonedDates picks the date types that carry an
  // offset, and SQLite keeps every date as TEXT.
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
    if (zonedDates)
      return Pick(dialect, "datetimeoffset(3)", "timestamp(3) with time zone", "TEXT");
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
  // The lists go from narrow to wide, so the first one that holds the profile decides the kind.
  if (profile.OnlyAmong({K::Int32}))
    return K::Int32;
  if (profile.OnlyAmong({K::Int32, K::Int64}))
    return K::Int64;
  if (profile.OnlyAmong({K::Int32, K::Int64, K::Decimal}))
    return K::Decimal;
  // A double holds every 32-bit integer exactly, not every 64-bit one.
  if (profile.OnlyAmong({K::Int32, K::Double}))
    return K::Double;
  // Int64 with Double, or Double with Decimal, has no exact family.
  return std::nullopt;
}

} // namespace

// More than one kind counts as mixed only when no number family covers them: Int32 with Double is
// not mixed, Int64 with Double is.
bool IsMixedProfile(const TValueProfile &profile) { return profile.KindsSeen() > 1 && !NumberFamily(profile); }

QString ExactColumnType(const TValueProfile &profile, const QString &dbType, const QString &drift, bool zonedDates) {
  const TDialect dialect = DialectOf(dbType);
  // A column with no present values gets unbounded text.
  if (profile.Present() == 0)
    return UnboundedText(dialect);
  if (const std::optional<K::TKind> family = NumberFamily(profile))
    return KindType(dialect, *family, profile, zonedDates);
  if (profile.KindsSeen() == 1)
    return KindType(dialect, profile.MostCommon(), profile, zonedDates);
  // Kinds that stay mixed become text sized to LongestText when drift is "text" or "widen";
  // otherwise the most common kind decides.
  if (drift == QLatin1String("text") || drift == QLatin1String("widen"))
    return TextOf(dialect, profile.LongestText);
  return KindType(dialect, profile.MostCommon(), profile, zonedDates);
}

namespace {

// A number text as digits: how many before the point and after it ("-12.50"
// gives 2 and 2, "1e+3" 4 and 0); none for any other text.
struct TNumberShape {
  int IntegerDigits = 0;
  int Scale = 0;
};

std::optional<TNumberShape> NumberShape(const QString &text) {
  static const QRegularExpression number(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
  if (!number.match(text).hasMatch())
    return std::nullopt;
  QString plain = PlainDecimalText(text);
  if (plain.contains(QLatin1Char('e'), Qt::CaseInsensitive))
    return std::nullopt; // an exponent beyond any decimal
  if (plain.startsWith(QLatin1Char('-')) || plain.startsWith(QLatin1Char('+')))
    plain.remove(0, 1);
  // Trailing zeros of the fraction and leading zeros of the whole part do not count: "-0012.500"
  // gives 2 and 1, ".5" gives 0 and 1, and "0.0" gives 0 and 0.
  QString whole = plain.section(QLatin1Char('.'), 0, 0);
  QString fraction = plain.section(QLatin1Char('.'), 1);
  while (fraction.endsWith(QLatin1Char('0')))
    fraction.chop(1);
  while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
    whole.remove(0, 1);
  TNumberShape shape;
  shape.IntegerDigits = whole == QLatin1String("0") || whole.isEmpty() ? 0 : static_cast<int>(whole.size());
  shape.Scale = static_cast<int>(fraction.size());
  return shape;
}

struct TDeclared {
  QString Base; // lower case, without its arguments
  int First = 0;
  int Second = 0;
  bool Unbounded = false;
};

TDeclared Declared(const QString &typeText) {
  // The base may hold spaces inside, as in "double precision" and "character varying", and it ends
  // at the first parenthesis. At most two arguments are read; anything after them is ignored.
  static const QRegularExpression parts(
      QStringLiteral(R"(^\s*([a-z][a-z0-9_ ]*[a-z0-9_]|[a-z])\s*(?:\(\s*(\w+)\s*(?:,\s*(\d+)\s*)?\))?)"));
  const QString lower = typeText.trimmed().toLower();
  const QRegularExpressionMatch m = parts.match(lower);
  TDeclared d;
  d.Base = m.captured(1);
  // "nvarchar(max)" gives Unbounded with First 0, and "decimal(10,2)" gives 10 and 2. A text the
  // pattern does not match gives an empty Base and zeros.
  d.Unbounded = m.captured(2) == QLatin1String("max");
  d.First = m.captured(2).toInt();
  d.Second = m.captured(3).toInt();
  return d;
}

// The characters the values of a column of this kind take as text, for a
// column that becomes text.
int TextWidthOf(const TDeclared &type) {
  if (type.Base.contains(QLatin1String("char")))
    return type.First;
  if (type.Base == QLatin1String("decimal") || type.Base == QLatin1String("numeric"))
    return 40;
  if (type.Base == QLatin1String("uuid") || type.Base == QLatin1String("uniqueidentifier"))
    return 36;
  return 24; // numbers, dates, booleans
}

bool IsUuidText(const QString &value) {
  static const QRegularExpression form(
      QStringLiteral(R"(^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$)"));
  return form.match(value).hasMatch();
}

} // namespace

bool IsExactWholeNumber(const QString &text) {
  // A minus sign is allowed, but no plus and no leading zeros: "-0" and "42" pass, "007" and "+1"
  // do not.
  static const QRegularExpression form(QStringLiteral(R"(^-?(0|[1-9]\d*)$)"));
  return form.match(text).hasMatch();
}

bool IsExactNumber(const QString &text) {
  // Unlike the whole-number form, this one accepts leading zeros, a point and an exponent; special
  // float values also count.
  static const QRegularExpression form(QStringLiteral(R"(^-?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
  return form.match(text).hasMatch() || SpecialFloatValue(text).has_value();
}

// Lower case only: "True" and "1" are not booleans here.
bool IsExactBoolean(const QString &text) { return text == QLatin1String("true") || text == QLatin1String("false"); }

bool IsExactDate(const QString &text) {
  // An ISO date with an optional time of up to seven fractional digits and only the +00:00 offset:
  // "2024-03-05 10:20:30.5" passes, "2024-03-05T10:20:30" does not.
  static const QRegularExpression form(
      QStringLiteral(R"(^-?\d{4}-\d{2}-\d{2}( \d{2}:\d{2}:\d{2}(\.\d{1,7})?)?(\+00:00)?$)"));
  return form.match(text).hasMatch();
}

std::optional<QString> WidenedColumnType(const QString &columnType, const QString &value, const QString &dbType) {
  // None means the column keeps its type, so a null or empty value never widens a column.
  if (IsNullText(value) || value.isEmpty())
    return std::nullopt;
  const TDialect dialect = DialectOf(dbType);
  const TDeclared type = Declared(columnType);
  const QString &base = type.Base;
  // SQL Server counts UTF-16 units, the others count code points, so a character outside the Basic
  // Multilingual Plane counts 2 on SQL Server and 1 elsewhere.
  const int length =
      dialect == TDialect::SqlServer ? static_cast<int>(value.size()) : static_cast<int>(value.toUcs4().size());
  // The text must be wide enough for both the value and the column's old values: "abc" into an int
  // takes max(3, 24) and gives nvarchar(50) on SQL Server.
  const auto toText = [&]() -> std::optional<QString> { return TextOf(dialect, std::max(length, TextWidthOf(type))); };
  // Unbounded text and binary types never widen.
  if (base == QLatin1String("text") || base == QLatin1String("ntext") || base == QLatin1String("clob") ||
      base.contains(QLatin1String("binary")) || base == QLatin1String("bytea") || base == QLatin1String("blob") ||
      base == QLatin1String("image") || type.Unbounded)
    return std::nullopt;
  if (base.contains(QLatin1String("char"))) {
    const bool fixed = !base.contains(QLatin1String("var")) && base != QLatin1String("character varying");
    // A fixed char column keeps only values of exactly its length, a varying one keeps any value
    // up to its length, and one with no length keeps any value. A 50-wide column given 60
    // characters becomes 100 wide.
    if (type.First == 0 || (fixed ? length == type.First : length <= type.First))
      return std::nullopt;
    return toText();
  }
  const std::optional<TNumberShape> number = NumberShape(value);
  const auto toDecimal = [&](int integerDigits, int scale) -> std::optional<QString> {
    // More than 38 digits, or SQLite, gives text instead of a decimal.
    if (dialect == TDialect::Sqlite || integerDigits + scale > DecimalPrecision)
      return toText();
    return QString::fromLatin1(dialect == TDialect::Postgres ? "numeric(%1,%2)" : "decimal(%1,%2)")
        .arg(DecimalPrecision)
        .arg(scale);
  };
  if (base == QLatin1String("int") || base == QLatin1String("integer") || base == QLatin1String("bigint")) {
    // A number with leading zeros or a sign is a text ("007").
    static const QRegularExpression padded(QStringLiteral(R"(^(\+|-?0\d))"));
    // The padded pattern catches a leading plus or a zero before a digit, as in "+5" and "-01".
    if (!number || padded.match(value).hasMatch())
      return toText();
    bool ok = false;
    const qlonglong n = value.toLongLong(&ok);
    if (IsExactWholeNumber(value) && ok) {
      // bigint columns, and every SQLite integer, keep any whole number that fits 64 bits. An int
      // column keeps the 32-bit range and otherwise becomes bigint, as "3000000000" does.
      const bool narrow = base != QLatin1String("bigint") && dialect != TDialect::Sqlite;
      if (!narrow || (n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max()))
        return std::nullopt;
      return Pick(dialect, "bigint", "bigint", "INTEGER");
    }
    // Fractions, and whole numbers beyond 64 bits, become decimal with room for at least 19
    // integer digits: "1.5" gives decimal(38,1).
    return toDecimal(std::max(number->IntegerDigits, 19), number->Scale);
  }
  if (base == QLatin1String("decimal") || base == QLatin1String("numeric")) {
    if (!number)
      return toText();
    // A decimal declared without a precision is taken as 18 wide. "123.456" into decimal(10,2) has
    // scale 3 and so becomes decimal(38,3).
    const int precision = type.First > 0 ? type.First : 18;
    const int scale = type.Second;
    if (number->Scale <= scale && number->IntegerDigits <= precision - scale)
      return std::nullopt;
    // A larger scale leaves fewer digits before the point: the server refuses
    // the change when a stored value needs them.
    return toDecimal(number->IntegerDigits, std::max(number->Scale, scale));
  }
  if (base == QLatin1String("float") || base == QLatin1String("real") || base == QLatin1String("double precision")) {
    // SQL Server's CAST of a float to text keeps six digits: the column stays.
    if (number || SpecialFloatValue(value) || dialect == TDialect::SqlServer)
      return std::nullopt;
    // Only non-numbers on PostgreSQL or SQLite turn a float column into text.
    return toText();
  }
  // Only the exact lower-case "true" and "false" keep a bit or boolean column; "1" turns it into
  // text.
  if (base == QLatin1String("bit") || base == QLatin1String("boolean"))
    return IsExactBoolean(value) ? std::nullopt : toText();
  // Date columns keep only the ISO shapes that IsExactDate accepts.
  if (base.startsWith(QLatin1String("datetime")) || base.startsWith(QLatin1String("timestamp")) ||
      base == QLatin1String("date"))
    return IsExactDate(value) ? std::nullopt : toText();
  if (base == QLatin1String("uuid") || base == QLatin1String("uniqueidentifier"))
    return IsUuidText(value) ? std::nullopt : toText();
  // Any type not matched above keeps its column.
  return std::nullopt;
}

} // namespace quorvane
