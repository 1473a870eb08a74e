// Date notations: the detector's table, column detection, decoding, and the
// texts each destination dialect is sent.

#include "engine/DateFormat.h"

#include "db/DateFormatParsers.h"
#include "support/CaughtMessage.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::CaughtMessage;

// Samples sit at the same index as the entry they belong to, and Detect returns the name of the
// first entry that matches, so reordering the table or loosening an earlier pattern makes a later
// sample report the wrong name.
TEST(DateDetector, EveryEntryRecognisesAValueOfItsOwnInTableOrder) {
  // One value per entry, in table order: the first entry that matches each
  // is its own.
  const char *const samples[] = {
      "10/Oct/2000:13:55:36 -0700",
      "Dec 25 2019 10:30PM",
      "12/25/2019",
      "2019.12.25",
      "25/12/2019",
      "25.12.2019",
      "25-12-2019",
      "25 Dec 2019",
      "Dec 25, 2019",
      "13:55:36",
      "Dec 25 2019 10:30:15:123PM",
      "12-25-2019",
      "2019/12/25",
      "20191225",
      "20191225103015",
      "25 Dec 2019 10:30:15:123",
      "10:30:15:123",
      "10:30:15 PM",
      "2019-12-25 10:30:15",
      "2019-12-25 10:30",
      "20191225 10:30:15",
      "2019-12-25 10:30:15.1",
      "2019-12-25 10:30:15.12",
      "2019-12-25 10:30:15.123",
      "2019-12-25T10:30:15.123",
      "2019.12.25 10:30:15.123",
      "2019 12 25 10:30:15",
      "12/25/19",
      "19.12.25",
      "25/12/19",
      "31.12.45",
      "25-12-19",
      "25 Dec 19",
      "Dec 25, 19",
      "12-25-19",
      "45/12/25",
      "191225",
      "201912",
      "2019-12",
      "12/25/19 10:30:15 PM",
      "2019-12-25",
      "25/12/2019 10:30:15",
      "12.25.2019 10.30.15",
      "2019/12/25 10:30",
      "25/12/2019 10:30",
      "25-Dec-19",
      "2019/12/25 PM 10:30:15",
      "2019-12-25 PM 10:30:15",
      "2019-12-25-10.30.15.123456",
      "2019-12-25 10:30:15.123456",
      "2019-12-25 10:30:15.1234567",
      "2019-12-25 10:30:15.123456789",
      "2019-12-25 10:30:15.1234567 +01:00",
      "2019-12-25 10:30:15.123456+01:00",
      "Wed, 25 Dec 2019",
      "Wed, 25 Dec 2019 10:30:15 +0100",
      "Wed Dec 25 2019 10:30:15 GMT+0100",
      "Wed Dec 25 10:30:15 +0100 2019",
      "ISODate(\"2019-12-25T10:30:15Z\")",
      "2019-12-25 10:30:15+01:00",
      "2019-12-25 10:30:15Z",
      "2019-12-25T10:30:15Z",
      "2019-12-25T10:30:15.123Z",
      "2019-12-25T10:30:15.123456Z",
      "2019-12-25T10:30:15.123456",
      "2019-12-25T10:30:15",
      "2019-12-25T10:30:15+01:00",
      "2019-12-25T10:30:15.123+01:00",
      "25.12.2019.",
      "25.12.2019. 10:30:15",
      "25.12.2019 10:30:15",
      "2019/12/25 10:30:15",
      "12/25/19 10:30:15",
      "25-12-19 10:30",
      "12/25/2019 10:30:15 PM",
      "25/12/2019 10:30:15 PM",
      "12/25/19 10:30 PM",
      "25/12/2019 10.30",
      "2019_12_25_10:30:15",
      "2019_12_25 10:30:15",
      "2019_12_25 10_30_15",
      "2019:12:25",
      "2019:12:25 10:30:15",
      "2019:12:25 10:30:15+01:00",
      "2019-12-25 10:30:15 UTC",
      "0.5",
      "43466",
      "43466.5",
  };
  const auto &table = TDateFormatDetector::Table();
  // The table is pinned at 88 entries and the sample list must be just as long, so a new entry
  // needs a new sample at its own position.
  ASSERT_EQ(table.size(), 88u);
  ASSERT_EQ(std::size(samples), table.size());
  TDateFormatDetector detector;
  for (size_t i = 0; i < table.size(); ++i)
    EXPECT_EQ(detector.Detect(QString::fromUtf8(samples[i])), table[i].name) << "entry " << i + 1 << ": " << samples[i];

  // Plain numeric formats are read without their patterns; both ways agree
  // on every sample and on values at the edges of the blocks.
  QStringList values;
  // Every sample is normalized, then edge values are added: single-digit fields, out-of-range
  // month, day, hour and minute, doubled spaces, a tab, an extra fraction digit, and a three-digit
  // day.
  for (const char *sample : samples)
    values << TDateFormatDetector::Normalize(QString::fromUtf8(sample));
  values << "1/2/2019"
         << "13/13/2019"
         << "2019-1-5"
         << "00/00/0000"
         << "24:00:00"
         << "25:00:00"
         << "10:60:00"
         << "2019-12-25 10:30:15.1234"
         << "2019-12-25  10:30:15"
         << "2019-12-25\t10:30:15"
         << "20191325"
         << "2019-12-32"
         << "2019-13-01"
         << "9/9/99"
         << "123/12/2019"
         << "2019-12-25T10:30:15"
         << "2019-12-25 10:30:5";
  int scanned = 0;
  // Only entries with scan steps have a hand-written Scan; for every value it must give the same
  // yes or no as the entry's regular expression, and requiring more than 40 such entries keeps the
  // check from passing with almost none scanned.
  for (const TDateFormatEntry &entry : table) {
    if (entry.steps.empty())
      continue;
    ++scanned;
    for (const QString &value : values)
      EXPECT_EQ(entry.Scan(value, nullptr), entry.expression.match(value).hasMatch())
          << entry.name.toStdString() << " on " << value.toStdString();
  }
  EXPECT_GT(scanned, 40);
  // The telling rows keep their exact expressions.
  EXPECT_EQ(table[20].pattern, QStringLiteral(R"(^(\d{4})(1[0-2]|0[0-9])([1|2][0-9]|3[0-1]|0[0-9])\s+)"
                                              R"((2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])$)"));
  // Entry 38 is the one for "2019-12".
  EXPECT_EQ(table[38].pattern, QStringLiteral(R"(^(\d{4})-(1[0-2]|0[0-9])$)"));
  // Entry 61 is the one for "2019-12-25T10:30:15Z".
  EXPECT_EQ(table[61].pattern,
            QStringLiteral(R"(^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])T(2[0-4]|1[0-9]|0?[0-9]):)"
                           R"(([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])Z$)"));
  // Entry 56 is the one for "Wed Dec 25 2019 10:30:15 GMT+0100".
  EXPECT_EQ(
      table[56].pattern,
      QStringLiteral(R"(^\w{3}\s+([^\d\s\-\\]*)\s+([1|2][0-9]|3[0-1]|0?[0-9])\s+(\d{4})\s+(2[0-4]|1[0-9]|0?[0-9]):)"
                     R"(([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\s+(GMT)[+|-]?(2[0-4]|1[0-9]|0?[0-9]):?([0-5]?[0-9])?$)"));
}

