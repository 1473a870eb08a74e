/*
 * Talks to one MongoDB server over its wire protocol. Open connects, optionally starts TLS and
 * runs Handshake, whose isMaster reply records the member's facts and its maxWireVersion. Get then
 * sends either OP_MSG commands or legacy OP_QUERY messages, depending on UsesOpMsg(). Every
 * request is built in send_: OpenMsg or OpenCommandMsg writes the header, the Write helpers add
 * the content, and SendMsg frames it, sends it and queues a Pending slot for the reply. ReadMsg
 * matches each reply's responseTo against that queue and fills the stream it names, and Command
 * and the legacy Get path give send_ itself, so the request is overwritten by its answer.
 */
#include "mongo/client/MongoWire.h"

#include "mongo/client/MongoCommand_p.h"
#include "mongo/client/RawBson_p.h"

#include <QDateTime>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace quorvane {

namespace {

using mongocmd::MsgBodyOffset;
using mongocmd::ReplyHeaderLength;
// The flagBits of an OP_MSG: bit 0 is checksumPresent, and bit 1 is moreToCome.
constexpr uint32_t MsgChecksumPresent = 1;
constexpr uint32_t MsgMoreToCome = 2;

int32_t Int32At(const QByteArray &bytes, int64_t offset) {
  // The caller must make sure four bytes exist at offset.
  return qFromLittleEndian<int32_t>(bytes.constData() + offset);
}

// A number of a reply as an integer; anything else, or a double that is not
// a whole number within 64 bits, is the fallback.
int64_t ReplyInteger(const Variant &v, int64_t fallback) {
  if (v.IsInteger())
    return v.AsInt64();
  int64_t n = 0;
  // 5.0 gives 5, while 5.5, strings and missing values give the fallback.
  return v.IsFloat() && rawbson::ExactInt64(v.AsDouble(), &n) ? n : fallback;
}

} // namespace

bool ReplyOk(IBSONDocument &reply) {
  // Only true, the integer 1 or the double 1.0 counts; a missing field, 0.0 or the string "1" is
  // not ok.
  const Variant ok = reply.Get_Item(QStringLiteral("ok"));
  if (ok.Type() == VarType::Boolean)
    return ok.AsBool();
  if (ok.IsInteger())
    return ok.AsInt64() == 1;
  if (ok.IsFloat())
    return ok.AsDouble() == 1.0;
  return false;
}

// send_ holds both outgoing messages and replies.
TMongoWire::TMongoWire(QString database) : database_(std::move(database)) { send_.Reserve(65536); }

TMongoWire::~TMongoWire() = default;

void TMongoWire::Open(const QString &host, int port) {
  // Closing first clears the queue and the wire version left by an earlier connection.
  Close();
  socket_.Connect(host, port);
  socket_.SetNoDelay(true);
  if (tls_)
    socket_.StartTls(*tls_, host);
  Handshake();
}

void TMongoWire::Close() {
  socket_.Disconnect();
  // Queued replies can no longer arrive, so their slots are dropped.
  queue_.clear();
  maxWireVersion_ = 0;
}

