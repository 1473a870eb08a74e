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
const QString MonthW = QStringLiteral(R"(([^\d\s\-\\]*))");
const QString DayD = QStringLiteral(R"(([1|2][0-9]|3[0-1]|0?[0-9]))");
const QString DayD2 = QStringLiteral(R"(([1|2][0-9]|3[0-1]|0[0-9]))");
const QString Hour = QStringLiteral(R"((2[0-4]|1[0-9]|0?[0-9]))");
const QString Minute = QStringLiteral(R"(([0-5]?[0-9]))");
const QString Second = QStringLiteral(R"((0?[0-9]|[1-5][0-9]))");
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

bool IsExcel(const QString &name) { return name.startsWith(QLatin1String("Excel ")); }

// The pattern of a format name by the token rule, with the part of each group.
TDateFormatEntry FromName(const QString &name) {
  TDateFormatEntry entry;
  entry.name = name;
  const bool compact = name.contains(QLatin1String("yyyymm")) || name.contains(QLatin1String("yymm")) ||
                       name.contains(QLatin1String("mmdd")) || name == QLatin1String("yyyy-mm");
  QString p = QStringLiteral("^");
  std::vector<TDatePart> &parts = entry.parts;
  for (qsizetype i = 0; i < name.size();) {
    const QStringView rest = QStringView(name).mid(i);
    const auto take = [&](const char *token) {
      if (!rest.startsWith(QLatin1String(token)))
        return false;
      i += static_cast<qsizetype>(strlen(token));
      return true;
    };
    if (take("yyyy")) {
      p += Year4, parts.push_back(TDatePart::Year4);
    } else if (take("yy")) {
      p += Year2, parts.push_back(TDatePart::Year2);
    } else if (take("mon")) {
      p += MonthW, parts.push_back(TDatePart::MonthName);
    } else if (take("mm")) {
      p += compact ? MonthD2 : MonthD, parts.push_back(TDatePart::Month);
    } else if (take("dd")) {
      p += compact ? DayD2 : DayD, parts.push_back(TDatePart::Day);
    } else if (take("dy")) {
      p += QStringLiteral(R"(\w{3})");
    } else if (take("hh24") || take("hh")) {
      p += Hour, parts.push_back(TDatePart::Hour);
    } else if (take("mi")) {
      p += Minute, parts.push_back(TDatePart::Minute);
    } else if (take("ss")) {
      p += Second, parts.push_back(TDatePart::Second);
    } else if (rest.startsWith(QLatin1Char('f'))) {
      qsizetype n = 0;
      while (n < rest.size() && rest[n] == QLatin1Char('f'))
        ++n;
      i += n;
      p += n == 1 ? QStringLiteral(R"((\d))") : QStringLiteral(R"((\d{%1}))").arg(n);
      parts.push_back(TDatePart::Fraction);
    } else if (take("AM")) {
      p += QStringLiteral(R"(([^\d\s]*))"), parts.push_back(TDatePart::Marker);
    } else if (take("TZR")) {
      p += Zone, parts.push_back(TDatePart::Ignore), parts.push_back(TDatePart::Ignore);
    } else if (take("GMT") || take("UTC")) {
      p += QLatin1Char('(') + rest.left(3).toString() + QLatin1Char(')'), parts.push_back(TDatePart::Ignore);
    } else if (take(" ")) {
      p += QStringLiteral(R"(\s+)");
    } else if (take(".")) {
      p += QStringLiteral(R"(\.)");
    } else {
      p += name[i++];
    }
  }
  entry.pattern = p + QLatin1Char('$');
  return entry;
}

TDateFormatEntry Exceptional(const char *name, const QString &pattern, std::vector<TDatePart> parts) {
  return TDateFormatEntry{QString::fromLatin1(name), pattern, QRegularExpression(), std::move(parts)};
}

