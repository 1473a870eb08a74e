// The JSON writer: documents to compact JSON text.

#include "mongo/client/BsonJson.h"
#include "platform/FloatFormat.h"
#include "platform/FormatSettings.h"

#include <charconv>
#include <vector>

namespace quorvane {

namespace {

// Caps the length of path_, the chain of enclosing members and elements. Document and Array check
// it before writing their opening bracket, so nesting deeper than 256 steps raises instead of
// recursing without bound.
constexpr int MaxDepth = 256;

void AppendAscii(QString &out, const char *text, qsizetype n) { out.append(QLatin1StringView(text, n)); }

// 24 bytes hold any int64_t: the longest value, the minimum, is a sign and 19 digits.
void AppendInt(QString &out, int64_t v) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
  AppendAscii(out, buffer, end - buffer);
}

// Walks a Variant tree depth first and appends compact JSON to the borrowed string. path_ records
// the key or index of each value being written, so Fail can say where in the tree the problem
// lies.
class JsonWriter {
public:
  // The time separator is read once here and reused for every date the writer formats.
  explicit JsonWriter(QString &out) : out_(out), timeSeparator_(FormatSettings().TimeSeparator.toLatin1()) {}

  void Document(IBSONDocument &doc) {
    if (path_.size() > MaxDepth)
      Fail(QStringLiteral("Document nested too deeply"));
    out_ += QLatin1Char('{');
    bool first = true;
    // Writes the comma before every member but the first. The key is pushed as a borrowed pointer,
    // which stays valid only while Value runs.
    const auto member = [&](const QString &key, const Variant &value) {
      if (!first)
        out_ += QLatin1Char(',');
      first = false;
      AppendJsonString(out_, key);
      out_ += QLatin1Char(':');
      path_.push_back({&key, -1});
      Value(value);
      path_.pop_back();
    };
    // Codec documents are walked in place. Any other document is flattened to key, value, key,
    // value. The i + 1 bound drops an odd trailing key: with 5 items, pairs 0–1 and 2–3 are
    // written and item 4 is skipped.
    if (auto *bson = dynamic_cast<TBSONDocument *>(&doc)) {
      bson->ForEachLive(member);
    } else {
      const Variant pairs = doc.ToPairArray();
      const VarArray &rows = pairs.AsArray();
      for (size_t i = 0; i + 1 < rows.items.size(); i += 2)
        member(rows.items[i].AsString(), rows.items[i + 1]);
    }
    out_ += QLatin1Char('}');
  }

  void Any(const Variant &value) { Value(value); }

private:
  // The way to the value being written; keys are borrowed from the
  // documents, which outlive the walk.
  struct Step {
    const QString *key;
    int index;
  };

  // Appends the path to the message. For example, key "a" and then index 2 give: message "a" #2.
  [[noreturn]] void Fail(const QString &message) const {
    QString text = message;
    for (const Step &step : path_)
      text += step.index < 0 ? QStringLiteral(" \"%1\"").arg(*step.key) : QStringLiteral(" #%1").arg(step.index);
    throw EJsonEncodeException(text);
  }