// "05/06/2019" becomes mm/dd/yyyy because that entry (index 2) comes before dd/mm/yyyy (index 4);
// "25/06/2019" fits only the latter because 25 is no month. Surrounding single or double quotes
// are ignored, lower-case t and z still match the ISO entry, any text starting with "ISODate"
// selects ISODate, and empty or unreadable text gives "Cannot Detect".
TEST(DateDetector, TheFirstMatchDecidesAmbiguousValues) {
  const std::pair<const char *, const char *> cases[] = {
      {"05/06/2019", "mm/dd/yyyy"},
      {"25/06/2019", "dd/mm/yyyy"},
      {"20190102", "yyyymmdd"},
      {"201901", "yyyymm"},
      {"190102", "yymmdd"},
      {"0.5", "Excel Time"},
      {"43466", "Excel Date"},
      {"43466.5", "Excel DateTime"},
      {"\"2019-01-02\"", "yyyy-mm-dd"},
      {"'2019-01-02'", "yyyy-mm-dd"},
      {"2019-01-02t03:04:05z", "yyyy-mm-ddThh24:mi:ssZ"},
      {"ISODate whatever follows", "ISODate"},
      {"not a date", "Cannot Detect"},
      {"", "Cannot Detect"},
  };
  TDateFormatDetector detector;
  for (const auto &[value, name] : cases)
    EXPECT_EQ(detector.Detect(QString::fromUtf8(value)), QString::fromUtf8(name)) << value;
}

// Index 0 of each record holds the filler "x", so the date under test is always column 1.
TSampleRecords Column(std::initializer_list<const char *> values) {
  TSampleRecords records;
  for (const char *v : values)
    records.push_back(QStringList{QStringLiteral("x"), QString::fromUtf8(v)});
  return records;
}

