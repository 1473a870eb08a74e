/*
 * Splits the _id values of a collection's documents, under an optional filter, into a given number
 * of ranges that can be read separately. Ids are ordered first by group, which is the server's
 * order of BSON types, and then by value. A range end is a point made of a group and a value,
 * where an Empty value means the start of that group. TRangePlanner asks the server for the edge
 * ids and counts of each group, hands out pieces to the groups, and finds cut values inside the
 * groups that can be split. TIdRange turns a range into a query filter, a display text and a saved
 * string that reads back.
 */
#include "mongo/source/IdRanges.h"

#include "mongo/client/BsonForms.h"
#include "mongo/client/BsonJson.h"
#include "mongo/client/MongoWire.h"
#include "mongo/source/MongoQueryText.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quorvane {

namespace {

// 128-bit integers hold a 12-byte ObjectId, and the difference of two 64-bit numbers, without
// overflow.
__extension__ using U128 = unsigned __int128;
__extension__ using I128 = __int128;

// The type names of $type for each group, in the server's order.
const std::vector<std::vector<const char *>> &GroupTypes() {
  // The index into this list is the group number that IdGroupOf returns and that TIdPoint stores.
  static const std::vector<std::vector<const char *>> types = {
      {"minKey"},
      {"null", "undefined"},
      {"double", "int", "long", "decimal"},
      {"string", "symbol"},
      {"object"},
      {"array"},
      {"binData"},
      {"objectId"},
      {"bool"},
      {"date"},
      {"timestamp"},
      {"regex"},
      {"dbPointer", "javascript", "javascriptWithScope"},
      {"maxKey"},
  };
  return types;
}

constexpr int NumberGroup = 2, StringGroup = 3, ObjectIdGroup = 7, DateGroup = 9;

Variant DocValue(const BSONDocumentPtr &doc) { return Variant(std::static_pointer_cast<IInterface>(doc)); }

Variant ListValue(const std::vector<Variant> &items) {
  auto array = std::make_shared<VarArray>();
  array->items = items;
  return Variant::OfArray(array);
}

// Both ends are included: groups 2 to 3 give double, int, long, decimal, string and symbol.
Variant TypeNames(int from, int to) {
  std::vector<Variant> names;
  for (int g = from; g <= to; ++g)
    for (const char *name : GroupTypes()[static_cast<size_t>(g)])
      names.emplace_back(name);
  return ListValue(names);
}

BSONDocumentPtr IdCondition(const BSONDocumentPtr &condition) {
  BSONDocumentPtr doc = NewDocument();
  doc->Set_Item(QStringLiteral("_id"), DocValue(condition));
  return doc;
}

// {_id: {$type: [the groups' types]}}
BSONDocumentPtr GroupFilter(int group) {
  BSONDocumentPtr condition = NewDocument();
  condition->Set_Item(QStringLiteral("$type"), TypeNames(group, group));
  return IdCondition(condition);
}

// The first _id in _id order (descending: the last) of the documents a
// filter selects; Empty when there is none.
Variant EdgeId(TMongoWire &wire, const QString &collection, const BSONDocumentPtr &filter, int direction) {
  TMongoWireQuery cursor(wire);
  // Limit 1 with a sort on _id, so the one document returned is the edge in that direction.
  StartIdQuery(cursor, collection, filter, direction, 1);
  TBSONDocument doc;
  if (!cursor.Next(&doc))
    return {};
  return doc.Get_Item(QStringLiteral("_id"));
}

// The least and greatest ids and the document count of one group among the filtered documents, and
// how many ranges that group gets.
struct TGroupFacts {
  int group = 0;
  Variant least, greatest;
  int64_t count = 0;
  int pieces = 1;
};

// Only these groups get cut values inside them; every other group is one whole piece.
bool Splits(int group) {
  return group == NumberGroup || group == StringGroup || group == ObjectIdGroup || group == DateGroup;
}

// Reads the 12 id bytes as one big-endian number, so numeric order follows the byte order of the
// ids.
U128 ObjectIdNumber(const Variant &value) {
  const QByteArray bytes = QByteArray::fromHex(ObjectIdHex(value.AsString()).toLatin1());
  U128 n = 0;
  for (const char c : bytes)
    n = (n << 8) | static_cast<unsigned char>(c);
  return n;
}

Variant ObjectIdOf(U128 n) {
  QByteArray bytes(12, '\0');
  for (int i = 11; i >= 0; --i) {
    bytes[i] = static_cast<char>(n & 0xFF);
    n >>= 8;
  }
  // The id is written in the same ObjectID("...") text form that string variants use for ids.
  return Variant(QStringLiteral("ObjectID(\"%1\")").arg(QString::fromLatin1(bytes.toHex())));
}

// Decimal128 goes through its text as a double; the number only serves to place cut values.
double NumberOf(const Variant &value) {
  if (value.Type() == VarType::Decimal128)
    return value.AsDecimal128().Text().toDouble();
  return value.IsInteger() ? static_cast<double>(value.AsInt64()) : value.AsDouble();
}

// The bytes of a string after its first `skip`, as a number of `width` bytes.
U128 PrefixNumber(const QByteArray &utf8, qsizetype skip, int width) {
  // Positions past the end count as zero bytes: "ab" with skip 0 and width 3 gives 0x616200.
  U128 n = 0;
  for (int i = 0; i < width; ++i) {
    const qsizetype at = skip + i;
    n = (n << 8) | (at < utf8.size() ? static_cast<unsigned char>(utf8[at]) : 0U);
  }
  return n;
}

// The longest start of the bytes that is whole UTF-8.
QByteArray WholeUtf8(QByteArray bytes) {
  // Drops one byte at a time until the bytes decode and encode back unchanged, so a probe cut in
  // the middle of a character becomes a valid string.
  while (!bytes.isEmpty()) {
    const QString text = QString::fromUtf8(bytes);
    if (!text.contains(QChar::ReplacementCharacter) && text.toUtf8() == bytes)
      return bytes;
    bytes.chop(1);
  }
  return bytes;
}

class TRangePlanner {
public:
  TRangePlanner(TMongoWire &wire, const QString &collection, const BSONDocumentPtr &filter)
      : wire_(wire), collection_(collection), filter_(filter) {}

