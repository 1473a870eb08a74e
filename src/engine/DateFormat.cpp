/*
 * Recognises date and time text against a fixed table of named formats and converts it. The table
 * is built once from the name list. Most names are turned token by token into a regular expression
 * and, when every part is numeric, into a list of scan steps that a hand-written matcher runs
 * instead of the expression; a few names get hand-made patterns. The detector tries the entries in
 * table order after a cheap separator-mask and first-character test, so the first entry that
 * matches wins. The parser resolves a chosen or per-record format to an entry, caching the result.
 * It hands native formats to RewriteNative and spreadsheet serials to ConvertExcel, and decodes
 * fields into a UTC QDateTime that the ISO subclass writes back as ISO text.
 */
#include "engine/DateFormat.h"

#include "app/Log.h"
#include "app/Logger.h"
#include "platform/Exception.h"

#include <cmath>

namespace quorvane {

namespace {

// The building blocks of the patterns.
const QString Year4 = QStringLiteral(R"((\d{4}))");
const QString Year2 = QStringLiteral(R"((\d{2}))");
const QString MonthD = QStringLiteral(R"((1[0-2]|0?[0-9]))");
const QString MonthD2 = QStringLiteral(R"((1[0-2]|0[0-9]))");
// A month name is anything but digits, whitespace, '-' and backslash, so names in any script fit.
const QString MonthW = QStringLiteral(R"(([^\d\s\-\\]*))");
const QString DayD = QStringLiteral(R"(([1|2][0-9]|3[0-1]|0?[0-9]))");
const QString DayD2 = QStringLiteral(R"(([1|2][0-9]|3[0-1]|0[0-9]))");
const QString Hour = QStringLiteral(R"((2[0-4]|1[0-9]|0?[0-9]))");
const QString Minute = QStringLiteral(R"(([0-5]?[0-9]))");
const QString Second = QStringLiteral(R"((0?[0-9]|[1-5][0-9]))");
// Two groups, hours and optional minutes, which is why a TZR token adds two Ignore parts.
const QString Zone = QStringLiteral(R"([+|-]?(2[0-4]|1[0-9]|0?[0-9]):?([0-5]?[0-9])?)");

// The format names in table order.
const char *const FormatNames[] = {
    "dd/mon/yyyy:hh24:mi:ss TZR",
    "mon dd yyyy hh:miAM",
    "mm/dd/yyyy",
    "yyyy.mm.dd",
    "dd/mm/yyyy",
    "dd.mm.yyyy",
    "dd-mm-yyyy",
    "dd mon yyyy",
    "mon dd, yyyy",
    "hh24:mi:ss",
    "mon dd yyyy hh:mi:ss:fffAM",
    "mm-dd-yyyy",
    "yyyy/mm/dd",
    "yyyymmdd",
    "yyyymmddhh24miss",
    "dd mon yyyy hh24:mi:ss:fff",
    "hh24:mi:ss:fff",
    "hh24:mi:ss AM",
    "yyyy-mm-dd hh24:mi:ss",
    "yyyy-mm-dd hh24:mi",
    "yyyymmdd hh24:mi:ss",
    "yyyy-mm-dd hh24:mi:ss.f",
    "yyyy-mm-dd hh24:mi:ss.ff",
    "yyyy-mm-dd hh24:mi:ss.fff",
    "yyyy-mm-ddThh24:mi:ss.fff",
    "yyyy.mm.dd hh24:mi:ss.fff",
    "yyyy mm dd hh24:mi:ss",
    "mm/dd/yy",
    "yy.mm.dd",
    "dd/mm/yy",
    "dd.mm.yy",
    "dd-mm-yy",
    "dd mon yy",
    "mon dd, yy",
    "mm-dd-yy",
    "yy/mm/dd",
    "yymmdd",
    "yyyymm",
    "yyyy-mm",
    "mm/dd/yy hh:mi:ss AM",
    "yyyy-mm-dd",
    "dd/mm/yyyy hh24:mi:ss",
    "mm.dd.yyyy hh24.mi.ss",
    "yyyy/mm/dd hh24:mi",
    "dd/mm/yyyy hh24:mi",
    "dd-mon-yy",
    "yyyy/mm/dd AM hh:mi:ss",
    "yyyy-mm-dd AM hh:mi:ss",
    "yyyy-mm-dd-hh24.mi.ss.ffffff",
    "yyyy-mm-dd hh24:mi:ss.ffffff",
    "yyyy-mm-dd hh24:mi:ss.fffffff",
    "yyyy-mm-dd hh24:mi:ss.fffffffff",
    "yyyy-mm-dd hh24:mi:ss.fffffff TZR",
    "yyyy-mm-dd hh24:mi:ss.ffffffTZR",
    "dy, dd mon yyyy",
    "dy, dd mon yyyy hh24:mi:ss TZR",
    "dy mon dd yyyy hh24:mi:ss GMTTZR",
    "dy mon dd hh24:mi:ss TZR yyyy",
    "ISODate",
    "yyyy-mm-dd hh24:mi:ssTZR",
    "yyyy-mm-dd hh24:mi:ssZ",
    "yyyy-mm-ddThh24:mi:ssZ",
    "yyyy-mm-ddThh24:mi:ss.fffZ",
    "yyyy-mm-ddThh24:mi:ss.ffffffZ",
    "yyyy-mm-ddThh24:mi:ss.ffffff",
    "yyyy-mm-ddThh24:mi:ss",
    "yyyy-mm-ddThh24:mi:ssTZR",
    "yyyy-mm-ddThh24:mi:ss.fffTZR",
    "dd.mm.yyyy.",
    "dd.mm.yyyy. hh24:mi:ss",
    "dd.mm.yyyy hh24:mi:ss",
    "yyyy/mm/dd hh24:mi:ss",
    "mm/dd/yy hh24:mi:ss",
    "dd-mm-yy hh24:mi",
    "mm/dd/yyyy hh:mi:ss AM",
    "dd/mm/yyyy hh:mi:ss AM",
    "mm/dd/yy hh:mi AM",
    "dd/mm/yyyy hh24.mi",
    "yyyy_mm_dd_hh24:mi:ss",
    "yyyy_mm_dd hh24:mi:ss",
    "yyyy_mm_dd hh24_mi_ss",
    "yyyy:mm:dd",
    "yyyy:mm:dd hh24:mi:ss",
    "yyyy:mm:dd hh24:mi:ssTZR",
    "yyyy-mm-dd hh24:mi:ss UTC",
    "Excel Time",
    "Excel Date",
    "Excel DateTime",
};

// The three spreadsheet formats share this prefix and are decoded as serial numbers, not fields.
bool IsExcel(const QString &name) { return name.startsWith(QLatin1String("Excel ")); }

// The digit bounds of a numeric block, as its pattern allows them.
TDateScanStep DigitStep(int minDigits, int maxDigits, int maxValue) {
  // A maxValue of -1 marks a fraction: Scan then keeps its digits as microseconds instead of
  // checking a bound.
  TDateScanStep step;
  step.kind = TDateScanStep::Digits;
  step.minDigits = minDigits;
  step.maxDigits = maxDigits;
  step.maxValue = maxValue;
  return step;
}

// The literal is kept upper-case, because Scan upper-cases ASCII letters of the value before
// comparing.
TDateScanStep LiteralStep(char16_t c) {
  TDateScanStep step;
  step.literal = c;
  return step;
}

// The pattern of a format name by the token rule, with the part of each group.
TDateFormatEntry FromName(const QString &name) {
  TDateFormatEntry entry;
  entry.name = name;
  // In these names fields touch with no separator between them, so month and day must take exactly
  // two digits or the split between fields would be ambiguous.
  const bool compact = name.contains(QLatin1String("yyyymm")) || name.contains(QLatin1String("yymm")) ||
                       name.contains(QLatin1String("mmdd")) || name == QLatin1String("yyyy-mm");
  QString p = QStringLiteral("^");
  std::vector<TDatePart> &parts = entry.parts;
  std::vector<TDateScanStep> &steps = entry.steps;
  bool scannable = true;
  // Longer tokens are tried before their prefixes ("yyyy" before "yy", "mon" before "mm", "hh24"
  // before "hh"), so each name splits one way only.
  for (qsizetype i = 0; i < name.size();) {
    const QStringView rest = QStringView(name).mid(i);
    const auto take = [&](const char *token) {
      if (!rest.startsWith(QLatin1String(token)))
        return false;
      i += static_cast<qsizetype>(strlen(token));
      return true;
    };
    if (take("yyyy")) {
      p += Year4, parts.push_back(TDatePart::Year4), steps.push_back(DigitStep(4, 4, 9999));
    } else if (take("yy")) {
      p += Year2, parts.push_back(TDatePart::Year2), steps.push_back(DigitStep(2, 2, 99));
    } else if (take("mon")) {
      // Month names, weekdays, AM markers and zones cannot be scanned as digits; any of them makes
      // the whole entry fall back to the expression.
      p += MonthW, parts.push_back(TDatePart::MonthName), scannable = false;
    } else if (take("mm")) {
      p += compact ? MonthD2 : MonthD, parts.push_back(TDatePart::Month);
      steps.push_back(DigitStep(compact ? 2 : 1, 2, 12));
    } else if (take("dd")) {
      p += compact ? DayD2 : DayD, parts.push_back(TDatePart::Day);
      steps.push_back(DigitStep(compact ? 2 : 1, 2, 31));
    } else if (take("dy")) {
      // The weekday adds no group and no part: it is checked only for its shape and never decoded.
      p += QStringLiteral(R"(\w{3})"), scannable = false;
    } else if (take("hh24") || take("hh")) {
      p += Hour, parts.push_back(TDatePart::Hour), steps.push_back(DigitStep(1, 2, 24));
    } else if (take("mi")) {
      p += Minute, parts.push_back(TDatePart::Minute), steps.push_back(DigitStep(1, 2, 59));
    } else if (take("ss")) {
      p += Second, parts.push_back(TDatePart::Second), steps.push_back(DigitStep(1, 2, 59));
    } else if (rest.startsWith(QLatin1Char('f'))) {
      qsizetype n = 0;
      while (n < rest.size() && rest[n] == QLatin1Char('f'))
        ++n;
      i += n;
      p += n == 1 ? QStringLiteral(R"((\d))") : QStringLiteral(R"((\d{%1}))").arg(n);
      parts.push_back(TDatePart::Fraction);
      steps.push_back(DigitStep(static_cast<int>(n), static_cast<int>(n), -1));
    } else if (take("AM")) {
      p += QStringLiteral(R"(([^\d\s]*))"), parts.push_back(TDatePart::Marker), scannable = false;
    } else if (take("TZR")) {
      // The zone's hours and minutes are matched but ignored when decoding.
      p += Zone, parts.push_back(TDatePart::Ignore), parts.push_back(TDatePart::Ignore), scannable = false;
    } else if (take("GMT") || take("UTC")) {
      // The literal word becomes its own group, so one Ignore part keeps the parts aligned with
      // the groups.
      p += QLatin1Char('(') + rest.left(3).toString() + QLatin1Char(')'), parts.push_back(TDatePart::Ignore);
      scannable = false;
    } else if (take(" ")) {
      // One blank in the name accepts any non-empty run of whitespace in the value.
      p += QStringLiteral(R"(\s+)");
      TDateScanStep blanks;
      blanks.kind = TDateScanStep::Blanks;
      steps.push_back(blanks);
    } else if (take(".")) {
      p += QStringLiteral(R"(\.)"), steps.push_back(LiteralStep(u'.'));
    } else {
      // Any other character stands for itself: upper-cased for the scan, since values with
      // lower-case letters are upper-cased by Normalize, and taken raw into the pattern.
      steps.push_back(LiteralStep(name[i].toUpper().unicode()));
      p += name[i++];
    }
  }
  entry.pattern = p + QLatin1Char('$');
  // An entry is either fully scanned or fully matched by its expression; steps left half-built
  // would misalign with its parts.
  if (!scannable)
    steps.clear();
  return entry;
}

// The separators a value of the format must hold: the literal characters of
// its name outside the tokens. The first two dots of "yyyy.mm.dd hh24:mi:ss.fff"
// stand for any character.
uint32_t RequiredSeparators(const QString &name) {
  // ISODate and Excel Date need no separator; Excel Time and Excel DateTime need the decimal
  // point.
  if (name == QLatin1String("ISODate") || name.startsWith(QLatin1String("Excel ")))
    return name == QLatin1String("Excel Date") || name == QLatin1String("ISODate")
               ? 0
               : TDateFormatEntry::CharBit(QLatin1Char('.'));
  // Tokens are consumed first so that their letters never count as separators; 'f' letters are
  // skipped below.
  static const char *const tokens[] = {"yyyy", "yy", "mon", "mm", "dd",  "dy",  "hh24",
                                       "hh",   "mi", "ss",  "AM", "TZR", "GMT", "UTC"};
  uint32_t mask = 0;
  for (qsizetype i = 0; i < name.size();) {
    bool token = false;
    for (const char *t : tokens)
      if (QStringView(name).mid(i).startsWith(QLatin1String(t))) {
        i += static_cast<qsizetype>(strlen(t));
        token = true;
        break;
      }
    if (token)
      continue;
    if (name[i] != QLatin1Char('f'))
      mask |= TDateFormatEntry::CharBit(name[i]);
    ++i;
  }
  // This name's pattern lets its first two dots stand for any character, so only the blank, the
  // colons and a dot are demanded.
  if (name == QLatin1String("yyyy.mm.dd hh24:mi:ss.fff"))
    mask = TDateFormatEntry::CharBit(QLatin1Char(' ')) | TDateFormatEntry::CharBit(QLatin1Char(':')) |
           TDateFormatEntry::CharBit(QLatin1Char('.'));
  return mask;
}

// Hand-made entries get no scan steps, so they are always matched by their expression; BuildTable
// still sets their mask and first-character rule.
TDateFormatEntry Exceptional(const char *name, const QString &pattern, std::vector<TDatePart> parts) {
  TDateFormatEntry entry;
  entry.name = QString::fromLatin1(name);
  entry.pattern = pattern;
  entry.parts = std::move(parts);
  return entry;
}

std::vector<TDateFormatEntry> BuildTable() {
  using enum TDatePart;
  std::vector<TDateFormatEntry> table;
  for (const char *raw : FormatNames) {
    const QString name = QString::fromLatin1(raw);
    TDateFormatEntry entry;
    // The first group is the century, limited to 19 or 20, and it is joined with the two-digit
    // year after decoding.
    if (name == QLatin1String("yyyymmdd")) {
      entry = Exceptional(raw, QStringLiteral(R"(^(19|20)(\d{2})(1[0-2]|0[0-9])([1|2][0-9]|3[0-1]|0[0-9])$)"),
                          {Century, Year2, Month, Day});
    } else if (name == QLatin1String("ISODate")) {
      // This matches only the upper-cased prefix; the text inside the parentheses is read by
      // DecodeEntry.
      entry = Exceptional(raw, QStringLiteral("^ISODATE"), {});
    } else if (name == QLatin1String("dd-mm-yy hh24:mi")) {
      entry = Exceptional(raw,
                          QStringLiteral(R"(^(\d{2})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])\s+)"
                                         R"((2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9])$)"),
                          {Day, Month, Year2, Hour, Minute});
    } else if (name == QLatin1String("Excel Time")) {
      // A fraction of a day below 1, written with a leading "0.".
      entry = Exceptional(raw, QStringLiteral(R"(^0\.(\d*)$)"), {Ignore});
    } else if (name == QLatin1String("Excel Date")) {
      // A whole serial day of up to five digits.
      entry = Exceptional(raw, QStringLiteral(R"(^(\d{1,5})$)"), {Ignore});
    } else if (name == QLatin1String("Excel DateTime")) {
      entry = Exceptional(raw, QStringLiteral(R"(^(\d{1,5})\.(\d*)$)"), {Ignore, Ignore});
    } else {
      entry = FromName(name);
      if (name == QLatin1String("yyyy.mm.dd hh24:mi:ss.fff")) {
        // The dots of its date part stand for any character.
        for (int n = 0; n < 2; ++n)
          entry.pattern.replace(entry.pattern.indexOf(QLatin1String(R"(\.)")), 2, QStringLiteral("."));
        entry.steps.clear();
      }
    }
    // The mask is computed from the name, so hand-made entries get their separator rule as well.
    entry.required = RequiredSeparators(entry.name);
    // Digit blocks take only digits; a month name only what is no digit, and
    // the blanks after it no digit either.
    if (entry.name.startsWith(QLatin1String("mon")) || entry.name == QLatin1String("ISODate"))
      entry.firstChar = 2;
    else if (!entry.name.startsWith(QLatin1String("dy")))
      entry.firstChar = 1;
    // Every entry gets a compiled expression, even those that scan; DecodeEntry falls back to it
    // when there are more than 16 parts.
    entry.expression = QRegularExpression(entry.pattern);
    entry.expression.optimize();
    table.push_back(std::move(entry));
  }
  return table;
}

// 00-49 are 20yy, 50-99 19yy.
int FullYear(int twoDigits) { return twoDigits < 50 ? 2000 + twoDigits : 1900 + twoDigits; }

// Microseconds of a fraction's digits ("5" is 500000, "1234567" is 123456).
int FractionMicroseconds(const QString &digits) { return (digits + QStringLiteral("00000")).left(6).toInt(); }

// Every decoding failure ends here, so a caller sees one error type with the value and format in
// its text.
[[noreturn]] void NoDate(const QString &value, const QString &format) {
  throw EConvertError(QStringLiteral("'%1' is not a valid date in the format '%2'").arg(value, format));
}

// The serial number of a spreadsheet date: days since 1899-12-30, the
// fraction the time of day.
QDateTime FromSerial(double serial) {
  // The whole part counts days and the fraction the time of day, rounded to milliseconds: 0.5
  // gives 12:00:00 on the base day.
  const double day = std::floor(serial);
  const auto ms = static_cast<int64_t>(std::llround((serial - day) * 86400000.0));
  return QDateTime(QDate(1899, 12, 30).addDays(static_cast<qint64>(day)), QTime(0, 0), Qt::UTC).addMSecs(ms);
}

} // namespace

// ---- scanning ----

bool TDateFormatEntry::Scan(QStringView value, int *values) const {
  // Runs the steps left to right over UTF-16 code units without building an expression match;
  // values receives one number per digit step.
  const char16_t *p = value.utf16();
  const char16_t *const end = p + value.size();
  int captured = 0;
  for (const TDateScanStep &step : steps) {
    switch (step.kind) {
    case TDateScanStep::Digits: {
      int digits = 0, number = 0;
      // Reading stops at the step's maximum, so in compact names "yyyymmdd" splits as four, two
      // and two digits.
      while (p < end && digits < step.maxDigits && *p >= u'0' && *p <= u'9') {
        number = number * 10 + (*p - u'0');
        ++p, ++digits;
      }
      // Too few digits, or a number above the field's bound (a month of 13, say), rejects the
      // value at once.
      if (digits < step.minDigits || (step.maxValue >= 0 && number > step.maxValue))
        return false;
      // Fractions keep their digits as microseconds: "5" is 500000,
      // "1234567" 123456.
      if (step.maxValue < 0) {
        const QStringView run(p - digits, digits);
        number = 0;
        for (int k = 0; k < 6; ++k)
          number = number * 10 + (k < digits ? run[k].unicode() - u'0' : 0);
      }
      if (values)
        values[captured] = number;
      ++captured;
      break;
    }
    case TDateScanStep::Literal: {
      if (p == end)
        return false;
      // Only ASCII letters are upper-cased here, matching the literals, which FromName stored
      // upper-case.
      const char16_t c = (*p >= u'a' && *p <= u'z') ? static_cast<char16_t>(*p - 32) : *p;
      if (c != step.literal)
        return false;
      ++p;
      break;
    }
    case TDateScanStep::Blanks: {
      const char16_t *start = p;
      while (p < end && QChar(*p).isSpace())
        ++p;
      // A blank step needs at least one whitespace character.
      if (p == start)
        return false;
      break;
    }
    }
  }
  // Text left over after the last step means no match, so "12:30:00x" fails "hh24:mi:ss".
  return p == end;
}

uint32_t TDateFormatEntry::CharBit(QChar c) {
  // Bits 0 to 7 follow this string ('/' is 1, ':' 2, '-' 4, and so on); any whitespace is bit 8,
  // and other characters add nothing.
  static constexpr char16_t separators[] = u"/:-.,_TZ";
  if (c.isSpace())
    return 1u << 8;
  for (int i = 0; separators[i] != 0; ++i)
    if (c.unicode() == separators[i])
      return 1u << i;
  return 0;
}

uint32_t TDateFormatEntry::CharMask(QStringView text) {
  uint32_t mask = 0;
  for (const QChar c : text)
    mask |= CharBit(c);
  return mask;
}

bool TDateFormatEntry::Matches(const QString &value, uint32_t valueMask) const {
  // A value lacking a separator the format demands is rejected before any scan or expression runs.
  if ((valueMask & required) != required)
    return false;
  // firstChar 1 asks for a leading digit, 2 for a leading non-digit, and 0 (the weekday names) for
  // no check.
  if (firstChar != 0 && (value.isEmpty() || value.front().isDigit() != (firstChar == 1)))
    return false;
  // Scannable entries never touch their expression here.
  if (!steps.empty())
    return Scan(value, nullptr);
  return expression.match(value).hasMatch();
}

// ---- detector ----

const std::vector<TDateFormatEntry> &TDateFormatDetector::Table() {
  // A function-local static is built once, on first use, and its initialisation is guarded by the
  // language.
  static const std::vector<TDateFormatEntry> table = BuildTable();
  return table;
}

const TDateFormatEntry *TDateFormatDetector::Find(const QString &formatName) {
  // The lookup ignores case; the names are lower-cased once, when the map is built.
  static const QHash<QString, int> byName = [] {
    QHash<QString, int> names;
    for (size_t i = 0; i < Table().size(); ++i)
      names.insert(Table()[i].name.toLower(), static_cast<int>(i));
    return names;
  }();
  const auto found = byName.constFind(formatName.toLower());
  return found == byName.constEnd() ? nullptr : &Table()[*found];
}

QString TDateFormatDetector::Normalize(const QString &value) {
  // Most values are already as the patterns see them: no copy then.
  bool plain = !value.isEmpty() && !value.front().isSpace() && !value.back().isSpace() &&
               value.front() != QLatin1Char('"') && value.front() != QLatin1Char('\'');
  for (qsizetype i = 0; plain && i < value.size(); ++i)
    plain = !value[i].isLower();
  if (plain)
    return value;
  QString v = value.trimmed().toUpper();
  for (const QChar quote : {QLatin1Char('"'), QLatin1Char('\'')})
    if (v.size() >= 2 && v.startsWith(quote) && v.endsWith(quote))
      v = v.mid(1, v.size() - 2).replace(QString(2, quote), QString(quote));
  return v;
}

int TDateFormatDetector::DetectIndex(const QString &value) const {
  const QString v = Normalize(value);
  const uint32_t mask = TDateFormatEntry::CharMask(v);
  const std::vector<TDateFormatEntry> &table = Table();
  // The first matching entry wins: "12:30:00" fails the earlier entries on their masks or first
  // character and matches "hh24:mi:ss".
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].Matches(v, mask))
      return static_cast<int>(i);
  return -1;
}

