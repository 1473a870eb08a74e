/*
 * Rewrites date texts in the formats SQL Server does not read itself into shapes it reads under
 * set dateformat mdy. RewriteNative picks its branch by comparing the resolved format name, then
 * splits, reorders and pads the parts with the helpers above. AfterRewrite works on the rewritten
 * value: it passes month names through the translator, translates local AM/PM markers, unwraps
 * ISODate("…"), cuts zone suffixes and drops a leading weekday. Every format InitNativeFormats
 * lists has its own branch in RewriteNative.
 */
#include "db/DateFormatParsers.h"

#include <QRegularExpression>

namespace quorvane {

namespace {

// Trims and left-pads to two digits: "5" gives "05"; a longer part stays as it is.
QString Pad2(const QString &part) { return part.trimmed().rightJustified(2, QLatin1Char('0')); }

// A year as four digits: 00-49 are 20yy, 50-99 19yy.
QString FullYear(const QString &year) {
  const QString y = year.trimmed();
  // Any other length, such as a four-digit year, passes trimmed.
  if (y.size() != 2)
    return y;
  const int n = y.toInt();
  return QString::number(n < 50 ? 2000 + n : 1900 + n);
}

// Builds yyyy-mm-dd: ("2024", "3", "5") gives "2024-03-05".
QString Ymd(const QString &year, const QString &month, const QString &day) {
  return FullYear(year) + QLatin1Char('-') + Pad2(month) + QLatin1Char('-') + Pad2(day);
}

// Builds mm-dd-yyyy, the order the server reads under mdy: ("3", "5", "24") gives "03-05-2024".
QString Mdy(const QString &month, const QString &day, const QString &year) {
  return Pad2(month) + QLatin1Char('-') + Pad2(day) + QLatin1Char('-') + FullYear(year);
}

// Year, month name and day, the month name kept for the month step.
QString YearMonDay(const QString &year, const QString &month, const QString &day) {
  return FullYear(year) + QLatin1Char('-') + month.trimmed() + QLatin1Char('-') + Pad2(day);
}

// Splits at runs of white space and drops empty pieces, so doubled blanks do not shift the word
// positions the callers index.
QStringList Words(const QString &text) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  return text.trimmed().split(blanks, Qt::SkipEmptyParts);
}

// The text before and after the first blank.
std::pair<QString, QString> AtBlank(const QString &text) {
  const QString t = text.trimmed();
  // Only a space counts as the blank here, not a tab; with no blank the second part is empty.
  const qsizetype blank = t.indexOf(QLatin1Char(' '));
  return blank < 0 ? std::pair{t, QString()} : std::pair{t.left(blank), t.mid(blank + 1).trimmed()};
}

// Replaces the first `times` occurrences, each search starting at the place last replaced:
// ("2024_03_05_10", '_', '-', 2) gives "2024-03-05_10". With fewer occurrences, all of them are
// replaced.
QString ReplaceFirst(QString text, QChar from, QChar to, int times) {
  for (qsizetype at = 0; times > 0; --times) {
    at = text.indexOf(from, at);
    if (at < 0)
      break;
    text[at] = to;
  }
  return text;
}

// A real zone suffix: a sign after the seconds, or after a blank.
const QRegularExpression &ZoneAfterSeconds() {
  // Group 1 keeps everything up to the seconds and an optional fraction, and the sign must follow
  // them directly, with hours 0 to 24 and optional minutes. So "10:20:30-05:00" keeps "10:20:30",
  // and the dashes of a bare date never match.
  static const QRegularExpression re(
      QStringLiteral(R"(^(.*:\d{2}(?:[.:]\d+)?)[+-](?:2[0-4]|1[0-9]|0?[0-9])(?::?[0-5][0-9])?$)"));
  return re;
}
const QRegularExpression &ZoneAfterBlank() {
  // The sign after white space: "2024-03-05 10:20:30 +0100" keeps "2024-03-05 10:20:30".
  static const QRegularExpression re(QStringLiteral(R"(^(.*\S)\s+[+-](?:2[0-4]|1[0-9]|0?[0-9])(?::?[0-5][0-9])?$)"));
  return re;
}

} // namespace

