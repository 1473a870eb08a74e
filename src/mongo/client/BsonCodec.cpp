/*
 * Turns BSON bytes into TBSONDocument entries and writes them back. LoadFromStream reads from the
 * stream's memory, or from a bounded copy, and BsonLoader walks each document. ReadValue
 * dispatches on the type byte and recurses into sub-documents and arrays under a depth limit.
 * Types that have no Variant of their own become marked strings (ObjectID, brace GUID, prefixed
 * regex and JavaScript) or BsonElement values holding raw payload plus JSON text. BsonSaver
 * recognises these forms and writes them back as their BSON types. It writes placeholder lengths
 * and patches them by seeking back, so the target stream must allow seeking.
 */
#include "mongo/client/BsonCodec_p.h"
#include "mongo/client/BsonForms.h"
#include "mongo/client/BsonJson.h"
#include "platform/TextCodec.h"

#include <QtEndian>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace quorvane {

namespace {

// Documents and arrays nest no deeper than this; servers refuse far less.
constexpr int MaxDepth = 256;
// The chunk size used when a stream that is not in memory is copied.
constexpr int64_t ReadChunk = int64_t{64} * 1024;

QString Hex2(unsigned v) { return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper(); }

const char HexLower[] = "0123456789abcdef";
const char HexUpper[] = "0123456789ABCDEF";

int32_t Int32At(const char *p) { return qFromLittleEndian<int32_t>(p); }
int64_t Int64At(const char *p) { return qFromLittleEndian<int64_t>(p); }

// Where one document's bytes lie: offsets in messages count from start.
struct DocSpan {
  // end starts as start + 4 until the declared length has been read.
  int64_t start;
  int64_t end; // start + declared length
};

} // namespace

// Only the low 32 bits are shown, as 8 uppercase hex digits; for example, offset 300 gives
// "0000012C".
QString BsonMessage::Hex8(int64_t offset) {
  return QStringLiteral("%1").arg(static_cast<qulonglong>(offset) & 0xFFFFFFFFULL, 8, 16, QLatin1Char('0')).toUpper();
}

QString BsonMessage::InvalidUtf8(int64_t offset) {
  return QStringLiteral("Invalid UTF-8 string at offset %1").arg(Hex8(offset));
}

QString RegExPrefix() { return QString(QChar(FormStart)) + QStringLiteral("bsonRegEx") + QChar(FormEnd); }
QString JavaScriptPrefix() { return QString(QChar(FormStart)) + QStringLiteral("bsonJavaScriptCode") + QChar(FormEnd); }

// Parses documents out of a block of bytes. Every length is checked against
// the enclosing document before anything is read or allocated.
class BsonLoader {
public:
  // streamMayContinue is true only when the data holds the whole declared length; Need uses it to
  // choose its message.
  BsonLoader(const char *data, int64_t available, bool streamMayContinue)
      : data_(data), available_(available), mayContinue_(streamMayContinue) {}

  // Loads the document at start into doc; limit is the end of the enclosing
  // document (or of the data). Returns the position after the document.
  int64_t LoadDocument(TBSONDocument &doc, int64_t start, int64_t limit, int depth);

  // Makes every entry of doc invisible.
  static void Forget(TBSONDocument &doc) {
    doc.AdvanceGeneration();
    doc.dirty_ = false;
  }

private:
  // The read passes when all n bytes lie inside both the data and the span. If it runs past the
  // data while the data may not continue, or while it still fits the span, the stream ended early.
  // Otherwise it runs past the declared length.
  void Need(const DocSpan &span, int64_t pos, int64_t n) const {
    if (pos + n <= available_ && pos + n <= span.end)
      return;
    if (pos + n > available_ && !(mayContinue_ && pos + n > span.end))
      throw EBSONException(QStringLiteral("Unexpected end of stream"));
    throw EBSONException(QStringLiteral("More BSON data than declared"));
  }
  // Reads a C string; returns its length, pos moves past the terminator.
  qsizetype CString(const DocSpan &span, int64_t &pos) const {
    // The search for NUL stops at the nearer of the data end and the span end. With no NUL found,
    // Need is asked for one byte past that stop, which cannot pass.
    const int64_t stop = std::min(available_, span.end);
    const void *nul = pos < stop ? std::memchr(data_ + pos, 0, static_cast<size_t>(stop - pos)) : nullptr;
    if (nul == nullptr)
      Need(span, pos, stop - pos + 1); // raises
    const auto n = static_cast<qsizetype>(static_cast<const char *>(nul) - (data_ + pos));
    pos += n + 1;
    return n;
  }
  void ReadCString(const DocSpan &span, int64_t &pos, int64_t offset, QString &out) const {
    const int64_t at = pos;
    const qsizetype n = CString(span, pos);
    if (!DecodeUtf8(data_ + at, n, out))
      throw EBSONException(BsonMessage::InvalidUtf8(offset));
  }
  // Reads a BSON string (int32 length, bytes, 0) into out.
  void ReadString(const DocSpan &span, int64_t &pos, int64_t offset, QString &out) const {
    // The length counts the terminator, so "hi" is stored as length 3 plus 'h','i',0, and pos
    // moves on by 7.
    Need(span, pos, 4);
    const int32_t n = Int32At(data_ + pos);
    if (n < 1)
      throw EBSONException(
          QStringLiteral("Invalid BSON string length (%1) at offset %2").arg(n).arg(BsonMessage::Hex8(offset)));
    Need(span, pos + 4, n);
    const char *text = data_ + pos + 4;
    if (text[n - 1] != 0)
      throw EBSONException(
          QStringLiteral("BSON string incorrectly terminated at offset %1").arg(BsonMessage::Hex8(offset)));
    if (!DecodeUtf8(text, n - 1, out))
      throw EBSONException(BsonMessage::InvalidUtf8(offset));
    pos += 4 + n;
  }

