// The JSON reader: the shell's relaxed JSON into documents.

#include "mongo/client/BsonJson.h"
#include "platform/StrConvert.h"

#include <QDate>

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace quorvane {

namespace {

// Open refuses a new container once this many frames are on the stack, the outer object included.
constexpr int MaxDepth = 256;
constexpr int64_t MsPerDay = 86400000;

// The difference of Julian days counts days from 1970-01-01, so 1970-01-02 gives 1 and earlier
// dates give negative numbers.
int64_t DaysFromCivil(int y, int m, int d) { return QDate(y, m, d).toJulianDay() - QDate(1970, 1, 1).toJulianDay(); }

// Only the calendar date is checked; timeMs is added as given and may pass a day or go below zero
// after a zone offset.
int64_t DateMs(int y, int m, int d, int64_t timeMs, const QString &text) {
  if (!QDate::isValid(y, m, d))
    throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
  return DaysFromCivil(y, m, d) * MsPerDay + timeMs;
}

// Digits at [from, from + n) of text, or -1 when they are not all digits.
int DigitsAt(const QString &text, qsizetype from, qsizetype n) {
  if (from + n > text.size())
    return -1;
  int v = 0;
  for (qsizetype i = from; i < from + n; ++i) {
    // isDigit alone also accepts non-ASCII digits; the second test keeps only '0' to '9'.
    if (!text[i].isDigit() || text[i].unicode() > '9')
      return -1;
    v = v * 10 + (text[i].unicode() - '0');
  }
  return v;
}

// ISODate("yyyy-mm-dd[Thh[:nn[:ss[.fff]]]][Z|+hh:mm|-hh:mm]") in
// milliseconds since 1970. The zone offset and every fraction digit count.
int64_t IsoDateMs(const QString &text) {
  // Year, month and day are read at fixed offsets 0, 5 and 8, which is the layout of yyyy-mm-dd.
  const int year = StrToInt(text.mid(0, 4));
  const int month = StrToInt(text.mid(5, 2));
  const int day = StrToInt(text.mid(8, 2));
  int64_t timeMs = 0;
  qsizetype at = text.indexOf(QLatin1Char('T'));
  if (at >= 0) {
    // A time part that is not a number counts as 0.
    const auto part = [&](qsizetype from) { return std::max(DigitsAt(text, from, 2), 0); };
    const auto isAt = [&](qsizetype i, char16_t c) { return i < text.size() && text[i] == QChar(c); };
    const int hour = part(at + 1);
    int minute = 0;
    int second = 0;
    // at now points just past the two hour digits, where an optional ":" brings in minutes.
    at += 3;
    if (isAt(at, ':')) {
      minute = part(at + 1);
      at += 3;
      if (isAt(at, ':')) {
        second = part(at + 1);
        at += 3;
      }
    }
    if (hour > 23 || minute > 59 || second > 59)
      throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
    timeMs = ((hour * 60 + minute) * 60 + second) * int64_t{1000};
    // Fraction digits are weighted by falling powers of ten, starting at 100 ms: ".5" adds 500 and
    // ".25" adds 250.
    if (isAt(at, '.')) {
      int64_t scale = 100;
      for (++at; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
        timeMs += (text[at].unicode() - '0') * scale;
        scale /= 10;
      }
    }
    // To reach UTC the offset is subtracted for "+" and added for "-": "T10:00+02:00" gives 08:00.
    // The zone minutes may follow a colon or come straight after the hours.
    if (isAt(at, '+') || isAt(at, '-')) {
      const int zoneHours = part(at + 1);
      const int zoneMinutes = part(at + (isAt(at + 3, ':') ? 4 : 3));
      const int64_t offset = (zoneHours * 60 + zoneMinutes) * int64_t{60000};
      timeMs += text[at] == u'+' ? -offset : offset;
    }
  }
  return DateMs(year, month, day, timeMs, text);
}

// new Date(year, month, day) with a 1-based month.
int64_t NewDateMs(const QString &args) {
  // Splits on the first two commas: "2020,1,15" gives year 2020, month 1 (January), day 15.
  const qsizetype first = args.indexOf(QLatin1Char(','));
  const qsizetype second = first < 0 ? -1 : args.indexOf(QLatin1Char(','), first + 1);
  const int year = StrToInt(first < 0 ? args : args.left(first));
  const int month = StrToInt(first < 0 ? QString() : args.mid(first + 1, second < 0 ? -1 : second - first - 1));
  const int day = StrToInt(second < 0 ? QString() : args.mid(second + 1));
  return DateMs(year, month, day, 0, args);
}

// Parses without recursion, using an explicit stack of frames. Each pass of Parse's loop reads one
// member or element into the top frame; Open pushes frames and the closing loop pops them.
class JsonReader {
public:
  explicit JsonReader(const QString &text, qsizetype from = 0)
      : text_(text), data_(text.constData()), size_(text.size()), pos_(from) {}

  // Parses one object into doc; returns the position after its "}".
  qsizetype Parse(IBSONDocument &doc);

  // PositionText reflects pos_ at the moment of the throw, which is why ReadNumber rewinds pos_
  // before failing.
  [[noreturn]] void Fail(const QString &message) const { throw EJsonDecodeException(message + PositionText()); }

private:
  // An object frame writes each member into doc as soon as it is read. An array frame collects its
  // items and becomes one Variant only when its "]" is read.
  struct Frame {
    bool isObject;
    IBSONDocument *doc;         // object frames
    BSONDocumentPtr docRef;     // keeps a new document alive
    QString key;                // object frames: key of the member being read
    std::vector<Variant> items; // array frames
    // The common type of the array's items so far; Mixed once they differ.
    VarType elementType = VarType::Mixed;
    bool first = true;
  };

  char16_t Current() const { return pos_ < size_ ? data_[pos_].unicode() : 0; }
  void SkipWhitespace() {
    while (pos_ < size_ && data_[pos_].unicode() <= 32)
      ++pos_;
  }
  char16_t Peek() {
    SkipWhitespace();
    return Current();
  }
  // Expect skips blanks before matching, and ExpectWord calls it for each letter, so blanks may
  // sit between a keyword's letters; this is what lets "new Date(" match "ewDate(" after the n.
  void Expect(char16_t c, const char *message) {
    SkipWhitespace();
    if (pos_ >= size_ || data_[pos_] != QChar(c))
      Fail(QString::fromLatin1(message));
    ++pos_;
  }
  void ExpectWord(const char *letters, const char *message) {
    for (const char *p = letters; *p != 0; ++p)
      Expect(static_cast<char16_t>(*p), message);
  }

  QString PositionText() const;
  QString ReadString();
  QString ReadKey();
  Variant ReadNumber();
  Variant ReadDate(); // ISODate("...")
  Variant ReadNewDate();
  void Store(Frame &frame, Variant value);
  void Open(bool isObject);

  const QString &text_;
  const QChar *data_;
  qsizetype size_;
  qsizetype pos_ = 0;
  std::vector<Frame> stack_;
};

// Example: at pos_ 3 of "{a:x}" this gives a line break, then (#4)"{a: >>> x <<< }"; the number
// shown is 1-based.
QString JsonReader::PositionText() const {
  // Positions up to 8 show all that comes before; later ones the last 8 characters.
  const QString before = pos_ < 8 ? text_.left(pos_) : QStringLiteral("...") + text_.mid(pos_ - 8, 8);
  const QChar current = pos_ < size_ ? data_[pos_] : QChar(0);
  const QString after = pos_ < size_ ? text_.mid(pos_ + 1, 8) : QString();
  return QStringLiteral("\r\n(#%1)\"%2 >>> %3 <<< %4\"").arg(pos_ + 1).arg(before, QString(current), after);
}

QString JsonReader::ReadString() {
  ++pos_; // the opening quote
  QString out;
  // Runs of characters without escapes are copied in one go from runStart, not one character at a
  // time.
  qsizetype runStart = pos_;
  while (pos_ < size_) {
    const char16_t c = data_[pos_].unicode();
    if (c == '"')
      break;
    if (c != '\\') {
      ++pos_;
      continue;
    }
    out.append(data_ + runStart, pos_ - runStart);
    ++pos_;
    const char16_t e = Current();
    switch (e) {
    case '"':
    case '\\':
    case '/':
      out += QChar(e);
      break;
    case 'b':
      out += QChar(8);
      break;
    case 'f':
      out += QChar(12);
      break;
    case 'n':
      out += QChar(10);
      break;
    case 'r':
      out += QChar(13);
      break;
    case 't':
      out += QChar(9);
      break;
    case 'u': {
      int code = 0;
      for (int i = 0; i < 4; ++i) {
        ++pos_;
        const char16_t h = Current();
        int digit;
        // A hex letter of either case maps to 10 to 15 through its code modulo 32: 'a' is 97, 97 %
        // 32 = 1, plus 9 gives 10; 'A' (65) gives the same.
        if (h >= '0' && h <= '9')
          digit = h - '0';
        else if ((h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F'))
          digit = (h % 32) + 9;
        else
          Fail(QStringLiteral("JSON Invalid espace sequence"));
        code = code * 16 + digit;
      }
      out += QChar(static_cast<char16_t>(code));
      break;
    }
    default:
      Fail(QStringLiteral("JSON Unknown escape sequence"));
    }
    ++pos_;
    runStart = pos_;
  }
  // If the text ends before a closing quote, the string takes everything up to the end; Parse then
  // reports the containers still open.
  out.append(data_ + runStart, pos_ - runStart);
  if (pos_ < size_)
    ++pos_; // the closing quote
  return out;
}

// An unquoted key runs up to a blank, a colon or a quote, so "{a b:1}" reads the key "a" and then
// fails on the missing colon.
QString JsonReader::ReadKey() {
  if (Peek() == '"')
    return ReadString();
  const qsizetype start = pos_;
  while (pos_ < size_) {
    const char16_t c = data_[pos_].unicode();
    if (c <= 32 || c == ':' || c == '"')
      break;
    ++pos_;
  }
  return text_.mid(start, pos_ - start);
}

Variant JsonReader::ReadNumber() {
  const qsizetype start = pos_;
  const bool negative = Current() == '-';
  if (negative) {
    ++pos_;
    if (Current() == 'I') {
      ++pos_;
      ExpectWord("nfinity", "JSON Infinity misspelled");
      return Variant(-std::numeric_limits<double>::infinity());
    }
  }
  // Integer digits are added up exactly, and passing 2^64 - 1 is only noted; a following "." or
  // "e" hands the whole text to from_chars instead.
  uint64_t magnitude = 0;
  bool overflow = false;
  while (pos_ < size_ && data_[pos_] >= u'0' && data_[pos_] <= u'9') {
    const unsigned digit = data_[pos_].unicode() - '0';
    if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10)
      overflow = true;
    magnitude = magnitude * 10 + digit;
    ++pos_;
  }
  const char16_t next = Current();
  // Every character that can belong to a fraction or an exponent is scanned and given whole to
  // from_chars, which must use it all: "1.5e+3" parses, but "1e+" fails.
  if (next == '.' || next == 'e' || next == 'E') {
    ++pos_;
    while (pos_ < size_) {
      const char16_t c = data_[pos_].unicode();
      if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == 'e' || c == 'E'))
        break;
      ++pos_;
    }
    const QByteArray number = text_.mid(start, pos_ - start).toLatin1();
    double value = 0;
    const auto result = std::from_chars(number.constData(), number.constData() + number.size(), value);
    if (result.ec != std::errc() || result.ptr != number.constData() + number.size())
      throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(QString::fromLatin1(number)));
    return Variant(value);
  }
  // Negative numbers may reach 2^63, so that -9223372036854775808 still fits a long long.
  const uint64_t limit = negative ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
  if (overflow || magnitude > limit) {
    // Rewinding makes the reported position point at the number's first character.
    pos_ = start;
    Fail(QStringLiteral("JSON integer out of range"));
  }
  // Magnitudes below 2^31 become Int32 and larger ones Int64, so -2147483648 comes out as Int64.
  if (magnitude < (uint64_t{1} << 31)) {
    const auto v = static_cast<int>(magnitude);
    return Variant(negative ? -v : v);
  }
  const auto v = static_cast<long long>(magnitude); // wraps 2^63 to its negative, as wanted
  return Variant(negative ? static_cast<long long>(0ULL - magnitude) : v);
}