void TMongoWire::Handshake() {
  maxWireVersion_ = 0; // the question itself goes as OP_QUERY, which every server answers
  BSONDocumentPtr reply;
  // Only EMongoQueryError is swallowed; connection failures still propagate out of Open.
  try {
    reply = AdminCommand(BuildDocument({"isMaster", 1}));
  } catch (const EMongoQueryError &) {
    // A server that fails the question speaks the oldest protocol.
  }
  // These are reset before the reply is read, so a failed handshake leaves the defaults (writable
  // primary, not secondary, no facts, version 0) instead of facts from a previous connection.
  writablePrimary_ = true;
  secondary_ = false;
  member_ = TMemberFacts();
  if (reply && ReplyOk(*reply)) {
    // Non-string values read as empty, and non-string array items are skipped.
    const auto text = [&](const char *name) {
      const Variant v = reply->Get_Item(QLatin1String(name));
      return v.IsString() ? v.AsString() : QString();
    };
    const auto list = [&](const char *name) {
      QStringList items;
      const Variant v = reply->Get_Item(QLatin1String(name));
      if (v.IsArray())
        for (const Variant &item : v.AsArray().items)
          if (item.IsString())
            items << item.AsString();
      return items;
    };
    member_.SetName = text("setName");
    member_.Primary = text("primary");
    member_.Me = text("me");
    // Hosts and passives hold data; arbiters only vote.
    member_.Hosts = list("hosts") + list("passives");
    // mongos answers isMaster with msg "isdbgrid".
    member_.Mongos = text("msg") == QLatin1String("isdbgrid");
    const Variant arbiter = reply->Get_Item(QStringLiteral("arbiterOnly"));
    member_.Arbiter = arbiter.Type() == VarType::Boolean && arbiter.AsBool();
    member_.RepliedAtMs = QDateTime::currentMSecsSinceEpoch();
    const auto document = [&](const Variant &v) {
      // Gives nullptr unless the value is an interface that holds a TBSONDocument.
      return v.IsInterface() ? dynamic_cast<TBSONDocument *>(v.InterfacePtr()) : nullptr;
    };
    if (const TBSONDocument *tags = document(reply->Get_Item(QStringLiteral("tags"))))
      tags->ForEachLive([&](const QString &key, const Variant &value) {
        if (value.IsString())
          member_.Tags.insert(key, value.AsString());
      });
    if (TBSONDocument *lastWrite = document(reply->Get_Item(QStringLiteral("lastWrite")))) {
      const Variant date = lastWrite->Get_Item(QStringLiteral("lastWriteDate"));
      if (date.Type() == VarType::Date)
        member_.LastWriteMs = date.AsUnixMs();
    }
    // A replica set's secondaries say ismaster: false; standalone servers say true.
    const Variant primary = reply->Get_Item(QStringLiteral("ismaster"));
    // A missing or non-boolean ismaster counts as writable.
    writablePrimary_ = primary.Type() != VarType::Boolean || primary.AsBool();
    const Variant secondary = reply->Get_Item(QStringLiteral("secondary"));
    secondary_ = secondary.Type() == VarType::Boolean && secondary.AsBool();
    const int64_t version = ReplyInteger(reply->Get_Item(QStringLiteral("maxWireVersion")), 0);
    // Negative versions become 0, and versions beyond int become INT_MAX.
    maxWireVersion_ = static_cast<int>(std::clamp<int64_t>(version, 0, INT_MAX));
  }
}

void TMongoWire::OpenMsg(int32_t opCode, int32_t flags, const QString *collection) {
  if (!socket_.Connected())
    throw EMongoNotConnected(QStringLiteral("MongoWire: not connected"));
  // A secondary answers legacy queries only with the secondaryOk bit.
  constexpr int32_t SecondaryOk = 4;
  if (opCode == MongoOp::Query && !readPreference_.isEmpty())
    flags |= SecondaryOk;
  // Clearing drops any earlier reply still held in send_.
  send_.Clear();
  // The header's four int32 fields (messageLength, requestID, responseTo, opCode) come before the
  // flags, which OP_QUERY calls flags and OP_MSG calls flagBits.
  WriteInt64(0); // messageLength and requestID, written by SendMsg
  WriteInt32(0); // responseTo
  WriteInt32(opCode);
  WriteInt32(flags);
  if (collection && opCode != MongoOp::KillCursors && opCode != MongoOp::Msg) {
    const QByteArray name = (database_ + QLatin1Char('.') + *collection).toUtf8();
    // size() + 1 includes the NUL that QByteArray keeps after its data, which terminates the
    // "db.collection" name.
    send_.Write(name.constData(), name.size() + 1);
  }
}

void TMongoWire::WriteInt32(int32_t v) {
  const int32_t le = qToLittleEndian(v);
  send_.Write(&le, 4);
}

void TMongoWire::WriteInt64(int64_t v) {
  const int64_t le = qToLittleEndian(v);
  send_.Write(&le, 8);
}

void TMongoWire::WriteDocument(const BSONDocumentPtr &doc) {
  if (!doc) {
    // A null document is sent as the empty BSON document: length 5 and the terminating 0.
    static const char empty[5] = {5, 0, 0, 0, 0};
    send_.Write(empty, 5);
    return;
  }
  mongocmd::Bson(*doc).Save(send_, false);
}

