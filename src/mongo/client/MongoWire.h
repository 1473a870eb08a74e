#pragma once

#include "mongo/client/BSONDocument.h"
#include "platform/ByteStream.h"
#include "platform/Exception.h"
#include "platform/TcpSocket.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace quorvane {

class EMongoException : public Exception {
public:
  using Exception::Exception;
};
class EMongoConnectFailed : public EMongoException {
public:
  using EMongoException::EMongoException;
};
class EMongoNotConnected : public EMongoException {
public:
  using EMongoException::EMongoException;
};
class EMongoTransferError : public EMongoException {
public:
  using EMongoException::EMongoException;
};
class EMongoQueryError : public EMongoException {
public:
  using EMongoException::EMongoException;
};
class EMongoCommandError : public EMongoException {
public:
  explicit EMongoCommandError(QString message, int64_t code = 0) : EMongoException(std::move(message)), code_(code) {}
  // The server's error code (MongoErrorCode), 0 when it gave none.
  int64_t Code() const { return code_; }

private:
  int64_t code_;
};

// The server's error codes the client acts on.
namespace MongoErrorCode {
inline constexpr int64_t Unauthorized = 13;
inline constexpr int64_t CursorNotFound = 43;
inline constexpr int64_t CommandNotFound = 59;
} // namespace MongoErrorCode

// The "code" of a command reply, 0 when there is none.
int64_t ReplyCode(IBSONDocument &reply);
// Whether a failed command's code or text says the server does not know the
// command (old servers give no code, only "no such cmd").
bool IsCommandNotFound(int64_t code, const QString &message);

namespace MongoOp {
inline constexpr int32_t Reply = 1;
inline constexpr int32_t Query = 2004;
inline constexpr int32_t GetMore = 2005;
inline constexpr int32_t KillCursors = 2007;
inline constexpr int32_t Msg = 2013;
} // namespace MongoOp

// True when the reply's "ok" is 1 (an integer, a double or true).
bool ReplyOk(IBSONDocument &reply);

// One connection to a MongoDB server, bound to one database. Requests are
// framed in one send buffer; replies are matched to their requests through a
// queue, so a reply that arrives while another is awaited is kept for its own
// request.
//
// Open asks the server which protocol versions it speaks (isMaster over
// OP_QUERY, which every server answers). Servers of wire version 6 and above
// get their commands and queries as OP_MSG; older ones get OP_QUERY,
// OP_GET_MORE and OP_KILL_CURSORS. Callers see the same interface for both.
class TMongoWire {
public:
  // Servers refuse messages above 48 MB; a reply that claims more is broken.
  static constexpr int32_t MaxMessageLength = 48000000;
  static constexpr int32_t FirstOpMsgWireVersion = 6;

  explicit TMongoWire(QString database);
  ~TMongoWire();
  TMongoWire(const TMongoWire &) = delete;
  TMongoWire &operator=(const TMongoWire &) = delete;

  // Connects (closing an earlier connection first) and asks the server for
  // its wire versions.
  void Open(const QString &host, int port);
  // Open makes TLS connections with these checks from now on.
  void UseTls(const TTlsOptions &options) { tls_ = options; }
  void Close();
  bool Connected() const { return socket_.Connected(); }

  // The first document of a one-document query on the collection ("$cmd"
  // for a command), without judging a command's "ok".
  BSONDocumentPtr Get(const QString &collection, const BSONDocumentPtr &query,
                      const BSONDocumentPtr &selector = nullptr);
  // {ping: 1} against "admin"; false on any failure.
  bool Ping();
  // Get on "$cmd"; a reply whose "ok" is not 1 raises EMongoCommandError.
  BSONDocumentPtr RunCommand(const BSONDocumentPtr &command);
  // RunCommand on "admin" (listDatabases runs nowhere else), the wire's own
  // database restored afterwards.
  BSONDocumentPtr RunAdminCommand(const BSONDocumentPtr &command);
  int32_t Count(const QString &collection);
  // Receives replies until the one for this request has arrived.
  void ReadMsg(int32_t requestId);

