/*
 * Drives one server cursor over a TMongoWire connection. Query sends the first request, an OP_MSG
 * find to servers that speak it and an OP_QUERY to the rest, and receives the answer into reply_.
 * ReadReply decodes either kind of reply and leaves reply_ at the batch's first document, and Next
 * loads the documents from there, calling GetMore when a batch runs out. Each request is built in
 * the wire's shared send buffer under transferLock_, and the reply is awaited after that lock is
 * released. A cursorId_ of 0 means no server cursor is open, and delivered_ counts documents
 * against the limit.
 */
#include "mongo/client/MongoCommand_p.h"
#include "mongo/client/MongoWire.h"

#include <QtEndian>

#include <cstring>

namespace quorvane {

namespace {

using mongocmd::Bson;
using mongocmd::MsgBodyOffset;
using mongocmd::ReplyHeaderLength;

[[noreturn]] void InvalidCursorReply() { throw EMongoException(QStringLiteral("MongoWire: invalid response")); }

} // namespace

// Every batch is received into this one stream, so room is reserved once up front.
TMongoWireQuery::TMongoWireQuery(TMongoWire &wire) : wire_(wire) { reply_.Reserve(65536); }

TMongoWireQuery::~TMongoWireQuery() {
  // Closes a server cursor that is still open; a destructor must not let the exception escape.
  try {
    KillCursor();
  } catch (const std::exception &) {
    // The connection is gone or broken; the server drops the cursor with it.
  }
}

void TMongoWireQuery::Query(const QString &collection, const BSONDocumentPtr &query, int32_t flags,
                            const BSONDocumentPtr &selector) {
  // cursorId_ holds only one cursor, so any earlier one is closed first.
  KillCursor();
  collection_ = collection;
  // numberToSkip and delivered_ carry over between Query calls, so a resumed query whose limit is
  // already used up sends nothing and leaves an empty batch.
  if (LimitReached()) {
    batchSize_ = batchIndex_ = 0;
    return;
  }
  int32_t id;
  if (wire_.UsesOpMsg()) {
    // The lock covers only building and sending; it ends before ReadReply waits.
    std::lock_guard transfer(wire_.transferLock_);
    wire_.OpenCommandMsg(mongocmd::Find(collection, query, selector, numberToSkip, RequestSize(), LimitLeft()));
    id = wire_.SendMsg(&reply_);
  } else {
    std::lock_guard transfer(wire_.transferLock_);
    wire_.OpenMsg(MongoOp::Query, flags, &collection);
    wire_.WriteInt32(numberToSkip);
    wire_.WriteInt32(RequestSize());
    wire_.WriteDocument(query);
    if (selector)
      wire_.WriteDocument(selector);
    id = wire_.SendMsg(&reply_);
  }
  ReadReply(id);
}

int32_t TMongoWireQuery::RequestSize() const {
  if (limit <= 0 || numberToReturn < 0)
    return numberToReturn;
  const int32_t left = LimitLeft();
  // With limit 10, delivered_ 7 and numberToReturn 5, left is 3, so 3 is asked for; with
  // numberToReturn 0 the answer is also 3.
  return numberToReturn == 0 || left < numberToReturn ? left : numberToReturn;
}

void TMongoWireQuery::Resume(const QString &collection, int64_t cursorId) {
  KillCursor();
  collection_ = collection;
  cursorId_ = cursorId;
  batchSize_ = batchIndex_ = 0;
}

void TMongoWireQuery::ReadReply(int32_t requestId) {
  wire_.ReadMsg(requestId);
  // The state is reset before parsing, so a reply that raises leaves no stale cursor or batch
  // behind.
  cursorId_ = 0;
  batchSize_ = 0;
  batchIndex_ = 0;
  arrayBatch_ = false;
  const QByteArray &bytes = reply_.Bytes();
  const int32_t opCode = qFromLittleEndian<int32_t>(bytes.constData() + 12);
  if (opCode == MongoOp::Msg) {
    ReadCommandReply();
    return;
  }
  // A server that was sent OP_MSG must answer with OP_MSG.
  if (wire_.UsesOpMsg())
    InvalidCursorReply();
  // OP_REPLY flag 1 is CursorNotFound; flag 2 is QueryFailure, whose single document carries $err.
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

void TMongoWireQuery::ReadCommandReply() {
  const QByteArray &bytes = reply_.Bytes();
  mongocmd::CursorBatch batch;
  // The body is parsed in place; only a failed reply is loaded as a whole document, for its code
  // and message.
  switch (mongocmd::ParseCursorReply(bytes.constData() + MsgBodyOffset, bytes.size() - MsgBodyOffset, &batch)) {
  case mongocmd::CursorReply::Failed: {
    TBSONDocument error;
    reply_.Seek(MsgBodyOffset, SeekOrigin::Begin);
    error.Load(reply_);
    // Code 43 gets the same error that the OP_REPLY flag gives, so callers see one message for
    // both protocols.
    if (ReplyCode(error) == MongoErrorCode::CursorNotFound)
      throw EMongoQueryError(QStringLiteral("MongoWire.Query: cursor not found"));
    throw EMongoQueryError(QStringLiteral("MongoWire.Query: ") + mongocmd::ErrorMessage(error));
  }
  case mongocmd::CursorReply::Invalid:
    // InvalidCursorReply never returns, so this case does not fall through.
    InvalidCursorReply();
  case mongocmd::CursorReply::Batch:
    break;
  }
  cursorId_ = batch.cursorId;
  batchSize_ = batch.count;
  arrayBatch_ = true;
  // reply_ is left at the first batch element, and Next reads forward from there.
  reply_.Seek(batch.first - bytes.constData(), SeekOrigin::Begin);
}

void TMongoWireQuery::GetMore() {
  int32_t id;
  {
    std::lock_guard transfer(wire_.transferLock_);
    if (wire_.UsesOpMsg()) {
      wire_.OpenCommandMsg(mongocmd::GetMore(collection_, cursorId_, RequestSize()));
    } else {
      wire_.OpenMsg(MongoOp::GetMore, 0, &collection_);
      wire_.WriteInt32(RequestSize());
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
  // Reaching the limit kills the server cursor at once, rather than leaving it open for batches
  // that nobody reads.
  if (LimitReached()) {
    KillCursor();
    batchSize_ = batchIndex_ = 0;
    return false;
  }
  if (batchIndex_ == batchSize_) {
    if (cursorId_ == 0)
      return false;
    GetMore();
    // A getMore that brings no documents ends this read.
    if (batchSize_ == 0)
      return false;
  }
  // The counters move before the load, so a document that fails to decode still counts as
  // delivered and is skipped by a resumed Query.
  ++numberToSkip;
  ++batchIndex_;
  ++delivered_;
  target.ClearValues();
  int64_t available = 0;
  const char *p = reply_.Peek(&available);
  if (arrayBatch_) {
    // Each document of a command's batch is an array element: type, index key.
    const int64_t header = mongocmd::BatchElementHeader(p, available);
    if (header < 0)
      InvalidCursorReply();
    reply_.Seek(header, SeekOrigin::Current);
    p += header;
    available -= header;
  }
  // The document's own length tells where the next one starts, so a document
  // that cannot be decoded costs only itself.
  const int32_t length = available >= 4 ? qFromLittleEndian<int32_t>(p) : 0;
  // A length below 5 cannot hold the prefix and the terminating NUL, and one beyond the bytes
  // received would overrun the stream.
  if (length < 5 || length > available) {
    // Nothing after this point can be found again: the read ends here.
    batchIndex_ = batchSize_;
    try {
      KillCursor();
    } catch (const std::exception &) {
    }
    InvalidCursorReply();
  }
  const int64_t end = reply_.Position() + length;
  try {
    target.Load(reply_);
  } catch (const EBSONException &) {
    // The stream moves past the broken document, so the next call reads the one after it.
    reply_.Seek(end, SeekOrigin::Begin);
    throw;
  }
  return true;
}

void TMongoWireQuery::KillCursor() {
  if (cursorId_ == 0)
    return;
  // The ID is cleared before sending, so a kill that fails is not retried by the destructor.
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
  // OP_KILL_CURSORS gets no reply, so nothing is awaited; the count 1 comes before the single
  // cursor ID.
  wire_.SendMsg(nullptr);
}

} // namespace quorvane