void TMongoWire::OpenCommandMsg(const BSONDocumentPtr &command) {
  // The layout is header, flagBits 0, section kind byte 0, then the body document, whose start is
  // remembered so its length can be patched.
  OpenMsg(MongoOp::Msg, 0, nullptr);
  send_.Write("", 1); // section kind 0: the body
  const int64_t start = send_.Position();
  WriteDocument(command);
  // The body names its database in "$db", appended to the caller's document.
  send_.Seek(-1, SeekOrigin::Current);
  const QByteArray db = database_.toUtf8();
  // Type byte 0x02 (string), "$db" and its NUL: 5 bytes.
  send_.Write("\x02$db", 5);
  WriteInt32(static_cast<int32_t>(db.size() + 1));
  send_.Write(db.constData(), db.size() + 1);
  // Reads from a secondary say so: "$readPreference": {"mode": ...}.
  if (!readPreference_.isEmpty()) {
    const QByteArray mode = readPreference_.toUtf8();
    // Type byte 0x03 (embedded document), the 16 characters of "$readPreference" and its NUL: 17
    // bytes.
    send_.Write("\x03$readPreference", 17);
    // The embedded document's length: length field, type byte, "mode\0", string length, the mode
    // and its NUL, and the closing NUL. For "secondary" that is 4+1+5+4+9+1+1 = 25.
    WriteInt32(static_cast<int32_t>(4 + 1 + 5 + 4 + mode.size() + 1 + 1));
    send_.Write("\x02mode", 6);
    WriteInt32(static_cast<int32_t>(mode.size() + 1));
    send_.Write(mode.constData(), mode.size() + 1);
    send_.Write("", 1);
  }
  send_.Write("", 1);
  const int64_t end = send_.Position();
  send_.Seek(start, SeekOrigin::Begin);
  // Overwrites the body's old length with its new size, which now includes the appended elements.
  WriteInt32(static_cast<int32_t>(end - start));
  send_.Seek(end, SeekOrigin::Begin);
}

int32_t TMongoWire::SendMsg(TBytesStream *reply) {
  const int32_t id = requestId_;
  // Wraps to 1 rather than to a negative value or 0, because a requestId of 0 marks a free Pending
  // slot.
  requestId_ = requestId_ == INT32_MAX ? 1 : requestId_ + 1;
  Pending *slot = nullptr;
  if (reply) {
    // Reuses a freed slot before the queue grows.
    for (Pending &p : queue_)
      if (p.requestId == 0) {
        slot = &p;
        break;
      }
    if (!slot) {
      if (queue_.capacity() == queue_.size())
        queue_.reserve(queue_.size() + 4);
      slot = &queue_.emplace_back();
    }
    *slot = Pending{id, reply, false};
  }
  const int64_t length = send_.Position();
  send_.Seek(0, SeekOrigin::Begin);
  // The whole message's size and its id fill the first two header fields that OpenMsg left as
  // zero.
  WriteInt32(static_cast<int32_t>(length));
  WriteInt32(id);
  send_.Seek(length, SeekOrigin::Begin);
  try {
    socket_.SendAll(send_.Bytes().constData(), length);
  } catch (...) {
    queue_.clear(); // the socket is closed; nothing queued will be answered
    throw;
  }
  return id;
}

void TMongoWire::FailReply(const char *message) {
  Close();
  throw EMongoException(QString::fromLatin1(message));
}