QString TDateFormatDetector::Detect(const QString &value) const {
  const int index = DetectIndex(value);
  return index < 0 ? CannotDetect : Table()[index].name;
}

// ---- translator ----

TDateLocaleTranslator::TDateLocaleTranslator()
    : localMarkers_{QStringLiteral("AM"), QStringLiteral("PM")},
      localMonths_{QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"), QStringLiteral("Apr"),
                   QStringLiteral("May"), QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Aug"),
                   QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")} {
  // The lower-case names are taken from the local months at construction, so MonthNumber matches
  // them whatever the case of the input.
  for (const QString &month : localMonths_)
    englishMonths_ << month.toLower();
}

bool TDateLocaleTranslator::HasLocalMarker(const QString &text) const {
  return text.contains(localMarkers_[0]) || text.contains(localMarkers_[1]);
}

QString TDateLocaleTranslator::MarkersToEnglish(const QString &text) const {
  QString result = text;
  const QString english[] = {QStringLiteral("AM"), QStringLiteral("PM")};
  for (int i = 0; i < 2; ++i) {
    // Only the first occurrence of each marker is replaced.
    const qsizetype at = result.indexOf(localMarkers_[i]);
    if (at >= 0)
      result.replace(at, localMarkers_[i].size(), english[i]);
  }
  return result;
}

