/*
 * Tests TMongoWire, TMongoWireQuery and TTcpSocket against a ScriptedServer, which checks each
 * request against exact expected bytes and sends back scripted replies. Every wire test scripts
 * the handshake first, so it takes request ID 1 and later requests carry 2, 3 and so on. A
 * handshake wire version of 2 makes the client use legacy OP_QUERY, OP_GET_MORE and
 * OP_KILL_CURSORS frames, while 17 makes it send OP_MSG commands. Failures are compared by the
 * text CaughtMessage returns, and Finish reports any script step that went unmet.
 */
#include "mongo/client/MongoWire.h"

#include "platform/TcpSocket.h"
#include "support/CaughtMessage.h"
#include "support/ScriptedServer.h"
#include "support/SshServer.h"
#include "support/WireMessages.h"

#include <arpa/inet.h>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvane {
namespace {

using test::CaughtMessage;
using test::Doc;
using test::HandshakeReply;
using test::HandshakeRequest;
using test::OpMsg;
using test::OpQuery;
using test::OpReply;
using test::ScriptedServer;
using Delivery = ScriptedServer::Delivery;

// Each int is cast to char and appended, so values such as 0xd4 land as that single raw byte.
QByteArray Bytes(std::initializer_list<int> values) {
  QByteArray b;
  for (int v : values)
    b.append(static_cast<char>(v));
  return b;
}

// Reads the field as int64 whatever numeric BSON type it holds, which lets tests compare against
// plain integer literals.
int64_t IntOf(const BSONDocumentPtr &doc, const char *key) { return doc->Get_Item(QString::fromLatin1(key)).AsInt64(); }

// Get("c") with no query document, as the client must frame it after the
// handshake took request ID 1.
const QByteArray GetWithoutQuery = Bytes({
    /*  0 */ 0x26, 0,    0,   0,      // messageLength 38
    /*  4 */ 2,    0,    0,   0,      // requestID 2
    /*  8 */ 0,    0,    0,   0,      // responseTo 0
    /* 12 */ 0xd4, 0x07, 0,   0,      // opCode 2004 OP_QUERY
    /* 16 */ 0,    0,    0,   0,      // flags
    /* 20 */ 'd',  'b',  '.', 'c', 0, // full collection name
    /* 25 */ 0,    0,    0,   0,      // numberToSkip 0
    /* 29 */ 1,    0,    0,   0,      // numberToReturn 1
    /* 33 */ 5,    0,    0,   0,   0, // the empty document in place of the query
});

// Opens the wire on a server that answers the handshake with the wire
// version, then one request with the reply.
void OpenAfterOneExchange(ScriptedServer &server, TMongoWire &wire, int maxWireVersion, const QByteArray &request,
                          const QByteArray &reply, Delivery delivery = Delivery::Whole) {
  // The handshake comes first in the script because the server matches requests in order and the
  // handshake uses request ID 1.
  server.Expect(HandshakeRequest(), HandshakeReply(maxWireVersion));
  server.Expect(request, reply, delivery);
  // All expectations are queued before Start, so the whole script exists before the client
  // connects.
  server.Start();
  // Open performs the handshake exchange, so after this line the scripted request is the next one
  // the server will match.
  wire.Open(QStringLiteral("127.0.0.1"), server.Port());
}

class WireTest : public ::testing::Test {
protected:
  // Starts the server with whatever has been scripted and checks that the handshake reported the
  // expected wire version.
  void Open(int maxWireVersion = 2) {
    server_.Start();
    wire_.Open(QStringLiteral("127.0.0.1"), server_.Port());
    ASSERT_EQ(wire_.MaxWireVersion(), maxWireVersion);
  }
  // Must be called before any other Expect in a test, since the script order is the request order.
  void ExpectHandshake(int maxWireVersion = 2) { server_.Expect(HandshakeRequest(), HandshakeReply(maxWireVersion)); }
  // Finish returns the unmet or mismatched script steps; joined, they must come out empty.
  void ExpectScriptFollowed() { EXPECT_EQ(server_.Finish().join('\n'), QString()); }

