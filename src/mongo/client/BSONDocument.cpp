/*
 * Holds a document's entries in a vector kept in insertion order, plus a second vector of entry
 * indices sorted by key for binary search. Each entry carries a generation stamp, and only entries
 * stamped with the current generation are visible. A load advances the generation and then reuses
 * the entries whose keys come back, so documents of the same shape can be read one after another
 * without rebuilding entries. Lookup, AddEntry and EntryForLoad share lastFound_, insertPoint_ and
 * loadHint_, and AddEntry must follow a Lookup that missed so that insertPoint_ is the right
 * sorted position. Free functions build documents from flat key/value lists and turn a document
 * into bytes.
 */
#include "mongo/client/BSONDocument.h"

#include "mongo/client/BsonCodec_p.h"

#include <algorithm>

namespace quorvane {

const QUuid TBSONDocument::ClassID = QUuid(QStringLiteral("{42534F4E-0000-0002-C000-000000000002}"));
const QUuid TBSONDocument::InterfaceID = QUuid(QStringLiteral("{42534F4E-0000-0001-C000-000000000001}"));

namespace {
constexpr size_t FirstEntries = 8;
constexpr size_t EntryGrowth = 32;
} // namespace

TBSONDocument::TBSONDocument() = default;
TBSONDocument::~TBSONDocument() = default;

// On wrap, every stamp is reset to 0 and the generation restarts at 1, so no stamp left from
// before the wrap can equal the new generation.
void TBSONDocument::AdvanceGeneration() {
  if (generation_ == UINT32_MAX) {
    for (uint32_t i = 0; i < count_; ++i)
      entries_[i].stamp = 0;
    generation_ = 1;
    return;
  }
  ++generation_;
}

// The cached last hit is tried first, then a binary search over sorted_. Example: sorted keys
// "a","c", looking up "b": mid 0 gives cmp>0 and lo=1, then mid 1 gives cmp<0 and hi=0, so the
// search misses with insertPoint_=1. A hit may be a dead entry, so callers check the stamp.
int TBSONDocument::Lookup(const QString &key) {
  if (lastFoundValid_ && entries_[lastFound_].key == key)
    return static_cast<int>(lastFound_);
  int lo = 0;
  int hi = static_cast<int>(count_) - 1;
  while (hi >= lo) {
    const int mid = (lo + hi) / 2;
    const uint32_t entry = sorted_[static_cast<size_t>(mid)];
    // Ordinal comparison of UTF-16 code units.
    const int cmp = QStringView(key).compare(QStringView(entries_[entry].key), Qt::CaseSensitive);
    if (cmp == 0) {
      insertPoint_ = mid;
      lastFound_ = entry;
      lastFoundValid_ = true;
      return static_cast<int>(entry);
    }
    if (cmp < 0)
      hi = (mid == hi) ? hi - 1 : mid;
    else
      lo = (lo == mid) ? lo + 1 : mid;
  }
  insertPoint_ = lo;
  return -1;
}

// entries_ grows to 8 slots, then 32 more at a time, and count_ marks how many slots are used. The
// new index is inserted into sorted_ at insertAt, and the loader passes the raw UTF-8 so the key
// is not encoded again.
int TBSONDocument::AddEntry(const QString &key, int insertAt, QByteArray utf8) {
  // A few entries first: most documents made here (commands) are small.
  if (count_ == entries_.size())
    entries_.resize(entries_.empty() ? FirstEntries : entries_.size() + EntryGrowth);
  const uint32_t index = count_++;
  Entry &entry = entries_[index];
  entry.key = key;
  entry.keyUtf8 = utf8.isNull() ? key.toUtf8() : std::move(utf8);
  entry.value = Variant::Null();
  entry.stamp = generation_;
  sorted_.insert(sorted_.begin() + insertAt, index);
  lastFound_ = index;
  lastFoundValid_ = true;
  return static_cast<int>(index);
}

Variant TBSONDocument::Get_Item(const QString &key) {
  int hint = -1;
  return ItemAt(key, hint);
}

// A hint is trusted only when it is in range and its entry has the same key. Entries left over
// from an earlier load fail the stamp test and read as Null.
Variant TBSONDocument::ItemAt(const QString &key, int &hint) {
  // Entries keep their places from load to load.
  if (hint < 0 || static_cast<uint32_t>(hint) >= count_ || entries_[static_cast<size_t>(hint)].key != key)
    hint = Lookup(key);
  if (hint < 0 || entries_[static_cast<size_t>(hint)].stamp != generation_)
    return Variant::Null();
  return entries_[static_cast<size_t>(hint)].value;
}

// An entry that exists but is no longer visible is revived with the current stamp instead of being
// added again.
void TBSONDocument::Set_Item(const QString &key, const Variant &value) {
  int index = Lookup(key);
  if (index < 0)
    index = AddEntry(key, insertPoint_);
  Entry &entry = entries_[static_cast<size_t>(index)];
  entry.value = value;
  entry.stamp = generation_;
  dirty_ = true;
}

int TBSONDocument::LiveCount() const {
  int n = 0;
  for (uint32_t i = 0; i < count_; ++i)
    n += entries_[i].stamp == generation_ ? 1 : 0;
  return n;
}

// The result is a flat two-column array with key, value, key, value and so on, sized in advance
// from LiveCount.
Variant TBSONDocument::ToPairArray() {
  auto pairs = std::make_shared<VarArray>();
  pairs->elementType = VarType::Mixed;
  pairs->columns = 2;
  pairs->items.reserve(static_cast<size_t>(LiveCount()) * 2);
  ForEachLive([&](const QString &key, const Variant &value) {
    pairs->items.emplace_back(key);
    pairs->items.push_back(value);
  });
  return Variant::OfArray(std::move(pairs));
}

// Sub-documents are emptied in place rather than released, so a later load can refill the same
// objects. Stamps are left untouched, and the cached hit is dropped.
void TBSONDocument::ClearValues() {
  dirty_ = false;
  lastFoundValid_ = false;
  for (uint32_t i = 0; i < count_; ++i) {
    Variant &value = entries_[i].value;
    if (value.Type() == VarType::Interface) {
      if (auto *doc = dynamic_cast<IBSONDocument *>(value.InterfacePtr())) {
        doc->ClearValues();
        continue;
      }
    }
    value.Clear();
  }
}

// Raw key bytes are compared first, so a repeated key is found without being decoded. Example:
// after a load of a,b,c, the next document's "a" matches entry 0 and moves loadHint_ to 1. Only on
// a miss is the key decoded and searched.
TBSONDocument::Entry &TBSONDocument::EntryForLoad(const char *utf8, qsizetype n, int64_t offset) {
  // Documents of one result usually repeat the keys of the one before in the
  // same order, so try the entry after the last one set before searching.
  if (loadHint_ < count_) {
    Entry &hinted = entries_[loadHint_];
    if (hinted.keyUtf8.size() == n && std::equal(utf8, utf8 + n, hinted.keyUtf8.constData())) {
      ++loadHint_;
      return hinted;
    }
  }
  QString key;
  if (!DecodeUtf8(utf8, n, key))
    throw EBSONException(BsonMessage::InvalidUtf8(offset));
  int index = Lookup(key);
  if (index < 0)
    index = AddEntry(key, insertPoint_, QByteArray(utf8, n));
  loadHint_ = static_cast<uint32_t>(index) + 1;
  return entries_[static_cast<size_t>(index)];
}

int64_t TBSONDocument::GetSizeMax() const { throw EInvalidOperation(QStringLiteral("Not implemented")); }

void TBSONDocument::Load(TByteStream &stream) { LoadFromStream(*this, stream); }

void TBSONDocument::Save(TByteStream &stream, bool clearDirty) { SaveToStream(*this, stream, clearDirty); }

BSONDocumentPtr NewDocument() { return std::make_shared<TBSONDocument>(); }

BSONDocumentPtr DocumentFromValue(const Variant &value) {
  if (value.IsInterface()) {
    if (auto doc = std::dynamic_pointer_cast<IBSONDocument>(value.AsInterface()))
      return doc;
  }
  throw EIntfCastError(QStringLiteral("Interface not supported"));
}

// A stack of open documents is kept, with the root at the front. Example: a,1,sub,"[",x,2,"]",b,3
// gives {a:1, sub:{x:2}, b:3}. A "]" at the root is ignored, and keys go through ToText.
BSONDocumentPtr BuildDocument(const std::vector<Variant> &items) {
  std::vector<BSONDocumentPtr> stack;
  stack.reserve(8);
  stack.push_back(NewDocument());
  const auto isOpen = [](const Variant &v) { return v.IsString() && v.AsString() == QLatin1String("["); };
  for (size_t i = 0; i < items.size(); ++i) {
    const QString text = items[i].ToText();
    if (text == QLatin1String("]")) {
      if (stack.size() > 1)
        stack.pop_back();
      continue;
    }
    if (text == QLatin1String("["))
      throw Exception(QStringLiteral("BSON builder: embedded document needs key at index %1").arg(i));
    if (i + 1 >= items.size())
      throw Exception(QStringLiteral("BSON builder: last key is missing value"));
    ++i;
    if (isOpen(items[i])) {
      BSONDocumentPtr child = NewDocument();
      stack.back()->Set_Item(text, Variant(std::static_pointer_cast<IInterface>(child)));
      stack.push_back(std::move(child));
    } else {
      stack.back()->Set_Item(text, items[i]);
    }
  }
  return stack.front();
}

// Passing false leaves the dirty flag as it was.
QByteArray SaveDocumentToBytes(TBSONDocument &doc) {
  TBytesStream stream;
  doc.Save(stream, false);
  return stream.Bytes();
}

} // namespace quorvane