bool TDateLocaleTranslator::HasLocalMonth(const QString &text) const {
  return std::any_of(localMonths_.begin(), localMonths_.end(), [&](const QString &m) { return text.contains(m); });
}

QString TDateLocaleTranslator::MonthsToEnglish(const QString &text) const {
  QString result = text;
  for (int i = 0; i < 12; ++i) {
    const qsizetype at = result.indexOf(localMonths_[i]);
    if (at >= 0)
      result.replace(at, localMonths_[i].size(), englishMonths_[i]);
  }
  return result;
}

QString TDateLocaleTranslator::MonthNameToNumber(const QString &text) const {
  QString result = MonthsToEnglish(text).toLower();
  for (int i = 0; i < 12; ++i) {
    const qsizetype at = result.indexOf(englishMonths_[i]);
    if (at >= 0)
      result.replace(at, 3, QString::number(i + 1));
  }
  return result;
}

int TDateLocaleTranslator::MonthNumber(const QString &name) const {
  const QString lower = name.trimmed().toLower();
  // At least three letters are needed; "March" gives 3 by its prefix, "Ma" gives 0.
  if (lower.size() < 3)
    return 0;
  for (int i = 0; i < 12; ++i)
    if (lower.startsWith(englishMonths_[i]))
      return i + 1;
  return 0;
}

