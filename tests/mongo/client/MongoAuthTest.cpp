#include "mongo/client/MongoAuth.h"

#include "mongo/client/SaslPrep.h"
#include "support/CaughtMessage.h"
#include "support/ScriptedServer.h"
#include "support/WireMessages.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::CaughtMessage;
using test::OpQuery;
using test::OpReply;
using test::ScriptedServer;

QByteArray DocBytes(const BSONDocumentPtr &doc) {
  return SaveDocumentToBytes(*static_cast<TBSONDocument *>(doc.get()));
}

TEST(ScramPrimitives, MatchPublishedVectors) {
  using scram::Hash;
  using scram::Hmac;
  using scram::Pbkdf2;
  const auto sha1 = ScramMechanism::Sha1;
  const auto sha256 = ScramMechanism::Sha256;
  // RFC 1321 and FIPS 180 examples.
  EXPECT_EQ(scram::Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(scram::Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Hash(sha1, "abc").toHex(), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Hash(sha256, "abc").toHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // RFC 2202 and RFC 4231, test case 1.
  const QByteArray key(20, '\x0b');
  EXPECT_EQ(Hmac(sha1, key, "Hi There").toHex(), "b617318655057264e28bc0b6fb378c8ef146be00");
  EXPECT_EQ(Hmac(sha256, key, "Hi There").toHex(), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  // RFC 6070, and RFC 7914 section 11 (its first 32 bytes).
  EXPECT_EQ(Pbkdf2(sha1, "password", "salt", 1).toHex(), "0c60c80f961f0e71f3a9b524af6012062fe037a6");
  EXPECT_EQ(Pbkdf2(sha1, "password", "salt", 4096).toHex(), "4b007901b765489abead49d926f721d065a429c1");
  EXPECT_EQ(Pbkdf2(sha256, "passwd", "salt", 1).toHex(),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
}

TEST(SaslPrep, MapsNormalisesAndRefuses) {
  struct Case {
    const char16_t *in;
    const char16_t *out; // null: refused
  } cases[] = {
      {u"IX", u"IX"},       {u"I\u00ADX", u"IX"},
      {u"user", u"user"},   {u"USER", u"USER"},
      {u"\u00AA", u"a"},    {u"\u2168", u"IX"},
      {u"\u2163", u"IV"},   {u"a\u00A0b", u"a b"},
      {u"\u0007", nullptr}, {u"\u0627\u0031", nullptr},
      {u"\uE000", nullptr}, {u"\u0627\u0031\u0628", u"\u0627\u0031\u0628"},
  };
  for (const Case &c : cases) {
    const std::optional<QString> got = SaslPrep(QString::fromUtf16(c.in));
    if (c.out)
      EXPECT_EQ(got.value_or(QStringLiteral("<refused>")), QString::fromUtf16(c.out))
          << QString::fromUtf16(c.in).toStdString();
    else
      EXPECT_FALSE(got.has_value()) << QString::fromUtf16(c.in).toStdString();
  }
}

// The conversations of the drivers' authentication document, with their
// fixed client nonces, played by a scripted server.
struct Conversation {
  ScramMechanism mechanism;
  const char *mechanismName, *clientNonce, *serverFirst, *clientFinal, *serverFinal;
};
const Conversation Sha1Conversation{
    ScramMechanism::Sha1,
    "SCRAM-SHA-1",
    "fyko+d2lbbFgONRv9qkxdawL",
    "r=fyko+d2lbbFgONRv9qkxdawLHo+Vgk7qvUOKUwuWLIWg4l/9SraGMHEE,s=rQ9ZY3MntBeuP3E1TDVC4w==,i=10000",
    "c=biws,r=fyko+d2lbbFgONRv9qkxdawLHo+Vgk7qvUOKUwuWLIWg4l/9SraGMHEE,p=MC2T8BvbmWRckDw8oWl5IVghwCY=",
    "v=UMWeI25JD1yNYZRMpZ4VHvhZ9e0="};
const Conversation Sha256Conversation{
    ScramMechanism::Sha256,
    "SCRAM-SHA-256",
    "rOprNGfwEbeRWgbNEkqO",
    "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",
    "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=",
    "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="};

QByteArray SaslStart(int id, const Conversation &c, const QByteArray &user) {
  return OpQuery(id, "db.$cmd", 0, 1,
                 DocBytes(BuildDocument({"saslStart", 1, "mechanism", c.mechanismName, "payload",
                                         Variant::Bytes("n,,n=" + user + ",r=" + c.clientNonce)})));
}
QByteArray SaslContinue(int id, const QByteArray &payload) {
  return OpQuery(id, "db.$cmd", 0, 1,
                 DocBytes(BuildDocument({"saslContinue", 1, "payload", Variant::Bytes(payload), "conversationId", 1})));
}
QByteArray ServerReply(int responseTo, const QByteArray &payload, bool done, int ok = 1) {
  return OpReply(
      responseTo, 0, 0,
      {DocBytes(BuildDocument({"conversationId", 1, "done", done, "payload", Variant::Bytes(payload), "ok", ok}))});
}

class ScramTest : public ::testing::Test {
protected:
  QString Run(const Conversation &c, const QString &user = QStringLiteral("user")) {
    server_.Start();
    TMongoWire wire(QStringLiteral("db"));
    wire.Open(QStringLiteral("127.0.0.1"), server_.Port());
    const QString message =
        CaughtMessage([&] { AuthenticateScram(wire, user, QStringLiteral("pencil"), c.mechanism, c.clientNonce); });
    failures_ = server_.Finish().join('\n');
    return message;
  }
  void Handshake() { server_.Expect(test::HandshakeRequest(), test::HandshakeReply(2)); }

  ScriptedServer server_;
  QString failures_;
};

TEST_F(ScramTest, ConversationsOfTheDriversDocument) {
  for (const Conversation *c : {&Sha1Conversation, &Sha256Conversation}) {
    SCOPED_TRACE(c->mechanismName);
    ScriptedServer server;
    server.Expect(test::HandshakeRequest(), test::HandshakeReply(2));
    server.Expect(SaslStart(2, *c, "user"), ServerReply(2, c->serverFirst, false));
    server.Expect(SaslContinue(3, c->clientFinal), ServerReply(3, c->serverFinal, true));
    server.Start();
    TMongoWire wire(QStringLiteral("db"));
    wire.Open(QStringLiteral("127.0.0.1"), server.Port());
    EXPECT_EQ(CaughtMessage([&] {
                AuthenticateScram(wire, QStringLiteral("user"), QStringLiteral("pencil"), c->mechanism, c->clientNonce);
              }),
              "<nothing raised>");
    EXPECT_EQ(server.Finish().join('\n'), QString());
  }
}

TEST(DefaultMechanism, IsChosenByTheServersWireVersionWithoutATrialLogon) {
  // Before 3.0 challenge-response; from 3.0 SCRAM-SHA-1 at once, with no
  // getnonce first; from 4.0 what the server lists for the user.
  const struct {
    int wire;
    const char *first; // the command the first request carries
  } cases[] = {{2, "getnonce"}, {3, "saslStart"}, {6, "saslStart"}, {7, "isMaster"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.wire);
    ScriptedServer server;
    server.Expect(test::HandshakeRequest(), test::HandshakeReply(c.wire));
    server.ExpectAny(OpReply(2, 0, 0, {DocBytes(BuildDocument({"ok", 0, "errmsg", "stop here"}))}));
    server.Start();
    TMongoWire wire(QStringLiteral("db"));
    wire.Open(QStringLiteral("127.0.0.1"), server.Port());
    CaughtMessage([&] { Authenticate(wire, QStringLiteral("user"), QStringLiteral("pencil")); });
    server.Finish();
    const std::vector<QByteArray> received = server.Received();
    ASSERT_FALSE(received.empty());
    EXPECT_TRUE(received.front().contains(c.first)) << received.front().toHex().toStdString();
    EXPECT_FALSE(received.front().contains(c.wire >= 3 ? "getnonce" : "saslStart"));
  }
}

TEST_F(ScramTest, AnOlderServerWantsAThirdMessageAndItsAnswerCounts) {
  const Conversation &c = Sha256Conversation;
  for (const int lastOk : {1, 0}) {
    ScriptedServer server;
    server.Expect(test::HandshakeRequest(), test::HandshakeReply(2));
    server.Expect(SaslStart(2, c, "user"), ServerReply(2, c.serverFirst, false));
    server.Expect(SaslContinue(3, c.clientFinal), ServerReply(3, c.serverFinal, false));
    server.Expect(SaslContinue(4, ""), ServerReply(4, "", true, lastOk));
    server.Start();
    TMongoWire wire(QStringLiteral("db"));
    wire.Open(QStringLiteral("127.0.0.1"), server.Port());
    EXPECT_EQ(CaughtMessage([&] {
                AuthenticateScram(wire, QStringLiteral("user"), QStringLiteral("pencil"), c.mechanism, c.clientNonce);
              }),
              lastOk ? "<nothing raised>" : "MongoWire: failed to authenticate as \"user\"");
    EXPECT_EQ(server.Finish().join('\n'), QString());
  }
}

TEST_F(ScramTest, AServerNonceNotExtendingOursStopsBeforeTheProof) {
  Handshake();
  server_.Expect(SaslStart(2, Sha1Conversation, "user"),
                 ServerReply(2, "r=someoneElse,s=rQ9ZY3MntBeuP3E1TDVC4w==,i=10000", false));
  EXPECT_EQ(Run(Sha1Conversation), "MongoWire: failed to authenticate as \"user\"");
  EXPECT_EQ(failures_, QString()); // and nothing more was sent
}

TEST_F(ScramTest, TooFewIterationsAreRefused) {
  Handshake();
  server_.Expect(SaslStart(2, Sha1Conversation, "user"),
                 ServerReply(2, "r=fyko+d2lbbFgONRv9qkxdawLHo,s=rQ9ZY3MntBeuP3E1TDVC4w==,i=1", false));
  EXPECT_EQ(Run(Sha1Conversation), "MongoWire: failed to authenticate as \"user\"");
  EXPECT_EQ(failures_, QString());
}

TEST_F(ScramTest, AWrongServerSignatureFailsAfterTheProof) {
  Handshake();
  server_.Expect(SaslStart(2, Sha1Conversation, "user"), ServerReply(2, Sha1Conversation.serverFirst, false));
  server_.Expect(SaslContinue(3, Sha1Conversation.clientFinal), ServerReply(3, "v=AAAA", true));
  EXPECT_EQ(Run(Sha1Conversation), "MongoWire: failed to authenticate as \"user\"");
  EXPECT_EQ(failures_, QString());
}

TEST_F(ScramTest, UserNamesEscapeEqualsAndComma) {
  Handshake();
  server_.Expect(SaslStart(2, Sha1Conversation, "a=3Db=2Cc"), OpReply(2, 0, 0, {test::Doc("{ok: 0, errmsg: 'no'}")}));
  EXPECT_EQ(Run(Sha1Conversation, QStringLiteral("a=b,c")), "MongoWire: failed to authenticate as \"a=b,c\"");
  EXPECT_EQ(failures_, QString());
}

} // namespace
} // namespace quorvane