Variant JsonReader::ReadDate() {
  // Called with pos_ on the I; the quoted text up to the next quote goes to IsoDateMs as it
  // stands.
  ExpectWord("ISODate(\"", "JSON ISODate misspelled");
  const qsizetype start = pos_;
  while (pos_ < size_ && data_[pos_] != u'"')
    ++pos_;
  const QString dateText = text_.mid(start, pos_ - start);
  ExpectWord("\")", "JSON ISODate misspelled");
  return Variant::DateFromUnixMs(IsoDateMs(dateText));
}

Variant JsonReader::ReadNewDate() {
  ExpectWord("ewDate(", "JSON Date misspelled");
  const qsizetype start = pos_;
  while (pos_ < size_ && data_[pos_] != u')')
    ++pos_;
  const QString args = text_.mid(start, pos_ - start);
  Expect(')', "JSON Date misspelled");
  return Variant::DateFromUnixMs(NewDateMs(args));
}

// Arrays keep one element type. The first item sets it, an Int32 after Int64 items is widened to
// match, and any other difference makes it Mixed. [5000000000, 1] stays Int64; [1, 5000000000]
// becomes Mixed.
void JsonReader::Store(Frame &frame, Variant value) {
  if (frame.isObject) {
    frame.doc->Set_Item(frame.key, value);
    return;
  }
  // A nested array counts as Mixed, so any array that holds one ends up Mixed.
  VarType kind = value.IsArray() ? VarType::Mixed : value.Type();
  if (frame.items.empty()) {
    frame.elementType = kind;
  } else if (frame.elementType == VarType::Int64 && kind == VarType::Int32) {
    value = Variant(static_cast<long long>(value.AsInt64())); // widened with the rest
  } else if (kind != frame.elementType) {
    frame.elementType = VarType::Mixed;
  }
  frame.items.push_back(std::move(value));
}