  ScriptedServer server_;
  // The wire is bound to database "db", so collection "c" is addressed as "db.c" in legacy frames
  // and gets $db: 'db' in OP_MSG.
  TMongoWire wire_{QStringLiteral("db")};
};

TEST_F(WireTest, GetSendsTheEmptyDocumentAndReturnsTheFirstReplyDocument) {
  ExpectHandshake();
  // OneBytePieces sends the reply one byte at a time, so the client must assemble the frame across
  // many reads. The reply carries two documents, and Get returns only the first.
  server_.Expect(GetWithoutQuery, OpReply(2, 0, 0, {Doc("{a: 7}"), Doc("{a: 8}")}), Delivery::OneBytePieces);
  Open();
  EXPECT_EQ(IntOf(wire_.Get(QStringLiteral("c"), nullptr), "a"), 7);
  // The handshake took ID 1 and Get took ID 2, so 3 is next.
  EXPECT_EQ(wire_.NextRequestId(), 3);
  ExpectScriptFollowed();
}

// Trace: the query returns {i:1},{i:2} on cursor 77, and a get-more adds {i:3}. Re-querying kills
// 77 and skips 3, getting {i:4} with cursor 0. The next re-query skips 4 and gets {i:5} on cursor
// 88, then an empty get-more ends it. Destroying the cursor kills 88.
TEST_F(WireTest, CursorGetsMoreKillsOnRequeryAndResumesBySkip) {
  const QByteArray query = Doc("{x: 1}");
  ExpectHandshake();
  // OpQuery's arguments are request ID, namespace, numberToSkip, numberToReturn and the query
  // document. numberToReturn 2 comes from the cursor's setting.
  server_.Expect(OpQuery(2, "db.c", 0, 2, query), OpReply(2, 0, 77, {Doc("{i: 1}"), Doc("{i: 2}")}));
  server_.Expect(Bytes({
                     /*  0 */ 0x25, 0,    0,   0,               // messageLength 37
                     /*  4 */ 3,    0,    0,   0,               // requestID 3
                     /*  8 */ 0,    0,    0,   0,               // responseTo
                     /* 12 */ 0xd5, 0x07, 0,   0,               // opCode 2005 OP_GET_MORE
                     /* 16 */ 0,    0,    0,   0,               // reserved
                     /* 20 */ 'd',  'b',  '.', 'c', 0,          // full collection name
                     /* 25 */ 2,    0,    0,   0,               // numberToReturn 2
                     /* 29 */ 77,   0,    0,   0,   0, 0, 0, 0, // cursorID 77
                 }),
                 OpReply(3, 0, 77, {Doc("{i: 3}")}));
  // The kill sends no reply, which is why the delivery is Silent. It still consumes a request ID,
  // so the following query is ID 5.
  server_.Expect(Bytes({
                     /*  0 */ 0x20, 0,    0, 0,             // messageLength 32
                     /*  4 */ 4,    0,    0, 0,             // requestID 4: kills count too
                     /*  8 */ 0,    0,    0, 0,             // responseTo
                     /* 12 */ 0xd7, 0x07, 0, 0,             // opCode 2007 OP_KILL_CURSORS
                     /* 16 */ 0,    0,    0, 0,             // reserved
                     /* 20 */ 1,    0,    0, 0,             // one cursor ID
                     /* 24 */ 77,   0,    0, 0, 0, 0, 0, 0, // cursorID 77
                 }),
                 {}, Delivery::Silent);
  // The skip of 3 equals the documents already delivered by the killed cursor.
  server_.Expect(OpQuery(5, "db.c", 3, 2, query), OpReply(5, 0, 0, {Doc("{i: 4}")}));
  // One more document was delivered since, so the skip is now 4, and this reply opens cursor 88.
  server_.Expect(OpQuery(6, "db.c", 4, 2, query), OpReply(6, 0, 88, {Doc("{i: 5}")}));
  // An empty batch ends iteration even though the cursor ID is still nonzero.
  server_.Expect(test::OpGetMore(7, "db.c", 2, 88), OpReply(7, 0, 88, {}));
  // Expected during the cursor's destructor at the end of the inner scope.
  server_.Expect(test::OpKillCursors(8, 88), {}, Delivery::Silent);
  Open();
  {
    TMongoWireQuery cursor(wire_);
    cursor.numberToReturn = 2;
    auto doc = std::make_shared<TBSONDocument>();
    const BSONDocumentPtr queryDoc = JsonToBson(QStringLiteral("{x: 1}"));
    std::vector<int64_t> seen;
    cursor.Query(QStringLiteral("c"), queryDoc);
    // Stopping after three documents leaves cursor 77 open, so the next Query has a live cursor to
    // kill.
    for (int i = 0; i < 3 && cursor.Next(doc.get()); ++i)
      seen.push_back(doc->Get_Item(QStringLiteral("i")).AsInt64());
    EXPECT_EQ(cursor.numberToSkip, 3);
    cursor.Query(QStringLiteral("c"), queryDoc); // kills 77, skips the 3 delivered
    while (cursor.Next(doc.get()))
      seen.push_back(doc->Get_Item(QStringLiteral("i")).AsInt64());
    cursor.Query(QStringLiteral("c"), queryDoc); // cursor 0: nothing to kill
    while (cursor.Next(doc.get()))               // an empty get-more ends it
      seen.push_back(doc->Get_Item(QStringLiteral("i")).AsInt64());
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3, 4, 5}));
    // A null output document raises instead of reading.
    EXPECT_EQ(CaughtMessage([&] { cursor.Next(nullptr); }), "MongoWireQuery.Next: Doc required");
  } // destroying the cursor kills 88
  ExpectScriptFollowed();
}