  void ReadValue(const DocSpan &span, uint8_t type, int64_t &pos, int64_t offset, Variant &out,
                 TBSONDocument *reuseParent, int depth);
  void ReadArray(const DocSpan &span, int64_t &pos, Variant &out, int depth);
  void ReadBinary(const DocSpan &span, int64_t &pos, int64_t offset, Variant &out);
  void ReadCodeWithScope(const DocSpan &span, int64_t &pos, int64_t offset, Variant &out, int depth);
  void ReadDbPointer(const DocSpan &span, int64_t &pos, int64_t offset, Variant &out);

  static void CheckDepth(int depth, int64_t offset) {
    if (depth > MaxDepth)
      throw EBSONException(
          QStringLiteral("BSON document nested too deeply at offset %1").arg(BsonMessage::Hex8(offset)));
  }

  const char *data_;
  int64_t available_;
  bool mayContinue_;
};

// Advancing the generation first hides every entry that this load does not set, and resetting
// loadHint_ makes the first key be tried against entry 0. The document must fit inside limit,
// which is the end of the enclosing document.
int64_t BsonLoader::LoadDocument(TBSONDocument &doc, int64_t start, int64_t limit, int depth) {
  doc.AdvanceGeneration();
  doc.loadHint_ = 0;
  try {
    DocSpan span{start, start + 4};
    Need(span, start, 4);
    const int32_t declared = Int32At(data_ + start);
    if (declared < 4 || declared > limit - start)
      throw EBSONException(QStringLiteral("More BSON data than declared"));
    span.end = start + declared;
    int64_t pos = start + 4;
    // A document is its elements and a terminating 0 byte. Only the bare
    // length 4 stands for an empty document without one.
    while (pos < span.end) {
      const int64_t offset = pos - start;
      Need(span, pos, 1);
      const auto type = static_cast<uint8_t>(data_[pos++]);
      if (type == 0) {
        if (pos != span.end)
          throw EBSONException(QStringLiteral("Less BSON data than declared"));
        break;
      }
      // A type byte with no room left for a key and terminator is rejected.
      if (pos == span.end)
        throw EBSONException(QStringLiteral("More BSON data than declared"));
      const int64_t keyAt = pos;
      const qsizetype keyLength = CString(span, pos);
      TBSONDocument::Entry &entry = doc.EntryForLoad(data_ + keyAt, keyLength, offset);
      ReadValue(span, type, pos, offset, entry.value, &doc, depth);
      // The stamp is set only after the value has been read, so a failed element stays hidden.
      entry.stamp = doc.generation_;
      // After an element, at least the terminating 0 must remain.
      if (pos == span.end)
        throw EBSONException(QStringLiteral("More BSON data than declared"));
    }
    doc.dirty_ = false;
    return pos;
  } catch (...) {
    // Nothing of a document that failed to load stays visible.
    Forget(doc);
    throw;
  }
}

