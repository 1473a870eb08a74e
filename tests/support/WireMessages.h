#pragma once

// Builders for the wire messages the tests expect and answer with. The frame
// is written out field by field here, independently of the client's code.

#include "mongo/client/BSONDocument.h"
#include "mongo/client/BsonJson.h"

#include <QByteArray>
#include <QtEndian>

#include <initializer_list>

namespace quorvane::test {

inline QByteArray Le32(int32_t v) {
  char b[4];
  qToLittleEndian(v, b);
  return QByteArray(b, 4);
}
inline QByteArray Le64(int64_t v) {
  char b[8];
  qToLittleEndian(v, b);
  return QByteArray(b, 8);
}
inline QByteArray CStr(const char *s) { return QByteArray(s, static_cast<qsizetype>(strlen(s)) + 1); }

// BSON bytes of a JSON text in the shell's dialect; ' stands for " to keep
// the tables readable. Integers beyond 32 bits are Int64.
inline QByteArray Doc(const char *json) {
  const BSONDocumentPtr doc = JsonToBson(QString::fromUtf8(json).replace(QLatin1Char('\''), QLatin1Char('"')));
  return SaveDocumentToBytes(*static_cast<TBSONDocument *>(doc.get()));
}

inline QByteArray Frame(int32_t requestId, int32_t responseTo, int32_t opCode, const QByteArray &body) {
  return Le32(static_cast<int32_t>(16 + body.size())) + Le32(requestId) + Le32(responseTo) + Le32(opCode) + body;
}

inline QByteArray OpQuery(int32_t id, const char *ns, int32_t skip, int32_t n, const QByteArray &query,
                          const QByteArray &selector = {}, int32_t flags = 0) {
  return Frame(id, 0, 2004, Le32(flags) + CStr(ns) + Le32(skip) + Le32(n) + query + selector);
}

inline QByteArray OpGetMore(int32_t id, const char *ns, int32_t n, int64_t cursor) {
  return Frame(id, 0, 2005, Le32(0) + CStr(ns) + Le32(n) + Le64(cursor));
}

inline QByteArray OpKillCursors(int32_t id, int64_t cursor) {
  return Frame(id, 0, 2007, Le32(0) + Le32(1) + Le64(cursor));
}

inline QByteArray OpReply(int32_t responseTo, int32_t flags, int64_t cursor, std::initializer_list<QByteArray> docs,
                          int32_t startingFrom = 0) {
  QByteArray body = Le32(flags) + Le64(cursor) + Le32(startingFrom) + Le32(static_cast<int32_t>(docs.size()));
  for (const QByteArray &d : docs)
    body += d;
  return Frame(900 + responseTo, responseTo, 1, body);
}

inline QByteArray OpMsg(int32_t id, int32_t responseTo, const QByteArray &body) {
  return Frame(id, responseTo, 2013, Le32(0) + QByteArray(1, '\0') + body);
}

// The handshake every Open starts with, and a reply naming the wire version.
inline QByteArray HandshakeRequest() { return OpQuery(1, "admin.$cmd", 0, 1, Doc("{isMaster: 1}")); }
inline QByteArray HandshakeReply(int maxWireVersion) {
  return OpReply(1, 0, 0,
                 {Doc(QByteArray("{ismaster: true, maxWireVersion: " + QByteArray::number(maxWireVersion) + ", ok: 1}")
                          .constData())});
}

} // namespace quorvane::test