  std::vector<TIdRange> Plan(int count);

private:
  BSONDocumentPtr Within(const BSONDocumentPtr &more) const { return BothFilters(filter_, more); }
  int64_t Count(const BSONDocumentPtr &more) const { return CountDocuments(wire_, collection_, Within(more)); }
  std::vector<TGroupFacts> Groups();
  void Allocate(std::vector<TGroupFacts> &groups, int count) const;
  // The values inside a group where its pieces meet (pieces - 1 of them, in
  // order; fewer where the group cannot be split).
  std::vector<Variant> InnerPoints(const TGroupFacts &facts);
  std::vector<Variant> StringPoints(const TGroupFacts &facts);
  // The first string ids at or after probes spread between two ids (both
  // left out), in order.
  std::vector<Variant> StringProbes(const Variant &from, const Variant &to, int probes);
  // Documents whose string id is from one (included) to another (excluded;
  // none: to the last).
  int64_t StringsFrom(const Variant &from, const Variant *to);

  TMongoWire &wire_;
  QString collection_;
  BSONDocumentPtr filter_;
};

std::vector<TGroupFacts> TRangePlanner::Groups() {
  std::vector<TGroupFacts> groups;
  const Variant least = EdgeId(wire_, collection_, filter_, 1);
  // No document matches, so there are no groups, and Plan leaves every range but the first empty.
  if (least.IsEmpty())
    return groups;
  const Variant greatest = EdgeId(wire_, collection_, filter_, -1);
  const int first = IdGroupOf(least);
  const int last = IdGroupOf(greatest);
  for (int g = first; g <= last; ++g) {
    TGroupFacts facts;
    facts.group = g;
    // With a single group, the ends are the overall ends and the count needs no type filter.
    if (first == last) {
      facts.least = least;
      facts.greatest = greatest;
      facts.count = Count(nullptr);
    } else {
      facts.least = g == first ? least : EdgeId(wire_, collection_, Within(GroupFilter(g)), 1);
      // A group between the first and the last may hold no ids; it is skipped, so the listed
      // groups need not be consecutive.
      if (facts.least.IsEmpty())
        continue;
      // The least id of the first group and the greatest of the last are already known; the others
      // are asked for within their group.
      facts.greatest = g == last ? greatest : EdgeId(wire_, collection_, Within(GroupFilter(g)), -1);
      facts.count = Count(GroupFilter(g));
    }
    groups.push_back(facts);
  }
  return groups;
}

void TRangePlanner::Allocate(std::vector<TGroupFacts> &groups, int count) const {
  // Every group one piece; the rest of the pieces go to the groups that
  // split, by their share of the documents (largest remainders first).
  int left = count - static_cast<int>(groups.size());
  // Example: count 10 with numbers 300, strings 100 and booleans 50 leaves 7. Shares 5.25 and 1.75
  // give 5 and 1, and the larger remainder, 0.75, adds the last piece to strings, for 6, 3 and 1.
  int64_t splittable = 0;
  for (const TGroupFacts &g : groups)
    if (Splits(g.group))
      splittable += g.count;
  // When there are no more ranges than groups, or no splittable group has documents, every group
  // keeps one piece.
  if (left <= 0 || splittable == 0)
    return;
  std::vector<std::pair<double, size_t>> remainders;
  int given = 0;
  for (size_t i = 0; i < groups.size(); ++i) {
    if (!Splits(groups[i].group))
      continue;
    const double share =
        static_cast<double>(left) * static_cast<double>(groups[i].count) / static_cast<double>(splittable);
    const int whole = static_cast<int>(std::floor(share));
    groups[i].pieces += whole;
    given += whole;
    remainders.emplace_back(share - whole, i);
  }
  // stable_sort keeps group order among equal remainders, so the same counts always give the same
  // allocation.
  std::stable_sort(remainders.begin(), remainders.end(),
                   [](const auto &a, const auto &b) { return a.first > b.first; });
  for (size_t i = 0; given < left; ++i, ++given)
    ++groups[remainders[i % remainders.size()].second].pieces;
}

std::vector<Variant> TRangePlanner::InnerPoints(const TGroupFacts &facts) {
  std::vector<Variant> points;
  const int k = facts.pieces;
  if (k <= 1)
    return points;
  switch (facts.group) {
  case ObjectIdGroup: {
    const U128 low = ObjectIdNumber(facts.least);
    const U128 span = ObjectIdNumber(facts.greatest) - low;
    // span / k * i plus span % k * i / k equals floor(span * i / k): span 10, k 3, i 2 gives 6 + 0
    // = 6.
    for (int i = 1; i < k; ++i)
      points.push_back(ObjectIdOf(low + span / static_cast<U128>(k) * static_cast<U128>(i) +
                                  span % static_cast<U128>(k) * static_cast<U128>(i) / static_cast<U128>(k)));
    break;
  }
  case NumberGroup: {
    // Integer ends give Int64 cut values, and any other number, taken as a double, gives Double
    // cut values.
    if (facts.least.IsInteger() && facts.greatest.IsInteger()) {
      const I128 low = facts.least.AsInt64();
      const I128 span = static_cast<I128>(facts.greatest.AsInt64()) - low;
      for (int i = 1; i < k; ++i)
        points.emplace_back(static_cast<long long>(low + span * i / k));
    } else {
      const double low = NumberOf(facts.least);
      const double high = NumberOf(facts.greatest);
      // A non-finite end gives no cut values, so the group stays one range; Plan pads the missing
      // bounds with empty ranges at the end.
      if (!std::isfinite(low) || !std::isfinite(high))
        break;
      for (int i = 1; i < k; ++i)
        points.emplace_back(low + (high - low) * i / k);
    }
    break;
  }
  case DateGroup: {
    const int64_t low = facts.least.AsUnixMs();
    const I128 span = static_cast<I128>(facts.greatest.AsUnixMs()) - low;
    for (int i = 1; i < k; ++i)
      points.push_back(Variant::DateFromUnixMs(static_cast<int64_t>(low + span * i / k)));
    break;
  }
  case StringGroup:
    points = StringPoints(facts);
    break;
  default:
    break;
  }
  return points;
}

std::vector<Variant> TRangePlanner::StringProbes(const Variant &from, const Variant &to, int probes) {
  const QByteArray least = from.AsString().toUtf8();
  const QByteArray greatest = to.AsString().toUtf8();
  qsizetype common = 0;
  // Bytes shared by both ends say nothing about order inside the gap, so the probes are numbers
  // built from the bytes after that common start.
  while (common < least.size() && common < greatest.size() && least[common] == greatest[common])
    ++common;
  constexpr int Width = 6;
  const U128 low = PrefixNumber(least, common, Width);
  const U128 high = PrefixNumber(greatest, common, Width);
  std::vector<Variant> found;
  for (int j = 1; j < probes; ++j) {
    // Example: from "apple" to "apricot" the common start is "ap"; low and high are "ple" and
    // "ricot" as 6-byte numbers, and probe j lies j/probes of the way between them.
    U128 n = low + (high - low) * static_cast<U128>(j) / static_cast<U128>(probes);
    QByteArray tail(Width, '\0');
    for (int i = Width - 1; i >= 0; --i, n >>= 8)
      tail[i] = static_cast<char>(n & 0xFF);
    // Trailing zero bytes are dropped so that a probe such as "apq" is not searched as "apq"
    // followed by NULs.
    while (tail.endsWith('\0'))
      tail.chop(1);
    BSONDocumentPtr condition = NewDocument();
    condition->Set_Item(QStringLiteral("$type"), TypeNames(StringGroup, StringGroup));
    condition->Set_Item(QStringLiteral("$gte"), Variant(QString::fromUtf8(WholeUtf8(least.left(common) + tail))));
    const Variant id = EdgeId(wire_, collection_, Within(IdCondition(condition)), 1);
    const QByteArray bytes = id.IsEmpty() || IdGroupOf(id) != StringGroup ? QByteArray() : id.AsString().toUtf8();
    // Only ids strictly between the ends and above the last kept one stay, so an id hit by several
    // probes is kept once and the result ascends in byte order.
    if (bytes > least && bytes < greatest && (found.empty() || bytes > found.back().AsString().toUtf8()))
      found.push_back(id);
  }
  return found;
}

int64_t TRangePlanner::StringsFrom(const Variant &from, const Variant *to) {
  BSONDocumentPtr condition = NewDocument();
  condition->Set_Item(QStringLiteral("$type"), TypeNames(StringGroup, StringGroup));
  condition->Set_Item(QStringLiteral("$gte"), from);
  if (to)
    condition->Set_Item(QStringLiteral("$lt"), *to);
  return Count(IdCondition(condition));
}

std::vector<Variant> TRangePlanner::StringPoints(const TGroupFacts &facts) {
  // The sample: the first id at or after each of evenly spread probes
  // between two ids (as numbers of the bytes after their common start),
  // first between the least and the greatest, then again within the gaps
  // that hold too many documents; the documents between neighbouring
  // samples are counted, and the pieces meet at the samples where the
  // running count passes each share. Every process that asks gets the same
  // sample.
  const int k = facts.pieces;
  std::vector<Variant> samples{facts.least};
  for (const Variant &id : StringProbes(facts.least, facts.greatest, 16 * k))
    samples.push_back(id);
  std::vector<int64_t> counts;
  // Each gap is counted from its sample to the next one; the last gap is open to the end of the
  // string group.
  for (size_t j = 0; j < samples.size(); ++j)
    counts.push_back(StringsFrom(samples[j], j + 1 < samples.size() ? &samples[j + 1] : nullptr));
  // A gap holding more than an eighth of one piece's share is probed again, for at most six
  // rounds.
  const int64_t fine = std::max<int64_t>(facts.count / (8 * k), 1);
  for (int round = 0; round < 6; ++round) {
    std::vector<Variant> refined;
    std::vector<int64_t> refinedCounts;
    bool more = false;
    for (size_t j = 0; j < samples.size(); ++j) {
      refined.push_back(samples[j]);
      std::vector<Variant> inner;
      if (counts[j] > fine) {
        // Probes spread up to the gap's last id, which may lie far from the
        // next sample.
        BSONDocumentPtr condition = NewDocument();
        condition->Set_Item(QStringLiteral("$type"), TypeNames(StringGroup, StringGroup));
        condition->Set_Item(QStringLiteral("$gte"), samples[j]);
        if (j + 1 < samples.size())
          condition->Set_Item(QStringLiteral("$lt"), samples[j + 1]);
        const Variant last = EdgeId(wire_, collection_, Within(IdCondition(condition)), -1);
        // A gap whose last id is its own sample holds a single id value and cannot be cut further.
        if (!last.IsEmpty() && last.AsString() != samples[j].AsString()) {
          inner = StringProbes(samples[j], last, 16);
          // The gap's last id becomes a sample unless the probes already found it, so the final
          // subgap ends at it.
          if (inner.empty() || inner.back().AsString() != last.AsString())
            inner.push_back(last);
        }
      }
      if (inner.empty()) {
        refinedCounts.push_back(counts[j]);
        continue;
      }
      more = true;
      const Variant *end = j + 1 < samples.size() ? &samples[j + 1] : nullptr;
      // The gap is recounted as the subgaps between its sample, the new samples and the next
      // sample, which keeps counts aligned with samples.
      refinedCounts.push_back(StringsFrom(samples[j], &inner[0]));
      for (size_t i = 0; i < inner.size(); ++i) {
        refined.push_back(inner[i]);
        refinedCounts.push_back(StringsFrom(inner[i], i + 1 < inner.size() ? &inner[i + 1] : end));
      }
    }
    samples.swap(refined);
    counts.swap(refinedCounts);
    // Ends early after a round in which no gap was probed.
    if (!more)
      break;
  }
  const int64_t total = std::accumulate(counts.begin(), counts.end(), int64_t{0});
  std::vector<Variant> points;
  for (int i = 1; i < k; ++i) {
    // Fewer than two samples give nothing to cut at, so every point is the greatest id.
    if (samples.size() < 2) {
      points.push_back(facts.greatest); // one id, or nearly: the last piece takes the greatest
      continue;
    }
    // The first sample before which the running count reaches the share.
    const int64_t share = total * i / k;
    int64_t running = counts[0];
    size_t j = 1;
    // j starts at 1 and stops at the last sample, so a point is never the first sample. Counts 10,
    // 10, 10, 10 with k 2 give share 20, which is reached at j 2.
    while (j + 1 < samples.size() && running < share)
      running += counts[j++];
    points.push_back(samples[j]);
  }
  return points;
}

std::vector<TIdRange> TRangePlanner::Plan(int count) {
  // A count below 1 is taken as 1, a single range over everything.
  count = std::max(count, 1);
  std::vector<TIdPoint> bounds; // count - 1 points in order
  std::vector<TGroupFacts> groups = Groups();
  if (groups.size() > static_cast<size_t>(count)) {
    // Fewer ranges than groups: whole groups, by running count.
    int64_t total = 0;
    for (const TGroupFacts &g : groups)
      total += g.count;
    int64_t running = groups[0].count;
    size_t next = 1;
    // The while limit keeps one group for each range still to come. Counts 5, 5, 90 into 2 ranges
    // put the first two groups into range 0, and the bound is the start of the third.
    for (int i = 1; i < count; ++i) {
      const int64_t share = total * i / count;
      // Leave a group for each range still to come.
      while (next < groups.size() - static_cast<size_t>(count - i) && running + groups[next].count <= share)
        running += groups[next++].count;
      // A whole-group bound has an Empty value, so the range ends where that group starts.
      bounds.push_back(TIdPoint{groups[next].group, {}});
      running += groups[next++].count;
    }
  } else {
    Allocate(groups, count);
    for (size_t i = 0; i < groups.size(); ++i) {
      // Each group after the first begins with a bound at its start, followed by its inner cut
      // values.
      if (i > 0)
        bounds.push_back(TIdPoint{groups[i].group, {}});
      for (const Variant &point : InnerPoints(groups[i]))
        bounds.push_back(TIdPoint{groups[i].group, point});
    }
  }
  // Ranges nothing could fill come last and hold nothing.
  while (bounds.size() < static_cast<size_t>(count - 1))
    bounds.push_back(TIdPoint{IdGroupCount, {}});
  // Padded points of group IdGroupCount lie past every group, so the ranges they bound match no
  // document. The first range has no lower end and the last has no upper end.
  std::vector<TIdRange> ranges(static_cast<size_t>(count));
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (i > 0)
      ranges[i].lower = bounds[i - 1];
    if (i + 1 < ranges.size())
      ranges[i].upper = bounds[i];
  }
  return ranges;
}

} // namespace