// The order of the values does not matter: "05/06/2019" alone would read as mm/dd, but
// "25/06/2019" rules that out, so dd/mm/yyyy fits both. Null markers and empty values are skipped,
// and one unreadable value among readable ones does not decide. A column with nothing usable gets
// the parser's default, only unreadable values give "Cannot Detect", and when no format fits every
// value the last value's format wins.
TEST(DateColumns, TheFirstFormatThatFitsEveryRecognisedValueDecides) {
  TMsSqlDateFormatParser parser;
  const struct {
    TSampleRecords samples;
    const char *format;
  } cases[] = {
      {Column({"05/06/2019", "25/06/2019"}), "dd/mm/yyyy"},
      {Column({"25/06/2019", "05/06/2019"}), "dd/mm/yyyy"},
      {Column({"2019-01-02", "N/A", "", "2019-03-04"}), "yyyy-mm-dd"},
      {Column({"2019-01-02", "garbage"}), "yyyy-mm-dd"}, // one unreadable value does not decide
      {Column({"2019-01-02 03:04:05.123"}), "yyyy-mm-dd hh:mi:ss.nnn"},
      {Column({"N/A", ""}), "yyyy-mm-dd hh:mi:ss"}, // nothing usable: the default
      {Column({"garbage"}), "Cannot Detect"},
      {Column({"2019-01-02", "25/06/2019"}), "dd/mm/yyyy"}, // no format fits both: the last decides
  };
  for (const auto &c : cases) {
    // The last sample value is printed so a failing case can be identified.
    EXPECT_EQ(parser.DetectColumnFormat(c.samples, 1), QString::fromUtf8(c.format))
        << c.samples.back()[1].toStdString();
  }
  // A column index past the end of the records gives the default rather than raising.
  EXPECT_EQ(parser.DetectColumnFormat(Column({"2019-01-02"}), 5), "yyyy-mm-dd hh:mi:ss"); // no such column
  // The Name variant reports "CANNOT DETECT" for a column of null markers, where
  // DetectColumnFormat returns the default.
  EXPECT_EQ(parser.DetectColumnFormatName(Column({"N/A"}), 1), "CANNOT DETECT");
  EXPECT_EQ(parser.DetectColumnFormatName(Column({"05/06/2019", "25/06/2019"}), 1), "dd/mm/yyyy");
  // A single unreadable value also falls back to the default.
  EXPECT_EQ(parser.DetectValueFormat("garbage"), "yyyy-mm-dd hh:mi:ss");
  EXPECT_EQ(parser.DetectValueFormat("2019-01-02 03:04:05"), "yyyy-mm-dd hh:mi:ss");
}

