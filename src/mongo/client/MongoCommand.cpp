/*
 * Builds the find, getMore and killCursors command documents, and reads cursor replies straight
 * from raw BSON bytes so batch documents need not be decoded up front. Find turns a legacy query,
 * projection and numberToReturn into find options. ParseCursorReply checks "ok" and the cursor's
 * shape and then gives the caller a pointer to the first batch element. BatchElementHeader lets
 * the caller step past each element's type byte and key. The other helpers read decoded replies
 * and need the codec's document, which Bson enforces.
 */
#include "mongo/client/MongoCommand_p.h"
#include "mongo/client/RawBson_p.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace quorvane::mongocmd {

// Find and FirstKey need ForEachLive, which only the codec's document has; any other
// implementation raises EIntfCastError.
TBSONDocument &Bson(IBSONDocument &doc) {
  auto *bson = dynamic_cast<TBSONDocument *>(&doc);
  if (!bson)
    throw EIntfCastError(QStringLiteral("Interface not supported"));
  return *bson;
}

namespace {

// The find option a legacy query modifier stands for.
QString FindOption(const QString &modifier) {
  // Searched in order. A modifier not in the table just loses its leading '$', so "$explain"
  // becomes "explain", and keys without '$' stay as they are.
  static const std::pair<const char *, const char *> renamed[] = {
      {"$query", "filter"},      {"$orderby", "sort"},    {"$showDiskLoc", "showRecordId"},
      {"$hint", "hint"},         {"$comment", "comment"}, {"$maxTimeMS", "maxTimeMS"},
      {"$max", "max"},           {"$min", "min"},         {"$returnKey", "returnKey"},
      {"$snapshot", "snapshot"}, {"$maxScan", "maxScan"},
  };
  for (const auto &[from, to] : renamed)
    if (modifier == QLatin1String(from))
      return QString::fromLatin1(to);
  return modifier.startsWith(QLatin1Char('$')) ? modifier.mid(1) : modifier;
}

} // namespace

// If any key of the query is "$query", every key becomes an option, and "$query" itself becomes
// "filter". Otherwise the whole query is the filter, and a null query gives an empty filter.
BSONDocumentPtr Find(const QString &collection, const BSONDocumentPtr &query, const BSONDocumentPtr &selector,
                     int32_t numberToSkip, int32_t numberToReturn, int32_t limit) {
  auto find = std::make_shared<TBSONDocument>();
  find->Set_Item(QStringLiteral("find"), collection);
  bool wrapped = false;
  if (query) {
    TBSONDocument &q = Bson(*query);
    q.ForEachLive([&](const QString &key, const Variant &) { wrapped = wrapped || key == QLatin1String("$query"); });
    if (wrapped)
      q.ForEachLive([&](const QString &key, const Variant &value) { find->Set_Item(FindOption(key), value); });
  }
  if (!wrapped)
    find->Set_Item(QStringLiteral("filter"), query ? Variant(std::static_pointer_cast<IInterface>(query))
                                                   : Variant(std::static_pointer_cast<IInterface>(NewDocument())));
  // A selector with no live entries sends no projection.
  if (selector && Bson(*selector).LiveCount() > 0)
    find->Set_Item(QStringLiteral("projection"), Variant(std::static_pointer_cast<IInterface>(selector)));
  if (numberToSkip > 0)
    find->Set_Item(QStringLiteral("skip"), numberToSkip);
  // For 1 or a negative n, the result is one batch of at most |n| documents, e.g. -5 gives limit 5
  // with singleBatch, and the limit argument is ignored. INT32_MIN has no positive int32
  // counterpart for std::abs, so it maps to INT32_MAX.
  if (numberToReturn < 0 || numberToReturn == 1) {
    find->Set_Item(QStringLiteral("limit"), numberToReturn == INT32_MIN ? INT32_MAX : std::abs(numberToReturn));
    find->Set_Item(QStringLiteral("singleBatch"), true);
  } else {
    if (numberToReturn > 1)
      find->Set_Item(QStringLiteral("batchSize"), numberToReturn);
    if (limit > 0)
      find->Set_Item(QStringLiteral("limit"), limit);
  }
  return find;
}

BSONDocumentPtr GetMore(const QString &collection, int64_t cursorId, int32_t numberToReturn) {
  auto cmd = std::make_shared<TBSONDocument>();
  // The cast stores the id as a 64-bit integer; batchSize is sent only when positive.
  cmd->Set_Item(QStringLiteral("getMore"), static_cast<long long>(cursorId));
  cmd->Set_Item(QStringLiteral("collection"), collection);
  if (numberToReturn > 0)
    cmd->Set_Item(QStringLiteral("batchSize"), numberToReturn);
  return cmd;
}