// ---- parser ----

TDateFormatParser::TDateFormatParser() = default;
TDateFormatParser::~TDateFormatParser() = default;

void TDateFormatParser::Initialize() {
  if (initialized_)
    return;
  // The flag is set before the work, so a call made while the tables are being filled does not
  // start building them again.
  initialized_ = true;
  choices_ << AutoDetect;
  for (const TDateFormatEntry &entry : TDateFormatDetector::Table()) {
    const QString translated = TranslateFormat(entry.name);
    translatedNames_.insert(translated.toLower(), entry.name);
    if (!choices_.contains(translated))
      choices_ << translated;
  }
  InitNativeFormats();
}

QString TDateFormatParser::ResolveFormat(const QString &format) const {
  const_cast<TDateFormatParser *>(this)->Initialize();
  // A format string sharing its data with the last one resolved skips the hash lookup, which saves
  // work when every value of a column carries the same format.
  if (!lastFormat_.isNull() && format.isSharedWith(lastFormat_))
    return last_.name;
  auto found = resolved_.constFind(format);
  if (found == resolved_.constEnd()) {
    TResolved resolved;
    // A translated name leads back to its table name; an untranslated one is looked up as it
    // stands, and an unknown one leaves the entry null.
    resolved.name = translatedNames_.value(format.toLower(), format);
    resolved.entry = TDateFormatDetector::Find(resolved.name);
    resolved.native = nativeFormats_.contains(resolved.name);
    found = resolved_.insert(format, resolved);
  }
  lastFormat_ = format;
  last_ = *found;
  return last_.name;
}

