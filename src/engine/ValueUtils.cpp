#include "engine/ValueUtils.h"

#include "engine/DataWriter.h"

#include <QDateTime>

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <limits>

namespace quorvane {

namespace {

bool OneOf(TFieldType kind, std::initializer_list<TFieldType> kinds) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

} // namespace

bool IsDateKind(TFieldType kind) {
  using enum TFieldType;
  return OneOf(kind, {ftDate, ftTime, ftDateTime, ftTimeStamp, ftTimeStampOffset});
}

bool IsNumberKind(TFieldType kind) {
  using enum TFieldType;
  return OneOf(kind, {ftSmallint, ftInteger, ftWord, ftFloat, ftCurrency, ftBCD, ftAutoInc, ftLargeint, ftShortint});
}

bool IsIntegerKind(TFieldType kind) {
  using enum TFieldType;
  return OneOf(kind, {ftSmallint, ftInteger, ftWord, ftAutoInc, ftShortint, ftByte, ftLongWord, ftLargeint});
}

bool IsBinaryLobKind(TFieldType kind) {
  using enum TFieldType;
  return OneOf(kind, {ftVarBytes, ftBlob, ftGraphic, ftOraBlob});
}

bool IsTextLobKind(TFieldType kind) {
  using enum TFieldType;
  return OneOf(kind, {ftMemo, ftFmtMemo, ftOraClob, ftWideMemo});
}

TFieldType FieldTypeFromName(const QString &name) {
  // Takes the kinds from 0 to ftOraClob as one run; a name whose kind lies after ftOraClob gives
  // ftUnknown.
  for (int i = 0; i <= static_cast<int>(TFieldType::ftOraClob); ++i)
    if (FieldTypeName(static_cast<TFieldType>(i)).compare(name, Qt::CaseInsensitive) == 0)
      return static_cast<TFieldType>(i);
  return TFieldType::ftUnknown;
}

QString FormatElapsed(bool withMilliseconds, int64_t ms) {
  int64_t hours = 0, minutes = 0, rest = ms;
  // 3723456 ms gives hours 1, rest 123456, then minutes 2, rest 3456: "01:02:03.456", or
  // "01:02:03" with the seconds rounded.
  if (rest >= 3600000) {
    hours = rest / 3600000;
    rest %= 3600000;
  }
  if (rest >= 60000) {
    minutes = rest / 60000;
    rest %= 60000;
  }
  const auto two = [](int64_t v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  if (withMilliseconds)
    return two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(rest / 1000) + QLatin1Char('.') +
           QStringLiteral("%1").arg(rest % 1000, 3, 10, QLatin1Char('0'));
  return two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two((rest + 500) / 1000);
}

int64_t RemainingMs(int64_t done, int64_t total, int64_t elapsedMs) {
  // Zero done or total gives 0, so nothing divides by zero; 25 of 100 done after 10000 ms gives
  // 10000 / 0.25 - 10000 = 30000.
  if (done == 0 || total == 0)
    return 0;
  return static_cast<int64_t>(static_cast<double>(elapsedMs) / (static_cast<double>(done) / total)) - elapsedMs;
}

QString ExpandDateTokens(const QString &name) {
  if (!name.contains(QLatin1Char('#')))
    return name;
  // The clock is read once, so every token of one name comes from the same moment; "#mm#" is the
  // month and "#mi#" the minutes.
  const QDateTime now = QDateTime::currentDateTime();
  const std::pair<const char *, QString> tokens[] = {
      {"#yyyy#", now.toString(QStringLiteral("yyyy"))}, {"#mm#", now.toString(QStringLiteral("MM"))},
      {"#dd#", now.toString(QStringLiteral("dd"))},     {"#hh#", now.toString(QStringLiteral("HH"))},
      {"#mi#", now.toString(QStringLiteral("mm"))},     {"#ss#", now.toString(QStringLiteral("ss"))},
  };
  QString expanded = name;
  for (const auto &[token, value] : tokens)
    expanded.replace(QLatin1String(token), value, Qt::CaseInsensitive);
  return expanded;
}

// Both read for every value written: the length settles most values
// without a comparison.
std::optional<double> ReadDouble(const QString &text) {
  char buffer[64];
  const qsizetype n = text.size();
  bool plain = n > 0 && n < static_cast<qsizetype>(sizeof buffer);
  for (qsizetype i = 0; plain && i < n; ++i) {
    const char16_t c = text[i].unicode();
    plain = (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E';
    buffer[i] = static_cast<char>(c);
  }
  if (plain) {
    const char *begin = buffer, *end = buffer + n;
    // from_chars takes no plus sign; a sign after it is no number.
    if (*begin == '+' && n > 1 && buffer[1] != '-' && buffer[1] != '+')
      ++begin;
    double d = 0;
    const auto [at, error] = std::from_chars(begin, end, d);
    if (error == std::errc() && at == end && *begin != '+')
      return d;
  }
  bool ok = false;
  const double d = text.toDouble(&ok);
  return ok ? std::optional<double>(d) : std::nullopt;
}

bool IsNullText(const QString &value) {
  // The size is compared first, so most values are refused without a text comparison.
  return (value.size() == 4 && value == QLatin1String("null")) ||
         (value.size() == 6 && value == QLatin1String("(null)"));
}

std::optional<double> SpecialFloatValue(const QString &value) {
  // "nan" and "inf" are the shortest words and "-infinity" the longest, at 9 characters.
  if (value.size() < 3 || value.size() > 9)
    return std::nullopt;
  // Settled by the first letter for every ordinary number.
  const QChar first = value[value[0] == u'-' || value[0] == u'+' ? 1 : 0].toLower();
  if (first != u'n' && first != u'i')
    return std::nullopt;
  QString word = value.toLower();
  const bool negative = word.startsWith(QLatin1Char('-'));
  if (negative || word.startsWith(QLatin1Char('+')))
    word.remove(0, 1);
  // "-nan" is refused while "+nan" gives NaN.
  if (word == QLatin1String("nan") && !negative)
    return std::numeric_limits<double>::quiet_NaN();
  if (word == QLatin1String("infinity") || word == QLatin1String("inf"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  return std::nullopt;
}

bool IsNullMarker(const QString &value) {
  if (value.size() > 3)
    return false;
  return value.isEmpty() || value == QLatin1String("-") || value == QLatin1String("--") ||
         value.compare(QLatin1String("N/A"), Qt::CaseInsensitive) == 0;
}

bool IsVarcharWithLength(const QString &typeText) {
  return typeText.contains(QLatin1String("varchar")) && typeText.contains(QLatin1Char('(')) &&
         typeText.contains(QLatin1Char(')'));
}

QString DbNameFromPrefix(const QString &prefix) {
  static const std::pair<const char *, const char *> names[] = {
      {"My", "Mysql"}, {"Ora", "Oracle"}, {"PG", "Postgres"}, {"Sql", "MsSql"}, {"Mdb", "Access"}};
  for (const auto &[from, to] : names)
    if (prefix == QLatin1String(from))
      return QString::fromLatin1(to);
  return prefix;
}

QString ParameterName(const QString &fieldName) {
  QString kept = fieldName;
  // Line breaks are dropped and everything from the first "/" on is cut.
  kept.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
  const qsizetype slash = kept.indexOf(QLatin1Char('/'));
  if (slash >= 0)
    kept.truncate(slash);
  // Only what every statement parser reads as part of a name: ASCII letters,
  // digits and "_"; anything else ("€", "°", "=", "+", blanks) becomes "_".
  QString name = QStringLiteral("p_");
  for (const QChar c : kept) {
    const char16_t u = c.unicode();
    const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
    name += plain ? c : QLatin1Char('_');
  }
  // A 40-character plain name gives "p_", its first 26 characters and "_0": 30 characters in all.
  return name.left(28) + QStringLiteral("_0");
}

QString TDataWriter::ClassDescription() const {
  return QStringLiteral("DataWriter class ") + ClassName(*this) + QStringLiteral("\r\n Desc: ") + Description();
}

} // namespace quorvane
