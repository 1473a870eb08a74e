#include "mongo/client/BsonJson.h"
#include "mongo/client/MongoAuth.h"
#include "mongo/client/MongoWire.h"
#include "support/CaughtMessage.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>
#include <set>

namespace quorvane {
namespace {

using test::CaughtMessage;

using test::MongoFixturePort;

#define REQUIRE_FIXTURE(port) QV_REQUIRE_SERVER((port) != 0, "the fixture servers are not running; ctest starts them")

// Whole conversations with the project's fixture server, one per server
// generation: legacy opcodes only, both, and OP_MSG only.
class FixtureTest : public ::testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    port_ = MongoFixturePort(GetParam());
    REQUIRE_FIXTURE(port_);
  }
  void Open(TMongoWire &wire) { wire.Open(QStringLiteral("127.0.0.1"), port_); }
  bool Modern() const { return QLatin1String(GetParam()) != QLatin1String("2.6"); }

  int port_ = 0;
};

// Every _id of test.big, read in batches of 111.
std::vector<int64_t> ReadBig(TMongoWire &wire) {
  TMongoWireQuery cursor(wire);
  cursor.numberToReturn = 111;
  cursor.Query(QStringLiteral("big"), nullptr);
  TBSONDocument doc;
  std::vector<int64_t> ids;
  while (cursor.Next(&doc))
    ids.push_back(doc.Get_Item(QStringLiteral("_id")).AsInt64());
  return ids;
}

TEST_P(FixtureTest, ACursorReturnsEveryDocumentOnceWithAndWithoutLogIn) {
  for (const bool logIn : {false, true}) {
    SCOPED_TRACE(logIn ? "logged in" : "anonymous");
    TMongoWire wire(QStringLiteral("test"));
    Open(wire);
    EXPECT_EQ(wire.UsesOpMsg(), Modern());
    if (logIn)
      Authenticate(wire, QStringLiteral("alice"), QStringLiteral("secret"));
    std::vector<int64_t> ids = ReadBig(wire);
    ASSERT_EQ(ids.size(), 10000u);
    EXPECT_EQ(std::set<int64_t>(ids.begin(), ids.end()).size(), 10000u);
    EXPECT_EQ(*std::min_element(ids.begin(), ids.end()), 0);
    EXPECT_EQ(*std::max_element(ids.begin(), ids.end()), 9999);
    EXPECT_EQ(wire.Count(QStringLiteral("big")), 10000);
    if (logIn)
      Logout(wire);
  }
}

TEST_P(FixtureTest, TheSameQueryGivesTheSameDocumentsOnEveryGeneration) {
  TMongoWire wire(QStringLiteral("shop"));
  Open(wire);
  EXPECT_TRUE(wire.Ping());
  TMongoWireQuery cursor(wire);
  cursor.Query(QStringLiteral("orders"),
               JsonToBson(QStringLiteral(R"({$query: {qty: {$gte: 1}}, $orderby: {qty: -1}})")), 0,
               JsonToBson(QStringLiteral(R"({item: 1, price: 1, placed: 1, total: 1, token: 1, _id: 0})")));
  TBSONDocument doc;
  QStringList rows;
  while (cursor.Next(&doc))
    rows << BsonToJson(doc);
  ASSERT_EQ(rows.size(), 3);
  EXPECT_TRUE(rows[0].contains(QStringLiteral("\"item\":\"pen\""))) << rows[0].toStdString();
  EXPECT_TRUE(rows[1].contains(QStringLiteral("\"$numberDecimal\":\"12.50\""))) << rows[1].toStdString();
  EXPECT_TRUE(rows[1].contains(QStringLiteral("9007199254740993"))) << rows[1].toStdString();
  EXPECT_TRUE(rows[1].contains(QStringLiteral("{67452301-AB89-EFCD-0123-456789ABCDEF}"))) << rows[1].toStdString();
  EXPECT_FALSE(rows[2].contains(QStringLiteral("_id"))) << rows[2].toStdString();

  // A one-document Get, and a command error with the server's own message.
  EXPECT_EQ(wire.Get(QStringLiteral("orders"), JsonToBson(QStringLiteral(R"({item: "lamp"})")))
                ->Get_Item(QStringLiteral("qty"))
                .AsInt64(),
            1);
  EXPECT_EQ(CaughtMessage([&] { wire.Get(QStringLiteral("orders"), JsonToBson(QStringLiteral(R"({item: "x"})"))); }),
            "MongoWire.Get: no documents returned");
  EXPECT_EQ(CaughtMessage([&] { wire.RunCommand(JsonToBson(QStringLiteral(R"({drop: "absent"})"))); }),
            "Command \"drop\" failed: ns not found");
}