BSONDocumentPtr KillCursors(const QString &collection, int64_t cursorId) {
  auto ids = std::make_shared<VarArray>();
  ids->elementType = VarType::Int64;
  ids->items.emplace_back(static_cast<long long>(cursorId));
  auto cmd = std::make_shared<TBSONDocument>();
  cmd->Set_Item(QStringLiteral("killCursors"), collection);
  cmd->Set_Item(QStringLiteral("cursors"), Variant::OfArray(std::move(ids)));
  return cmd;
}

// A boolean "ok" (BSON type 0x08) must have value byte 1, and any other type must read as the
// integer 1. The cursor must be an embedded document (0x03) whose id reads as an integer. That id
// is written to out even if a later check returns Invalid.
CursorReply ParseCursorReply(const char *body, int64_t n, CursorBatch *out) {
  rawbson::Element ok;
  int64_t okValue = 0;
  if (!rawbson::Find(body, n, "ok", &ok) ||
      !(ok.type == 0x08 ? ok.value[0] == 1 : rawbson::AsInt64(ok, &okValue) && okValue == 1))
    return CursorReply::Failed;
  rawbson::Element cursor, id, batch;
  if (!rawbson::Find(body, n, "cursor", &cursor) || cursor.type != 0x03 ||
      !rawbson::Find(cursor.value, cursor.size, "id", &id) || !rawbson::AsInt64(id, &out->cursorId))
    return CursorReply::Invalid;
  // firstBatch is looked for first, then nextBatch.
  if (!rawbson::Find(cursor.value, cursor.size, "firstBatch", &batch) &&
      !rawbson::Find(cursor.value, cursor.size, "nextBatch", &batch))
    return CursorReply::Invalid;
  if (batch.type != 0x04)
    return CursorReply::Invalid;
  int32_t count = 0;
  bool onlyDocuments = true;
  // ForEach walks the whole array, so a count is returned only for a structurally valid batch.
  // Every element must be a document (0x03).
  const bool wellFormed = rawbson::ForEach(batch.value, batch.size, [&](const rawbson::Element &e) {
    onlyDocuments = onlyDocuments && e.type == 0x03;
    ++count;
    return true;
  });
  if (!wellFormed || !onlyDocuments)
    return CursorReply::Invalid;
  out->count = count;
  // Skips the array's 4-byte length, so first points at the first element's type byte. For an
  // empty batch count is 0 and first points at the array's terminator.
  out->first = batch.value + 4;
  return CursorReply::Batch;
}

// Skips the type byte and finds the NUL ending the key. A type byte plus key "0" plus NUL gives 3;
// with n of 1 or less, or no NUL, it gives -1.
int64_t BatchElementHeader(const char *element, int64_t n) {
  const void *nul = n > 1 ? std::memchr(element + 1, 0, static_cast<size_t>(n - 1)) : nullptr;
  return nul ? static_cast<const char *>(nul) + 1 - element : -1;
}

QString ErrorMessage(IBSONDocument &reply) {
  Variant text = reply.Get_Item(QStringLiteral("errmsg"));
  if (text.IsNull() || text.IsEmpty())
    text = reply.Get_Item(QStringLiteral("$err"));
  return text.IsNull() || text.IsEmpty() ? QString() : text.ToText();
}

// Returns null unless cursor is a document whose firstBatch is a non-empty array whose first item
// is a document.
BSONDocumentPtr FirstOfBatch(IBSONDocument &reply) {
  const Variant cursor = reply.Get_Item(QStringLiteral("cursor"));
  if (!cursor.IsInterface())
    return nullptr;
  const Variant batch = DocumentFromValue(cursor)->Get_Item(QStringLiteral("firstBatch"));
  if (!batch.IsArray() || batch.AsArray().Count() == 0)
    return nullptr;
  const Variant first = batch.AsArray().Item(0);
  return first.IsInterface() ? DocumentFromValue(first) : nullptr;
}

// Only the first live key is kept; a document with none raises.
QString FirstKey(IBSONDocument &doc) {
  QString first;
  bool seen = false;
  Bson(doc).ForEachLive([&](const QString &key, const Variant &) {
    if (!seen)
      first = key;
    seen = true;
  });
  if (!seen)
    throw Exception(QStringLiteral("Empty command document"));
  return first;
}

} // namespace quorvane::mongocmd