// out is the entry's existing Variant and is overwritten. reuseParent is null for array elements,
// so documents inside arrays are always new objects.
void BsonLoader::ReadValue(const DocSpan &span, uint8_t type, int64_t &pos, int64_t offset, Variant &out,
                           TBSONDocument *reuseParent, int depth) {
  switch (type) {
  case 0x01:
    Need(span, pos, 8);
    out.SetDouble(qFromLittleEndian<double>(data_ + pos));
    pos += 8;
    return;
  case 0x02:
  case 0x0E:
    ReadString(span, pos, offset, out.PrepareString());
    return;
  // An existing sub-document in this slot is loaded again in place. A fresh one is made when the
  // slot holds none or holds the parent itself.
  case 0x03: {
    CheckDepth(depth + 1, offset);
    TBSONDocument *target = nullptr;
    if (reuseParent != nullptr && out.Type() == VarType::Interface)
      target = dynamic_cast<TBSONDocument *>(out.InterfacePtr());
    if (target == nullptr || target == reuseParent) {
      auto fresh = std::make_shared<TBSONDocument>();
      target = fresh.get();
      out.SetInterface(std::move(fresh));
    }
    pos = LoadDocument(*target, pos, span.end, depth + 1);
    return;
  }
  case 0x04:
    CheckDepth(depth + 1, offset);
    ReadArray(span, pos, out, depth + 1);
    return;
  case 0x05:
    ReadBinary(span, pos, offset, out);
    return;
  // The result is 36 characters: the 10-character prefix, 24 lowercase hex digits, and a closing
  // quote and parenthesis.
  case 0x07: {
    Need(span, pos, 12);
    QString &text = out.PrepareString();
    text.resize(36);
    char16_t *o = reinterpret_cast<char16_t *>(text.data());
    static constexpr char16_t prefix[] = u"ObjectID(\"";
    std::copy(prefix, prefix + 10, o);
    for (int i = 0; i < 12; ++i) {
      const auto b = static_cast<uint8_t>(data_[pos + i]);
      o[10 + 2 * i] = static_cast<char16_t>(HexLower[b >> 4]);
      o[11 + 2 * i] = static_cast<char16_t>(HexLower[b & 0xF]);
    }
    o[34] = u'"';
    o[35] = u')';
    pos += 12;
    return;
  }
  // Only the bytes 0 and 1 are accepted.
  case 0x08: {
    Need(span, pos, 1);
    const auto b = static_cast<uint8_t>(data_[pos]);
    if (b > 1)
      throw EBSONException(
          QStringLiteral("Invalid BSON boolean value %1 at offset %2").arg(Hex2(b), BsonMessage::Hex8(offset)));
    out.SetBool(b == 1);
    pos += 1;
    return;
  }
  case 0x09:
    Need(span, pos, 8);
    out.SetScalar(VarType::Date, Int64At(data_ + pos));
    pos += 8;
    return;
  case 0x0A:
    out.SetScalar(VarType::Null, 0);
    return;
  // Stored as the regex prefix followed by /pattern/options.
  case 0x0B: {
    QString pattern;
    QString options;
    ReadCString(span, pos, offset, pattern);
    ReadCString(span, pos, offset, options);
    QString &text = out.PrepareString();
    text = RegExPrefix();
    text += QLatin1Char('/') + pattern + QLatin1Char('/') + options;
    return;
  }
  case 0x0D: {
    QString code;
    ReadString(span, pos, offset, code);
    out.PrepareString() = JavaScriptPrefix() + code;
    return;
  }
  case 0x0F:
    ReadCodeWithScope(span, pos, offset, out, depth);
    return;
  case 0x10:
    Need(span, pos, 4);
    out.SetScalar(VarType::Int32, Int32At(data_ + pos));
    pos += 4;
    return;
  case 0x11:
  case 0x12:
    // A timestamp reads as an unsigned 64-bit integer (seconds in the high
    // half, the ordinal in the low), which writes back as a timestamp.
    Need(span, pos, 8);
    out.SetScalar(type == 0x11 ? VarType::UInt64 : VarType::Int64, Int64At(data_ + pos));
    pos += 8;
    return;
  case 0x13:
    Need(span, pos, 16);
    out.SetDecimal128(Decimal128::FromBytes(data_ + pos));
    pos += 16;
    return;
  // The types undefined, maxKey and minKey have no payload bytes, so they are kept as type and
  // JSON text only.
  case 0x06:
    out = Variant::OfBsonElement({type, {}, QStringLiteral("{\"$undefined\":true}")});
    return;
  case 0x0C:
    ReadDbPointer(span, pos, offset, out);
    return;
  case 0x7F:
    out = Variant::OfBsonElement({type, {}, QStringLiteral("{\"$maxKey\":1}")});
    return;
  case 0xFF:
    out = Variant::OfBsonElement({type, {}, QStringLiteral("{\"$minKey\":1}")});
    return;
  default:
    throw EBSONException(
        QStringLiteral("Unknown BSON element type %1 at offset %2").arg(Hex2(type), BsonMessage::Hex8(offset)));
  }
}