QString TMsSqlDateFormatParser::TranslateFormat(const QString &format) const {
  // hh24 is replaced before the single letters, and every lower-case f becomes n, so "ss.ffffff"
  // reads "ss.nnnnnn".
  return QString(format)
      .replace(QLatin1String("hh24"), QLatin1String("hh"))
      .replace(QLatin1Char('f'), QLatin1Char('n'));
}

void TMsSqlDateFormatParser::InitNativeFormats() {
  // The names are compared with the untranslated resolved format, hh24 and f included.
  nativeFormats_ = QStringList{
      "dd/mm/yyyy",
      "dd.mm.yyyy",
      "dd-mm-yyyy",
      "dd.mm.yyyy.",
      "yy.mm.dd",
      "yy/mm/dd",
      "dd/mm/yy",
      "dd.mm.yy",
      "dd-mm-yy",
      "mm/dd/yy",
      "mm-dd-yy",
      "mm.dd.yyyy hh24.mi.ss",
      "dd.mm.yyyy hh24:mi:ss",
      "yyyy_mm_dd_hh24:mi:ss",
      "yyyy_mm_dd hh24:mi:ss",
      "yyyy_mm_dd hh24_mi_ss",
      "yyyy mm dd hh24:mi:ss",
      "dd.mm.yyyy. hh24:mi:ss",
      "dd/mm/yyyy hh24.mi",
      "dd-mm-yy hh24:mi",
      "yyyymmddhh24miss",
      "yyyymm",
      "yyyy-mm",
      "yyyy:mm:dd",
      "yyyy:mm:dd hh24:mi:ss",
      "yyyy:mm:dd hh24:mi:ssTZR",
      "yyyy-mm-dd-hh24.mi.ss.ffffff",
      "yyyy/mm/dd AM hh:mi:ss",
      "dd/mm/yyyy hh:mi:ss AM",
      "mm/dd/yy hh:mi AM",
      "mm/dd/yy hh:mi:ss AM",
      "mm/dd/yy hh24:mi:ss",
      "dd mon yy",
      "dd-mon-yy",
      "dd mon yyyy",
      "dd mon yyyy hh24:mi:ss:fff",
      "dy, dd mon yyyy",
      "dy, dd mon yyyy hh24:mi:ss TZR",
      "dy mon dd yyyy hh24:mi:ss GMTTZR",
      "dy mon dd hh24:mi:ss TZR yyyy",
      "dd/mon/yyyy:hh24:mi:ss TZR",
      "yyyy-mm-dd hh24:mi:ss UTC",
  };
}