int IdGroupOf(const Variant &value) {
  // Maps a value to its group in the order of GroupTypes; strings are told apart by their text
  // form, since ObjectIds, GUIDs, regular expressions and JavaScript are held as strings.
  switch (value.Type()) {
  case VarType::Empty:
  case VarType::Null:
    return 1;
  case VarType::Boolean:
    return 8;
  case VarType::Date:
    return DateGroup;
  case VarType::UInt64:
    return 10;
  case VarType::Interface:
  case VarType::Dispatch:
    return 4;
  case VarType::Array:
    return value.AsArray().elementType == VarType::UInt8 ? 6 : 5;
  case VarType::String: {
    const QString &text = value.AsString();
    if (IsObjectIdForm(text))
      return ObjectIdGroup;
    if (IsGuidForm(text))
      return 6;
    if (IsRegExForm(text))
      return 11;
    if (IsJavaScriptForm(text))
      return 12;
    return StringGroup;
  }
  case VarType::BsonElement:
    // These are BSON type bytes: 0xFF MinKey, 0x7F MaxKey, 0x06 undefined, 0x0E symbol and 0x05
    // binary; any other kept element falls in group 12.
    switch (value.AsBsonElement().type) {
    case 0xFF:
      return 0;
    case 0x7F:
      return 13;
    case 0x06:
      return 1;
    case 0x0E:
      return StringGroup;
    case 0x05:
      return 6;
    default:
      return 12;
    }
  default:
    // Every other kind, such as Int32, Double, Currency or Decimal128, counts as a number.
    return NumberGroup;
  }
}