// The declared length must fit the enclosing span. Elements are read against that span, and the
// declared length is checked when the terminating 0 is reached.
void BsonLoader::ReadArray(const DocSpan &span, int64_t &pos, Variant &out, int depth) {
  const int64_t arrayStart = pos;
  Need(span, pos, 4);
  const int32_t declared = Int32At(data_ + pos);
  if (declared < 0 || declared > span.end - arrayStart)
    throw EBSONException(QStringLiteral("More BSON data than declared"));
  pos += 4;
  auto array = std::make_shared<VarArray>();
  bool first = true;
  QString indexText;
  for (;;) {
    const int64_t offset = pos - span.start;
    Need(span, pos, 1);
    const auto type = static_cast<uint8_t>(data_[pos++]);
    if (type == 0) {
      const int64_t length = pos - arrayStart;
      if (length > declared)
        throw EBSONException(
            QStringLiteral("More BSON array data than declared at offset %1").arg(BsonMessage::Hex8(offset)));
      if (length < declared)
        throw EBSONException(
            QStringLiteral("Less BSON array data than declared at offset %1").arg(BsonMessage::Hex8(offset)));
      break;
    }
    const int64_t keyAt = pos;
    const qsizetype keyLength = CString(span, pos);
    Variant element;
    ReadValue(span, type, pos, offset, element, nullptr, depth);
    char expected[24];
    // The expected key is the decimal text of the number of elements read so far: "0", "1" and so
    // on.
    const auto expectedLength = std::to_chars(expected, expected + sizeof expected, array->items.size()).ptr - expected;
    if (keyLength != expectedLength || std::memcmp(data_ + keyAt, expected, static_cast<size_t>(expectedLength)) != 0) {
      // The key is decoded only to build the error message.
      if (!DecodeUtf8(data_ + keyAt, keyLength, indexText))
        throw EBSONException(BsonMessage::InvalidUtf8(offset));
      throw EBSONException(
          QStringLiteral("Unexpected BSON array index key: \"%1\"<>\"%2\" at offset %3")
              .arg(indexText, QString::fromLatin1(expected, expectedLength), BsonMessage::Hex8(offset)));
    }
    // elementType is the one type shared by all elements, otherwise Mixed. Example: [1, 2.5]
    // starts as Int32 and becomes Mixed. Nested arrays and empty arrays count as Mixed.
    const VarType kind = element.IsArray() ? VarType::Mixed : element.Type();
    if (first)
      array->elementType = kind;
    else if (array->elementType != kind)
      array->elementType = VarType::Mixed;
    first = false;
    // Grown as the vector grows: most arrays hold a few elements.
    array->items.push_back(std::move(element));
  }
  if (first)
    array->elementType = VarType::Mixed;
  out.SetArray(std::move(array));
}

namespace {

// The GUID form of a UUID shows bytes 0-3, 4-5 and 6-7 as little-endian
// numbers, the rest in order: the byte each pair of hex digits stands for.
constexpr int GuidByteOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

// The 16 bytes of a GUID form, in the order they are stored; false when a
// digit is not hex.
bool GuidFormBytes(const QString &text, char bytes[16]) {
  // Parsing starts past the '{' and skips dashes, so the text must already match IsGuidForm.
  // Example: "{00112233-..." stores the bytes 33 22 11 00 first.
  int at = 1;
  for (int i = 0; i < 16; ++i) {
    if (text[at] == u'-')
      ++at;
    const int high = HexDigitValue(text[at]);
    const int low = HexDigitValue(text[at + 1]);
    if (high < 0 || low < 0)
      return false;
    bytes[GuidByteOrder[i]] = static_cast<char>(high * 16 + low);
    at += 2;
  }
  return true;
}

} // namespace

