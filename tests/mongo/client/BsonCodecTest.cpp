/*
 * Tests the BSON codec in both directions: hex bytes are loaded into a TBSONDocument and rendered
 * as JSON, malformed or hostile input must fail with the codec's exact message, and documents
 * built in memory must save to exact bytes. Bytes turns spaced hex into raw bytes and Loaded
 * chains loading and BsonToJson, so most cases are a table of bytes and expected text. PlainStream
 * forwards to an in-memory stream but is a different class, so the codec has to take its general
 * reading path. Further tests cover key order, reuse of sub-documents on reload, exact decimal and
 * UUID forms, OLE date conversion, the flat-list document builder and the persistence class ID.
 */
#include "mongo/client/BSONDocument.h"
#include "mongo/client/BsonForms.h"
#include "mongo/client/BsonJson.h"
#include "support/CaughtMessage.h"

#include <QtEndian>

#include <cstring>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::CaughtMessage;

// "0C000000 10 6100 ..." to bytes; blanks only group the fields.
QByteArray Bytes(const char *hex) { return QByteArray::fromHex(QByteArray(hex).replace(' ', "")); }

// Each call loads into a fresh document, so nothing left over from an earlier case can show up in
// the JSON.
QString Loaded(const QByteArray &bytes) {
  TBSONDocument doc;
  LoadDocumentFromBytes(doc, bytes);
  return BsonToJson(doc);
}

// A stream that is not in memory, so the codec must read it piece by piece.
class PlainStream : public TByteStream {
public:
  // The data is moved into the wrapped stream, and all three overrides forward to it, so reads,
  // writes and seeks share one position.
  explicit PlainStream(QByteArray data) : inner_(std::move(data)) {}
  int64_t Read(void *b, int64_t n) override { return inner_.Read(b, n); }
  int64_t Write(const void *b, int64_t n) override { return inner_.Write(b, n); }
  int64_t Seek(int64_t o, SeekOrigin origin) override { return inner_.Seek(o, origin); }

private:
  TBytesStream inner_;
};

