/*
 * Tests the conversion between the shell's relaxed JSON dialect and BSON documents. JsonToBson
 * parses text into a new document, JsonIntoBson fills one that already exists, and BsonToJson
 * writes compact JSON. Most reader cases go through RoundTrip, so each expected string checks the
 * parser and the writer together. Error tests compare the whole message, position marker included,
 * through CaughtMessage. Written dates depend on the global FormatSettings time separator, which
 * one test changes and then restores.
 */
#include "mongo/client/BsonJson.h"
#include "platform/FormatSettings.h"
#include "support/CaughtMessage.h"

#include <cmath>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::CaughtMessage;

// The result is dereferenced directly, so a parse error reaches the caller as an exception.
QString RoundTrip(const char *json) { return BsonToJson(*JsonToBson(QString::fromUtf8(json))); }

// The cases fix behaviour beyond plain JSON: unquoted keys, trailing commas, spaces inside
// keywords and ISODate, a repeated key keeping its last value while repeated sub-documents merge,
// and a bare "-" read as 0. Dates are written with no zone and with milliseconds, so an offset is
// folded in (23:30 at -01:30 becomes 01:00 the next day) and .123456 is cut to .123.
TEST(JsonReader, ReadsTheShellDialect) {
  struct Case {
    const char *json;
    const char *written;
  } cases[] = {
      {R"({a: 1, $or: [{b: 2}, {c: "x"}]})", R"({"a":1,"$or":[{"b":2},{"c":"x"}]})"},
      {R"({"a":1,})", R"({"a":1})"},
      {R"({"a":[1,2,]})", R"({"a":[1,2]})"},
      {"{}", "{}"},
      {" { a : [ ] , b : { } } ", R"({"a":[],"b":{}})"},
      {"{a: [[1, 2], [3, 4]]}", R"({"a":[[1,2],[3,4]]})"},
      {"{x: 1, x: 2}", R"({"x":2})"},
      {"{s: {a: 1}, s: {b: 2}}", R"({"s":{"a":1,"b":2}})"},
      {R"({s: "a\"b\\c\/d\b\f\n\r\t\u00e9\u0041"})", "{\"s\":\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\xC3\xA9"
                                                     "A\"}"},
      {"{t: true, f: false, n: null, u: n u l l}", R"({"t":true,"f":false,"n":null,"u":null})"},
      {"{n: -, m: -0, big: 3000000000, neg: -2147483648}", R"({"n":0,"m":0,"big":3000000000,"neg":-2147483648})"},
      {"{d: 1.5, e: 1e3, f: -2.5E-3}", R"({"d":1.5,"e":1000,"f":-0.0025})"},
      {"{a: NaN, b: Infinity, c: -Infinity}", R"({"a":NaN,"b":Infinity,"c":-Infinity})"},
      {R"({d: ISODate("2020-01-02T03:04:05.678Z")})", R"({"d":"2020-01-02T03:04:05.678"})"},
      {R"({d: ISODate("2020-01-02")})", R"({"d":"2020-01-02T00:00:00.000"})"},
      {R"({d: I S O D a t e ( "2020-01-02T03:04:05Z" ) })", R"({"d":"2020-01-02T03:04:05.000"})"},
      // The zone offset and every fraction digit count.
      {R"({d: ISODate("2020-01-02T03:04:05+02:00")})", R"({"d":"2020-01-02T01:04:05.000"})"},
      {R"({d: ISODate("2020-01-02T23:30:00-0130")})", R"({"d":"2020-01-03T01:00:00.000"})"},
      {R"({d: ISODate("2020-01-02T03:04:05.5Z")})", R"({"d":"2020-01-02T03:04:05.500"})"},
      {R"({d: ISODate("2020-01-02T03:04:05.123456+00:00")})", R"({"d":"2020-01-02T03:04:05.123"})"},
      {R"({d: ISODate("1899-12-29T06:00:00Z")})", R"({"d":"1899-12-29T06:00:00.000"})"},
      // new Date counts months from 1, as saved query files expect.
      {"{d: new Date(2020, 1, 2)}", R"({"d":"2020-01-02T00:00:00.000"})"},
      {"{d: new Date(2020,12,31)}", R"({"d":"2020-12-31T00:00:00.000"})"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(RoundTrip(c.json), QString::fromUtf8(c.written)) << c.json;
}

// The cases show the type codes: 3 for Int32, 20 for Int64 and 5 for Double, while arrays carry
// 0x2000 together with an element code. An array that starts with an Int64 takes 0x2014 and
// converts later Int32 values. One that starts with an Int32 and then holds a wider number, an
// empty array and a nested array all fall to 0x200C.
TEST(JsonReader, NumbersTakeTheSmallestKindThatHoldsThemAndArraysTheKindOfTheirElements) {
  struct Case {
    const char *json;
    VarType type;
    uint16_t code;
  } cases[] = {
      {"{n: 127}", VarType::Int32, 3},
      {"{n: -2147483647}", VarType::Int32, 3},
      {"{n: 2147483648}", VarType::Int64, 20},
      {"{n: -9223372036854775808}", VarType::Int64, 20},
      {"{n: 1.5}", VarType::Double, 5},
      {"{n: 1e3}", VarType::Double, 5},
      {"{n: [1, 2]}", VarType::Array, 0x2003},
      {"{n: [3000000000, 1]}", VarType::Array, 0x2014}, // an Int64 array widens later Int32s
      {"{n: [1, 3000000000]}", VarType::Array, 0x200C},
      {"{n: [{a: 1}, {}]}", VarType::Array, 0x200D},
      {"{n: []}", VarType::Array, 0x200C},
      {"{n: [[1], [2]]}", VarType::Array, 0x200C},
  };
  for (const Case &c : cases) {
    const Variant v = JsonToBson(QString::fromUtf8(c.json))->Get_Item("n");
    EXPECT_EQ(v.Type(), c.type) << c.json;
    EXPECT_EQ(v.TypeCode(), c.code) << c.json;
  }
  const Variant widened = JsonToBson("{n: [3000000000, 1]}")->Get_Item("n");
  // The type code alone does not show the conversion, so the second element's own type is checked.
  EXPECT_EQ(widened.AsArray().items[1].Type(), VarType::Int64);
  EXPECT_EQ(JsonToBson("{n: -9223372036854775808}")->Get_Item("n").AsInt64(), INT64_MIN);
}

// A message gives the description, CRLF, "(#n)" with the 1-based position of the marked character,
// and an excerpt that brackets that character with " >>> " and " <<< " and shows up to 8
// characters on either side. Per the cases, "..." leads the excerpt once the mark is the ninth
// character or later: "{a: fals}" marks '}' at #9. The unclosed count covers objects and arrays,
// giving 3 for "{a: [{b:".
TEST(JsonReader, ReportsErrorsWithTheirPosition) {
  struct Case {
    const char *json;
    const char *message;
  } cases[] = {
      {"{a: 'x'}", "JSON Unrecognized value type\r\n(#5)\"{a:  >>> ' <<< x'}\""},
      {"[1]", "JSON doesn't define an object, \"{\" expected.\r\n(#1)\" >>> [ <<< 1]\""},
      {"{a 1}", "JSON key, value not separated by colon\r\n(#4)\"{a  >>> 1 <<< }\""},
      {"{a:1 b:2}", "JSON element not delimited by comma\r\n(#6)\"{a:1  >>> b <<< :2}\""},
      {"{a: tru}", "JSON true misspelled\r\n(#8)\"{a: tru >>> } <<< \""},
      {"{a: fals}", "JSON false misspelled\r\n(#9)\"...{a: fals >>> } <<< \""},
      {"{a: nul}", "JSON null misspelled\r\n(#8)\"{a: nul >>> } <<< \""},
      {"{a: nix}", "JSON Unrecognized value type\r\n(#6)\"{a: n >>> i <<< x}\""},
      {"{a: new Dat(1)}", "JSON Date misspelled\r\n(#12)\"... new Dat >>> ( <<< 1)}\""},
      {"{a: ISODat(\"x\")}", "JSON ISODate misspelled\r\n(#11)\"...: ISODat >>> ( <<< \"x\")}\""},
      {R"({a: "\q"})", "JSON Unknown escape sequence\r\n(#7)\"{a: \"\\ >>> q <<< \"}\""},
      {R"({a: "\u00zz"})", "JSON Invalid espace sequence\r\n(#10)\"...a: \"\\u00 >>> z <<< z\"}\""},
      {"{a: 9223372036854775808}", "JSON integer out of range\r\n(#5)\"{a:  >>> 9 <<< 22337203\""},
      {"{a: -9223372036854775809}", "JSON integer out of range\r\n(#5)\"{a:  >>> - <<< 92233720\""},
      {"{a: 99999999999999999999}", "JSON integer out of range\r\n(#5)\"{a:  >>> 9 <<< 99999999\""},
      {"{a: 1} {b: 2}", "JSON with unexpected data past end #8"},
      {"{a: {b: 1}", "JSON with 1 objects or arrays not closed"},
      {"{a: [{b: \"x", "JSON with 3 objects or arrays not closed"},
      // A long text shows the 8 characters before the error after "...".
      {"{abcdefghijkl: 12345?}", "JSON element not delimited by comma\r\n(#21)\"...l: 12345 >>> ? <<< }\""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CaughtMessage([&] { JsonToBson(QString::fromUtf8(c.json)); }), QString::fromUtf8(c.message)) << c.json;
  }
  // At the end of the text the marked character is NUL.
  EXPECT_EQ(CaughtMessage([] { JsonToBson(QString()); }),
            QStringLiteral("JSON doesn't define an object, \"{\" expected.\r\n(#1)\" >>> ") + QChar(0) +
                QStringLiteral(" <<< \""));
  // Malformed dates and numbers throw EConvertError, without the positioned JSON message.
  EXPECT_THROW(JsonToBson(R"({d: ISODate("2020-13-01")})"), EConvertError);
  EXPECT_THROW(JsonToBson("{d: new Date(2020, x, 1)}"), EConvertError);
  EXPECT_THROW(JsonToBson("{d: 1.5e}"), EConvertError);
  // A thousand nested '[' pass the nesting limit; only the start of the message is checked because
  // the excerpt is long.
  EXPECT_TRUE(CaughtMessage([] {
                JsonToBson(QString(1000, QLatin1Char('[')).prepend("{a:"));
              }).startsWith(QStringLiteral("JSON nested too deeply")));
}

// A later failure leaves members already read in the target document, so a caller that needs all
// or nothing must discard it.
TEST(JsonReader, KeepsWhatWasReadWhenItFails) {
  TBSONDocument doc;
  EXPECT_THROW(JsonIntoBson("{a: 1, b: tru}", doc), EJsonDecodeException);
  EXPECT_EQ(doc.Get_Item("a").AsInt64(), 1);
}

TEST(JsonWriter, WritesCompactEscapedJson) {
  TBSONDocument doc;
  doc.Set_Item("s", Variant(QStringLiteral("a\"b/c")));
  doc.Set_Item("d", Variant(1.5));
  doc.Set_Item("t", Variant(true));
  doc.Set_Item("n", Variant::Null());
  doc.Set_Item("c", Variant(QString(QChar(1)) + QChar(0xE9) + QChar(9)));
  doc.Set_Item("b", Variant::Bytes(QByteArray("\x01\x02", 2)));
  doc.Set_Item("e", Variant(std::shared_ptr<IInterface>()));
  EXPECT_EQ(BsonToJson(doc), QString::fromUtf8(R"({"s":"a\"b\/c","d":1.5,"t":true,"n":null,"c":"\u0001é\t",)"
                                               R"("b":[1,2],"e":null})"));
}