// The SQL Server parser sends day-first values as yyyy-mm-dd, splitting at separators so
// single-digit fields work, and fills day 01 for year-month formats. Two-digit-year formats come
// out as mm-dd-yyyy, with 85 read as 1985 and 19 as 2019. Zones and weekday names are dropped.
// "detect per record" converts "25/12/2019" but passes "12/25/2019" through unchanged. Excel
// serial 43831 is 2020-01-01, its fraction .25 adds 06:00, and 0.5 alone is 12:00:00. The
// dialect's own format and an empty value pass through unchanged.
TEST(DateParsing, SqlServerTexts) {
  const struct {
    const char *format, *value, *sent;
  } cases[] = {
      {"dd/mm/yyyy", "25/12/2019", "2019-12-25"},
      {"dd/mm/yyyy", "25/6/2019", "2019-06-25"}, // split at the separators, not by position
      {"dd.mm.yyyy", "5.6.2019", "2019-06-05"},
      {"dd-mm-yyyy", "25-12-2019", "2019-12-25"},
      {"detect per record", "25/12/2019", "2019-12-25"},
      {"detect per record", "12/25/2019", "12/25/2019"},
      {"yyyymm", "201912", "2019-12-01"},
      {"yyyy-mm", "2019-12", "2019-12-01"},
      {"yy.mm.dd", "19.12.25", "12-25-2019"},
      {"dd/mm/yy", "25/12/85", "12-25-1985"}, // 50-99 are 19yy
      {"mm/dd/yy", "12/25/19", "12-25-2019"},
      {"dd mon yyyy", "25 Dec 2019", "2019-12-25"},
      {"dy, dd mon yyyy", "Wed, 25 Dec 2019", "2019-12-25"},
      {"dy, dd mon yyyy hh24:mi:ss TZR", "Wed, 25 Dec 2019 10:30:15 +0100", "2019-12-25 10:30:15"},
      {"dy mon dd yyyy hh24:mi:ss GMTTZR", "Wed Dec 25 2019 10:30:15 GMT+0100", "2019-12-25 10:30:15"},
      {"dy mon dd hh24:mi:ss TZR yyyy", "Wed Dec 25 10:30:15 +0100 2019", "2019-12-25 10:30:15"},
      {"dd/mon/yyyy:hh24:mi:ss TZR", "25/Dec/2019:13:55:36 -0700", "2019-12-25 13:55:36"},
      {"yyyy-mm-dd hh24:mi:ss UTC", "2019-12-25 10:30:15 UTC", "2019-12-25 10:30:15"},
      {"yyyymmddhh24miss", "20191225103015", "2019-12-25 10:30:15"},
      {"yyyy_mm_dd hh24_mi_ss", "2019_12_25 10_30_15", "2019-12-25 10:30:15"},
      {"mm.dd.yyyy hh24.mi.ss", "12.25.2019 10.30.15", "2019-12-25 10:30:15"},
      {"dd-mm-yy hh24:mi", "25-12-19 10:30", "2019-12-25 10:30"},
      {"yyyy-mm-dd-hh24.mi.ss.ffffff", "2019-12-25-10.30.15.123456", "2019-12-25 10:30:15.123456"},
      {"Excel Date", "43831", "2020-01-01"},
      {"Excel Time", "0.5", "12:00:00"},
      {"Excel DateTime", "43831.25", "2020-01-01 06:00:00"},
      {"ISODate", "ISODate(\"2019-12-25T10:30:15+02:00\")", "2019-12-25T10:30:15"},
      // The zone step takes only a real zone: the seconds stay.
      {"yyyy-mm-ddThh24:mi:ssTZR", "2019-12-25T03:04:05", "2019-12-25T03:04:05"},
      {"yyyy-mm-ddThh24:mi:ssTZR", "2019-12-25T03:04:05-05:00", "2019-12-25T03:04:05"},
      {"yyyy-mm-dd hh:mi:ss.nnn", "2019-12-25 10:30:15.123", "2019-12-25 10:30:15.123"}, // a dialect name
      {"yyyy-mm-dd hh24:mi:ss", "2019-12-25 10:30:15", "2019-12-25 10:30:15"},
      {"yyyy-mm-dd", "", ""},
  };
  TMsSqlDateFormatParser parser;
  for (const auto &c : cases)
    EXPECT_EQ(parser.Parse(QString::fromUtf8(c.value), QString::fromUtf8(c.format)), QString::fromUtf8(c.sent))
        << c.format << " " << c.value;
  // A non-numeric Excel Date raises; CaughtMessage returns "<nothing raised>" when the call raises
  // nothing.
  EXPECT_NE(CaughtMessage([&] { parser.Parse("yesterday", "Excel Date"); }), "<nothing raised>");
  EXPECT_EQ(parser.DefaultFormat(), "yyyy-mm-dd hh:mi:ss");
  // The choice list starts with "Auto Detect"; removeDuplicates returns how many entries it
  // removed, so 0 means no duplicates.
  EXPECT_EQ(parser.FormatChoices().first(), "Auto Detect");
  EXPECT_TRUE(parser.FormatChoices().contains("yyyy-mm-dd hh:mi:ss.nnn"));
  QStringList choices = parser.FormatChoices();
  EXPECT_EQ(choices.removeDuplicates(), 0);
}