// The header is a 4-byte length and a subtype byte. Subtypes 3 and 4 must hold exactly 16 bytes.
void BsonLoader::ReadBinary(const DocSpan &span, int64_t &pos, int64_t offset, Variant &out) {
  Need(span, pos, 5);
  const int32_t n = Int32At(data_ + pos);
  const auto subtype = static_cast<uint8_t>(data_[pos + 4]);
  if (n < 0)
    throw EBSONException(
        QStringLiteral("Invalid BSON binary length (%1) at offset %2").arg(n).arg(BsonMessage::Hex8(offset)));
  if ((subtype == 3 || subtype == 4) && n != 16)
    throw EBSONException(
        QStringLiteral("Unexpected UUID length (%1) at offset %2").arg(n).arg(BsonMessage::Hex8(offset)));
  Need(span, pos + 5, n);
  const char *bytes = data_ + pos + 5;
  const int64_t valueStart = pos;
  pos += 5 + n;
  switch (subtype) {
  case 0x02:
    // The old binary form repeats the length inside the data: the value is
    // what follows it.
    if (n < 4 || Int32At(bytes) != n - 4)
      throw EBSONException(
          QStringLiteral("Invalid BSON binary subtype 02 length at offset %1").arg(BsonMessage::Hex8(offset)));
    out = Variant::Bytes(QByteArray(bytes + 4, n - 4));
    return;
  // Subtypes 0 and 6 become plain bytes.
  case 0x00:
  case 0x06:
    out = Variant::Bytes(QByteArray(bytes, n));
    return;
  // Shown as 38 characters, made of braces, 32 uppercase hex digits and 4 dashes, using
  // GuidByteOrder, the reverse of GuidFormBytes. On save a GUID form is written as subtype 4.
  case 0x03:
  case 0x04: {
    QString &text = out.PrepareString();
    text.resize(38);
    char16_t *o = reinterpret_cast<char16_t *>(text.data());
    const int *order = GuidByteOrder;
    int at = 0;
    o[at++] = u'{';
    for (int i = 0; i < 16; ++i) {
      if (i == 4 || i == 6 || i == 8 || i == 10)
        o[at++] = u'-';
      const auto b = static_cast<uint8_t>(bytes[order[i]]);
      o[at++] = static_cast<char16_t>(HexUpper[b >> 4]);
      o[at++] = static_cast<char16_t>(HexUpper[b & 0xF]);
    }
    o[at] = u'}';
    return;
  }
  // The payload keeps the length, subtype and data exactly as read, so the value is written back
  // byte for byte. The JSON text gives base64 data and a two-digit lowercase subtype.
  default: {
    BsonElementValue value{0x05, QByteArray(data_ + valueStart, 5 + n), {}};
    value.text = QStringLiteral("{\"$binary\":{\"base64\":\"%1\",\"subType\":\"%2\"}}")
                     .arg(QString::fromLatin1(QByteArray(bytes, n).toBase64()), Hex2(subtype).toLower());
    out = Variant::OfBsonElement(std::move(value));
    return;
  }
  }
}

// total counts its own 4 bytes, which gives a minimum of 4 + 5 + 5 = 14. The inner span keeps the
// code string and the scope inside total, and the scope must end exactly there.
void BsonLoader::ReadCodeWithScope(const DocSpan &span, int64_t &pos, int64_t offset, Variant &out, int depth) {
  const int64_t valueStart = pos;
  Need(span, pos, 4);
  const int32_t total = Int32At(data_ + pos);
  // length, code string (at least 5 bytes) and scope (at least 5 bytes)
  const auto invalid = [&] {
    return EBSONException(QStringLiteral("Invalid BSON code with scope length (%1) at offset %2")
                              .arg(total)
                              .arg(BsonMessage::Hex8(offset)));
  };
  if (total < 14 || total > span.end - valueStart)
    throw invalid();
  const DocSpan inner{span.start, valueStart + total};
  pos += 4;
  QString code;
  ReadString(inner, pos, offset, code);
  TBSONDocument scope;
  pos = LoadDocument(scope, pos, inner.end, depth + 1);
  if (pos != inner.end)
    throw invalid();
  BsonElementValue value{0x0F, QByteArray(data_ + valueStart, total), {}};
  QString text = QStringLiteral("{\"$code\":");
  AppendJsonString(text, code);
  text += QStringLiteral(",\"$scope\":") + BsonToJson(scope) + QLatin1Char('}');
  value.text = std::move(text);
  out = Variant::OfBsonElement(std::move(value));
}

// The value is a BSON string namespace followed by a 12-byte id. The raw bytes are kept for
// saving, alongside JSON text.
void BsonLoader::ReadDbPointer(const DocSpan &span, int64_t &pos, int64_t offset, Variant &out) {
  const int64_t valueStart = pos;
  QString ns;
  ReadString(span, pos, offset, ns);
  Need(span, pos, 12);
  QString id;
  for (int i = 0; i < 12; ++i) {
    const auto b = static_cast<uint8_t>(data_[pos + i]);
    id += QLatin1Char(HexLower[b >> 4]);
    id += QLatin1Char(HexLower[b & 0xF]);
  }
  pos += 12;
  BsonElementValue value{0x0C, QByteArray(data_ + valueStart, pos - valueStart), {}};
  QString text = QStringLiteral("{\"$dbPointer\":{\"$ref\":");
  AppendJsonString(text, ns);
  text += QStringLiteral(",\"$id\":{\"$oid\":\"") + id + QStringLiteral("\"}}}");
  value.text = std::move(text);
  out = Variant::OfBsonElement(std::move(value));
}