const QStringList &TDateFormatParser::FormatChoices() const {
  const_cast<TDateFormatParser *>(this)->Initialize();
  return choices_;
}

QString TDateFormatParser::DefaultFormat() const { return TranslateFormat(QStringLiteral("yyyy-mm-dd hh24:mi:ss")); }

QString TDateFormatParser::DetectValueFormat(const QString &value) const {
  const QString translated = TranslateFormat(detector_.Detect(value));
  // When the translated result reads CANNOT DETECT in any case, the default format is returned
  // instead.
  return translated.toUpper() == QLatin1String("CANNOT DETECT") ? DefaultFormat() : translated;
}

void TDateFormatParser::ClearCaches() {}

int TDateFormatParser::FitColumn(const TSampleRecords &samples, int column, bool skipNotAvailable, bool *anyValue,
                                 bool *anyRecognised, int *lastRecognised) const {
  *anyValue = false;
  *anyRecognised = false;
  *lastRecognised = -1;
  // With no samples or a column outside the first record there is nothing to fit, and the flags
  // stay false.
  if (samples.empty() || column < 0 || column >= samples.front().size())
    return -1;
  QStringList recognised;
  for (const QStringList &record : samples) {
    const QString value = record.value(column);
    // Empty values, and "N/A" in any case when asked, neither count as values nor vote.
    if (value.isEmpty() || (skipNotAvailable && value.compare(QLatin1String("N/A"), Qt::CaseInsensitive) == 0))
      continue;
    *anyValue = true;
    const int index = detector_.DetectIndex(value);
    if (index < 0)
      continue;
    *anyRecognised = true;
    *lastRecognised = index;
    recognised << TDateFormatDetector::Normalize(value);
  }
  const std::vector<TDateFormatEntry> &table = TDateFormatDetector::Table();
  // Finds the first entry that fits every recognised value: with "01/02/2020" (first detected as
  // mm/dd/yyyy) and "13/02/2020", entry dd/mm/yyyy fits both and is chosen.
  for (size_t i = 0; i < table.size(); ++i)
    if (!recognised.isEmpty() && std::all_of(recognised.begin(), recognised.end(), [&](const QString &v) {
          return table[i].Matches(v, TDateFormatEntry::CharMask(v));
        }))
      return static_cast<int>(i);
  if (*anyRecognised)
    TLog::Global().Warn(
        QStringLiteral("No date format fits every sample value of column %1; the last one decides").arg(column + 1));
  return -1;
}