BSONDocumentPtr TIdRange::Filter(const Variant &after) const {
  // No ends and no resume id give nullptr, meaning no restriction.
  if (!lower && !upper && after.IsEmpty())
    return nullptr;
  int from = 0;
  Variant low;
  const char *lowOp = "$gte";
  // A resume id replaces the lower end and is excluded, so reading continues after the last id
  // already read.
  if (!after.IsEmpty()) {
    from = IdGroupOf(after);
    low = after;
    lowOp = "$gt";
  } else if (lower) {
    from = lower->group;
    low = lower->value;
  }
  int to = IdGroupCount - 1;
  Variant high;
  if (upper) {
    to = upper->group;
    high = upper->value;
    // An upper end at the start of a group leaves that whole group out.
    if (high.IsEmpty())
      --to; // the range ends where that group starts
  }
  std::vector<Variant> branches;
  int wholeFrom = -1; // a run of whole groups, named in one $type
  const auto closeRun = [&](int end) {
    if (wholeFrom < 0)
      return;
    BSONDocumentPtr condition = NewDocument();
    condition->Set_Item(QStringLiteral("$type"), TypeNames(wholeFrom, end));
    branches.push_back(DocValue(IdCondition(condition)));
    wholeFrom = -1;
  };
  // Example: from the string "m" to ObjectId x gives three branches. Strings and symbols get $gte
  // "m", one $type covers object, array and binData, and ObjectIds get $lt x.
  for (int g = from; g <= to && g < IdGroupCount; ++g) {
    const bool lowHere = g == from && !low.IsEmpty();
    const bool highHere = g == to && !high.IsEmpty();
    if (!lowHere && !highHere) {
      if (wholeFrom < 0)
        wholeFrom = g;
      continue;
    }
    closeRun(g - 1);
    BSONDocumentPtr condition = NewDocument();
    condition->Set_Item(QStringLiteral("$type"), TypeNames(g, g));
    if (lowHere)
      condition->Set_Item(QString::fromLatin1(lowOp), low);
    if (highHere)
      condition->Set_Item(QStringLiteral("$lt"), high);
    branches.push_back(DocValue(IdCondition(condition)));
  }
  // Closes any run of whole groups that reaches the end of the range.
  closeRun(std::min(to, IdGroupCount - 1));
  // No group lies inside the range, as with a lower end past the last group, so the filter is an
  // empty $in on _id, which matches no document.
  if (branches.empty())
    return BuildDocument({"_id", "[", "$in", ListValue({}), "]"});
  // A single branch serves as the filter itself, without $or.
  if (branches.size() == 1)
    return DocumentFromValue(branches[0]);
  BSONDocumentPtr any = NewDocument();
  any->Set_Item(QStringLiteral("$or"), ListValue(branches));
  return any;
}