TEST(WireReplies, ServerErrorsRaiseTheirMessages) {
  const auto command = [] { return JsonToBson(QStringLiteral("{listDatabases: 1}")); };
  // RunCommand addresses the database's $cmd collection with numberToReturn 1.
  const QByteArray listDatabases = OpQuery(2, "db.$cmd", 0, 1, Doc("{listDatabases: 1}"));
  // A Query with a null document sends {} with numberToReturn 0, the cursor's default.
  const QByteArray find = OpQuery(2, "db.c", 0, 0, Doc("{}"));
  struct Case {
    const char *name;
    QByteArray request, reply;
    std::function<void(TMongoWire &)> action;
    const char *message;
  } cases[] = {
      {"Get cursor not found", GetWithoutQuery, OpReply(2, 1, 0, {}),
       [](TMongoWire &w) { w.Get(QStringLiteral("c"), nullptr); }, "MongoWire.Get: cursor not found"},
      {"Get no documents", GetWithoutQuery, OpReply(2, 0, 0, {}),
       [](TMongoWire &w) { w.Get(QStringLiteral("c"), nullptr); }, "MongoWire.Get: no documents returned"},
      {"Get query failure", GetWithoutQuery, OpReply(2, 2, 0, {Doc("{$err: 'bad hint'}")}),
       [](TMongoWire &w) { w.Get(QStringLiteral("c"), nullptr); }, "MongoWire.Get: bad hint"},
      {"Query cursor not found", find, OpReply(2, 1, 0, {}),
       [](TMongoWire &w) { TMongoWireQuery(w).Query(QStringLiteral("c"), nullptr); },
       "MongoWire.Query: cursor not found"},
      {"Query failure", find, OpReply(2, 2, 0, {Doc("{$err: 'boom'}")}),
       [](TMongoWire &w) { TMongoWireQuery(w).Query(QStringLiteral("c"), nullptr); }, "MongoWire.Query: boom"},
      {"command with errmsg", listDatabases, OpReply(2, 0, 0, {Doc("{ok: 0, errmsg: 'x'}")}),
       [&](TMongoWire &w) { w.RunCommand(command()); }, "Command \"listDatabases\" failed: x"},
      {"command without errmsg", listDatabases, OpReply(2, 0, 0, {Doc("{ok: 0.0}")}),
       [&](TMongoWire &w) { w.RunCommand(command()); }, "Unspecified error with \"listDatabases\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server and wire per case keeps the failing request at ID 2 every time.
    ScriptedServer server;
    TMongoWire wire(QStringLiteral("db"));
    OpenAfterOneExchange(server, wire, 2, c.request, c.reply);
    EXPECT_EQ(CaughtMessage([&] { c.action(wire); }), c.message);
    // Server-reported errors come in complete frames, so the stream stays in sync and the
    // connection stays open.
    EXPECT_TRUE(wire.Connected()); // a well-framed error keeps the connection
    EXPECT_EQ(server.Finish().join('\n'), QString());
  }
}

TEST(WireReplies, BrokenRepliesFailAndCloseTheConnection) {
  const QByteArray good = OpReply(2, 0, 0, {Doc("{a: 1}")});
  QByteArray shortLength = good, hugeLength = good, badOpCode = good;
  // A length of 15 is below the 16-byte message header.
  shortLength.replace(0, 4, test::Le32(15));
  // A length of 48000001 is just past the 48,000,000-byte cap.
  hugeLength.replace(0, 4, test::Le32(48000001));
  // Offset 12 is the opCode field, and 2 is not a reply opcode.
  badOpCode.replace(12, 4, test::Le32(2));
  struct Case {
    const char *name;
    QByteArray reply;
    Delivery delivery;
    const char *message;
  } cases[] = {
      {"length below a header", shortLength, Delivery::Whole, "MongoWire: invalid response"},
      {"length above 48 MB", hugeLength, Delivery::Whole, "MongoWire: invalid response"},
      {"unknown opcode", badOpCode, Delivery::Whole, "MongoWire: invalid response"},
      {"reply shorter than its fields", test::Frame(900, 2, 1, QByteArray(10, '\0')), Delivery::Whole,
       "MongoWire: invalid response"},
      {"closed inside the header", good.left(10), Delivery::CloseAfter, "MongoWire: response aborted"},
      {"closed inside the body", good, Delivery::CloseMidway, "MongoWire: response aborted"},
      {"closed before any reply", {}, Delivery::CloseAfter, "MongoWire: response aborted"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    TMongoWire wire(QStringLiteral("db"));
    OpenAfterOneExchange(server, wire, 2, GetWithoutQuery, c.reply, c.delivery);
    EXPECT_EQ(CaughtMessage([&] { wire.Get(QStringLiteral("c"), nullptr); }), c.message);
    EXPECT_FALSE(wire.Connected());
    // Once closed, calls fail at once with "not connected" instead of touching the socket.
    EXPECT_EQ(CaughtMessage([&] { wire.Get(QStringLiteral("c"), nullptr); }), "MongoWire: not connected");
    // Finish's report is not checked, because a broken reply can leave the script unfinished.
    server.Finish();
  }
}

TEST(WireReplies, BrokenOpMsgRepliesFail) {
  using test::Frame;
  using test::Le32;
  const QByteArray body = Doc("{ok: 1}");
  // Builds an OP_MSG frame from a flag word, one section-kind byte and the raw remainder. Frame
  // takes request ID 70, responseTo 2 and opcode 2013.
  const auto msg = [](int32_t flags, char kind, const QByteArray &rest) {
    return Frame(70, 2, 2013, Le32(flags) + QByteArray(1, kind) + rest);
  };
  // A batch whose one document says it is longer than the batch.
  QByteArray overlong = Doc("{cursor: {firstBatch: [{i: 1}], id: 0, ns: 'db.c'}, ok: 1}");
  const QByteArray inner = QByteArray::fromHex("0c00000010690001000000");
  // Ensures the pattern exists, so indexOf below never yields -1 to replace.
  ASSERT_GE(overlong.indexOf(inner), 0);
  // Overwrites the four bytes at the match with 0x40, making the nested document claim more length
  // than its batch holds.
  overlong.replace(overlong.indexOf(inner), 4, Le32(0x40));
  const QByteArray ping = OpMsg(2, 0, Doc("{ping: 1, $db: 'db'}"));
  const QByteArray find = OpMsg(2, 0, Doc("{find: 'c', filter: {}, $db: 'db'}"));
  struct Case {
    const char *name;
    QByteArray request, reply;
    const char *message; // nullptr: the reply is read
  } cases[] = {
      {"unknown flag bits", ping, msg(4, 0, body), "MongoWire: invalid response"},
      {"a section of kind 1", ping, msg(0, 1, body), "MongoWire: invalid response"},
      {"bytes after the body", ping, msg(0, 0, body + "xx"), "MongoWire: invalid response"},
      {"a body longer than the frame", ping, msg(0, 0, body.left(body.size() - 1)), "MongoWire: invalid response"},
      {"the checksum flag with its checksum", ping, msg(1, 0, body + Le32(0)), nullptr},
      {"the checksum flag without room for it", ping, msg(1, 0, body), "MongoWire: invalid response"},
      {"a batch element that is not a document", find,
       OpMsg(70, 2, Doc("{cursor: {firstBatch: [{i: 1}, 5], id: 0, ns: 'db.c'}, ok: 1}")),
       "MongoWire: invalid response"},
      {"an element longer than its batch", find, OpMsg(70, 2, overlong), "MongoWire: invalid response"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    TMongoWire wire(QStringLiteral("db"));
    // Wire version 17 makes both the ping and the find go out as OP_MSG.
    OpenAfterOneExchange(server, wire, 17, c.request, c.reply);
    const QString message = CaughtMessage([&] {
      // Ping cases run a command, and find cases run a cursor to the end so that batch contents
      // are parsed.
      if (c.request == ping) {
        wire.RunCommand(BuildDocument({"ping", 1}));
      } else {
        TMongoWireQuery cursor(wire);
        cursor.Query(QStringLiteral("c"), nullptr);
        TBSONDocument doc;
        while (cursor.Next(&doc)) {
        }
      }
    });
    // CaughtMessage yields "<nothing raised>" when the action does not throw.
    EXPECT_EQ(message, c.message ? QString::fromLatin1(c.message) : QStringLiteral("<nothing raised>"));
    server.Finish();
  }
}

TEST_F(WireTest, AReplyToNoRequestIsDiscardedAndTheConnectionGoesOn) {
  ExpectHandshake();
  // The reply answers ID 42 rather than 2, so it matches no pending request.
  server_.Expect(GetWithoutQuery, OpReply(42, 0, 0, {Doc("{a: 1}")}));
  server_.Expect(OpQuery(3, "db.c", 0, 1, Doc("{}")), OpReply(3, 0, 0, {Doc("{a: 2}")}));
  Open();
  EXPECT_EQ(CaughtMessage([&] { wire_.Get(QStringLiteral("c"), nullptr); }),
            "MongoWire: unexpected response, requestID:42");
  // The discarded reply did not desync the stream: the next Get, ID 3, reads its own reply.
  EXPECT_EQ(IntOf(wire_.Get(QStringLiteral("c"), JsonToBson(QStringLiteral("{}"))), "a"), 2);
  ExpectScriptFollowed();
}

TEST_F(WireTest, PingIsFalseWhenRefusedAndKeepsTheDatabase) {
  ExpectHandshake();
  // Ping goes to admin.$cmd, not the wire's own database.
  server_.Expect(OpQuery(2, "admin.$cmd", 0, 1, Doc("{ping: 1}")), OpReply(2, 0, 0, {Doc("{ok: 1}")}));
  server_.Expect(OpQuery(3, "admin.$cmd", 0, 1, Doc("{ping: 1}")), OpReply(3, 0, 0, {Doc("{ok: 0}")}));
  // The server closes without replying, and Ping reports false instead of raising.
  server_.Expect(OpQuery(4, "admin.$cmd", 0, 1, Doc("{ping: 1}")), {}, Delivery::CloseAfter);
  Open();
  EXPECT_TRUE(wire_.Ping());
  EXPECT_FALSE(wire_.Ping());
  EXPECT_FALSE(wire_.Ping());
  // Pinging the admin database leaves the wire's database unchanged.
  EXPECT_EQ(wire_.Database(), "db");
  ExpectScriptFollowed();
}

TEST_F(WireTest, ASilentServerTimesOut) {
  ExpectHandshake();
  // Hang reads the request but never answers.
  server_.Expect(GetWithoutQuery, {}, Delivery::Hang);
  Open();
  // The timeout is set after Open, so the handshake runs without it.
  wire_.Socket().SetReadTimeoutMs(200);
  // A timeout is an error that also closes the connection.
  EXPECT_EQ(CaughtMessage([&] { wire_.Get(QStringLiteral("c"), nullptr); }), "Connection timed out");
  EXPECT_FALSE(wire_.Connected());
  ExpectScriptFollowed();
}

TEST_F(WireTest, ModernServersGetCommandsAsOpMsg) {
  ExpectHandshake(17);
  // numberToReturn 111 becomes batchSize. The cursor ID 5000000000 exceeds 32 bits, so it must be
  // carried as int64.
  server_.Expect(OpMsg(2, 0, Doc("{find: 'c', filter: {x: 1}, batchSize: 111, $db: 'db'}")),
                 OpMsg(70, 2, Doc("{cursor: {firstBatch: [{i: 1}, {i: 2}], id: 5000000000, ns: 'db.c'}, ok: 1}")),
                 Delivery::OneBytePieces);
  // getMore names the bare collection, and ok: 1.0 as a double is accepted like ok: 1.
  server_.Expect(OpMsg(3, 0, Doc("{getMore: 5000000000, collection: 'c', batchSize: 111, $db: 'db'}")),
                 OpMsg(71, 3, Doc("{cursor: {nextBatch: [{i: 3}], id: 0, ns: 'db.c'}, ok: 1.0}")));
  // Get is sent as find with limit 1 and singleBatch true.
  server_.Expect(OpMsg(4, 0, Doc("{find: 'c', filter: {i: 3}, limit: 1, singleBatch: true, $db: 'db'}")),
                 OpMsg(72, 4, Doc("{cursor: {firstBatch: [{i: 3}], id: 0, ns: 'db.c'}, ok: 1}")));
  server_.Expect(OpMsg(5, 0, Doc("{count: 'c', $db: 'db'}")), OpMsg(73, 5, Doc("{n: 3, ok: 1}")));
  // numberToReturn -5 becomes limit 5 with singleBatch. The $query/$orderby wrapper splits into
  // filter and sort, and skip 3 is the count delivered by the first cursor.
  server_.Expect(OpMsg(6, 0,
                       Doc("{find: 'c', filter: {x: 1}, sort: {i: -1}, skip: 3, limit: 5, singleBatch: true, "
                           "$db: 'db'}")),
                 OpMsg(74, 6, Doc("{ok: 0, errmsg: 'bad sort', code: 2}")));
  server_.Expect(OpMsg(7, 0, Doc("{find: 'c', filter: {}, skip: 3, $db: 'db'}")),
                 OpMsg(75, 7, Doc("{cursor: {firstBatch: [], id: 5000000009, ns: 'db.c'}, ok: 1}")));
  server_.Expect(OpMsg(8, 0, Doc("{killCursors: 'c', cursors: [5000000009], $db: 'db'}")),
                 OpMsg(76, 8, Doc("{cursorsKilled: [5000000009], ok: 1}")));
  // The reissued find after killCursors fails with code 43, which the client reports as cursor not
  // found.
  server_.Expect(OpMsg(9, 0, Doc("{find: 'c', filter: {}, skip: 3, $db: 'db'}")),
                 OpMsg(77, 9, Doc("{ok: 0, errmsg: 'cursor id 5000000009 not found', code: 43}")));
  Open(17);
  TMongoWireQuery cursor(wire_);
  cursor.numberToReturn = 111;
  auto doc = std::make_shared<TBSONDocument>();
  cursor.Query(QStringLiteral("c"), JsonToBson(QStringLiteral("{x: 1}")));
  std::vector<int64_t> seen;
  while (cursor.Next(doc.get()))
    seen.push_back(doc->Get_Item(QStringLiteral("i")).AsInt64());
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(IntOf(wire_.Get(QStringLiteral("c"), JsonToBson(QStringLiteral("{i: 3}"))), "i"), 3);
  EXPECT_EQ(wire_.Count(QStringLiteral("c")), 3);
  // A negative count means at most that many documents in a single batch.
  cursor.numberToReturn = -5;
  EXPECT_EQ(CaughtMessage([&] {
              cursor.Query(QStringLiteral("c"), JsonToBson(QStringLiteral("{$query: {x: 1}, $orderby: {i: -1}}")));
            }),
            "MongoWire.Query: bad sort");
  cursor.numberToReturn = 0;
  // With numberToReturn 0, neither batchSize nor limit is sent. The reply leaves cursor 5000000009
  // open with an empty first batch.
  cursor.Query(QStringLiteral("c"), nullptr);
  EXPECT_EQ(cursor.CursorId(), 5000000009);
  // The open cursor is killed with killCursors (ID 8) before the new find (ID 9).
  EXPECT_EQ(CaughtMessage([&] { cursor.Query(QStringLiteral("c"), nullptr); }), "MongoWire.Query: cursor not found");
  ExpectScriptFollowed();
}

TEST(TcpSocket, ResolvesNamesAndReportsFailures) {
  ScriptedServer server;
  server.Start();
  TTcpSocket socket;
  socket.Connect(QStringLiteral("localhost"), server.Port()); // tries each address localhost has
  EXPECT_TRUE(socket.Connected());
  socket.Disconnect();
  server.Finish();
  // A name that starts with a digit goes to the resolver like any other name.
  const QString unknownName = CaughtMessage([&] { socket.Connect(QStringLiteral("no-such-host.invalid"), 27017); });
  EXPECT_NE(unknownName, "<nothing raised>");
  // A leading digit must not be taken as a numeric address, so the error matches the unknown-name
  // case.
  EXPECT_EQ(CaughtMessage([&] { socket.Connect(QStringLiteral("1and1-db.invalid"), 27017); }), unknownName);
  const int closedPort = test::FreeLoopbackPort();
  // The text is the system's strerror message for a refused connect.
  EXPECT_EQ(CaughtMessage([&] { socket.Connect(QStringLiteral("127.0.0.1"), closedPort); }), "Connection refused");
}

TEST(TcpSocket, ConnectsToIPv6Literals) {
  // Binding with sin6_port left at zero lets the kernel choose the port, and getsockname then
  // reads it back.
  const int listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
    if (listener >= 0)
      ::close(listener);
    GTEST_SKIP() << "this machine has no IPv6 loopback";
  }
  TTcpSocket socket;
  // The connect completes through the kernel backlog, so no accept is needed.
  socket.Connect(QStringLiteral("::1"), ntohs(address.sin6_port));
  EXPECT_TRUE(socket.Connected());
  ::close(listener);
}

TEST(TcpSocket, APeerThatWentAwayIsAnErrorNotASignal) {
  ScriptedServer server;
  // The server accepts and immediately ends, so the client's peer is gone.
  server.Push({}); // accept, then end the script at once
  server.Start();
  TTcpSocket socket;
  socket.Connect(QStringLiteral("127.0.0.1"), server.Port());
  server.Finish();
  // 64 writes of 1 MiB exceed what socket buffers absorb, so a send must reach the closed peer.
  // The failure must surface as an exception rather than a process-ending SIGPIPE.
  const QByteArray block(1 << 20, 'x');
  const QString message = CaughtMessage([&] {
    for (int i = 0; i < 64; ++i)
      socket.SendAll(block.constData(), block.size());
  });
  // Either errno text is possible, depending on whether the reset arrives before the write.
  EXPECT_TRUE(message == "Broken pipe" || message == "Connection reset by peer") << message.toStdString();
  EXPECT_FALSE(socket.Connected());
}

} // namespace
} // namespace quorvane