QString TDateFormatParser::DetectColumnFormat(const TSampleRecords &samples, int column) const {
  bool anyValue = false, anyRecognised = false;
  int last = -1;
  const int fit = FitColumn(samples, column, true, &anyValue, &anyRecognised, &last);
  // Three outcomes: no values gives the default format, values with none recognised give the
  // translated CannotDetect, otherwise the fitting entry or, failing one, the last recognised.
  if (!anyValue)
    return DefaultFormat();
  if (!anyRecognised)
    return TranslateFormat(TDateFormatDetector::CannotDetect);
  return TranslateFormat(TDateFormatDetector::Table()[fit >= 0 ? fit : last].name);
}

QString TDateFormatParser::DetectColumnFormatName(const TSampleRecords &samples, int column) const {
  bool anyValue = false, anyRecognised = false;
  int last = -1;
  const int fit = FitColumn(samples, column, true, &anyValue, &anyRecognised, &last);
  if (!anyRecognised)
    return QStringLiteral("CANNOT DETECT");
  return TDateFormatDetector::Table()[fit >= 0 ? fit : last].name;
}

QString TDateFormatParser::Parse(const QString &value, const QString &format) {
  // An empty value passes through untouched and never raises.
  if (value.isEmpty())
    return value;
  Initialize();
  value_ = value;
  requestedFormat_ = format;
  // Comparing sizes first keeps the case-insensitive compare off most calls.
  if (format.size() == DetectPerRecord.size() && format.compare(DetectPerRecord, Qt::CaseInsensitive) == 0) {
    const int index = detector_.DetectIndex(value);
    resolvedEntry_ = index < 0 ? nullptr : &TDateFormatDetector::Table()[index];
    resolvedFormat_ = resolvedEntry_ ? resolvedEntry_->name : TDateFormatDetector::CannotDetect;
  } else {
    resolvedFormat_ = ResolveFormat(format);
    resolvedEntry_ = last_.entry;
  }
  // The native flag cached by ResolveFormat is reused when the resolved entry and name are those
  // last resolved; otherwise it is looked up.
  const bool native = resolvedEntry_ == last_.entry && resolvedFormat_.isSharedWith(last_.name)
                          ? last_.native
                          : nativeFormats_.contains(resolvedFormat_);
  if (native)
    RewriteNative();
  else if (IsExcel(resolvedFormat_))
    ConvertExcel();
  AfterRewrite();
  return value_;
}