void JsonReader::Open(bool isObject) {
  if (stack_.size() >= MaxDepth)
    Fail(QStringLiteral("JSON nested too deeply"));
  ++pos_;
  Frame child{isObject, nullptr, nullptr, {}, {}, VarType::Mixed, true};
  if (isObject) {
    Frame &parent = stack_.back();
    BSONDocumentPtr doc;
    // If the key already holds a document, as when JsonIntoBson fills a document that has content,
    // the new members go into that document instead of replacing it.
    if (parent.isObject) {
      const Variant existing = parent.doc->Get_Item(parent.key);
      if (existing.IsInterface())
        doc = std::dynamic_pointer_cast<IBSONDocument>(existing.AsInterface());
    }
    // The new document is stored in the parent before its members are read, so it keeps its place
    // in member or element order; docRef keeps it alive while the frame lives.
    if (!doc) {
      doc = NewDocument();
      Store(parent, Variant(std::static_pointer_cast<IInterface>(doc)));
    }
    child.doc = doc.get();
    child.docRef = std::move(doc);
  }
  stack_.push_back(std::move(child));
}

// pos_ on return is just past the outer "}".
qsizetype JsonReader::Parse(IBSONDocument &doc) {
  Expect('{', "JSON doesn't define an object, \"{\" expected.");
  stack_.push_back(Frame{true, &doc, nullptr, {}, {}, VarType::Mixed, true});
  while (pos_ < size_ && !stack_.empty()) {
    Frame &frame = stack_.back();
    // A comma is required before every value but the first; because "}" or "]" may follow it, a
    // trailing comma is accepted, so "{a:1,}" parses.
    if (!frame.first)
      Expect(',', "JSON element not delimited by comma");
    frame.first = false;
    // No key is read when "}" comes next, so both "{}" and a trailing comma fall through to the
    // closing loop.
    if (frame.isObject && Peek() != '}') {
      frame.key = ReadKey();
      Expect(':', "JSON key, value not separated by colon");
    }
    const char16_t c = Peek();
    switch (c) {
    case '"':
      Store(frame, Variant(ReadString()));
      break;
    case 'I': {
      const qsizetype at = pos_;
      ++pos_;
      if (Peek() == 'n') {
        ExpectWord("nfinity", "JSON Infinity misspelled");
        Store(frame, Variant(std::numeric_limits<double>::infinity()));
      } else {
        pos_ = at;
        Store(frame, ReadDate());
      }
      break;
    }
    case 'N':
      ++pos_;
      ExpectWord("aN", "JSON NaN misspelled");
      Store(frame, Variant(std::numeric_limits<double>::quiet_NaN()));
      break;
    // After n, a u means null and an e means new Date.
    case 'n':
      ++pos_;
      if (Peek() == 'u') {
        ExpectWord("ull", "JSON null misspelled");
        Store(frame, Variant::Null());
      } else if (Peek() == 'e') {
        Store(frame, ReadNewDate());
      } else {
        Fail(QStringLiteral("JSON Unrecognized value type"));
      }
      break;
    case 't':
      ++pos_;
      ExpectWord("rue", "JSON true misspelled");
      Store(frame, Variant(true));
      break;
    case 'f':
      ++pos_;
      ExpectWord("alse", "JSON false misspelled");
      Store(frame, Variant(false));
      break;
    case '{':
      Open(true);
      break;
    case '[':
      Open(false);
      break;
    case ']':
    case '}':
      break;
    default:
      if (c == '-' || (c >= '0' && c <= '9'))
        Store(frame, ReadNumber());
      else
        Fail(QStringLiteral("JSON Unrecognized value type"));
    }
    // Close every container that ends here.
    while (!stack_.empty()) {
      Frame &current = stack_.back();
      if (Peek() != (current.isObject ? u'}' : u']'))
        break;
      ++pos_;
      if (current.isObject) {
        stack_.pop_back();
        continue;
      }
      // A closed array becomes one value in its parent, and an empty one is typed Mixed. Parse's
      // bottom frame is an object, so stack_.back() has a frame here.
      auto array = std::make_shared<VarArray>();
      array->elementType = current.items.empty() ? VarType::Mixed : current.elementType;
      array->items = std::move(current.items);
      stack_.pop_back();
      Store(stack_.back(), Variant::OfArray(std::move(array)));
    }
  }
  // This is reached when the text ends with containers still open: "{a:[1" leaves two.
  if (!stack_.empty())
    throw EJsonDecodeException(QStringLiteral("JSON with %1 objects or arrays not closed").arg(stack_.size()));
  return pos_;
}

} // namespace

// Builds a new document and fills it through JsonIntoBson, so the same check on trailing data
// applies.
BSONDocumentPtr JsonToBson(const QString &text) {
  BSONDocumentPtr doc = NewDocument();
  JsonIntoBson(text, *doc);
  return doc;
}

// Reading starts at from, and any text after the object is left for the caller.
qsizetype JsonObjectAt(const QString &text, qsizetype from, IBSONDocument &doc) {
  JsonReader reader(text, from);
  return reader.Parse(doc);
}

void JsonIntoBson(const QString &text, IBSONDocument &doc) {
  JsonReader reader(text);
  qsizetype pos = reader.Parse(doc);
  // Only blanks (code 32 or below) may follow the object; anything else is reported with its
  // 1-based position.
  while (pos < text.size() && text[pos].unicode() <= 32)
    ++pos;
  if (pos < text.size())
    throw EJsonDecodeException(QStringLiteral("JSON with unexpected data past end #%1").arg(pos + 1));
}

} // namespace quorvane
