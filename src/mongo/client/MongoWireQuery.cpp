#include "mongo/client/MongoCommand_p.h"
#include "mongo/client/MongoWire.h"
#include "mongo/client/RawBson_p.h"

#include <QtEndian>

#include <cstring>

namespace quorvane {

namespace {

using mongocmd::Bson;
using mongocmd::MsgBodyOffset;
using mongocmd::ReplyHeaderLength;

constexpr int64_t CursorNotFoundCode = 43;

[[noreturn]] void InvalidCursorReply() { throw EMongoException(QStringLiteral("MongoWire: invalid response")); }

} // namespace

TMongoWireQuery::TMongoWireQuery(TMongoWire &wire) : wire_(wire) { reply_.Reserve(65536); }

TMongoWireQuery::~TMongoWireQuery() {
  try {
    KillCursor();
  } catch (const std::exception &) {
    // The connection is gone or broken; the server drops the cursor with it.
  }
}

void TMongoWireQuery::Query(const QString &collection, const BSONDocumentPtr &query, int32_t flags,
                            const BSONDocumentPtr &selector) {
  KillCursor();
  int32_t id;
  if (wire_.UsesOpMsg()) {
    std::lock_guard transfer(wire_.transferLock_);
    wire_.OpenCommandMsg(mongocmd::Find(collection, query, selector, numberToSkip, numberToReturn));
    id = wire_.SendMsg(&reply_);
  } else {
    std::lock_guard transfer(wire_.transferLock_);
    wire_.OpenMsg(MongoOp::Query, flags, &collection);
    wire_.WriteInt32(numberToSkip);
    wire_.WriteInt32(numberToReturn);
    wire_.WriteDocument(query);
    if (selector)
      wire_.WriteDocument(selector);
    id = wire_.SendMsg(&reply_);
  }
  ReadReply(id);
  collection_ = collection;
}

void TMongoWireQuery::ReadReply(int32_t requestId) {
  wire_.ReadMsg(requestId);
  cursorId_ = 0;
  batchSize_ = 0;
  batchIndex_ = 0;
  arrayBatch_ = false;
  const QByteArray &bytes = reply_.Bytes();
  const int32_t opCode = qFromLittleEndian<int32_t>(bytes.constData() + 12);
  if (opCode == MongoOp::Msg) {
    ReadCommandReply(requestId);
    return;
  }
  if (wire_.UsesOpMsg())
    InvalidCursorReply();
  const int32_t flags = qFromLittleEndian<int32_t>(bytes.constData() + 16);
  if (flags & 1)
    throw EMongoQueryError(QStringLiteral("MongoWire.Query: cursor not found"));
  const int32_t returned = qFromLittleEndian<int32_t>(bytes.constData() + 32);
  if (flags & 2) {
    TBSONDocument error;
    reply_.Seek(ReplyHeaderLength, SeekOrigin::Begin);
    error.Load(reply_);
    throw EMongoQueryError(QStringLiteral("MongoWire.Query: ") + error.Get_Item(QStringLiteral("$err")).ToText());
  }
  if (returned < 0)
    InvalidCursorReply();
  cursorId_ = qFromLittleEndian<int64_t>(bytes.constData() + 20);
  batchSize_ = returned;
}

void TMongoWireQuery::ReadCommandReply(int32_t) {
  const QByteArray &bytes = reply_.Bytes();
  const char *body = bytes.constData() + MsgBodyOffset;
  const int64_t available = bytes.size() - MsgBodyOffset;
  rawbson::Element ok;
  int64_t okValue = 0;
  const bool succeeded = rawbson::Find(body, available, "ok", &ok) &&
                         (ok.type == 0x08 ? ok.value[0] == 1 : rawbson::AsInt64(ok, &okValue) && okValue == 1);
  if (!succeeded) {
    TBSONDocument error;
    reply_.Seek(MsgBodyOffset, SeekOrigin::Begin);
    error.Load(reply_);
    const Variant code = error.Get_Item(QStringLiteral("code"));
    if ((code.IsInteger() && code.AsInt64() == CursorNotFoundCode) ||
        (code.IsFloat() && code.AsDouble() == CursorNotFoundCode))
      throw EMongoQueryError(QStringLiteral("MongoWire.Query: cursor not found"));
    throw EMongoQueryError(QStringLiteral("MongoWire.Query: ") + mongocmd::ErrorMessage(error));
  }
  rawbson::Element cursor, id, batch;
  if (!rawbson::Find(body, available, "cursor", &cursor) || cursor.type != 0x03)
    InvalidCursorReply();
  if (!rawbson::Find(cursor.value, cursor.size, "id", &id) || !rawbson::AsInt64(id, &cursorId_))
    InvalidCursorReply();
  if (!rawbson::Find(cursor.value, cursor.size, "firstBatch", &batch) &&
      !rawbson::Find(cursor.value, cursor.size, "nextBatch", &batch))
    InvalidCursorReply();
  if (batch.type != 0x04)
    InvalidCursorReply();
  int32_t count = 0;
  bool onlyDocuments = true;
  if (!rawbson::ForEach(batch.value, batch.size,
                        [&](const rawbson::Element &e) {
                          onlyDocuments = onlyDocuments && e.type == 0x03;
                          ++count;
                          return true;
                        }) ||
      !onlyDocuments)
    InvalidCursorReply();
  batchSize_ = count;
  arrayBatch_ = true;
  reply_.Seek(batch.value + 4 - bytes.constData(), SeekOrigin::Begin);
}

void TMongoWireQuery::GetMore() {
  int32_t id;
  {
    std::lock_guard transfer(wire_.transferLock_);
    if (wire_.UsesOpMsg()) {
      wire_.OpenCommandMsg(mongocmd::GetMore(collection_, cursorId_, numberToReturn));
    } else {
      wire_.OpenMsg(MongoOp::GetMore, 0, &collection_);
      wire_.WriteInt32(numberToReturn);
      wire_.WriteInt64(cursorId_);
    }
    id = wire_.SendMsg(&reply_);
  }
  ReadReply(id);
}

bool TMongoWireQuery::Next(IBSONDocument *doc) {
  if (!doc)
    throw EMongoException(QStringLiteral("MongoWireQuery.Next: Doc required"));
  TBSONDocument &target = Bson(*doc);
  if (batchIndex_ == batchSize_) {
    if (cursorId_ == 0)
      return false;
    GetMore();
    if (batchSize_ == 0)
      return false;
  }
  ++numberToSkip;
  ++batchIndex_;
  target.ClearValues();
  if (arrayBatch_) {
    // Each document of a command's batch is an array element: type, index key.
    int64_t available = 0;
    const char *p = reply_.Peek(&available);
    const void *nul = available > 1 ? std::memchr(p + 1, 0, static_cast<size_t>(available - 1)) : nullptr;
    if (!nul)
      InvalidCursorReply();
    reply_.Seek(static_cast<const char *>(nul) + 1 - p, SeekOrigin::Current);
  }
  target.Load(reply_);
  return true;
}

void TMongoWireQuery::KillCursor() {
  if (cursorId_ == 0)
    return;
  const int64_t cursorId = cursorId_;
  cursorId_ = 0;
  if (wire_.UsesOpMsg()) {
    int32_t id;
    {
      std::lock_guard transfer(wire_.transferLock_);
      wire_.OpenCommandMsg(mongocmd::KillCursors(collection_, cursorId));
      id = wire_.SendMsg(&reply_);
    }
    // The answer only says which cursors were killed; a cursor the server
    // already dropped is no failure here.
    wire_.ReadMsg(id);
    batchSize_ = batchIndex_ = 0;
    return;
  }
  std::lock_guard transfer(wire_.transferLock_);
  wire_.OpenMsg(MongoOp::KillCursors, 0, nullptr);
  wire_.WriteInt32(1);
  wire_.WriteInt64(cursorId);
  wire_.SendMsg(nullptr);
}

} // namespace quorvane