  // Integers and floats are tested before the switch, so every integer or float type code is
  // handled here. Floats always use '.' as the decimal point.
  void Value(const Variant &value) {
    if (value.IsInteger()) {
      AppendInt(out_, value.AsInt64());
      return;
    }
    if (value.IsFloat()) {
      char buffer[40];
      AppendAscii(out_, buffer, FormatFloatGeneral(value.AsDouble(), '.', buffer));
      return;
    }
    switch (value.Type()) {
    case VarType::Null:
      AppendAscii(out_, "null", 4);
      return;
    case VarType::Date:
      Date(value.AsUnixMs());
      return;
    case VarType::String:
      AppendJsonString(out_, value.AsString());
      return;
    case VarType::Boolean:
      if (value.AsBool())
        AppendAscii(out_, "true", 4);
      else
        AppendAscii(out_, "false", 5);
      return;
    case VarType::Decimal128:
      // The decimal's text is inserted between the quotes without JSON escaping.
      out_ += QLatin1String("{\"$numberDecimal\":\"") + value.AsDecimal128().Text() + QLatin1String("\"}");
      return;
    case VarType::BsonElement:
      // The element's text is copied verbatim, so it must already be JSON.
      out_ += value.AsBsonElement().text;
      return;
    // A null interface becomes JSON null. Any interface that is not a document raises.
    case VarType::Interface:
    case VarType::Dispatch: {
      IInterface *intf = value.InterfacePtr();
      if (intf == nullptr) {
        AppendAscii(out_, "null", 4);
        return;
      }
      auto *doc = dynamic_cast<IBSONDocument *>(intf);
      if (doc == nullptr)
        Fail(QStringLiteral("No supported interface found on object"));
      Document(*doc);
      return;
    }
    case VarType::Array:
      Array(value.AsArray());
      return;
    case VarType::ByRef:
      Fail(QStringLiteral("VarByRef: not implemented"));
    default:
      // The code is shown as four upper-case hex digits, e.g. 0x24 gives "0024".
      Fail(QStringLiteral("Unsupported variant type ") +
           QStringLiteral("%1").arg(value.TypeCode(), 4, 16, QLatin1Char('0')).toUpper());
    }
  }

  void Array(const VarArray &array) {
    if (array.DimCount() > 1)
      Fail(QStringLiteral("VarArray: multi-dimensional arrays not supported"));
    if (path_.size() > MaxDepth)
      Fail(QStringLiteral("Document nested too deeply"));
    out_ += QLatin1Char('[');
    const int count = array.Count();
    for (int i = 0; i < count; ++i) {
      if (i > 0)
        out_ += QLatin1Char(',');
      // Byte arrays with no columns are read from bytes, not items, and are written as numbers
      // 0–255. The uint8_t cast keeps 0xFF as 255 even where char is signed.
      if (array.elementType == VarType::UInt8 && array.columns == 0) {
        AppendInt(out_, static_cast<uint8_t>(array.bytes[i]));
        continue;
      }
      path_.push_back({nullptr, i});
      Value(array.items[static_cast<size_t>(i)]);
      path_.pop_back();
    }
    out_ += QLatin1Char(']');
  }

  // "yyyy-mm-ddThh:nn:ss.zzz" with the user's time separator.
  void Date(int64_t ms) {
    char buffer[48];
    buffer[0] = '"';
    const int n = FormatDateTime(ms, 'T', timeSeparator_, buffer + 1);
    buffer[n + 1] = '"';
    AppendAscii(out_, buffer, n + 2);
  }

  QString &out_;
  char timeSeparator_;
  std::vector<Step> path_;
};

} // namespace

// Copies runs of plain characters in one append each, flushing a run only when a character needs
// escaping. Characters at or above 32 other than quote, slash and backslash pass through
// unchanged, including non-ASCII ones.
void AppendJsonString(QString &out, const QString &text) {
  out += QLatin1Char('"');
  const QChar *data = text.constData();
  const qsizetype n = text.size();
  qsizetype runStart = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = data[i].unicode();
    if (c >= 32 && c != '"' && c != '/' && c != '\\')
      continue;
    out.append(data + runStart, i - runStart);
    runStart = i + 1;
    switch (c) {
    case '"':
    case '/':
    case '\\':
      out += QLatin1Char('\\');
      out += QChar(c);
      break;
    case 8:
      out += QLatin1String("\\b");
      break;
    case 9:
      out += QLatin1String("\\t");
      break;
    case 10:
      out += QLatin1String("\\n");
      break;
    case 12:
      out += QLatin1String("\\f");
      break;
    case 13:
      out += QLatin1String("\\r");
      break;
    default: {
      static const char hex[] = "0123456789ABCDEF";
      const char escape[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
      AppendAscii(out, escape, 6);
    }
    }
  }
  out.append(data + runStart, n - runStart);
  out += QLatin1Char('"');
}

QString VariantToJson(const Variant &value) {
  QString out;
  JsonWriter(out).Any(value);
  return out;
}

// Reserves room up front since most documents produce at least a short object. An exception from
// the writer leaves the caller with no result.
QString BsonToJson(IBSONDocument &doc) {
  QString out;
  out.reserve(256);
  JsonWriter(out).Document(doc);
  return out;
}

} // namespace quorvane