QString TIdRange::Text() const {
  const auto pointText = [](const std::optional<TIdPoint> &point) {
    if (!point)
      return QStringLiteral("*");
    // An Empty value shows the group's first type name, or "end" past the last group. "*" marks an
    // open end, and the closing ")" shows that the upper end is excluded.
    if (point->value.IsEmpty())
      return point->group >= IdGroupCount
                 ? QStringLiteral("end")
                 : QStringLiteral("%1").arg(QString::fromLatin1(GroupTypes()[static_cast<size_t>(point->group)][0]));
    return IdJson(point->value);
  };
  return QLatin1Char('[') + pointText(lower) + QStringLiteral(", ") + pointText(upper) + QLatin1Char(')');
}

QString TIdRange::Saved() const {
  // "group:base64|group:base64", "-" for an open end, an empty value for
  // the start of a group.
  const auto point = [](const std::optional<TIdPoint> &p) {
    if (!p)
      return QStringLiteral("-");
    // The id is stored as the base64 of the BSON bytes of a one-field document, so any id kind
    // reads back exactly.
    return QString::number(p->group) + QLatin1Char(':') +
           (p->value.IsEmpty() ? QString() : QString::fromLatin1(IdToBytes(p->value).toBase64()));
  };
  return point(lower) + QLatin1Char('|') + point(upper);
}