// DecodeByFormat returns a date-time, printed here to milliseconds. Time-only formats fall on
// 1900-01-01, 12 AM becomes hour 0 and 12 PM stays 12, 85 reads as 1985, six fraction digits show
// as .123, a single .5 is 500 ms, and Excel 43831.5 is noon on 2020-01-01.
TEST(DateParsing, DecodingByFormat) {
  const struct {
    const char *format, *value, *decoded;
  } cases[] = {
      {"hh24:mi:ss AM", "07:30:00 PM", "1900-01-01 19:30:00.000"},
      {"hh24:mi:ss AM", "12:15:00 AM", "1900-01-01 00:15:00.000"}, // 12 AM is midnight
      {"hh24:mi:ss AM", "12:15:00 PM", "1900-01-01 12:15:00.000"}, // 12 PM is noon
      {"dd/mm/yy", "25/12/85", "1985-12-25 00:00:00.000"},
      {"dd/mm/yy", "25/12/19", "2019-12-25 00:00:00.000"},
      {"yyyymmdd", "19991231", "1999-12-31 00:00:00.000"},
      {"yyyy-mm-dd hh24:mi:ss.ffffff", "2019-12-25 10:30:15.123456", "2019-12-25 10:30:15.123"},
      {"yyyy-mm-dd hh24:mi:ss.f", "2019-12-25 10:30:15.5", "2019-12-25 10:30:15.500"},
      {"dd mon yyyy", "25 Dec 2019", "2019-12-25 00:00:00.000"},
      {"ISODate", "ISODate(\"2020-01-02T03:04:05.678Z\")", "2020-01-02 03:04:05.678"},
      {"Excel DateTime", "43831.5", "2020-01-01 12:00:00.000"},
  };
  const TDateFormatParser parser;
  for (const auto &c : cases)
    EXPECT_EQ(parser.DecodeByFormat(QString::fromUtf8(c.value), QString::fromUtf8(c.format))
                  .toString("yyyy-MM-dd HH:mm:ss.zzz"),
              QString::fromUtf8(c.decoded))
        << c.format << " " << c.value;
  // No silent 1900-01-01 for a value that does not fit, and no impossible dates.
  for (const auto &[format, value] : {std::pair{"yyyy-mm-dd", "25/12/2019"}, std::pair{"yyyy-mm-dd", "2019-02-30"},
                                      std::pair{"no such format", "2019-02-03"}})
    EXPECT_TRUE(CaughtMessage([&] { parser.DecodeByFormat(value, format); }).contains("is not a valid date")) << value;
}

// The Postgres parser sends ISO text with a space between date and time: 12:30:15 AM becomes
// 00:30:15, and a fraction after a colon becomes a decimal fraction. Six-digit fractions are kept
// whole, even 000250 inside ISODate, while a single .5 is padded to .500. A time-only format stays
// a time, and unreadable text under "detect per record" passes through unchanged.
TEST(DateParsing, IsoTextsForPostgresAndSqlite) {
  const struct {
    const char *format, *value, *sent;
  } cases[] = {
      {"dd/mm/yyyy", "25/6/2019", "2019-06-25"},
      {"mm/dd/yyyy hh:mi:ss AM", "12/25/2019 12:30:15 AM", "2019-12-25 00:30:15"},
      {"dd mon yyyy hh24:mi:ss:fff", "25 Dec 2019 10:30:15:123", "2019-12-25 10:30:15.123"},
      // Microseconds are kept.
      {"detect per record", "2019-12-25 10:30:15.123456", "2019-12-25 10:30:15.123456"},
      {"detect per record", "2019-12-25T10:30:15.000001", "2019-12-25 10:30:15.000001"},
      {"detect per record", "2019-12-25 10:30:15.5", "2019-12-25 10:30:15.500"},
      {"detect per record", "ISODate(\"2020-01-02T03:04:05.000250Z\")", "2020-01-02 03:04:05.000250"},
      {"hh24:mi:ss", "13:55:36", "13:55:36"},
      {"detect per record", "Wed Dec 25 10:30:15 +0100 2019", "2019-12-25 10:30:15"},
      {"detect per record", "ISODate(\"2020-01-02T03:04:05Z\")", "2020-01-02 03:04:05"},
      {"detect per record", "not a date", "not a date"},
      {"Excel Date", "43831", "2020-01-01"},
  };
  TPostgresDateFormatParser parser;
  for (const auto &c : cases)
    EXPECT_EQ(parser.Parse(QString::fromUtf8(c.value), QString::fromUtf8(c.format)), QString::fromUtf8(c.sent))
        << c.format << " " << c.value;
  // A day that does not exist in the month raises rather than rolling over.
  EXPECT_TRUE(CaughtMessage([&] { parser.Parse("31/02/2019", "dd/mm/yyyy"); }).contains("is not a valid date"));
  // This default uses hh24, where the SQL Server parser's default uses hh.
  EXPECT_EQ(parser.DefaultFormat(), "yyyy-mm-dd hh24:mi:ss");
}

// Month names match in English regardless of case, in short and full form, and unknown ones give
// 0; the French "déc." does not count as a month.
TEST(DateLocale, MonthsAndMarkersAreFixedEnglish) {
  const TDateLocaleTranslator translator;
  EXPECT_EQ(translator.MonthNameToNumber("2019-Dec-25"), "2019-12-25");
  EXPECT_EQ(translator.MonthNumber("DEC"), 12);
  EXPECT_EQ(translator.MonthNumber("december"), 12);
  EXPECT_EQ(translator.MonthNumber("xx"), 0);
  EXPECT_TRUE(translator.HasLocalMarker("10:30 PM"));
  EXPECT_TRUE(translator.HasLocalMonth("25 Dec"));
  EXPECT_FALSE(translator.HasLocalMonth("25 déc."));
}

} // namespace
} // namespace quorvane