std::vector<TDateFormatEntry> BuildTable() {
  using enum TDatePart;
  std::vector<TDateFormatEntry> table;
  for (const char *raw : FormatNames) {
    const QString name = QString::fromLatin1(raw);
    TDateFormatEntry entry;
    if (name == QLatin1String("yyyymmdd")) {
      entry = Exceptional(raw, QStringLiteral(R"(^(19|20)(\d{2})(1[0-2]|0[0-9])([1|2][0-9]|3[0-1]|0[0-9])$)"),
                          {Century, Year2, Month, Day});
    } else if (name == QLatin1String("ISODate")) {
      entry = Exceptional(raw, QStringLiteral("^ISODATE"), {});
    } else if (name == QLatin1String("dd-mm-yy hh24:mi")) {
      entry = Exceptional(raw,
                          QStringLiteral(R"(^(\d{2})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])\s+)"
                                         R"((2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9])$)"),
                          {Day, Month, Year2, Hour, Minute});
    } else if (name == QLatin1String("Excel Time")) {
      entry = Exceptional(raw, QStringLiteral(R"(^0\.(\d*)$)"), {Ignore});
    } else if (name == QLatin1String("Excel Date")) {
      entry = Exceptional(raw, QStringLiteral(R"(^(\d{1,5})$)"), {Ignore});
    } else if (name == QLatin1String("Excel DateTime")) {
      entry = Exceptional(raw, QStringLiteral(R"(^(\d{1,5})\.(\d*)$)"), {Ignore, Ignore});
    } else {
      entry = FromName(name);
      if (name == QLatin1String("yyyy.mm.dd hh24:mi:ss.fff")) {
        // The dots of its date part stand for any character.
        for (int n = 0; n < 2; ++n)
          entry.pattern.replace(entry.pattern.indexOf(QLatin1String(R"(\.)")), 2, QStringLiteral("."));
      }
    }
    entry.expression = QRegularExpression(entry.pattern);
    entry.expression.optimize();
    table.push_back(std::move(entry));
  }
  return table;
}

// 00-49 are 20yy, 50-99 19yy.
int FullYear(int twoDigits) { return twoDigits < 50 ? 2000 + twoDigits : 1900 + twoDigits; }

// Milliseconds of a fraction's digits ("5" is 500, "123456" is 123).
int FractionMs(const QString &digits) { return (digits + QStringLiteral("00")).left(3).toInt(); }

[[noreturn]] void NoDate(const QString &value, const QString &format) {
  throw EConvertError(QStringLiteral("'%1' is not a valid date in the format '%2'").arg(value, format));
}

// The serial number of a spreadsheet date: days since 1899-12-30, the
// fraction the time of day.
QDateTime FromSerial(double serial) {
  const double day = std::floor(serial);
  const auto ms = static_cast<int64_t>(std::llround((serial - day) * 86400000.0));
  return QDateTime(QDate(1899, 12, 30).addDays(static_cast<qint64>(day)), QTime(0, 0), Qt::UTC).addMSecs(ms);
}

} // namespace

// ---- detector ----

const std::vector<TDateFormatEntry> &TDateFormatDetector::Table() {
  static const std::vector<TDateFormatEntry> table = BuildTable();
  return table;
}

const TDateFormatEntry *TDateFormatDetector::Find(const QString &formatName) {
  for (const TDateFormatEntry &entry : Table())
    if (entry.name.compare(formatName, Qt::CaseInsensitive) == 0)
      return &entry;
  return nullptr;
}

QString TDateFormatDetector::Normalize(const QString &value) {
  QString v = value.trimmed().toUpper();
  for (const QChar quote : {QLatin1Char('"'), QLatin1Char('\'')})
    if (v.size() >= 2 && v.startsWith(quote) && v.endsWith(quote))
      v = v.mid(1, v.size() - 2).replace(QString(2, quote), QString(quote));
  return v;
}

int TDateFormatDetector::DetectIndex(const QString &value) const {
  const QString v = Normalize(value);
  const std::vector<TDateFormatEntry> &table = Table();
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].expression.match(v).hasMatch())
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
  return translatedNames_.value(format.toLower(), format);
}

const QStringList &TDateFormatParser::FormatChoices() const {
  const_cast<TDateFormatParser *>(this)->Initialize();
  return choices_;
}

QString TDateFormatParser::DefaultFormat() const { return TranslateFormat(QStringLiteral("yyyy-mm-dd hh24:mi:ss")); }

QString TDateFormatParser::DetectValueFormat(const QString &value) const {
  const QString translated = TranslateFormat(detector_.Detect(value));
  return translated.toUpper() == QLatin1String("CANNOT DETECT") ? DefaultFormat() : translated;
}

void TDateFormatParser::ClearCaches() {}