std::optional<TIdRange> TIdRange::FromSaved(const QString &text) {
  const QStringList ends = text.split(QLatin1Char('|'));
  if (ends.size() != 2)
    return std::nullopt;
  TIdRange range;
  for (int i = 0; i < 2; ++i) {
    if (ends[i] == QLatin1String("-"))
      continue;
    bool ok = false;
    TIdPoint point;
    point.group = ends[i].section(QLatin1Char(':'), 0, 0).toInt(&ok);
    // Group IdGroupCount is accepted, since padded bounds use it.
    if (!ok || point.group < 0 || point.group > IdGroupCount)
      return std::nullopt;
    const QString value = ends[i].section(QLatin1Char(':'), 1);
    // A failure while reading the stored id bytes makes the whole text unreadable.
    try {
      if (!value.isEmpty())
        point.value = IdFromBytes(QByteArray::fromBase64(value.toLatin1()));
    } catch (const std::exception &) {
      return std::nullopt;
    }
    (i == 0 ? range.lower : range.upper) = point;
  }
  return range;
}

std::vector<TIdRange> ComputeIdRanges(TMongoWire &wire, const QString &collection, const BSONDocumentPtr &filter,
                                      int count) {
  return TRangePlanner(wire, collection, filter).Plan(count);
}

void StartIdQuery(TMongoWireQuery &cursor, const QString &collection, const BSONDocumentPtr &filter, int direction,
                  int limit) {
  TMongoQueryText query;
  query.collection = collection;
  query.query = filter ? filter : NewDocument();
  query.selector = BuildDocument({"_id", 1});
  // Direction 0 leaves the order to the server.
  if (direction != 0)
    query.sort = BuildDocument({"_id", direction});
  query.limit = limit;
  // Each batch asks for at most 1000 documents; a limit of zero or less also uses 1000.
  cursor.numberToReturn = limit > 0 ? std::min(limit, 1000) : 1000;
  StartQuery(cursor, query);
}

