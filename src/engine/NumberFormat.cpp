/*
 * Recognises the notation of number texts and rewrites them in plain notation. Classify tries the
 * notations in a fixed order (decimal comma, boolean word, hex, dollar, NumberInt, NumberLong,
 * else plain), so the first test that matches decides. Settle weighs a value's own notation
 * against the one remembered for its column, and Convert then strips or swaps separators, prefixes
 * and quotes for the notation chosen. All three use the decimal separator fixed at construction.
 */
#include "engine/NumberFormat.h"

#include "platform/Exception.h"
#include "platform/FormatSettings.h"

#include <QRegularExpression>

namespace quorvane {

namespace {

// Texts that read as a decimal or scientific number: never hex.
const QRegularExpression &DecimalNumber() {
  // Matches "12", "12.", "12.5" and ".5", with an optional sign and exponent. It keeps "1E20" out
  // of hex, while "1E" is still hex because no exponent digits follow the E.
  static const QRegularExpression re(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
  return re;
}

// "1,500" and "1.500.000": groups of three that are thousands in one
// notation and decimals in the other.
const QRegularExpression &GroupedThousands() {
  // The leading digit is non-zero, so "1,500" and "1.500.000" match but "0,500" and "1,50" do not.
  static const QRegularExpression re(QStringLiteral("^[+-]?[1-9]\\d{0,2}([.,]\\d{3})+$"));
  return re;
}

bool AllDigits(const QString &value) {
  if (value.isEmpty())
    return false;
  for (const QChar c : value)
    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
      return false;
  return true;
}

// Only digits and upper-case A-F are allowed, and at least one letter is required, so "1f" and
// "100" are not hex by themselves.
bool IsHex(const QString &value) {
  if (value.isEmpty())
    return false;
  bool letter = false;
  for (const QChar c : value) {
    const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const bool upper = c >= QLatin1Char('A') && c <= QLatin1Char('F');
    if (!digit && !upper)
      return false;
    letter = letter || upper;
  }
  return letter && !DecimalNumber().match(value).hasMatch();
}

// A trailing minus ("12,5-") always means decimal comma.
bool IsNethedland(const QString &value, QChar decimalSeparator) {
  if (value.endsWith(QLatin1Char('-')))
    return true;
  const qsizetype comma = value.indexOf(QLatin1Char(','));
  if (comma < 0)
    return false;
  const QString after = value.mid(comma + 1);
  // A point after the comma makes the comma a thousands separator ("1,200.50").
  if (after.isEmpty() || after.contains(QLatin1Char('.')))
    return false;
  // Example: "0,125" is always decimal comma, while "1,200" is only when the separator is ','.
  if (after.size() == 3)
    return value.left(comma) == QLatin1String("0") || decimalSeparator == QLatin1Char(',');
  // Any other digit count after one comma, such as "12,5", means decimal comma; a second comma, as
  // in "1,2,3", does not.
  return !after.contains(QLatin1Char(','));
}

// The prefix length is cut from the trimmed text, then one closing parenthesis: "NumberInt(42)"
// gives "42".
QString AfterPrefix(const QString &value, const QString &prefix) {
  QString rest = value.trimmed().mid(prefix.size());
  if (rest.endsWith(QLatin1Char(')')))
    rest.chop(1);
  return rest;
}

// Strips one pair of matching outer quotes and halves doubled quotes inside: "'it''s'" becomes
// "it's".
QString Unquoted(QString value, QChar quote) {
  if (value.size() >= 2 && value.startsWith(quote) && value.endsWith(quote))
    value = value.mid(1, value.size() - 2).replace(QString(2, quote), QString(quote));
  return value;
}

} // namespace

QString NumberFormatName(TNumberFormat format) {
  static const char *const names[] = {"nfUndefined", "nfNethedland", "nfBoolean",    "nfHex",
                                      "nfDollar",    "nfNumberInt",  "nfNumberLong", "nfNormal"};
  // The table is indexed by the enum value, so its order must follow the enum declaration.
  return QString::fromLatin1(names[static_cast<int>(format)]);
}

TNumberFormatParser::TNumberFormatParser() : decimalSeparator_(FormatSettings().DecimalSeparator) {}

TNumberFormat TNumberFormatParser::Classify(const QString &value) const {
  if (IsNethedland(value, decimalSeparator_))
    return TNumberFormat::nfNethedland;
  static const QStringList booleans = {QStringLiteral("true"), QStringLiteral("false"), QStringLiteral("y"),
                                       QStringLiteral("n"),    QStringLiteral("yes"),   QStringLiteral("no"),
                                       QStringLiteral("是"),   QStringLiteral("否")};
  // Only short texts can be one of the words.
  if (value.size() <= 8 && !(value.size() > 0 && value.front().isDigit()) &&
      booleans.contains(value.toLower().trimmed()))
    return TNumberFormat::nfBoolean;
  if (IsHex(value))
    return TNumberFormat::nfHex;
  // The dollar and prefix tests look at the trimmed text, while the earlier tests see the value as
  // given.
  const QString trimmed = value.trimmed();
  if (trimmed.startsWith(QLatin1Char('$')) || trimmed.startsWith(QLatin1String("US$")))
    return TNumberFormat::nfDollar;
  if (trimmed.startsWith(QLatin1String("NumberInt")))
    return TNumberFormat::nfNumberInt;
  if (trimmed.startsWith(QLatin1String("NumberLong")))
    return TNumberFormat::nfNumberLong;
  return TNumberFormat::nfNormal;
}

TNumberFormat TNumberFormatParser::Settle(const QString &value, TNumberFormat &column) const {
  const TNumberFormat own = Classify(value);
  // The first value of a column fixes the column's notation.
  if (column == TNumberFormat::nfUndefined) {
    column = own;
    return own;
  }
  if (own == column)
    return own;
  // Example: in a column fixed as hex by "1F", "100" classifies as plain but stays hex and
  // converts to 256.
  if (column == TNumberFormat::nfHex && AllDigits(value))
    return TNumberFormat::nfHex;
  const bool grouped = GroupedThousands().match(value.trimmed()).hasMatch();
  // Example: "1,500" in a decimal-comma column stays decimal comma (1.500); in a plain column it
  // stays plain (1500).
  if (grouped && (column == TNumberFormat::nfNethedland || column == TNumberFormat::nfNormal))
    return column;
  return own;
}

QString TNumberFormatParser::Convert(const QString &value, TNumberFormat format, const QString &mode) const {
  const bool db = mode == QLatin1String("DB");
  const QChar d = decimalSeparator_;
  QString v = value;
  switch (format) {
  case TNumberFormat::nfNethedland:
    // In DB mode with a comma separator, the text is kept as written because the database reads
    // commas. Otherwise "1.234,5-" becomes "-1234.5".
    if (!(db && d == QLatin1Char(','))) {
      if (v.endsWith(QLatin1Char('-')))
        v = QLatin1Char('-') + v.left(v.indexOf(QLatin1Char('-')));
      v.remove(QLatin1Char('.'));
      v.replace(QLatin1Char(','), QLatin1Char('.'));
    }
    break;
  case TNumberFormat::nfBoolean: {
    const QString word = v.toLower().trimmed();
    const bool yes = word == QLatin1String("true") || word == QLatin1String("y") || word == QLatin1String("yes") ||
                     word == QStringLiteral("是");
    // Any word other than a yes word gives "0".
    v = yes ? QStringLiteral("1") : QStringLiteral("0");
    break;
  }
  case TNumberFormat::nfHex: {
    // Exactly, as a 64-bit integer: no rounding through a double.
    bool ok = false;
    const qulonglong n = v.trimmed().toULongLong(&ok, 16);
    // Values above the signed 64-bit maximum are refused too, so the result fits a signed integer.
    if (!ok || n > static_cast<qulonglong>(std::numeric_limits<qlonglong>::max()))
      throw EConvertError(QStringLiteral("'$%1' is not a valid integer value").arg(v));
    v = QString::number(n);
    break;
  }
  case TNumberFormat::nfDollar:
    // Amounts keep their thousands commas ("$1,200.50"); the plain text does not.
    v = v.mid(v.indexOf(QLatin1Char('$')) + 1).remove(QLatin1Char(','));
    break;
  case TNumberFormat::nfNumberInt:
    v = AfterPrefix(v, QStringLiteral("NumberInt("));
    break;
  case TNumberFormat::nfNumberLong:
    v = AfterPrefix(v, QStringLiteral("NumberLong("));
    break;
  case TNumberFormat::nfNormal:
  case TNumberFormat::nfUndefined:
    // In DB mode with a comma separator, points become commas; otherwise commas count as thousands
    // and are dropped.
    if (db && d == QLatin1Char(','))
      v.replace(QLatin1Char('.'), QLatin1Char(','));
    else if (v.contains(QLatin1Char(',')))
      v.remove(QLatin1Char(','));
    break;
  }
  // In DB mode, a separator other than space, comma or point replaces every point, after the
  // rewrite for the notation.
  if (db && d != QLatin1Char(' ') && d != QLatin1Char(',') && d != QLatin1Char('.'))
    v.replace(QLatin1Char('.'), d);
  // Single quotes come off before double quotes, and trimming comes last.
  v = Unquoted(Unquoted(v, QLatin1Char('\'')), QLatin1Char('"'));
  return v.trimmed();
}

} // namespace quorvane