void TDateFormatParser::ConvertExcel() {
  bool ok = false;
  const double serial = value_.trimmed().toDouble(&ok);
  // Serials outside 0 to 2958465 (the last spreadsheet day, 9999-12-31) or not numbers raise.
  if (!ok || !std::isfinite(serial) || serial < 0 || serial > 2958465.0)
    NoDate(value_, resolvedFormat_);
  const QDateTime at = FromSerial(serial);
  // The shape of the input decides the output: below 1 gives a time alone (0.5 is "12:00:00"), a
  // decimal point a date and time, otherwise a date.
  if (serial < 1)
    value_ = at.time().toString(QStringLiteral("HH:mm:ss"));
  else if (value_.contains(QLatin1Char('.')))
    value_ = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  else
    value_ = at.toString(QStringLiteral("yyyy-MM-dd"));
}

QDateTime TDateFormatParser::DecodeByFormat(const QString &value, const QString &format) const {
  ResolveFormat(format);
  return DecodeEntry(value, last_.entry, format);
}

QDateTime TDateFormatParser::DecodeEntry(const QString &value, const TDateFormatEntry *entry,
                                         const QString &format) const {
  lastMicroseconds_ = 0;
  // An unresolved format cannot be decoded and raises.
  if (entry == nullptr)
    NoDate(value, format);
  const QString v = TDateFormatDetector::Normalize(value);
  // Only the text inside the parentheses is decoded, with the format detected for it.
  if (entry->name == QLatin1String("ISODate")) {
    // ISODate("2020-01-02T03:04:05.678Z"): the inner text, read by its own format.
    const qsizetype open = v.indexOf(QLatin1Char('(')), close = v.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < open)
      NoDate(value, format);
    const QString inner = TDateFormatDetector::Normalize(v.mid(open + 1, close - open - 1));
    const QString innerFormat = detector_.Detect(inner);
    // An inner value detected as ISODate again is refused, so the recursion goes at most one level
    // deep.
    if (innerFormat == TDateFormatDetector::CannotDetect || innerFormat == QLatin1String("ISODate"))
      NoDate(value, format);
    return DecodeEntry(inner, TDateFormatDetector::Find(innerFormat), format);
  }
  if (IsExcel(entry->name)) {
    bool ok = false;
    const double serial = v.toDouble(&ok);
    if (!ok || serial < 0 || serial > 2958465.0)
      NoDate(value, format);
    return FromSerial(serial);
  }
  int scanned[16];
  // The scan is used when the entry has steps and at most 16 parts; each digit step fills one
  // slot, so scanned[k] belongs to parts[k].
  const bool fast = !entry->steps.empty() && entry->parts.size() <= std::size(scanned);
  QRegularExpressionMatch m;
  if (fast ? !entry->Scan(v, scanned) : !(m = entry->expression.match(v)).hasMatch())
    NoDate(value, format);
  // Fields a format lacks keep these defaults; hour and minute start at -1 so that only their
  // first occurrence is taken.
  int year = 1900, month = 1, day = 1, hour = -1, minute = -1, second = 0, ms = 0, century = -1, shortYear = -1;
  QString marker;
  for (size_t k = 0; k < entry->parts.size(); ++k) {
    if (fast) {
      const int n = scanned[k];
      switch (entry->parts[k]) {
      case TDatePart::Year4:
        year = n;
        break;
      case TDatePart::Year2:
        shortYear = n;
        break;
      case TDatePart::Month:
        month = n;
        break;
      case TDatePart::Day:
        day = n;
        break;
      case TDatePart::Hour:
        // A second hour field, if any, does not override the first.
        hour = hour < 0 ? n : hour;
        break;
      case TDatePart::Minute:
        minute = minute < 0 ? n : minute;
        break;
      case TDatePart::Second:
        second = n;
        break;
      case TDatePart::Fraction:
        // Microseconds are split into milliseconds and a remainder: "123456" gives 123 ms with 456
        // kept in lastMicroseconds_.
        ms = n / 1000;
        lastMicroseconds_ = n % 1000;
        break;
      default:
        break;
      }
      continue;
    }
    const QString capture = m.captured(static_cast<int>(k) + 1).trimmed();
    switch (entry->parts[k]) {
    case TDatePart::Year4:
      year = capture.toInt();
      break;
    case TDatePart::Year2:
      shortYear = capture.toInt();
      break;
    case TDatePart::Century:
      century = capture.toInt();
      break;
    case TDatePart::Month:
      month = capture.toInt();
      break;
    case TDatePart::MonthName:
      month = translator_.MonthNumber(capture);
      break;
    case TDatePart::Day:
      day = capture.toInt();
      break;
    case TDatePart::Hour:
      if (hour < 0)
        hour = capture.toInt();
      break;
    case TDatePart::Minute:
      if (minute < 0)
        minute = capture.toInt();
      break;
    case TDatePart::Second:
      second = capture.toInt();
      break;
    case TDatePart::Fraction:
      ms = FractionMicroseconds(capture) / 1000;
      lastMicroseconds_ = FractionMicroseconds(capture) % 1000;
      break;
    case TDatePart::Marker:
      marker = capture;
      break;
    case TDatePart::Ignore:
      break;
    }
  }
  // A century part joins the two-digit year (20 and 15 give 2015); otherwise FullYear chooses the
  // century.
  if (shortYear >= 0)
    year = century >= 0 ? century * 100 + shortYear : FullYear(shortYear);
  // The -1 markers of hours and minutes absent from the value become 0.
  hour = std::max(hour, 0);
  minute = std::max(minute, 0);
  // 12 AM is midnight, 12 PM noon.
  if (marker == QLatin1String("PM") && hour < 12)
    hour += 12;
  else if (marker == QLatin1String("AM") && hour == 12)
    hour = 0;
  const QDate date(year, month, day);
  const QTime time(hour, minute, second, ms);
  // Fields that pass the pattern can still name no real day, such as day 31 of month 2; such
  // values raise here.
  if (!date.isValid() || !time.isValid())
    NoDate(value, format);
  // The result has no zone: the zone parts were matched but not applied.
  return QDateTime(date, time, Qt::UTC);
}