void TMsSqlDateFormatParser::RewriteNative() {
  const QString f = resolvedFormat_;
  const QString v = value_.trimmed();
  // Parts are split at their separators and padded, so that one-digit days
  // and months keep their places.
  const auto parts = [](const QString &text, QChar separator) { return text.split(separator); };
  const auto is = [&](std::initializer_list<const char *> names) {
    return std::any_of(names.begin(), names.end(), [&](const char *n) { return f == QLatin1String(n); });
  };
  if (is({"dd/mm/yyyy", "dd.mm.yyyy", "dd-mm-yyyy", "dd.mm.yyyy."})) {
    // f[2] is the format's own separator: "5/3/2024" splits into 5, 3 and 2024 and gives
    // "2024-03-05". The trailing dot of "dd.mm.yyyy." only adds an empty last part.
    const QStringList p = parts(v, f[2]);
    value_ = Ymd(p.value(2), p.value(1), p.value(0));
  } else if (is({"yy.mm.dd", "yy/mm/dd"})) {
    const QStringList p = parts(v, f[2]);
    // "24.03.05" comes out month first as "03-05-2024".
    value_ = Mdy(p.value(1), p.value(2), p.value(0));
  } else if (is({"dd/mm/yy", "dd.mm.yy", "dd-mm-yy"})) {
    const QStringList p = parts(v, f[2]);
    // "05/03/24" gives "03-05-2024".
    value_ = Mdy(p.value(1), p.value(0), p.value(2));
  } else if (is({"mm/dd/yy", "mm-dd-yy"})) {
    const QStringList p = parts(v, f[2]);
    value_ = Mdy(p.value(0), p.value(1), p.value(2));
  } else if (f == QLatin1String("mm.dd.yyyy hh24.mi.ss")) {
    const auto [date, time] = AtBlank(v);
    const QStringList p = parts(date, QLatin1Char('.'));
    // The dots of the time become colons: "03.05.2024 10.20.30" gives "2024-03-05 10:20:30".
    value_ = Ymd(p.value(2), p.value(0), p.value(1)) + QLatin1Char(' ') + QString(time).replace('.', ':');
  } else if (is({"dd.mm.yyyy hh24:mi:ss", "dd.mm.yyyy. hh24:mi:ss"})) {
    const auto [date, time] = AtBlank(v);
    const QStringList p = parts(date, QLatin1Char('.'));
    value_ = Ymd(p.value(2), p.value(1), p.value(0)) + QLatin1Char(' ') + time;
  } else if (is({"dd/mm/yyyy hh24.mi", "dd/mm/yyyy hh:mi:ss AM"})) {
    const auto [date, time] = AtBlank(v);
    const QStringList p = parts(date, QLatin1Char('/'));
    // The AM form keeps its time and marker as they are; "hh24.mi" has one dot, which becomes a
    // colon: "10.20" gives "10:20".
    value_ = Ymd(p.value(2), p.value(1), p.value(0)) + QLatin1Char(' ') +
             (f.endsWith(QLatin1String("AM")) ? time : ReplaceFirst(time, QLatin1Char('.'), QLatin1Char(':'), 1));
  } else if (f == QLatin1String("dd-mm-yy hh24:mi")) {
    const auto [date, time] = AtBlank(v);
    const QStringList p = parts(date, QLatin1Char('-'));
    value_ = Ymd(p.value(2), p.value(1), p.value(0)) + QLatin1Char(' ') + time;
  } else if (f == QLatin1String("yyyy_mm_dd_hh24:mi:ss")) {
    // In "2024_03_05_10:20:30" the first two underscores become dashes and the next one the blank
    // before the time.
    value_ =
        ReplaceFirst(ReplaceFirst(v, QLatin1Char('_'), QLatin1Char('-'), 2), QLatin1Char('_'), QLatin1Char(' '), 1);
  } else if (f == QLatin1String("yyyy_mm_dd hh24:mi:ss")) {
    value_ = ReplaceFirst(v, QLatin1Char('_'), QLatin1Char('-'), 2);
  } else if (f == QLatin1String("yyyy_mm_dd hh24_mi_ss")) {
    // The first two underscores become dashes and the next two colons: "2024_03_05 10_20_30" gives
    // "2024-03-05 10:20:30".
    value_ =
        ReplaceFirst(ReplaceFirst(v, QLatin1Char('_'), QLatin1Char('-'), 2), QLatin1Char('_'), QLatin1Char(':'), 2);
  } else if (f == QLatin1String("yyyy mm dd hh24:mi:ss")) {
    const QStringList w = Words(v);
    value_ = Ymd(w.value(0), w.value(1), w.value(2)) + QLatin1Char(' ') + w.value(3);
  } else if (f == QLatin1String("yyyymmddhh24miss")) {
    // Fixed positions: "20240305102030" gives "2024-03-05 10:20:30"; a shorter text gives short or
    // empty parts.
    value_ = v.mid(0, 4) + '-' + v.mid(4, 2) + '-' + v.mid(6, 2) + ' ' + v.mid(8, 2) + ':' + v.mid(10, 2) + ':' +
             v.mid(12, 2);
  } else if (f == QLatin1String("yyyymm")) {
    // A month alone is read as its first day: "202403" gives "2024-03-01".
    value_ = v.mid(0, 4) + '-' + v.mid(4, 2) + QStringLiteral("-01");
  } else if (f == QLatin1String("yyyy-mm")) {
    value_ = v + QStringLiteral("-01");
  } else if (f == QLatin1String("yyyy:mm:dd")) {
    value_ = QString(v).replace(':', '-');
  } else if (is({"yyyy:mm:dd hh24:mi:ss", "yyyy:mm:dd hh24:mi:ssTZR"})) {
    const auto [date, time] = AtBlank(v);
    // Only the colons of the date become dashes; a zone after the seconds stays for AfterRewrite
    // to cut.
    value_ = QString(date).replace(':', '-') + QLatin1Char(' ') + time;
  } else if (f == QLatin1String("yyyy-mm-dd-hh24.mi.ss.ffffff")) {
    // Texts of 20 characters or fewer are left as they are. "2024-03-05-10.20.30.123456" gives
    // "2024-03-05 10:20:30.123456": the dash at index 10 becomes a blank, the dots of the time
    // become colons, and the fraction is kept.
    if (v.size() > 20)
      value_ = v.left(10) + QLatin1Char(' ') + v.mid(11, 8).replace('.', ':') + v.mid(19);
  } else if (f == QLatin1String("yyyy/mm/dd AM hh:mi:ss")) {
    const QStringList w = Words(v);
    // The marker moves behind the time: "2024/03/05 PM 10:20:30" gives "2024/03/05 10:20:30 PM".
    // Any other word count leaves the value unchanged.
    if (w.size() == 3)
      value_ = w[0] + QLatin1Char(' ') + w[2] + QLatin1Char(' ') + w[1];
  } else if (is({"mm/dd/yy hh:mi AM", "mm/dd/yy hh:mi:ss AM", "mm/dd/yy hh24:mi:ss"})) {
    const QStringList p = parts(v, QLatin1Char('/'));
    // The third part still holds both year and time, rejoined at any further slash: "03/05/24
    // 10:20 PM" gives year "24" and time "10:20 PM".
    const auto [year, time] = AtBlank(p.mid(2).join(QLatin1Char('/')));
    value_ = Ymd(year, p.value(0), p.value(1)) + QLatin1Char(' ') + time;
  } else if (is({"dd mon yy", "dd mon yyyy"})) {
    const QStringList w = Words(v);
    // "5 Mar 24" gives "2024-Mar-05", and AfterRewrite takes the month name from there.
    value_ = YearMonDay(w.value(2), w.value(1), w.value(0));
  } else if (f == QLatin1String("dd-mon-yy")) {
    const QStringList p = parts(v, QLatin1Char('-'));
    value_ = YearMonDay(p.value(2), p.value(1), p.value(0));
  } else if (f == QLatin1String("dd mon yyyy hh24:mi:ss:fff")) {
    const QStringList w = Words(v);
    value_ = YearMonDay(w.value(2), w.value(1), w.value(0)) + QLatin1Char(' ') + w.mid(3).join(QLatin1Char(' '));
  } else if (is({"dy, dd mon yyyy", "dy, dd mon yyyy hh24:mi:ss TZR"})) {
    // "Tue, 5 Mar 2024 10:20:30 +0100" gives "Tue 2024-Mar-05 10:20:30 +0100"; the weekday and the
    // zone are left for AfterRewrite to drop.
    const qsizetype comma = v.indexOf(QLatin1Char(','));
    const QStringList w = Words(v.mid(comma + 1));
    value_ = v.left(comma) + QLatin1Char(' ') + YearMonDay(w.value(2), w.value(1), w.value(0));
    if (w.size() > 3)
      value_ += QLatin1Char(' ') + w.mid(3).join(QLatin1Char(' '));
  } else if (f == QLatin1String("dy mon dd yyyy hh24:mi:ss GMTTZR")) {
    const QStringList w = Words(v);
    // GMT is removed from the rest, so "GMT+0100" leaves "+0100" for the zone step.
    const QString rest = w.mid(4).join(QLatin1Char(' ')).replace(QLatin1String("GMT"), QString());
    value_ = w.value(0) + QLatin1Char(' ') + YearMonDay(w.value(3), w.value(1), w.value(2)) + QLatin1Char(' ') + rest;
  } else if (f == QLatin1String("dy mon dd hh24:mi:ss TZR yyyy")) {
    // The zone is dropped with its place.
    const QStringList w = Words(v);
    // The year is the last word: "Tue Mar 05 10:20:30 CET 2024" gives "Tue 2024-Mar-05 10:20:30".
    value_ = w.value(0) + QLatin1Char(' ') + YearMonDay(w.value(w.size() - 1), w.value(1), w.value(2)) +
             QLatin1Char(' ') + w.value(3);
  } else if (f == QLatin1String("dd/mon/yyyy:hh24:mi:ss TZR")) {
    // Year, month and day first: the day-first order would not survive mdy.
    const qsizetype colon = v.indexOf(QLatin1Char(':'));
    // The first colon ends the date: "05/Mar/2024:10:20:30 +0100" gives "2024-Mar-05 10:20:30
    // +0100".
    const QStringList p = parts(v.left(colon), QLatin1Char('/'));
    value_ = YearMonDay(p.value(2), p.value(1), p.value(0)) + QLatin1Char(' ') + v.mid(colon + 1);
  } else if (f == QLatin1String("yyyy-mm-dd hh24:mi:ss UTC")) {
    value_ = QString(v).remove(v.indexOf(QLatin1String("UTC")), 3).trimmed();
  }
}

