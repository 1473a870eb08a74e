// Number notations, value utilities and the table structure's sampling.

#include "db/MsSqlDBClassInit.h"
#include "engine/NumberFormat.h"
#include "engine/TableStruct.h"
#include "engine/ValueUtils.h"
#include "support/CaughtMessage.h"

#include <QDate>

#include <cstring>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::CaughtMessage;

// Classify names the notation of each value and Convert turns it into plain text for "SQL" under a
// point decimal separator. "1,234" and "1,000" therefore read as thousands. Yes, TRUE, y and 是
// give 1, and their opposites give 0. Hex is converted exactly in 64 bits, so 7FFFFFFFFFFFFFFF
// keeps every digit. "1E20" counts as scientific, not hex, and is kept as written; lower-case "ff"
// stays normal text. Quotes are removed, and currency signs and thousands commas are stripped.
TEST(Numbers, NotationsAndTheirPlainText) {
  const struct {
    const char *value;
    TNumberFormat format;
    const char *plain;
  } cases[] = {
      {"1.234,56", TNumberFormat::nfNethedland, "1234.56"},
      {"0,123", TNumberFormat::nfNethedland, "0.123"},
      {"12-", TNumberFormat::nfNethedland, "-12"},
      {"1,5", TNumberFormat::nfNethedland, "1.5"},
      {"1,234", TNumberFormat::nfNormal, "1234"}, // thousands where the separator is a point
      {"1,000", TNumberFormat::nfNormal, "1000"},
      {"Yes", TNumberFormat::nfBoolean, "1"},
      {"TRUE", TNumberFormat::nfBoolean, "1"},
      {"y", TNumberFormat::nfBoolean, "1"},
      {"是", TNumberFormat::nfBoolean, "1"},
      {"no", TNumberFormat::nfBoolean, "0"},
      {"False", TNumberFormat::nfBoolean, "0"},
      {"N", TNumberFormat::nfBoolean, "0"},
      {"否", TNumberFormat::nfBoolean, "0"},
      {"maybe", TNumberFormat::nfNormal, "maybe"},
      {"FF", TNumberFormat::nfHex, "255"},
      {"7FFFFFFFFFFFFFFF", TNumberFormat::nfHex, "9223372036854775807"}, // exact, not through a double
      {"ff", TNumberFormat::nfNormal, "ff"},
      {"12", TNumberFormat::nfNormal, "12"},
      {"1E20", TNumberFormat::nfNormal, "1E20"}, // scientific, never hex
      {"2E5", TNumberFormat::nfNormal, "2E5"},
      {"US$12", TNumberFormat::nfDollar, "12"},
      {"$1,200.50", TNumberFormat::nfDollar, "1200.50"},
      {"NumberInt(42)", TNumberFormat::nfNumberInt, "42"},
      {"NumberLong(123)", TNumberFormat::nfNumberLong, "123"},
      {"'12'", TNumberFormat::nfNormal, "12"},
      {"\"12.5\"", TNumberFormat::nfNormal, "12.5"},
  };
  const TNumberFormatParser parser(QLatin1Char('.'));
  for (const auto &c : cases) {
    const QString value = QString::fromUtf8(c.value);
    EXPECT_EQ(NumberFormatName(parser.Classify(value)), NumberFormatName(c.format)) << c.value;
    EXPECT_EQ(parser.Convert(value, c.format, "SQL"), QString::fromUtf8(c.plain)) << c.value;
  }
  // For "DB" with a point separator, a normal decimal passes through unchanged.
  EXPECT_EQ(parser.Convert("1.5", TNumberFormat::nfNormal, "DB"), "1.5");
  // Seventeen hex digits exceed 64 bits, so the conversion raises.
  EXPECT_NE(CaughtMessage([&] { parser.Convert("FFFFFFFFFFFFFFFFF", TNumberFormat::nfHex, "SQL"); }),
            "<nothing raised>");

  // With a comma separator, "1,234" reads as a decimal comma, and "DB" output uses the comma even
  // for a normal "1.5".
  const TNumberFormatParser comma(QLatin1Char(','));
  EXPECT_EQ(NumberFormatName(comma.Classify("1,234")), "nfNethedland");
  EXPECT_EQ(comma.Convert("1,5", TNumberFormat::nfNethedland, "DB"), "1,5");
  EXPECT_EQ(comma.Convert("1.5", TNumberFormat::nfNormal, "DB"), "1,5");
}