TEST(BsonLoad, ReadsEveryTypeAsItsValueOrItsText) {
  struct Case {
    // Hex grouped as declared length, type byte, key with its NUL, value and closing NUL; for
    // example 10000000 01 6400 000000000000F83F 00 is 4+1+2+8+1 = 16 bytes (0x10), and the
    // little-endian double 0x3FF8000000000000 is 1.5.
    const char *bytes;
    // The expected BsonToJson text: regex and code values come out as a marker-wrapped string, and
    // types beyond the classic set come out in $-prefixed object form.
    const char *json;
  } cases[] = {
      {"05000000 00", "{}"},
      {"04000000", "{}"},
      {"10000000 01 6400 000000000000F83F 00", R"({"d":1.5})"},
      {"0E000000 02 7300 02000000 78 00 00", R"({"s":"x"})"},
      {"0C000000 10 6900 FFFFFFFF 00", R"({"i":-1})"},
      {"10000000 12 6C00 0000000001000000 00", R"({"l":4294967296})"},
      {"09000000 08 6200 01 00", R"({"b":true})"},
      {"08000000 0A 6E00 00", R"({"n":null})"},
      {"10000000 09 7400 0000000000000000 00", R"({"t":"1970-01-01T00:00:00.000"})"},
      {"10000000 09 7400 0000000000000080 00", R"({"t":"-292275055-05-16T16:47:04.192"})"}, // INT64_MIN
      {"10000000 09 7400 FFFFFFFFFFFFFF7F 00", R"({"t":"292278994-08-17T07:12:55.807"})"},  // INT64_MAX
      {"14000000 07 6F00 0123456789ABCDEF01234567 00", R"j({"o":"ObjectID(\"0123456789abcdef01234567\")"})j"},
      {"1D000000 05 7500 10000000 04 00112233445566778899AABBCCDDEEFF 00",
       R"({"u":"{33221100-5544-7766-8899-AABBCCDDEEFF}"})"},
      {"0F000000 05 7800 02000000 00 0102 00", R"({"x":[1,2]})"},
      {"14000000 05 7800 07000000 02 03000000 010203 00", R"({"x":[1,2,3]})"}, // the old binary form
      {"10000000 11 7400 0100000002000000 00", R"({"t":8589934593})"},
      {"0E000000 0B 7200 61 2F 62 00 69 00 00", "{\"r\":\"\uFFF1bsonRegEx\uFFF2\\/a\\/b\\/i\"}"},
      {"0F000000 0D 6300 03000000 663B 00 00", "{\"c\":\"\uFFF1bsonJavaScriptCode\uFFF2f;\"}"},
      {"0E000000 0E 7300 02000000 78 00 00", R"({"s":"x"})"},
      // Types current servers send beyond the classic set.
      {"18000000 13 6400 D2040000000000000000000000003CB0 00", R"({"d":{"$numberDecimal":"-12.34"}})"},
      {"08000000 FF 6D00 00", R"({"m":{"$minKey":1}})"},
      {"08000000 7F 6D00 00", R"({"m":{"$maxKey":1}})"},
      {"08000000 06 7500 00", R"({"u":{"$undefined":true}})"},
      {"0F000000 05 7800 02000000 05 FFFF 00", R"({"x":{"$binary":{"base64":"//8=","subType":"05"}}})"},
      {"0F000000 05 7800 02000000 80 FFFF 00", R"({"x":{"$binary":{"base64":"//8=","subType":"80"}}})"},
      {"1A000000 0C 7000 02000000 6E00 0123456789ABCDEF01234567 00",
       R"({"p":{"$dbPointer":{"$ref":"n","$id":{"$oid":"0123456789abcdef01234567"}}}})"},
      {"1E000000 0F 6300 16000000 02000000 6600 0C000000 10 7800 01000000 00 00",
       R"({"c":{"$code":"f","$scope":{"x":1}}})"},
  };
  // The hex is streamed into the failure message, so a failing row can be found in the table.
  for (const Case &c : cases)
    EXPECT_EQ(Loaded(Bytes(c.bytes)), QString::fromUtf8(c.json)) << c.bytes;
}

// Each malformed input must throw exactly the given message. Offsets are eight hex digits:
// 00000004 is the first element, just after the length, and 0000000C is byte 12, just past a
// 12-byte document followed by stray bytes. A declared length of 3 is refused because the length
// field alone takes 4 bytes.
TEST(BsonLoad, RefusesMalformedDocumentsWithTheCodecMessage) {
  struct Case {
    const char *bytes;
    const char *message;
  } cases[] = {
      {"0C000000 10 6100 01", "Unexpected end of stream"},
      {"0A000000 00 0000000000", "Less BSON data than declared"},
      {"03000000", "More BSON data than declared"},
      {"0C000000 14 6100 00000000 00", "Unknown BSON element type 14 at offset 00000004"},
      {"1C000000 05 7500 0F000000 04 00112233445566778899AABBCCDDEE 00",
       "Unexpected UUID length (15) at offset 00000004"},
      {"0E000000 02 7300 02000000 78 01 00", "BSON string incorrectly terminated at offset 00000004"},
      {"1B000000 04 6100 13000000 10 3000 01000000 10 3200 02000000 00 00",
       "Unexpected BSON array index key: \"2\"<>\"1\" at offset 00000012"},
      {"14000000 04 6100 0B000000 10 3000 01000000 00 00", "More BSON array data than declared at offset 00000012"},
      {"14000000 04 6100 0D000000 10 3000 01000000 00 00", "Less BSON array data than declared at offset 00000012"},
      {"0E000000 02 7300 02000000 E9 00 00", "Invalid UTF-8 string at offset 00000004"},
      {"0C000000 10 C3 00 01000000 00", "Invalid UTF-8 string at offset 00000004"},
      {"09000000 08 6200 02 00", "Invalid BSON boolean value 02 at offset 00000004"},
      // Hostile lengths are refused before anything is read or allocated.
      {"0E000000 02 7300 FFFFFF7F 78 00 00", "Unexpected end of stream"},
      {"0E000000 02 7300 00000000 78 00 00", "Invalid BSON string length (0) at offset 00000004"},
      {"0E000000 05 7800 F0FFFF7F 00 00 00", "Unexpected end of stream"},
      {"0E000000 05 7800 FFFFFFFF 00 00 00", "Invalid BSON binary length (-1) at offset 00000004"},
      {"0D000000 04 6100 FFFFFF7F 00 00", "More BSON data than declared"},
      {"0D000000 03 6100 FFFFFF7F 00 00", "More BSON data than declared"},
      {"FFFFFF7F 10 6100 01000000", "Unexpected end of stream"},
      {"0E000000 02 7300 06000000 78 00 00 000000", "More BSON data than declared"},
      {"13000000 05 7800 06000000 02 03000000 FFFF 00", "Invalid BSON binary subtype 02 length at offset 00000004"},
      {"1E000000 0F 6300 FFFFFF00 02000000 6600 0C000000 10 7800 01000000 00 00",
       "Invalid BSON code with scope length (16777215) at offset 00000004"},
      {"0C000000 10 6100 01000000 00 DEADBEEF", "Unexpected data after BSON document at offset 0000000C"},
  };
  for (const Case &c : cases) {
    TBSONDocument doc;
    // CaughtMessage returns the text of whatever the lambda throws, so the codec's wording is
    // compared word for word.
    EXPECT_EQ(CaughtMessage([&] { LoadDocumentFromBytes(doc, Bytes(c.bytes)); }), QString::fromUtf8(c.message))
        << c.bytes;
    // A failed load must leave no live entries, so a caller never sees half a document.
    EXPECT_EQ(doc.LiveCount(), 0) << c.bytes;
  }
}

TEST(BsonLoad, RefusesNestingBeyondItsLimitWithoutExhaustingTheStack) {
  // 1000 arrays, one inside the other: a[0][0]...
  QByteArray inner = Bytes("05000000 00");
  // Each pass wraps the previous level as element "0" of a new array, which gives 1000 levels of
  // nesting.
  for (int i = 0; i < 1000; ++i) {
    // QByteArray("0", 2) keeps the terminating NUL, so the key is the C string "0"; on the first
    // pass the element is 1+2+5 = 8 bytes.
    QByteArray element = QByteArray(1, '\x04') + QByteArray("0", 2) + inner;
    // Four zero bytes hold the place of the length, which is patched once the array is complete:
    // 4+8+1 = 13 on the first pass.
    QByteArray array(4, 0);
    array += element + QByteArray(1, 0);
    qToLittleEndian<int32_t>(array.size(), array.data());
    inner = array;
  }
  // The outer document wraps the deepest array under the key "a" and gets its length patched the
  // same way.
  QByteArray doc = QByteArray(4, 0) + QByteArray(1, '\x04') + QByteArray("a", 2) + inner + QByteArray(1, 0);
  qToLittleEndian<int32_t>(doc.size(), doc.data());
  TBSONDocument target;
  // Only the prefix is compared because the reported offset depends on the depth at which the
  // limit trips.
  EXPECT_TRUE(CaughtMessage([&] {
                LoadDocumentFromBytes(target, doc);
              }).startsWith(QStringLiteral("BSON document nested too deeply at offset")));
}

// The corrupt document declares 14 bytes; after the throw the stream must stand at byte 14 on both
// kinds of stream, so the next Load starts at the good document.
TEST(BsonLoad, AfterAFailureTheStreamStandsAtTheNextDocument) {
  const QByteArray corrupt = Bytes("0E000000 02 7300 02000000 78 01 00"); // bad string terminator
  const QByteArray good = Bytes("0C000000 10 6100 07000000 00");
  for (bool inMemory : {true, false}) {
    SCOPED_TRACE(inMemory ? "memory stream" : "plain stream");
    TBytesStream memory(corrupt + good);
    PlainStream plain(corrupt + good);
    // The cast gives both branches of the conditional the common base type, so one reference can
    // name either stream.
    TByteStream &stream = inMemory ? static_cast<TByteStream &>(memory) : plain;
    TBSONDocument doc;
    EXPECT_THROW(doc.Load(stream), EBSONException);
    // Seeking zero bytes from the current position reports where the stream stands without moving
    // it.
    EXPECT_EQ(stream.Seek(0, SeekOrigin::Current), corrupt.size());
    doc.Load(stream);
    EXPECT_EQ(BsonToJson(doc), QStringLiteral(R"({"a":7})"));
  }
}

TEST(BsonLoad, ReadsFromStreamsThatAreNotInMemory) {
  // A string "s" and an int32 "i": 4 + (1+2+4+2) + (1+2+4) + 1 = 21 bytes, which is 0x15.
  PlainStream stream(Bytes("15000000 02 7300 02000000 78 00 10 6900 05000000 00"));
  TBSONDocument doc;
  doc.Load(stream);
  EXPECT_EQ(BsonToJson(doc), QStringLiteral(R"({"s":"x","i":5})"));
  // A huge declared length costs only the bytes that are really there.
  PlainStream hostile(Bytes("FFFFFF7F 10 6100 01000000"));
  // The declared 0x7FFFFFFF bytes are more than the 9 that exist, so reading stops at the real
  // end.
  EXPECT_EQ(CaughtMessage([&] { doc.Load(hostile); }), QStringLiteral("Unexpected end of stream"));
}

// The second load carries only "b", yet "a" must read as null, drop out of the pairs and be left
// out of the saved bytes.
TEST(BsonDocument, ReloadingHidesMissingKeysAndReusesSubDocuments) {
  TBSONDocument doc;
  LoadDocumentFromBytes(doc, Bytes("13000000 10 6100 01000000 10 6200 02000000 00"));
  LoadDocumentFromBytes(doc, Bytes("0C000000 10 6200 03000000 00"));
  EXPECT_TRUE(doc.Get_Item("a").IsNull());
  const Variant pairs = doc.ToPairArray();
  ASSERT_EQ(pairs.AsArray().Count(), 2);
  EXPECT_EQ(pairs.AsArray().Item(0).AsString(), QStringLiteral("b"));
  EXPECT_EQ(pairs.AsArray().Item(1).AsInt64(), 3);
  EXPECT_EQ(SaveDocumentToBytes(doc), Bytes("0C000000 10 6200 03000000 00"));

  TBSONDocument outer;
  LoadDocumentFromBytes(outer, Bytes("14000000 03 6100 0C000000 10 7800 01000000 00 00"));
  // The identity of the sub-document object is kept so the test can check that a reload after
  // ClearValues fills the same object again; its old key "x" must not show.
  IInterface *first = outer.Get_Item("a").InterfacePtr();
  outer.ClearValues();
  LoadDocumentFromBytes(outer, Bytes("14000000 03 6100 0C000000 10 7900 02000000 00 00"));
  EXPECT_EQ(outer.Get_Item("a").InterfacePtr(), first);
  EXPECT_EQ(BsonToJson(outer), QStringLiteral(R"({"a":{"y":2}})"));
}

// Keys keep insertion order, not sorted order; setting an existing key again keeps its place, and
// lookup is case-sensitive, so "M" does not find "m".
TEST(BsonDocument, KeepsKeyOrderAndLooksKeysUpByOrdinal) {
  TBSONDocument doc;
  const char *keys[] = {"m", "B", "a", "z", "\xC3\xA9", "A", "b"};
  for (int i = 0; i < 7; ++i)
    doc.Set_Item(QString::fromUtf8(keys[i]), Variant(i));
  doc.Set_Item("a", Variant(20)); // set again: keeps its place
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(doc.Get_Item(QString::fromUtf8(keys[i])).AsInt64(), i == 2 ? 20 : i) << keys[i];
  EXPECT_TRUE(doc.Get_Item("M").IsNull());
  EXPECT_EQ(BsonToJson(doc), QString::fromUtf8(R"({"m":0,"B":1,"a":20,"z":3,"é":4,"A":5,"b":6})"));
  EXPECT_TRUE(doc.IsDirty());
  TBytesStream stream;
  // A save with true as its second argument clears the dirty flag.
  doc.Save(stream, true);
  EXPECT_FALSE(doc.IsDirty());
}

// Codes follow the COM VARTYPE scheme: 0x2000 marks an array, 3 is a 32-bit integer, 12 a variant
// and 13 an interface. Only an all-int array keeps 3; mixed, empty or nested arrays fall back to
// 12.
TEST(BsonDocument, ArraysRecordTheKindOfTheirElements) {
  struct Case {
    const char *json;
    uint16_t code;
  } cases[] = {
      {"{a: [1, 2, 3]}", 0x2003}, {"{a: [\"x\", 1]}", 0x200C}, {"{a: [{}, {b: 1}]}", 0x200D},
      {"{a: []}", 0x200C},        {"{a: [1, [2]]}", 0x200C},   {"{a: [[1], 2]}", 0x200C},
  };
  for (const Case &c : cases) {
    // Through the binary codec, not the JSON reader's own rule.
    BSONDocumentPtr parsed = JsonToBson(QString::fromUtf8(c.json));
    TBSONDocument doc;
    // Saving the parsed document and loading the bytes again means the element kind comes from the
    // binary loader.
    LoadDocumentFromBytes(doc, SaveDocumentToBytes(static_cast<TBSONDocument &>(*parsed)));
    EXPECT_EQ(doc.Get_Item("a").TypeCode(), c.code) << c.json;
  }
}

// Strings in a recognised form are saved as the type they stand for: GUID text as binary subtype 4
// with its first three groups byte-reversed, ObjectID text of either case as type 07, marked code
// as 0D, marked regex as 0B. A plain string stays type 02.
TEST(BsonSave, RecognisesTheStringFormsOfOtherTypes) {
  struct Case {
    QString text;
    const char *bytes;
  } cases[] = {
      {"{33221100-5544-7766-8899-AABBCCDDEEFF}", "1D000000 05 7500 10000000 04 00112233445566778899AABBCCDDEEFF 00"},
      {"ObjectID(\"0123456789abcdef01234567\")", "14000000 07 7500 0123456789ABCDEF01234567 00"},
      {"ObjectID(\"0123456789ABCDEF01234567\")", "14000000 07 7500 0123456789ABCDEF01234567 00"},
      {QString(QChar(0xFFF1)) + "bsonJavaScriptCode" + QChar(0xFFF2) + "f;", "0F000000 0D 7500 03000000 663B 00 00"},
      // The options follow the last slash, so a pattern may contain slashes.
      {QString(QChar(0xFFF1)) + "bsonRegEx" + QChar(0xFFF2) + "/a/b/i", "0E000000 0B 7500 61 2F 62 00 69 00 00"},
      {QString(QChar(0xFFF1)) + "bsonRegEx" + QChar(0xFFF2) + "ab", "0C000000 0B 7500 6162 00 00 00"},
      {"x", "0E000000 02 7500 02000000 78 00 00"},
  };
  for (const Case &c : cases) {
    TBSONDocument doc;
    doc.Set_Item("u", Variant(c.text));
    // Both sides are compared as hex, so a mismatch prints readable bytes.
    EXPECT_EQ(SaveDocumentToBytes(doc).toHex(), Bytes(c.bytes).toHex()) << c.text.toStdString();
  }
  // A UUID of subtype 3 loads as GUID text and is written as subtype 4.
  TBSONDocument uuid;
  // A subtype 3 UUID loads as GUID text, and that text is saved again as subtype 4, the form every
  // GUID string gets.
  LoadDocumentFromBytes(uuid, Bytes("1D000000 05 7500 10000000 03 00112233445566778899AABBCCDDEEFF 00"));
  EXPECT_EQ(SaveDocumentToBytes(uuid), Bytes("1D000000 05 7500 10000000 04 00112233445566778899AABBCCDDEEFF 00"));

  TBSONDocument bad;
  // The G is not a hex digit, so the text in GUID form must throw EConvertError when saved.
  bad.Set_Item("g", Variant(QStringLiteral("{3322110G-5544-7766-8899-AABBCCDDEEFF}")));
  EXPECT_THROW(SaveDocumentToBytes(bad), EConvertError);
}

TEST(BsonSave, WritesNullsAndRefusesWhatCannotBeWritten) {
  TBSONDocument doc;
  doc.Set_Item("n", Variant::Null());
  auto array = std::make_shared<VarArray>();
  array->items = {Variant::Null(), Variant(1)};
  doc.Set_Item("a", Variant::OfArray(array));
  // The null member is left out; the null element keeps its place.
  EXPECT_EQ(SaveDocumentToBytes(doc), Bytes("17000000 04 6100 0F000000 0A 3000 10 3100 01000000 00 00"));

  // Each value that cannot be written must fail with a message naming the key "k", and where one
  // is given, the variant type in hex.
  struct Case {
    Variant value;
    QString message;
  } cases[] = {
      {Variant(), "Unsupported variant type 0000 \"k\""},
      {Variant::OfKind(VarType::Error), "Unsupported variant type 000A \"k\""},
      {Variant::OfKind(VarType::Mixed), "Unsupported variant type 000C \"k\""},
      {Variant::OfKind(VarType::ByRef), "VarByRef: not implemented"},
      {Variant(std::make_shared<IInterface>()), "No supported interface found on object \"k\""},
      {NewDocument()->ToPairArray(), "VarArray: multi-dimensional arrays not supported"},
  };
  for (const Case &c : cases) {
    TBSONDocument target;
    target.Set_Item("k", c.value);
    EXPECT_EQ(CaughtMessage([&] { SaveDocumentToBytes(target); }), c.message);
  }

  // After ClearValues the first scalar entry names the failure.
  TBSONDocument cleared;
  LoadDocumentFromBytes(cleared, Bytes("0C000000 10 6100 01000000 00"));
  // ClearValues keeps the key "a" but empties its value, so saving meets variant type 0000 under
  // that key.
  cleared.ClearValues();
  EXPECT_EQ(CaughtMessage([&] { SaveDocumentToBytes(cleared); }),
            QStringLiteral("Unsupported variant type 0000 \"a\""));

  // A key with NUL cannot be written as a C string.
  TBSONDocument nul;
  // The message shows the NUL as \0 so the key stays readable.
  nul.Set_Item(QStringLiteral("a") + QChar(0) + QStringLiteral("b"), Variant(1));
  EXPECT_EQ(CaughtMessage([&] { SaveDocumentToBytes(nul); }),
            QStringLiteral("BSON key contains a NUL character: \"a\\0b\""));
}

TEST(BsonSave, ReportsAStreamThatTakesFewerBytes) {
  class FullStream : public TBytesStream {
  public:
    // Every write of more than one byte reports one byte short, so Save must notice the shortfall
    // instead of going on.
    int64_t Write(const void *b, int64_t n) override { return TBytesStream::Write(b, n > 1 ? n - 1 : n); }
  } stream;
  TBSONDocument doc;
  doc.Set_Item("a", Variant(1));
  EXPECT_EQ(CaughtMessage([&] { doc.Save(stream, false); }), QStringLiteral("Failed to write data to stream"));
}

// The exact forms written for decimals and UUIDs: a decimal with every digit
// and no exponent (with the scale and integer digits a column needs), a UUID
// as 8-4-4-4-12 in the order its bytes are stored.
TEST(BsonForms, DecimalsAndUuidsInTheirExactForms) {
  // A Decimal128 of sign, coefficient (its high and low 64 bits) and
  // exponent, as BSON encodes it.
  const auto dec = [](bool negative, uint64_t high, uint64_t low, int exponent) {
    // BSON's Decimal128 keeps the biased exponent above bit 49 of the high word, with a bias of
    // 6176, and the sign in bit 63; high supplies the coefficient's upper bits.
    Decimal128 d;
    d.low = low;
    d.high = (negative ? 1ULL << 63 : 0) | (static_cast<uint64_t>(exponent + 6176) << 49) | high;
    return d;
  };
  const struct {
    Decimal128 value;
    const char *plain;
    // Scale counts the digits after the point and integerDigits those before it; 12.50 gives 2 and
    // 2, and 0.000 gives 3 and 0.
    int scale, integerDigits;
  } decimals[] = {
      {dec(false, 0, 1250, -2), "12.50", 2, 2},
      {dec(false, 0, 10, 2), "1000", 0, 4},
      {dec(false, 0, 1, -8), "0.00000001", 8, 0},
      {dec(true, 0, 15, 1), "-150", 0, 3},
      {dec(true, 0, 0, 0), "-0", 0, 1},
      {dec(false, 0, 0, -3), "0.000", 3, 0},
      {dec(false, 0, 0, 3), "0", 0, 1},
      {dec(false, 0x3cde6fff9732ULL, 0xde825cd07e96aff2ULL, -3), // 1234567890123456789012345678901234E-3
       "1234567890123456789012345678901.234", 3, 31},
      {Decimal128{0, 0x7C00000000000000ULL}, "", 0, 0}, // NaN
      {Decimal128{0, 0xF800000000000000ULL}, "", 0, 0}, // -Infinity
  };
  // Zero with a positive exponent prints as 0 with one integer digit, negative zero keeps its
  // sign, and NaN and infinity give empty plain text.
  for (const auto &c : decimals) {
    EXPECT_EQ(c.value.PlainText(), QLatin1String(c.plain)) << c.value.Text().toStdString();
    EXPECT_EQ(c.value.Scale(), c.scale) << c.value.Text().toStdString();
    EXPECT_EQ(c.value.IntegerDigits(), c.integerDigits) << c.value.Text().toStdString();
  }
  // The loader shows a UUID's bytes 01 23 45 67 89 ab cd ef 01 23 ... with its
  // first three groups reversed; the exact form has them in stored order.
  const QString form = QStringLiteral("{67452301-AB89-EFCD-0123-456789ABCDEF}");
  ASSERT_TRUE(IsGuidForm(form));
  // UuidText reverses the first three groups back to stored order and writes lowercase without
  // braces.
  EXPECT_EQ(UuidText(form), QStringLiteral("01234567-89ab-cdef-0123-456789abcdef"));
  // ObjectIdHex takes the 24 hex digits out of the wrapper and lowercases them.
  EXPECT_EQ(ObjectIdHex(QStringLiteral("ObjectID(\"65A0000000000000000000FF\")")),
            QStringLiteral("65a0000000000000000000ff"));
}

// OLE dates count days from 1899-12-30, so Unix 0 is 25569.0. Before that day the fraction is
// added as time of day, so 1899-12-29 06:00 is -1.25, not -0.75.
TEST(BsonDates, ConvertThroughWholeMilliseconds) {
  struct Case {
    int64_t ms;
    double oleDate;
  } cases[] = {
      {0, 25569.0},
      {-86400000, 25568.0},
      {1577934245678, 43832.1278434953},
      {-2209161600000 + 6 * 3600000, 0.25},             // 1899-12-30 06:00
      {-2209161600000 - 86400000 + 6 * 3600000, -1.25}, // 1899-12-29 06:00
      {-2209161600000 - 2 * 86400000 + 18 * 3600000, -2.75},
  };
  for (const Case &c : cases) {
    EXPECT_NEAR(UnixMsToOleDate(c.ms), c.oleDate, 1e-9) << c.ms;
    // The round trip must give back the same whole milliseconds.
    EXPECT_EQ(OleDateToUnixMs(UnixMsToOleDate(c.ms)), c.ms) << c.ms;
  }
  EXPECT_EQ(OleDateToUnixMs(-1.25), -2209161600000 - 86400000 + 6 * 3600000);
  EXPECT_EQ(Variant::Date(-1.25).ToText(), QStringLiteral("1899-12-29T06:00:00.000"));
}

TEST(BsonBuilder, BuildsNestedDocumentsFromAFlatList) {
  // The list alternates keys and values; a "[" in value position opens an embedded document and
  // "]" closes it.
  EXPECT_EQ(BsonToJson(*BuildDocument({"find", "users", "filter", "[", "age", 5, "]", "limit", 1})),
            QStringLiteral(R"({"find":"users","filter":{"age":5},"limit":1})"));
  // A plain int literal is stored as Int32.
  EXPECT_EQ(BuildDocument({"ping", 1})->Get_Item("ping").Type(), VarType::Int32);
  EXPECT_EQ(CaughtMessage([] { BuildDocument({"a"}); }), QStringLiteral("BSON builder: last key is missing value"));
  EXPECT_EQ(CaughtMessage([] {
              // The "[" at index 2 stands where a key belongs, so the builder refuses it.
              BuildDocument({"a", 1, "[", 2});
            }),
            QStringLiteral("BSON builder: embedded document needs key at index 2"));
  // A plain integer holds no document, so DocumentFromValue throws.
  EXPECT_EQ(CaughtMessage([] { DocumentFromValue(Variant(1)); }), QStringLiteral("Interface not supported"));
}

TEST(BsonDocument, PersistenceIdentity) {
  TBSONDocument doc;
  // The class ID is a fixed value that must match exactly.
  EXPECT_EQ(doc.GetClassID(), QUuid(QStringLiteral("{42534F4E-0000-0002-C000-000000000002}")));
  // GetSizeMax always throws, so no caller can use it for a size.
  EXPECT_EQ(CaughtMessage([&] { doc.GetSizeMax(); }), QStringLiteral("Not implemented"));
}

} // namespace
} // namespace quorvane