void TMongoWire::ReadMsg(int32_t requestId) {
  // Finds its own slot first. If another call's loop already read this reply into its stream, it
  // only frees the slot.
  std::lock_guard transfer(transferLock_);
  Pending *own = nullptr;
  for (Pending &p : queue_)
    if (p.requestId == requestId) {
      own = &p;
      break;
    }
  if (!own)
    throw EMongoException(QStringLiteral("MongoWire: ReadMsg called on not queued requestID"));
  if (own->taken) {
    *own = Pending{};
    return;
  }
  try {
    // Reads replies one after another, each into the stream of the queued request it answers,
    // until its own has been read.
    for (;;) {
      char header[16];
      if (socket_.ReceiveAll(header, 16) < 16)
        FailReply("MongoWire: response aborted");
      const int32_t length = qFromLittleEndian<int32_t>(header);
      const int32_t responseTo = qFromLittleEndian<int32_t>(header + 8);
      const int32_t opCode = qFromLittleEndian<int32_t>(header + 12);
      // A reply must be at least its 16-byte header, no longer than MaxMessageLength, and either
      // OP_REPLY or OP_MSG.
      if (length < 16 || length > MaxMessageLength || (opCode != MongoOp::Reply && opCode != MongoOp::Msg))
        FailReply("MongoWire: invalid response");
      Pending *entry = nullptr;
      for (Pending &p : queue_)
        if (p.requestId == responseTo && responseTo != 0 && !p.taken) {
          entry = &p;
          break;
        }
      if (!entry) {
        // Drains the unmatched body through a reused buffer of at most 64 KiB, so the socket stays
        // aligned on message boundaries. It then raises EMongoTransferError, which the handler
        // below lets through without closing.
        QByteArray discard(std::min<int64_t>(length - 16, 65536), Qt::Uninitialized);
        for (int64_t left = length - 16; left > 0;) {
          const int64_t got = socket_.ReceiveBuf(discard.data(), std::min<int64_t>(left, discard.size()));
          if (got == 0)
            break;
          left -= got;
        }
        throw EMongoTransferError(QStringLiteral("MongoWire: unexpected response, requestID:") +
                                  QString::number(responseTo));
      }
      TBytesStream *stream = entry->reply;
      // The own slot is freed at once, since this call returns with it. Other slots stay taken
      // until their own ReadMsg frees them.
      entry->taken = true;
      if (responseTo == requestId)
        *entry = Pending{};
      stream->Clear();
      stream->Write(header, 16);
      char *body = stream->Extend(length - 16);
      const int64_t got = socket_.ReceiveAll(body, length - 16);
      if (got < length - 16) {
        // Keeps only the bytes actually received before failing.
        stream->Truncate(16 + got);
        FailReply("MongoWire: response aborted");
      }
      const QByteArray &bytes = stream->Bytes();
      if (opCode == MongoOp::Reply) {
        if (length < ReplyHeaderLength)
          FailReply("MongoWire: invalid response");
        // Leaves the stream at the first document, after the OP_REPLY header fields.
        stream->Seek(ReplyHeaderLength, SeekOrigin::Begin);
      } else {
        // One body section and, when flagged, a checksum; nothing else.
        const uint32_t flags = qFromLittleEndian<uint32_t>(bytes.constData() + 16);
        const int64_t end = length - ((flags & MsgChecksumPresent) ? 4 : 0);
        // Accepts only the two known flag bits, a body of at least an empty document, a section
        // kind of 0 at byte 20 (after the header and flagBits), and a body length that reaches
        // exactly to the end or the checksum. Together these mean exactly one section.
        if ((flags & ~(MsgChecksumPresent | MsgMoreToCome)) != 0 || end < MsgBodyOffset + 5 || bytes[20] != 0 ||
            Int32At(bytes, MsgBodyOffset) != end - MsgBodyOffset)
          FailReply("MongoWire: invalid response");
        stream->Seek(MsgBodyOffset, SeekOrigin::Begin);
      }
      if (responseTo == requestId)
        return;
    }
  } catch (const EMongoTransferError &) {
    throw;
  } catch (...) {
    // Any other failure leaves the stream out of step with the replies.
    Close();
    throw;
  }
}

namespace {

// The opCode sits at header offset 12.
int32_t ReplyOpCode(const TBytesStream &reply) { return Int32At(reply.Bytes(), 12); }

BSONDocumentPtr LoadAt(TBytesStream &stream, int64_t offset) {
  auto doc = std::make_shared<TBSONDocument>();
  stream.Seek(offset, SeekOrigin::Begin);
  doc->Load(stream);
  return doc;
}

} // namespace

// SendMsg takes send_ as the reply stream, so after ReadMsg send_ holds the answer in place of the
// request.
BSONDocumentPtr TMongoWire::Command(const BSONDocumentPtr &command) {
  OpenCommandMsg(command);
  ReadMsg(SendMsg(&send_));
  if (ReplyOpCode(send_) != MongoOp::Msg)
    FailReply("MongoWire: invalid response");
  return LoadAt(send_, MsgBodyOffset);
}