// One `remembered` per column is passed to every Settle call, so the first value's notation
// carries over. After "FF", the digits "100" read as hex 256 while "12.5" stays decimal. After
// "1,5", "1.5" stays 1.5 but "1.500" reads as 1500. A scientific first value does not make the
// column hex.
TEST(Numbers, AColumnsNotationSettlesOnlyAmbiguousValues) {
  const TNumberFormatParser parser(QLatin1Char('.'));
  const struct {
    std::vector<const char *> values;
    std::vector<const char *> plain;
  } columns[] = {
      {{"1E20", "100", "12.5"}, {"1E20", "100", "12.5"}}, // a scientific first value makes no hex column
      {{"FF", "100", "12.5"}, {"255", "256", "12.5"}},    // a hex column reads digits as hex, decimals as decimals
      {{"1,5", "1.5", "1.500"}, {"1.5", "1.5", "1500"}},  // a decimal-comma column: "1.5" stays 1.5
      {{"12", "1,500"}, {"12", "1500"}},
  };
  for (const auto &column : columns) {
    TNumberFormat remembered = TNumberFormat::nfUndefined;
    for (size_t i = 0; i < column.values.size(); ++i) {
      const QString value = QString::fromUtf8(column.values[i]);
      EXPECT_EQ(parser.Convert(value, parser.Settle(value, remembered), "SQL"), QString::fromUtf8(column.plain[i]))
          << column.values.front() << " then " << column.values[i];
    }
  }
}

// ReadDouble reads what QString::toDouble reads, to the bit, and refuses
// what it refuses.
TEST(Numbers, ReadDoubleAgreesWithQtToTheBit) {
  // The inputs cover signs, overflow and underflow, subnormals, spaces, hex, commas, NaN and
  // infinity, and an integer one past 2^53. Success must match Qt's ok flag, and memcmp compares
  // bit patterns, so negative zero and the exact rounding must match too.
  for (const char *text : {"0.1",
                           "-0",
                           "-0.0",
                           "1e5",
                           "+2.5",
                           "+-1",
                           "-+1",
                           "++1",
                           "1e400",
                           "-1e400",
                           "1e-400",
                           "4.9e-324",
                           "2.2250738585072011e-308",
                           "abc",
                           "",
                           "1.",
                           ".5",
                           "-.5",
                           "1e",
                           "1e+",
                           " 1",
                           "1 ",
                           "0x10",
                           "1,5",
                           "123456789012345678901234567890",
                           "0.30000000000000004",
                           "NaN",
                           "inf",
                           "-",
                           ".",
                           "1.5.2",
                           "9007199254740993",
                           "1E-7",
                           "+",
                           "e5"}) {
    SCOPED_TRACE(text);
    const QString value = QString::fromLatin1(text);
    bool ok = false;
    const double qt = value.toDouble(&ok);
    const std::optional<double> mine = ReadDouble(value);
    ASSERT_EQ(mine.has_value(), ok);
    if (ok) {
      EXPECT_EQ(std::memcmp(&*mine, &qt, sizeof qt), 0) << *mine << " " << qt;
    }
  }
}