// Offsets count from the stream's current position. Example of the chunked copy: a declared length
// of 200000 is read as 4 bytes, then three chunks of 65536, then 3388.
void LoadFromStream(TBSONDocument &doc, TByteStream &stream) {
  const int64_t start = stream.Seek(0, SeekOrigin::Current);
  int64_t available = 0;
  const char *data = stream.Peek(&available);
  QByteArray copy;
  bool mayContinue = false;
  if (data == nullptr) {
    // Not in memory: read the declared length in chunks, so that a hostile
    // length costs no more memory than the stream really holds.
    copy.resize(4);
    copy.resize(stream.Read(copy.data(), 4));
    if (copy.size() == 4) {
      // A negative or too small declared length skips the loop and leaves mayContinue false.
      const int64_t declared = Int32At(copy.constData());
      while (copy.size() < declared) {
        const int64_t want = std::min<int64_t>(ReadChunk, declared - copy.size());
        const qsizetype had = copy.size();
        copy.resize(had + want);
        const int64_t got = stream.Read(copy.data() + had, want);
        copy.resize(had + std::max<int64_t>(got, 0));
        if (got < want)
          break;
      }
      mayContinue = declared >= 4 && copy.size() == declared;
    }
    data = copy.constData();
    available = copy.size();
  }

  BsonLoader loader(data, available, mayContinue);
  try {
    // The top-level document has no enclosing document, so its limit is set very large.
    const int64_t end = loader.LoadDocument(doc, 0, INT64_MAX / 2, 0);
    stream.Seek(start + end, SeekOrigin::Begin);
  } catch (...) {
    // Stand at the end of the document as its length declared it, so that
    // the next document of a batch can still be read.
    int64_t resume = available;
    // resume is the declared length when it lies between 5 and the bytes seen, and otherwise all
    // bytes seen. Example: declared 100 with 300 available gives 100; declared 1000 with 300
    // available gives 300.
    if (available >= 4) {
      const int32_t declared = Int32At(data);
      if (declared >= 5 && declared <= available)
        resume = declared;
    }
    stream.Seek(start + resume, SeekOrigin::Begin);
    throw;
  }
}

// Bytes left after the document make the load fail and hide what was loaded.
void LoadDocumentFromBytes(TBSONDocument &doc, const QByteArray &bytes) {
  TBytesStream stream(bytes);
  doc.Load(stream);
  if (stream.Position() != bytes.size()) {
    BsonLoader::Forget(doc);
    throw EBSONException(
        QStringLiteral("Unexpected data after BSON document at offset %1").arg(BsonMessage::Hex8(stream.Position())));
  }
}

// Only the length, the braces and the dash positions are checked. Bad hex digits surface later, as
// EConvertError on save or a lowercase copy in UuidText.
bool IsGuidForm(const QString &s) {
  return s.size() == 38 && s[0] == u'{' && s[37] == u'}' && s[9] == u'-' && s[14] == u'-' && s[19] == u'-' &&
         s[24] == u'-';
}

// Only the length and the prefix are checked; the digits are not.
bool IsObjectIdForm(const QString &s) { return s.size() == 36 && s.startsWith(QLatin1String("ObjectID(\"")); }

bool IsRegExForm(const QString &s) { return s.startsWith(RegExPrefix()); }

bool IsJavaScriptForm(const QString &s) { return s.startsWith(JavaScriptPrefix()); }

// This is the text after the first FormEnd, or the whole string when there is none.
QString FormContent(const QString &form) { return form.mid(form.indexOf(QChar(FormEnd)) + 1); }

QString ObjectIdHex(const QString &form) { return form.mid(10, 24).toLower(); }

// Gives the stored bytes in order. Example: "{00112233-4455-6677-8899-AABBCCDDEEFF}" becomes
// "33221100-5544-7766-8899-aabbccddeeff".
QString UuidText(const QString &guidForm) {
  char bytes[16];
  if (!GuidFormBytes(guidForm, bytes))
    return guidForm.toLower();
  QString text;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10)
      text += QLatin1Char('-');
    const auto b = static_cast<uint8_t>(bytes[i]);
    text += QLatin1Char(HexLower[b >> 4]);
    text += QLatin1Char(HexLower[b & 0xF]);
  }
  return text;
}