BSONDocumentPtr TMongoWire::Get(const QString &collection, const BSONDocumentPtr &query,
                                const BSONDocumentPtr &selector) {
  // Held for the whole round trip, so concurrent callers never mix their messages in send_.
  std::lock_guard request(requestLock_);
  if (UsesOpMsg()) {
    // A "$cmd" query is already a command and is sent unchanged.
    if (collection == QLatin1String("$cmd"))
      return Command(query);
    const BSONDocumentPtr reply = Command(mongocmd::Find(collection, query, selector, 0, -1));
    if (!ReplyOk(*reply))
      throw EMongoQueryError(QStringLiteral("MongoWire.Get: ") + mongocmd::ErrorMessage(*reply));
    BSONDocumentPtr first = mongocmd::FirstOfBatch(*reply);
    if (!first)
      throw EMongoQueryError(QStringLiteral("MongoWire.Get: no documents returned"));
    return first;
  }
  // The legacy path sends OP_QUERY with numberToSkip 0 and numberToReturn 1, then the query and
  // the optional selector.
  OpenMsg(MongoOp::Query, 0, &collection);
  WriteInt32(0);
  WriteInt32(1);
  WriteDocument(query);
  if (selector)
    WriteDocument(selector);
  ReadMsg(SendMsg(&send_));
  if (ReplyOpCode(send_) != MongoOp::Reply)
    FailReply("MongoWire: invalid response");
  const int32_t flags = Int32At(send_.Bytes(), 16);
  // The responseFlags at offset 16: bit 0 is CursorNotFound, and bit 1 (checked below) is
  // QueryFailure.
  if (flags & 1)
    throw EMongoQueryError(QStringLiteral("MongoWire.Get: cursor not found"));
  // numberReturned sits at 16 + 4 (flags) + 8 (cursorID) + 4 (startingFrom) = 32.
  if (Int32At(send_.Bytes(), 32) == 0)
    throw EMongoQueryError(QStringLiteral("MongoWire.Get: no documents returned"));
  BSONDocumentPtr doc = LoadAt(send_, ReplyHeaderLength);
  if (flags & 2)
    throw EMongoQueryError(QStringLiteral("MongoWire.Get: ") + doc->Get_Item(QStringLiteral("$err")).ToText());
  return doc;
}

namespace {

// The wire on "admin" while it lives; its own database afterwards.
class OnAdmin {
public:
  // Scope-bound: the saved database comes back even when the command throws.
  explicit OnAdmin(TMongoWire &wire) : wire_(wire), saved_(wire.Database()) {
    wire.SetDatabase(QStringLiteral("admin"));
  }
  ~OnAdmin() { wire_.SetDatabase(saved_); }
  OnAdmin(const OnAdmin &) = delete;
  OnAdmin &operator=(const OnAdmin &) = delete;

private:
  TMongoWire &wire_;
  QString saved_;
};

} // namespace

BSONDocumentPtr TMongoWire::AdminCommand(const BSONDocumentPtr &command) {
  const OnAdmin admin(*this);
  // Returns the reply without checking ok; RunAdminCommand below raises instead.
  return Get(QStringLiteral("$cmd"), command);
}

BSONDocumentPtr TMongoWire::RunAdminCommand(const BSONDocumentPtr &command) {
  const OnAdmin admin(*this);
  return RunCommand(command);
}

bool TMongoWire::Ping() {
  try {
    // A reply that is not ok, or any std::exception on the way, gives false.
    return ReplyOk(*AdminCommand(BuildDocument({"ping", 1})));
  } catch (const std::exception &) {
    return false;
  }
}

BSONDocumentPtr TMongoWire::RunCommand(const BSONDocumentPtr &command) {
  BSONDocumentPtr reply = Get(QStringLiteral("$cmd"), command);
  if (ReplyOk(*reply))
    return reply;
  QString message;
  try {
    // The command's name is its first key, and an empty or null errmsg gives the "Unspecified
    // error" text.
    const QString name = mongocmd::FirstKey(*command);
    const Variant errmsg = reply->Get_Item(QStringLiteral("errmsg"));
    if (errmsg.IsNull() || errmsg.IsEmpty())
      message = QStringLiteral("Unspecified error with \"") + name + QLatin1Char('"');
    else
      message = QStringLiteral("Command \"") + name + QStringLiteral("\" failed: ") + errmsg.ToText();
  } catch (const std::exception &) {
    // Used when building the message itself throws, such as from FirstKey on an odd command.
    message = QStringLiteral("Command failed");
  }
  throw EMongoCommandError(message, ReplyCode(*reply));
}

bool IsCommandNotFound(int64_t code, const QString &message) {
  // Matches the code, or the text alone for servers that give no code.
  return code == MongoErrorCode::CommandNotFound || message.contains(QLatin1String("no such cmd")) ||
         message.contains(QLatin1String("no such command"));
}

// 0 when the code is missing, not a number, or a double that is not whole.
int64_t ReplyCode(IBSONDocument &reply) { return ReplyInteger(reply.Get_Item(QStringLiteral("code")), 0); }

int32_t TMongoWire::Count(const QString &collection) {
  const BSONDocumentPtr reply = RunCommand(BuildDocument({"count", collection}));
  const int64_t n = ReplyInteger(reply->Get_Item(QStringLiteral("n")), 0);
  // A double such as 12.0 reads as 12, and counts beyond int32 are clamped, so 3e9 gives
  // INT32_MAX.
  return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

} // namespace quorvane
