/*
 * Finds the fields of a collection's or a query's documents and profiles the values each field
 * holds. DiscoverColumns passes each document to a TCounter, which adds a TDiscoveredColumn to the
 * shared TColumnDiscovery for each new field name and counts its presence, kinds and
 * TValueProfile. For a collection on a server with $sample it counts a random sample, then reads
 * the first documents into a separate discovery used only to order the columns. Otherwise, and for
 * every query, it counts the first documents a TMongoReader returns. Merge, Describe and ProfileOf
 * then work on the gathered columns.
 */
#include "mongo/source/MongoColumnDiscovery.h"

#include "engine/Converter.h"
#include "mongo/client/BSONDocument.h"
#include "mongo/client/BsonForms.h"
#include "mongo/client/MongoWire.h"
#include "mongo/client/Variant.h"
#include "mongo/source/MongoConnection.h"
#include "mongo/source/MongoReader.h"

#include <QHash>

#include <algorithm>
#include <memory>

namespace quorvane {

namespace {

// $sample came with servers of wire version 4 (3.2).
constexpr int FirstSampleWireVersion = 4;

// The kind the windows name ("number", "text", ...), from the profile's:
// ObjectIds, UUIDs, regular expressions and JavaScript read as strings.
QString KindOf(const Variant &value) {
  using K = TValueProfile;
  // KindCount stands for null or missing here, so it gets its own kind name instead of one of the
  // profile's counted kinds.
  switch (ProfileKindOf(value)) {
  case K::KindCount:
    return QStringLiteral("null");
  case K::Int32:
  case K::Int64:
  case K::Double:
  case K::Decimal:
    return QStringLiteral("number");
  case K::String:
  case K::ObjectId:
  case K::Uuid:
    return QStringLiteral("text");
  case K::Boolean:
    return QStringLiteral("boolean");
  case K::Date:
    return QStringLiteral("date");
  case K::Binary:
    return QStringLiteral("binary");
  case K::Array:
    return QStringLiteral("array");
  case K::Object:
    return QStringLiteral("object");
  // Regular expressions and JavaScript come back from ProfileKindOf as Other but are still
  // strings, so the type check sends them to "text"; timestamps, which are UInt64, end up as
  // "other".
  default:
    return value.Type() == VarType::String ? QStringLiteral("text") : QStringLiteral("other");
  }
}

// Gathers fields into the result it is given. Columns keep the order in which their names first
// appear, and index_ maps each name to its slot so that a repeated field is found without a scan.
class TCounter {
public:
  TCounter(TColumnDiscovery &result, bool includeId) : result_(result), includeId_(includeId) {}
  void Count(const IBSONDocument &document) {
    // Only parsed BSON documents have ForEachLive; any other document is skipped and is not
    // counted in Documents.
    const auto *doc = dynamic_cast<const TBSONDocument *>(&document);
    if (doc == nullptr)
      return;
    ++result_.Documents;
    doc->ForEachLive([&](const QString &key, const Variant &value) {
      // Any casing of "_id" is dropped unless the caller asked for it.
      if (!includeId_ && key.compare(QLatin1String("_id"), Qt::CaseInsensitive) == 0)
        return;
      auto at = index_.find(key);
      if (at == index_.end()) {
        at = index_.insert(key, static_cast<int>(result_.Columns.size()));
        // Present starts at 0 and is raised just below, so a new column ends up with 1.
        result_.Columns.push_back({key, 0, {}, {}});
      }
      TDiscoveredColumn &column = result_.Columns[static_cast<size_t>(*at)];
      ++column.Present;
      const QString kind = KindOf(value);
      if (!column.Kinds.contains(kind))
        column.Kinds << kind;
      AddToProfile(column.Profile, value);
    });
  }

private:
  TColumnDiscovery &result_;
  bool includeId_;
  QHash<QString, int> index_;
};

// A random sample of the collection; false when the server has no $sample.
bool SampleCollection(TMongoConnection &connection, const QString &collection, int size, TCounter &counter) {
  // Returns false without reading when the server predates $sample, and the caller then falls back
  // to reading the first documents.
  TMongoWire &wire = connection.Wire();
  if (wire.MaxWireVersion() < FirstSampleWireVersion)
    return false;
  auto pipeline = std::make_shared<VarArray>();
  pipeline->items.emplace_back(
      std::static_pointer_cast<IInterface>(BuildDocument({"$sample", "[", "size", size, "]"})));
  const BSONDocumentPtr reply =
      RunLoggedCommand(wire, BuildDocument({"aggregate", collection, "pipeline", Variant::OfArray(pipeline), "cursor",
                                            "[", "batchSize", size, "]"}));
  // One batch is sample enough: a server whose batch fills its 16 MB before
  // size documents gives fewer.
  const Variant batch =
      DocumentFromValue(reply->Get_Item(QStringLiteral("cursor")))->Get_Item(QStringLiteral("firstBatch"));
  // A reply without an array firstBatch counts as no sample, and the caller then reads the first
  // documents instead.
  if (!batch.IsArray())
    return false;
  for (const Variant &item : batch.AsArray().items)
    counter.Count(*DocumentFromValue(item));
  return true;
}

// The first documents, read as the run reads them.
void ReadFirst(TMongoConnection &connection, const QString &name, bool querySource, bool includeId, int size,
               TCounter &counter) {
  TMongoReader reader(connection);
  // A collection is read as a table through the query "name.find()", a query source through its
  // own text, so both go through the same reader path the run uses.
  reader.SourceKind = querySource ? QStringLiteral("Query") : QStringLiteral("Table");
  reader.Collection = querySource ? QString() : name;
  reader.QueryString = querySource ? name : name + QStringLiteral(".find()");
  reader.IncludeMongoID = includeId;
  reader.OpenFirst(size);
  // Stops after size documents or when the reader runs out, whichever comes first.
  for (int read = 0; read < size && reader.HasRecord(); ++read) {
    counter.Count(reader.CurrentDocument());
    try {
      reader.Next();
    } catch (const ERecordReadError &) {
      // A document that cannot be decoded adds no fields.
    }
  }
  reader.Close();
}

} // namespace

QStringList TColumnDiscovery::Names() const {
  QStringList names;
  for (const TDiscoveredColumn &column : Columns)
    names << column.Name;
  return names;
}

void TColumnDiscovery::Merge(const TColumnDiscovery &other) {
  for (const TDiscoveredColumn &column : other.Columns) {
    auto at = std::find_if(Columns.begin(), Columns.end(),
                           [&](const TDiscoveredColumn &mine) { return mine.Name == column.Name; });
    if (at == Columns.end()) {
      Columns.push_back(column);
      continue;
    }
    // A field both samples share adds up its counts, and kinds new to it are appended after its
    // own.
    at->Present += column.Present;
    at->Profile.Merge(column.Profile);
    for (const QString &kind : column.Kinds)
      if (!at->Kinds.contains(kind))
        at->Kinds << kind;
  }
  // A first merge into an empty discovery takes over the other's source; once both hold documents
  // the source is cleared, because it no longer names a single one.
  Source = Documents == 0 ? other.Source : QString();
  Documents += other.Documents;
  Sampled = Sampled || other.Sampled;
}

const TDiscoveredColumn *TColumnDiscovery::Find(const QString &name) const {
  for (const TDiscoveredColumn &column : Columns)
    if (column.Name == name)
      return &column;
  return nullptr;
}

QString TColumnDiscovery::Describe(const QString &name) const {
  const TDiscoveredColumn *column = Find(name);
  // Also returns empty when no documents were counted, which keeps the percentage below from
  // dividing by zero.
  if (column == nullptr || Documents == 0)
    return {};
  // The kinds, and how many values had each (what an exact type follows).
  return QStringLiteral("in %1 of %2 documents (%3%): ")
             .arg(column->Present)
             .arg(Documents)
             .arg(column->Present * 100 / Documents) +
         column->Kinds.join(QStringLiteral(", ")) + QStringLiteral(" (") + column->Profile.Describe() +
         QLatin1Char(')');
}

TValueProfile TColumnDiscovery::ProfileOf(const QString &name) const {
  const TDiscoveredColumn *column = Find(name);
  return column != nullptr ? column->Profile : TValueProfile();
}

TValueProfile::TKind ProfileKindOf(const Variant &value) {
  using K = TValueProfile;
  switch (value.Type()) {
  case VarType::Empty:
  case VarType::Null:
    // KindCount works as the null marker: AddToProfile counts it in Nulls rather than in Counts.
    return K::KindCount;
  case VarType::Int32:
  case VarType::Int16:
  case VarType::Int8:
  case VarType::UInt8:
  case VarType::UInt16:
    return K::Int32;
  case VarType::Int64:
  case VarType::UInt32:
    // UInt32 values can exceed int32, so they are profiled as Int64.
    return K::Int64;
  case VarType::UInt64: // a BSON timestamp: its text form
    return K::Other;
  case VarType::Double:
  case VarType::Single:
    return K::Double;
  case VarType::Decimal128:
  case VarType::Decimal:
  case VarType::Currency:
    return K::Decimal;
  case VarType::Boolean:
    return K::Boolean;
  case VarType::Date:
    return K::Date;
  case VarType::String: {
    const QString &text = value.AsString();
    // The form checks run in this order, so a text that matches the ObjectId form is never tested
    // against the UUID form.
    if (IsObjectIdForm(text))
      return K::ObjectId;
    if (IsGuidForm(text))
      return K::Uuid;
    if (IsRegExForm(text) || IsJavaScriptForm(text))
      return K::Other;
    return K::String;
  }
  case VarType::Array:
    // A byte array is binary data; an array of any other element type is a BSON array.
    return value.AsArray().elementType == VarType::UInt8 ? K::Binary : K::Array;
  case VarType::Interface:
  case VarType::Dispatch:
    // An interface that is a BSON document counts as an Object; any other interface counts as
    // Other.
    return dynamic_cast<IBSONDocument *>(value.InterfacePtr()) != nullptr ? K::Object : K::Other;
  default:
    return K::Other;
  }
}

void AddToProfile(TValueProfile &profile, const Variant &value) {
  const TValueProfile::TKind kind = ProfileKindOf(value);
  if (kind == TValueProfile::KindCount) {
    ++profile.Nulls;
    return;
  }
  ++profile.Counts[kind];
  if (kind == TValueProfile::String)
    profile.LongestString = std::max(profile.LongestString, static_cast<int>(value.AsString().size()));
  // Scale and integer digits are tracked only for true Decimal128 values, not for other decimal
  // types that also profile as Decimal.
  if (value.Type() == VarType::Decimal128) {
    profile.DecimalScale = std::max(profile.DecimalScale, value.AsDecimal128().Scale());
    profile.DecimalDigits = std::max(profile.DecimalDigits, value.AsDecimal128().IntegerDigits());
  }
  try {
    profile.LongestText = std::max(profile.LongestText, static_cast<int>(MongoCellText(value).size()));
  } catch (const std::exception &) {
    // a value without a text form has no length to hold
  }
}

TColumnDiscovery DiscoverColumns(TMongoConnection &connection, const QString &name, bool querySource, bool includeId,
                                 int size) {
  TColumnDiscovery result;
  result.Source = name;
  TCounter counter(result, includeId);
  // A size of zero or less returns the empty result, with only Source set, and reads nothing.
  if (size <= 0)
    return result;
  if (!querySource && SampleCollection(connection, name, size, counter)) {
    result.Sampled = true;
    // The sample comes in a random order; the columns come in the order the
    // fields first appear in the collection's natural order, so that a table
    // made from them is the same every time. Fields the first documents lack
    // follow by name.
    TColumnDiscovery natural;
    TCounter naturalCounter(natural, includeId);
    // The natural-order read goes into its own discovery, so its counts never mix with the sampled
    // ones; only its column order is used.
    ReadFirst(connection, name, false, includeId, size, naturalCounter);
    const QStringList order = natural.Names();
    std::stable_sort(result.Columns.begin(), result.Columns.end(),
                     [&](const TDiscoveredColumn &a, const TDiscoveredColumn &b) {
                       // Example: natural order [a, c] and sampled columns [z, c, b, a] sort to a,
                       // c, b, z: known names by position, then the rest by name.
                       const qsizetype i = order.indexOf(a.Name), j = order.indexOf(b.Name);
                       if ((i < 0) != (j < 0))
                         return i >= 0;
                       return i >= 0 ? i < j : a.Name < b.Name;
                     });
    return result;
  }
  // Reached for queries and for collections whose server gave no sample; Sampled stays false here.
  ReadFirst(connection, name, querySource, includeId, size, counter);
  return result;
}

} // namespace quorvane