// The expected text shows Date(-1.25) as 1899-12-29 06:00, the fraction counting forward from
// midnight of day -1 rather than back.
TEST(JsonWriter, WritesDatesWithTheUsersTimeSeparator) {
  TBSONDocument doc;
  doc.Set_Item("d", Variant::DateFromUnixMs(1577934245678));
  doc.Set_Item("old", Variant::Date(-1.25));
  const QChar saved = FormatSettings().TimeSeparator;
  // FormatSettings() hands out shared mutable settings, so the old separator is put back before
  // asserting to keep later tests unaffected.
  FormatSettings().TimeSeparator = QLatin1Char('.');
  const QString json = BsonToJson(doc);
  FormatSettings().TimeSeparator = saved;
  EXPECT_EQ(json, QStringLiteral(R"({"d":"2020-01-02T03.04.05.678","old":"1899-12-29T06.00.00.000"})"));
}

// The path quotes member names and gives array positions as #n, so "a" #2 "b" leads to the empty
// Variant in the third element's document; 0000 is that empty value's type.
TEST(JsonWriter, NamesThePathOfAValueItCannotWrite) {
  auto array = std::make_shared<VarArray>();
  BSONDocumentPtr inner = NewDocument();
  inner->Set_Item("b", Variant());
  array->items = {Variant(1), Variant(2), Variant(std::static_pointer_cast<IInterface>(inner))};
  TBSONDocument doc;
  doc.Set_Item("a", Variant::OfArray(array));
  EXPECT_EQ(CaughtMessage([&] { BsonToJson(doc); }), QStringLiteral("Unsupported variant type 0000 \"a\" #2 \"b\""));

  struct Case {
    Variant value;
    QString message;
  } cases[] = {
      {Variant::OfKind(VarType::ByRef), "VarByRef: not implemented \"x\""},
      {Variant(std::make_shared<IInterface>()), "No supported interface found on object \"x\""},
      {NewDocument()->ToPairArray(), "VarArray: multi-dimensional arrays not supported \"x\""},
  };
  for (const Case &c : cases) {
    TBSONDocument target;
    target.Set_Item("x", c.value);
    EXPECT_EQ(CaughtMessage([&] { BsonToJson(target); }), c.message);
  }
}

TEST(JsonWriter, NonFiniteAndExactDoublesReadBack) {
  TBSONDocument doc;
  // Values are read back with exact equality, so the writer must emit enough digits for 0.1+0.2,
  // the smallest subnormal 5e-324 and a large whole double; NaN is checked with isnan because it
  // never equals itself.
  const double values[] = {std::nan(""), INFINITY, -INFINITY, 0.1 + 0.2, 1e300, 5e-324, 123456789012345678.0};
  for (size_t i = 0; i < std::size(values); ++i)
    doc.Set_Item(QString::number(i), Variant(values[i]));
  BSONDocumentPtr back = JsonToBson(BsonToJson(doc));
  for (size_t i = 0; i < std::size(values); ++i) {
    const double v = back->Get_Item(QString::number(i)).AsDouble();
    if (std::isnan(values[i]))
      EXPECT_TRUE(std::isnan(v));
    else
      EXPECT_EQ(v, values[i]) << i;
  }
}

} // namespace
} // namespace quorvane