TEST(ValueUtilities, TextsOfTimesNamesAndMarkers) {
  // 3725004 ms is 1 h 2 min 5 s 4 ms; true appends milliseconds, and hours do not wrap at 24,
  // since 360000000 ms gives 100 hours.
  EXPECT_EQ(FormatElapsed(true, 3725004), "01:02:05.004");
  EXPECT_EQ(FormatElapsed(false, 3725004), "01:02:05");
  EXPECT_EQ(FormatElapsed(false, 360000000), "100:00:00");
  // After 25 of 100 done in 1000 ms, the 75 left at 40 ms each take 3000 ms; with nothing done the
  // result is 0.
  EXPECT_EQ(RemainingMs(25, 100, 1000), 3000);
  EXPECT_EQ(RemainingMs(0, 100, 1000), 0);
  // Spaces and punctuation become underscores after a "p_" prefix, the name ends in "_0", and the
  // result is at most 30 characters long.
  EXPECT_EQ(ParameterName("Order Date/Time"), "p_Order_Date_0");
  EXPECT_EQ(ParameterName("a.b-c:d\"e\\f?g|h`i~j!k@l#m$n%o^p&q*r(s)t[u]v<w>x'y"), "p_a_b_c_d_e_f_g_h_i_j_k_l_m__0");
  EXPECT_EQ(ParameterName(QString(40, QLatin1Char('x'))).size(), 30);
  // Carriage return and line feed are removed, not replaced by underscores.
  EXPECT_EQ(ParameterName("line\r\nbreak"), "p_linebreak_0");
  // Empty text, dashes and n/a in either case are null markers; "null" is not, and only "(null)",
  // not "NULL", is null text.
  for (const char *marker : {"", "-", "--", "n/a", "N/A"})
    EXPECT_TRUE(IsNullMarker(marker)) << marker;
  EXPECT_FALSE(IsNullMarker("null"));
  EXPECT_TRUE(IsNullText("(null)"));
  EXPECT_FALSE(IsNullText("NULL"));
  EXPECT_TRUE(IsVarcharWithLength("nvarchar(50)"));
  EXPECT_FALSE(IsVarcharWithLength("varchar"));
  // The prefix lookup is case-sensitive: "pg" comes back unchanged.
  EXPECT_EQ(DbNameFromPrefix("PG"), "Postgres");
  EXPECT_EQ(DbNameFromPrefix("pg"), "pg");
  // #YYYY# and #mm# become the current year and zero-padded month; tokens without the hashes are
  // left alone.
  const QString expanded = ExpandDateTokens("out_#YYYY#_#mm#.csv");
  EXPECT_EQ(expanded, QStringLiteral("out_%1_%2.csv")
                          .arg(QDate::currentDate().year())
                          .arg(QDate::currentDate().month(), 2, 10, QLatin1Char('0')));
  EXPECT_EQ(ExpandDateTokens("plain_yyyy.csv"), "plain_yyyy.csv");
  EXPECT_EQ(FieldTypeFromName("ftWideMemo"), TFieldType::ftWideMemo);
  EXPECT_TRUE(IsLobKind(TFieldType::ftWideMemo));
  EXPECT_TRUE(IsDateKind(TFieldType::ftTimeStamp));
  EXPECT_FALSE(IsNumberKind(TFieldType::ftBoolean));
}

// Records of (a, b, c) from columns given as lists.
TSampleRecords Records(std::initializer_list<std::initializer_list<const char *>> rows) {
  TSampleRecords records;
  for (const auto &row : rows) {
    QStringList record;
    for (const char *v : row)
      record << QString::fromUtf8(v);
    records.push_back(record);
  }
  return records;
}

// A field's type comes from its sample column: null markers and empty values are ignored, integers
// beyond 32 bits become ftLargeint, 256 characters make ftMemo, year-month digits stay integer, a
// millisecond fraction makes ftTimeStamp, and "true" with "False" is boolean while adding "yes"
// makes it a string.
TEST(TableStructure, FieldTypesFromASample) {
  const QString longText(256, QLatin1Char('x'));
  const struct {
    std::vector<QString> values;
    TFieldType type;
  } columns[] = {
      {{"12", "N/A", "", "7"}, TFieldType::ftInteger},
      {{"12", "7.5"}, TFieldType::ftFloat},
      {{"N/A"}, TFieldType::ftString},
      {{"9007199254740993", "1"}, TFieldType::ftLargeint}, // beyond 32 bits: no float that loses digits
      {{"12", longText}, TFieldType::ftMemo},
      {{"201912", "201801"}, TFieldType::ftInteger}, // year and month is no date
      {{"2019-12-25 10:30:15"}, TFieldType::ftDateTime},
      {{"2019-12-25 10:30:15.123"}, TFieldType::ftTimeStamp},
      {{"abc", "12"}, TFieldType::ftString},
      {{"true", "", "False"}, TFieldType::ftBoolean}, // MongoDB booleans as they read
      {{"true", "yes"}, TFieldType::ftString},
  };
  for (const auto &column : columns) {
    TSampleRecords samples;
    for (const QString &value : column.values)
      samples.push_back(QStringList{value});
    TTableStruct table;
    table.SetFieldNames({"f"});
    table.ReadSourceSampleForFieldTypes(samples);
    // The field is set as "f" and looked up as "F", so field lookup ignores case.
    EXPECT_EQ(FieldTypeName(table.FieldType("F")), FieldTypeName(column.type)) << column.values.front().toStdString();
  }
  TTableStruct table;
  table.SetFieldNames({"a", "b", "c"});
  // Three fields over records of two columns raise on the first field without a column, c at index
  // 2.
  EXPECT_EQ(CaughtMessage([&] {
              table.ReadSourceSampleForFieldTypes(Records({{"1", "2"}}));
            }),
            "TTableStruct.ReadSourceSampleForFieldTypes, FieldName: c FieldIndex: 2 >  Source Column Count: 2 - 1");
}