int TDateFormatParser::FitColumn(const TSampleRecords &samples, int column, bool skipNotAvailable, bool *anyValue,
                                 bool *anyRecognised, int *lastRecognised) const {
  *anyValue = false;
  *anyRecognised = false;
  *lastRecognised = -1;
  if (samples.empty() || column < 0 || column >= samples.front().size())
    return -1;
  QStringList recognised;
  for (const QStringList &record : samples) {
    const QString value = record.value(column);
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
  for (size_t i = 0; i < table.size(); ++i)
    if (!recognised.isEmpty() && std::all_of(recognised.begin(), recognised.end(),
                                             [&](const QString &v) { return table[i].expression.match(v).hasMatch(); }))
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
  if (value.isEmpty())
    return value;
  Initialize();
  value_ = value;
  requestedFormat_ = format;
  resolvedFormat_ =
      format.compare(DetectPerRecord, Qt::CaseInsensitive) == 0 ? detector_.Detect(value) : ResolveFormat(format);
  if (nativeFormats_.contains(resolvedFormat_))
    RewriteNative();
  else if (IsExcel(resolvedFormat_))
    ConvertExcel();
  AfterRewrite();
  return value_;
}

void TDateFormatParser::ConvertExcel() {
  bool ok = false;
  const double serial = value_.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(serial) || serial < 0 || serial > 2958465.0)
    NoDate(value_, resolvedFormat_);
  const QDateTime at = FromSerial(serial);
  if (serial < 1)
    value_ = at.time().toString(QStringLiteral("HH:mm:ss"));
  else if (value_.contains(QLatin1Char('.')))
    value_ = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  else
    value_ = at.toString(QStringLiteral("yyyy-MM-dd"));
}

QDateTime TDateFormatParser::DecodeByFormat(const QString &value, const QString &format) const {
  const QString name = ResolveFormat(format);
  const TDateFormatEntry *entry = TDateFormatDetector::Find(name);
  if (entry == nullptr)
    NoDate(value, format);
  const QString v = TDateFormatDetector::Normalize(value);
  if (entry->name == QLatin1String("ISODate")) {
    // ISODate("2020-01-02T03:04:05.678Z"): the inner text, read by its own format.
    const qsizetype open = v.indexOf(QLatin1Char('(')), close = v.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < open)
      NoDate(value, format);
    const QString inner = TDateFormatDetector::Normalize(v.mid(open + 1, close - open - 1));
    const QString innerFormat = detector_.Detect(inner);
    if (innerFormat == TDateFormatDetector::CannotDetect || innerFormat == QLatin1String("ISODate"))
      NoDate(value, format);
    return DecodeByFormat(inner, innerFormat);
  }
  if (IsExcel(entry->name)) {
    bool ok = false;
    const double serial = v.toDouble(&ok);
    if (!ok || serial < 0 || serial > 2958465.0)
      NoDate(value, format);
    return FromSerial(serial);
  }
  const QRegularExpressionMatch m = entry->expression.match(v);
  if (!m.hasMatch())
    NoDate(value, format);
  int year = 1900, month = 1, day = 1, hour = -1, minute = -1, second = 0, ms = 0, century = -1, shortYear = -1;
  QString marker;
  for (size_t k = 0; k < entry->parts.size(); ++k) {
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
      ms = FractionMs(capture);
      break;
    case TDatePart::Marker:
      marker = capture;
      break;
    case TDatePart::Ignore:
      break;
    }
  }
  if (shortYear >= 0)
    year = century >= 0 ? century * 100 + shortYear : FullYear(shortYear);
  hour = std::max(hour, 0);
  minute = std::max(minute, 0);
  // 12 AM is midnight, 12 PM noon.
  if (marker == QLatin1String("PM") && hour < 12)
    hour += 12;
  else if (marker == QLatin1String("AM") && hour == 12)
    hour = 0;
  const QDate date(year, month, day);
  const QTime time(hour, minute, second, ms);
  if (!date.isValid() || !time.isValid())
    NoDate(value, format);
  return QDateTime(date, time, Qt::UTC);
}

// ---- ISO texts ----

void TIsoDateFormatParser::AfterRewrite() {
  if (IsExcel(resolvedFormat_))
    return; // already an ISO text
  const TDateFormatEntry *entry = TDateFormatDetector::Find(resolvedFormat_);
  if (entry == nullptr)
    return;
  const QDateTime at = DecodeByFormat(value_, resolvedFormat_);
  const TDateFormatEntry *shape = entry;
  if (entry->name == QLatin1String("ISODate"))
    shape = TDateFormatDetector::Find(Detector().Detect(value_.mid(value_.indexOf(QLatin1Char('(')) + 1).chopped(1)));
  bool hasDate = shape == nullptr, hasTime = shape == nullptr;
  if (shape != nullptr)
    for (TDatePart part : shape->parts) {
      hasDate = hasDate || part == TDatePart::Year4 || part == TDatePart::Year2 || part == TDatePart::Month ||
                part == TDatePart::MonthName || part == TDatePart::Day;
      hasTime = hasTime || part == TDatePart::Hour || part == TDatePart::Minute || part == TDatePart::Second;
    }
  const QString time = at.time().msec() != 0 ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss");
  if (hasDate && hasTime)
    value_ = at.toString(QStringLiteral("yyyy-MM-dd ") + time);
  else if (hasDate)
    value_ = at.toString(QStringLiteral("yyyy-MM-dd"));
  else
    value_ = at.toString(time);
}

} // namespace quorvane