int64_t CountDocuments(TMongoWire &wire, const QString &collection, const BSONDocumentPtr &filter) {
  BSONDocumentPtr command = BuildDocument({"count", collection});
  if (filter)
    command->Set_Item(QStringLiteral("query"), DocValue(filter));
  const Variant n = wire.RunCommand(command)->Get_Item(QStringLiteral("n"));
  // The server's n may come back as an integer or as a double.
  return n.IsInteger() ? n.AsInt64() : static_cast<int64_t>(n.AsDouble());
}

BSONDocumentPtr BothFilters(const BSONDocumentPtr &first, const BSONDocumentPtr &second) {
  const auto empty = [](const BSONDocumentPtr &doc) {
    // A filter counts as empty when it is null or has no live items.
    return !doc || dynamic_cast<TBSONDocument &>(*doc).LiveCount() == 0;
  };
  if (empty(first))
    return empty(second) ? nullptr : second;
  if (empty(second))
    return first;
  BSONDocumentPtr both = NewDocument();
  both->Set_Item(QStringLiteral("$and"), ListValue({DocValue(first), DocValue(second)}));
  return both;
}

QByteArray IdToBytes(const Variant &id) {
  TBSONDocument doc;
  doc.Set_Item(QStringLiteral("_id"), id);
  return SaveDocumentToBytes(doc);
}

Variant IdFromBytes(const QByteArray &bytes) {
  TBSONDocument doc;
  LoadDocumentFromBytes(doc, bytes);
  return doc.Get_Item(QStringLiteral("_id"));
}

QString IdJson(const Variant &id) {
  TBSONDocument doc;
  doc.Set_Item(QStringLiteral("_id"), id);
  QString json = BsonToJson(doc).trimmed();
  // {"_id": value} -> value
  const qsizetype colon = json.indexOf(QLatin1Char(':'));
  // Drops {"_id": before the value and the closing brace: {"_id": 5} has its colon at 6, so mid(7,
  // 2) gives " 5", trimmed to "5".
  return json.mid(colon + 1, json.size() - colon - 2).trimmed();
}

} // namespace quorvane