void TMsSqlDateFormatParser::AfterRewrite() {
  // Under "detect per record" the detected format says what the value holds.
  const QString format =
      requestedFormat_.compare(DetectPerRecord, Qt::CaseInsensitive) == 0 ? resolvedFormat_ : requestedFormat_;
  const QString upper = format.toUpper();
  if (upper.contains(QLatin1String("MON"))) {
    // The check runs on the upper-cased format, so "mon" matches. Local month names go through
    // MonthsToEnglish before MonthNameToNumber.
    if (Translator().HasLocalMonth(value_))
      value_ = Translator().MonthsToEnglish(value_);
    value_ = Translator().MonthNameToNumber(value_);
  }
  // Unlike the month check, "AM" is matched only as written.
  if (format.contains(QLatin1String("AM")) && Translator().HasLocalMarker(value_))
    value_ = Translator().MarkersToEnglish(value_);
  const bool isoDate = format.contains(QLatin1String("ISODate"), Qt::CaseInsensitive);
  if (isoDate) {
    // Keeps the text between ISODate(" and "), where 9 is the length of the opening:
    // ISODate("2024-03-05T10:20:30Z") gives 2024-03-05T10:20:30Z. Without both marks, the value
    // stays as it is.
    const qsizetype open = value_.indexOf(QLatin1String("ISODate(\""), 0, Qt::CaseInsensitive);
    const qsizetype close = value_.indexOf(QLatin1String("\")"), open < 0 ? 0 : open);
    if (open >= 0 && close > open)
      value_ = value_.mid(open + 9, close - open - 9);
  }
  if (format.contains(QLatin1String("TZR")) || isoDate) {
    // Only a real zone suffix goes: a sign after the seconds or a blank.
    for (const QRegularExpression *zone : {&ZoneAfterSeconds(), &ZoneAfterBlank()}) {
      // The suffix after the seconds is tried first; the first match wins and keeps group 1.
      const QRegularExpressionMatch m = zone->match(value_.trimmed());
      if (m.hasMatch()) {
        value_ = m.captured(1);
        break;
      }
    }
    value_ = value_.trimmed();
    // A trailing GMT or UTC goes after the sign step: "2024-03-05 10:20:30 UTC" gives "2024-03-05
    // 10:20:30".
    if (value_.endsWith(QLatin1String("GMT")) || value_.endsWith(QLatin1String("UTC")))
      value_ = value_.chopped(3).trimmed();
  }
  if (format.contains(QLatin1String("dy"))) {
    // The weekday is cut last, after the month and zone steps, by keeping everything after the
    // first blank.
    const qsizetype blank = value_.indexOf(QLatin1Char(' '));
    if (blank >= 0)
      value_ = value_.mid(blank + 1).trimmed();
  }
}

} // namespace quorvane