// Writes documents straight into the caller's stream and patches lengths in
// place by seeking back.
class BsonSaver {
public:
  BsonSaver(TByteStream &stream, bool clearDirty) : stream_(stream), clearDirty_(clearDirty) {}

  // Writes a placeholder length, then the live entries only, then the terminator, then patches the
  // length. With clearDirty, each nested document saved through this saver is also marked clean.
  void SaveDocument(TBSONDocument &doc, int depth) {
    if (depth > MaxDepth)
      throw EBSONException(QStringLiteral("BSON document nested too deeply"));
    const int64_t start = stream_.Seek(0, SeekOrigin::Current);
    Int32(0);
    doc.ForEachLive([&](const QString &key, const Variant &value) { Element(key, value, false, depth); });
    Byte(0);
    Patch(start);
    if (clearDirty_)
      doc.dirty_ = false;
  }

private:
  // A short write raises instead of leaving a partial document unnoticed.
  void Write(const void *data, int64_t n) {
    if (stream_.Write(data, n) != n)
      throw EBSONException(QStringLiteral("Failed to write data to stream"));
  }
  void Byte(uint8_t b) { Write(&b, 1); }
  void Int32(int32_t v) {
    const int32_t le = qToLittleEndian(v);
    Write(&le, 4);
  }
  void Int64(int64_t v) {
    const int64_t le = qToLittleEndian(v);
    Write(&le, 8);
  }
  // Writes the length of the block that started at start, then returns to its end.
  void Patch(int64_t start) {
    const int64_t end = stream_.Seek(0, SeekOrigin::Current);
    stream_.Seek(start, SeekOrigin::Begin);
    Int32(static_cast<int32_t>(end - start));
    stream_.Seek(end, SeekOrigin::Begin);
  }
  // QByteArray data ends with a NUL, so size + 1 includes the terminator.
  void CString(const QByteArray &utf8) { Write(utf8.constData(), utf8.size() + 1); }
  void String(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    Int32(static_cast<int32_t>(utf8.size() + 1));
    Write(utf8.constData(), utf8.size() + 1);
  }
  // Keys are C strings, so a NUL inside one is rejected, and the message shows it as \0.
  void Head(uint8_t type, const QString &key) {
    if (key.contains(QChar(0)))
      throw EBSONException(QStringLiteral("BSON key contains a NUL character: \"%1\"")
                               .arg(QString(key).replace(QChar(0), QLatin1String("\\0"))));
    Byte(type);
    CString(key.toUtf8());
  }

  void Element(const QString &key, const Variant &value, bool inArray, int depth);
  void StringElement(const QString &key, const QString &text);

  TByteStream &stream_;
  bool clearDirty_;
};

// Forms are tried in this order: GUID, ObjectID, JavaScript, regex, and otherwise a plain string.
// A GUID is written as 16 bytes of binary subtype 4.
void BsonSaver::StringElement(const QString &key, const QString &text) {
  if (IsGuidForm(text)) {
    char bytes[16];
    if (!GuidFormBytes(text, bytes))
      throw EConvertError(QStringLiteral("'%1' is not a valid GUID value").arg(text));
    Head(0x05, key);
    Int32(16);
    Byte(4);
    Write(bytes, 16);
  } else if (IsObjectIdForm(text)) {
    // Characters "0" to "?" count as their code mod 16, any other as
    // (code + 9) mod 16, so digits and a-f of either case work.
    const auto nibble = [](QChar c) {
      const int code = c.unicode();
      return code >= 48 && code <= 63 ? code % 16 : (code + 9) % 16;
    };
    char bytes[12];
    for (int i = 0; i < 12; ++i)
      bytes[i] = static_cast<char>(nibble(text[10 + 2 * i]) * 16 + nibble(text[11 + 2 * i]));
    Head(0x07, key);
    Write(bytes, 12);
  } else if (text.startsWith(JavaScriptPrefix())) {
    Head(0x0D, key);
    String(text.mid(JavaScriptPrefix().size()));
  } else if (text.startsWith(RegExPrefix())) {
    QString rest = text.mid(RegExPrefix().size());
    if (rest.startsWith(QLatin1Char('/')))
      rest.remove(0, 1);
    // The options follow the last slash: a pattern may hold slashes itself.
    const qsizetype slash = rest.lastIndexOf(QLatin1Char('/'));
    const QString pattern = slash < 0 ? rest : rest.left(slash);
    const QString options = slash < 0 ? QString() : rest.mid(slash + 1);
    if (pattern.contains(QChar(0)) || options.contains(QChar(0)))
      throw EBSONException(QStringLiteral("BSON regular expression contains a NUL character \"%1\"").arg(key));
    Head(0x0B, key);
    CString(pattern.toUtf8());
    CString(options.toUtf8());
  } else {
    Head(0x02, key);
    String(text);
  }
}

