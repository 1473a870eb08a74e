#pragma once

// The commands that stand in for OP_QUERY, OP_GET_MORE and OP_KILL_CURSORS
// on servers that speak OP_MSG, and the parts of their replies the wire
// client reads.

#include "mongo/client/BSONDocument.h"

#include <QString>

#include <cstdint>

namespace quorvane::mongocmd {

inline constexpr int64_t ReplyHeaderLength = 36; // OP_REPLY documents start here
inline constexpr int64_t MsgBodyOffset = 21;     // OP_MSG: header, flagBits, section kind

// The codec's document behind the interface; anything else raises.
TBSONDocument &Bson(IBSONDocument &doc);

// {find: collection, filter, ..., projection, skip, limit/batchSize}. A query
// in the {$query: ..., $orderby: ...} form has its modifiers turned into the
// command's options. numberToReturn keeps its legacy meaning: 0 lets the
// server choose, n > 1 asks for batches of n, and 1 or -n asks for one batch
// of at most n documents. A positive limit is the most documents the cursor
// delivers in all.
BSONDocumentPtr Find(const QString &collection, const BSONDocumentPtr &query, const BSONDocumentPtr &selector,
                     int32_t numberToSkip, int32_t numberToReturn, int32_t limit = 0);
BSONDocumentPtr GetMore(const QString &collection, int64_t cursorId, int32_t numberToReturn);
BSONDocumentPtr KillCursors(const QString &collection, int64_t cursorId);

// What the body of a find or getMore reply holds.
enum class CursorReply { Failed, Batch, Invalid };
struct CursorBatch {
  int64_t cursorId = 0;
  const char *first = nullptr; // the first array element of the batch (its type byte)
  int32_t count = 0;
};
// Reads {ok, cursor: {id, firstBatch|nextBatch: [documents]}} in place from
// the n bytes of a reply body: Failed when "ok" is not 1, Invalid when the
// body is not such a reply (or any part of it does not fit).
CursorReply ParseCursorReply(const char *body, int64_t n, CursorBatch *batch);
// The length of the type byte and index key before a document of a batch,
// or -1 when they do not fit in the n bytes at element.
int64_t BatchElementHeader(const char *element, int64_t n);

// The server's text for a failed command: "errmsg", else "$err".
QString ErrorMessage(IBSONDocument &reply);
// The first document of cursor.firstBatch, or null.
BSONDocumentPtr FirstOfBatch(IBSONDocument &reply);
// The key of the first entry: the command's name.
QString FirstKey(IBSONDocument &doc);

} // namespace quorvane::mongocmd