TEST(TableStructure, AutoDetectReadsTheColumnTheFieldComesFrom) {
  RegisterDBClasses();
  TTableStruct table;
  table.SetDateDialect("SQL Server");
  // Once the DB classes are registered, the dialect name resolves to the SQL Server date parser.
  EXPECT_EQ(ClassName(table.DateParser()), "TMsSqlDateFormatParser");
  // The destination has only "when", read from the third source column.
  table.SetFieldNames({"when"});
  // "when" is read from source column 2, so auto detect sees "25/06/2019" and "05/06/2019" rather
  // than column 0's ISO dates.
  table.SourceColumns.insert("when", 2);
  // Lower-case "auto detect" still asks for detection, and "fixed" is no destination field, so it
  // keeps its format. NeedReadSourceSample stays true until every auto format is resolved.
  table.DateFormats.SetValue("when", "auto detect");
  table.DateFormats.SetValue("fixed", "yyyy-mm-dd");
  EXPECT_TRUE(table.NeedReadSourceSample());
  table.ReadSourceSample(Records({{"2019-01-02", "x", "25/06/2019"}, {"2019-01-03", "y", "05/06/2019"}}));
  EXPECT_EQ(table.DateFormats.Value("when"), "dd/mm/yyyy");
  EXPECT_EQ(table.DateFormats.Value("fixed"), "yyyy-mm-dd");
  EXPECT_FALSE(table.NeedReadSourceSample());

  // Without a source mapping, field b at index 1 needs a second source column, so a one-column
  // sample raises.
  TTableStruct unmapped;
  unmapped.SetFieldNames({"a", "b"});
  unmapped.DateFormats.SetValue("b", "Auto Detect");
  EXPECT_EQ(CaughtMessage([&] { unmapped.ReadSourceSample(Records({{"2019-01-02"}})); }),
            "TTableStruct.ReadSourceSample, FieldName: b FieldIndex: 1 >  Source Column Count: 1 - 1");

  // Matchers: a table's date fields only; a file's every field.
  table.SetFieldType("when", TFieldType::ftDateTime);
  const TTableDateFormatMatcher forTable(table);
  const TSampleRecords sample = Records({{"25/06/2019"}, {"05/06/2019"}, {"N/A"}});
  EXPECT_EQ(forTable.MatchFormat("when", 0, sample), "dd/mm/yyyy");
  EXPECT_EQ(forTable.MatchFormat("other", 0, sample), "");
  EXPECT_EQ(forTable.FormatChoices().first(), "Auto Detect");
  TDateFormatParser plain;
  // The file matcher tries every field but gives "" for year-month digits and an Excel serial. For
  // a millisecond value it gives the plain parser's format name, and the base matcher always gives
  // "" here.
  const TFileDateFormatMatcher forFile(plain);
  EXPECT_EQ(forFile.MatchFormat("any", 0, Records({{"201912"}})), "");
  EXPECT_EQ(forFile.MatchFormat("any", 0, Records({{"43466"}})), "");
  EXPECT_EQ(forFile.MatchFormat("any", 0, Records({{"2019-12-25 10:30:15.123"}})), "yyyy-mm-dd hh24:mi:ss.fff");
  EXPECT_EQ(TDateFormatMatcher().MatchFormat("any", 0, sample), "");

  TTableStruct toFile;
  toFile.SetFieldNames({"d", "n", "s"});
  // Date fields go into DateFormats and numeric ones, "-2e3" included, into NumericFields; the
  // text field s lands in neither.
  toFile.ReadSourceSampleForToFile(Records({{"2019-01-02", "1.5", "x"}, {"2019-01-03", "-2e3", "y"}}));
  EXPECT_EQ(toFile.DateFormats.Names(), QStringList({"d"}));
  EXPECT_EQ(toFile.NumericFields, QStringList({"n"}));
  // Clear resets the load type to "Replace" and empties the field names.
  toFile.Clear();
  EXPECT_EQ(toFile.LoadType, "Replace");
  EXPECT_TRUE(toFile.FieldNames.isEmpty());
}

} // namespace
} // namespace quorvane