TEST_P(FixtureTest, LogInFailuresAndUnusualNames) {
  TMongoWire wire(QStringLiteral("test"));
  Open(wire);
  EXPECT_EQ(CaughtMessage([&] { Authenticate(wire, QStringLiteral("alice"), QStringLiteral("wrong")); }),
            "MongoWire: failed to authenticate as \"alice\"");
  EXPECT_EQ(CaughtMessage([&] { Authenticate(wire, QStringLiteral("we=ird,user"), QStringLiteral("pa,ss=word")); }),
            "<nothing raised>");
  EXPECT_EQ(
      CaughtMessage([&] { AuthenticateScram(wire, QStringLiteral("we=ird,user"), QStringLiteral("pa,ss=word")); }),
      "<nothing raised>");
}

INSTANTIATE_TEST_SUITE_P(Generations, FixtureTest, ::testing::Values("2.6", "3.6", "6.0"),
                         [](const auto &info) { return std::string("v") + (info.param[0]) + info.param[2]; });

TEST(FixtureMechanisms, EachGenerationLogsInItsOwnWay) {
  const int legacy = MongoFixturePort("2.6"), noNonce = MongoFixturePort("3.6"), modern = MongoFixturePort("6.0");
  REQUIRE_FIXTURE(legacy == 0 || noNonce == 0 || modern == 0 ? 0 : 1);
  const QString alice = QStringLiteral("alice"), secret = QStringLiteral("secret");
  const QString failed = QStringLiteral("MongoWire: failed to authenticate as \"alice\"");
  {
    TMongoWire wire(QStringLiteral("test"));
    wire.Open(QStringLiteral("127.0.0.1"), legacy);
    EXPECT_EQ(CaughtMessage([&] { AuthenticateCR(wire, alice, secret); }), "<nothing raised>");
    EXPECT_EQ(CaughtMessage([&] { AuthenticateCR(wire, alice, QStringLiteral("x")); }), failed);
  }
  {
    // No getnonce: the challenge-response step fails; SCRAM-SHA-1 is the default.
    TMongoWire wire(QStringLiteral("test"));
    wire.Open(QStringLiteral("127.0.0.1"), noNonce);
    EXPECT_EQ(CaughtMessage([&] { AuthenticateCR(wire, alice, secret); }), failed);
    EXPECT_EQ(CaughtMessage([&] { Authenticate(wire, alice, secret); }), "<nothing raised>");
  }
  {
    TMongoWire wire(QStringLiteral("test"));
    wire.Open(QStringLiteral("127.0.0.1"), modern);
    EXPECT_EQ(SaslSupportedMechs(wire, alice), QStringList({"SCRAM-SHA-1", "SCRAM-SHA-256"}));
    EXPECT_EQ(SaslSupportedMechs(wire, QStringLiteral("bob")), QStringList({"SCRAM-SHA-1"}));
    EXPECT_EQ(CaughtMessage([&] { AuthenticateCR(wire, alice, secret); }), failed);
    EXPECT_EQ(CaughtMessage([&] { Authenticate(wire, QStringLiteral("bob"), QStringLiteral("hunter2")); }),
              "<nothing raised>");
    EXPECT_EQ(CaughtMessage([&] { AuthenticateScram(wire, alice, secret, ScramMechanism::Sha256); }),
              "<nothing raised>");
  }
}

} // namespace
} // namespace quorvane