  const QString &Database() const { return database_; }
  void SetDatabase(const QString &database) { database_ = database; }
  // The server's maxWireVersion from the handshake (0 when it gave none).
  int MaxWireVersion() const { return maxWireVersion_; }
  // Whether the handshake's server takes writes and primary reads (a
  // standalone server or a replica set's primary).
  bool WritablePrimary() const { return writablePrimary_; }
  // Whether the server is a replica set's secondary.
  bool Secondary() const { return secondary_; }
  // What the handshake's server says of itself and its replica set.
  struct TMemberFacts {
    QString SetName;   // empty: no replica set member
    QStringList Hosts; // the data-bearing members (hosts and passives), "host:port"
    QString Primary;   // the set's primary as the member knows it, "host:port"
    QString Me;        // the member's own name in the set
    bool Mongos = false;
    bool Arbiter = false;
    QMap<QString, QString> Tags; // the member's tags, for readPreferenceTags
    int64_t LastWriteMs = -1;    // lastWrite.lastWriteDate; -1: none given
    int64_t RepliedAtMs = 0;     // when the hello was answered, by this clock
  };
  const TMemberFacts &Member() const { return member_; }
  // Reads on a secondary carry the read preference's mode; empty for a
  // primary or a standalone server.
  void SetReadPreference(const QString &mode) { readPreference_ = mode; }
  bool UsesOpMsg() const { return maxWireVersion_ >= FirstOpMsgWireVersion; }
  // For the time-outs.
  TTcpSocket &Socket() { return socket_; }
  // The request ID the next message gets.
  int32_t NextRequestId() const { return requestId_; }

private:
  friend class TMongoWireQuery;

  // Starts a message in the send buffer: header fields after the length and
  // ID, then, for every opcode but OP_KILL_CURSORS and OP_MSG, the full
  // collection name.
  void OpenMsg(int32_t opCode, int32_t flags, const QString *collection);
  // Writes a document (the empty one for null) into the send buffer.
  void WriteDocument(const BSONDocumentPtr &doc);
  void WriteInt32(int32_t v);
  void WriteInt64(int64_t v);
  // Starts an OP_MSG carrying the command with "$db" appended.
  void OpenCommandMsg(const BSONDocumentPtr &command);
  // Sends the built message; returns its request ID. A reply stream, when
  // given, is where its reply will be received.
  int32_t SendMsg(TBytesStream *reply);
  // Sends a command (OP_MSG or OP_QUERY on "$cmd", whichever the server
  // speaks) and receives its reply document.
  BSONDocumentPtr Command(const BSONDocumentPtr &command);
  void Handshake();
  // Get on "$cmd" of "admin", the wire's own database restored afterwards.
  BSONDocumentPtr AdminCommand(const BSONDocumentPtr &command);
  [[noreturn]] void FailReply(const char *message);

  struct Pending {
    int32_t requestId = 0; // 0: free
    TBytesStream *reply = nullptr;
    bool taken = false;
  };

  TTcpSocket socket_;
  std::optional<TTlsOptions> tls_;
  bool writablePrimary_ = true;
  bool secondary_ = false;
  TMemberFacts member_;
  QString readPreference_;
  TBytesStream send_;
  QString database_;
  std::recursive_mutex requestLock_;
  std::recursive_mutex transferLock_;
  std::vector<Pending> queue_;
  int32_t requestId_ = 1;
  int maxWireVersion_ = 0;
};

// The cursor over one query's result. Next delivers the documents one by
// one, asking for more batches as needed; numberToSkip counts the delivered
// documents, so Query on the same object resumes after them.
class TMongoWireQuery {
public:
  explicit TMongoWireQuery(TMongoWire &wire);
  ~TMongoWireQuery();
  TMongoWireQuery(const TMongoWireQuery &) = delete;
  TMongoWireQuery &operator=(const TMongoWireQuery &) = delete;

  void Query(const QString &collection, const BSONDocumentPtr &query, int32_t flags = 0,
             const BSONDocumentPtr &selector = nullptr);
  // Loads the next document into doc; false at the end. A document that
  // cannot be decoded raises, and the next call goes on with the one after.
  bool Next(IBSONDocument *doc);
  void KillCursor();
  // Takes over a cursor a command opened (listCollections), whose first
  // batch the caller has read: Next fetches its further batches.
  void Resume(const QString &collection, int64_t cursorId);

  int32_t numberToReturn = 0;
  int32_t numberToSkip = 0;
  // The most documents this cursor delivers in all (0: no limit). Batch
  // sizes shrink to what is left, and the server cursor is killed when the
  // limit is reached.
  int32_t limit = 0;

  int64_t CursorId() const { return cursorId_; }
  // The documents of the current batch not yet delivered.
  int32_t BatchLeft() const { return batchSize_ - batchIndex_; }

private:
  void ReadReply(int32_t requestId);
  void ReadCommandReply();
  void GetMore();
  // numberToReturn, lowered to what the limit leaves.
  int32_t RequestSize() const;
  int32_t LimitLeft() const { return limit > 0 ? std::max(limit - delivered_, 0) : 0; }
  bool LimitReached() const { return limit > 0 && delivered_ >= limit; }

  TMongoWire &wire_;
  TBytesStream reply_;
  QString collection_;
  int64_t cursorId_ = 0;
  int32_t batchSize_ = 0;
  int32_t batchIndex_ = 0;
  int32_t delivered_ = 0;
  bool arrayBatch_ = false; // the batch is an array inside an OP_MSG reply
};

} // namespace quorvane