// ---- ISO texts ----

namespace {

// "yyyy-mm-dd hh:mi:ss[.fff[fff]]", or its date or its time alone; the
// microseconds beyond the time's milliseconds are written when there are any.
QString IsoText(const QDateTime &at, bool withDate, bool withTime, int microseconds = 0) {
  // The longest text, a date, blank, time and six fraction digits, takes 26 units, so 32 is
  // enough.
  char16_t buffer[32];
  char16_t *o = buffer;
  // Writes value right-aligned in width digits with leading zeros.
  const auto put = [&o](int value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10)
      o[i] = static_cast<char16_t>(u'0' + value % 10);
    o += width;
  };
  const QDate date = at.date();
  const QTime time = at.time();
  if (withDate) {
    put(date.year(), 4), *o++ = u'-', put(date.month(), 2), *o++ = u'-', put(date.day(), 2);
    if (withTime)
      *o++ = u' ';
  }
  if (withTime) {
    put(time.hour(), 2), *o++ = u':', put(time.minute(), 2), *o++ = u':', put(time.second(), 2);
    // Milliseconds are written only when they or the extra microseconds are not zero.
    if (time.msec() != 0 || microseconds != 0)
      *o++ = u'.', put(time.msec(), 3);
    // The three microsecond digits follow the milliseconds: 05.678 with 9 gives "05.678009".
    if (microseconds != 0)
      put(microseconds, 3);
  }
  return QString::fromUtf16(buffer, o - buffer);
}

bool HasDatePart(const TDateFormatEntry &entry) {
  return std::any_of(entry.parts.begin(), entry.parts.end(), [](TDatePart p) {
    return p == TDatePart::Year4 || p == TDatePart::Year2 || p == TDatePart::Month || p == TDatePart::MonthName ||
           p == TDatePart::Day;
  });
}

bool HasTimePart(const TDateFormatEntry &entry) {
  return std::any_of(entry.parts.begin(), entry.parts.end(), [](TDatePart p) {
    return p == TDatePart::Hour || p == TDatePart::Minute || p == TDatePart::Second;
  });
}

} // namespace

void TIsoDateFormatParser::AfterRewrite() {
  // Spreadsheet serials have already been written as ISO text by ConvertExcel.
  if (resolvedEntry_ == nullptr || IsExcel(resolvedEntry_->name))
    return; // not a known format, or already an ISO text
  const QDateTime at = DecodeEntry(value_, resolvedEntry_, resolvedFormat_);
  const TDateFormatEntry *shape = resolvedEntry_;
  if (shape->name == QLatin1String("ISODate")) {
    // For ISODate the wrapped value's own format decides whether a date, a time or both are
    // written; if it cannot be detected, both are written.
    const int inner = Detector().DetectIndex(value_.mid(value_.indexOf(QLatin1Char('(')) + 1).chopped(1));
    shape = inner < 0 ? nullptr : &TDateFormatDetector::Table()[inner];
  }
  // PostgreSQL and SQLite keep microseconds.
  value_ = shape == nullptr ? IsoText(at, true, true, lastMicroseconds_)
                            : IsoText(at, HasDatePart(*shape), HasTimePart(*shape), lastMicroseconds_);
}

} // namespace quorvane