// Multi-dimensional arrays and ByRef values are rejected first. Floats are written as doubles, and
// integer types other than Int64 and UInt64 as int32.
void BsonSaver::Element(const QString &key, const Variant &value, bool inArray, int depth) {
  if (value.IsArray() && value.AsArray().DimCount() > 1)
    throw EInvalidOperation(QStringLiteral("VarArray: multi-dimensional arrays not supported"));
  if (value.Type() == VarType::ByRef)
    throw EInvalidOperation(QStringLiteral("VarByRef: not implemented"));
  if (value.IsFloat()) {
    Head(0x01, key);
    const double d = qToLittleEndian(value.AsDouble());
    Write(&d, 8);
    return;
  }
  if (value.IsInteger() && value.Type() != VarType::Int64 && value.Type() != VarType::UInt64) {
    Head(0x10, key);
    Int32(static_cast<int32_t>(value.AsInt64()));
    return;
  }
  switch (value.Type()) {
  case VarType::Array: {
    const VarArray &array = value.AsArray();
    // Byte arrays are written as binary subtype 0 rather than as arrays of numbers.
    if (array.elementType == VarType::UInt8) {
      Head(0x05, key);
      Int32(array.Count());
      Byte(0);
      Write(array.bytes.constData(), array.bytes.size());
      return;
    }
    if (depth >= MaxDepth)
      throw EBSONException(QStringLiteral("BSON document nested too deeply"));
    // Elements get keys "0", "1" and so on, and inArray lets nulls keep their positions.
    Head(0x04, key);
    const int64_t start = stream_.Seek(0, SeekOrigin::Current);
    Int32(0);
    for (int i = 0; i < array.Count(); ++i)
      Element(QString::number(i), array.items[static_cast<size_t>(i)], true, depth + 1);
    Byte(0);
    Patch(start);
    return;
  }
  case VarType::Null:
    // A null member is left out; inside an array it keeps its place.
    if (inArray)
      Head(0x0A, key);
    return;
  case VarType::Date:
    Head(0x09, key);
    Int64(value.AsUnixMs());
    return;
  case VarType::Boolean:
    Head(0x08, key);
    Byte(value.AsBool() ? 1 : 0);
    return;
  case VarType::Int64:
    Head(0x12, key);
    Int64(value.AsInt64());
    return;
  // UInt64 is written as a timestamp, the reverse of the load.
  case VarType::UInt64:
    Head(0x11, key);
    Int64(value.AsInt64());
    return;
  case VarType::String:
    StringElement(key, value.AsString());
    return;
  case VarType::Decimal128: {
    char bytes[16];
    value.AsDecimal128().ToBytes(bytes);
    Head(0x13, key);
    Write(bytes, 16);
    return;
  }
  // The stored payload is written after the head exactly as loaded; for undefined, maxKey and
  // minKey it is empty.
  case VarType::BsonElement: {
    const BsonElementValue &element = value.AsBsonElement();
    Head(element.type, key);
    Write(element.payload.constData(), element.payload.size());
    return;
  }
  case VarType::Interface:
  case VarType::Dispatch: {
    IInterface *intf = value.InterfacePtr();
    // A null interface leaves the member out entirely.
    if (intf == nullptr)
      return;
    auto *doc = dynamic_cast<TBSONDocument *>(intf);
    if (doc == nullptr)
      throw EBSONException(QStringLiteral("No supported interface found on object \"%1\"").arg(key));
    Head(0x03, key);
    SaveDocument(*doc, depth + 1);
    return;
  }
  default:
    // The type code is shown as 4 uppercase hex digits.
    throw EBSONException(QStringLiteral("Unsupported variant type %1 \"%2\"")
                             .arg(QStringLiteral("%1").arg(value.TypeCode(), 4, 16, QLatin1Char('0')).toUpper(), key));
  }
}

// The document is written at the stream's current position.
void SaveToStream(TBSONDocument &doc, TByteStream &stream, bool clearDirty) {
  BsonSaver(stream, clearDirty).SaveDocument(doc, 0);
}

} // namespace quorvane
