// The _id ranges of a collection against a test server of its own: every
// document in exactly one range, ranges of like size, the same ranges each
// time, and a range read on after an _id.
#include "mongo/source/IdRanges.h"

#include "mongo/client/BsonJson.h"
#include "mongo/client/MongoWire.h"
#include "mongo/source/MongoConnection.h"
#include "support/Fixtures.h"
#include "support/PrivateMongo.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

namespace quorvane {
namespace {

class IdRangesTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    server_ = new test::PrivateMongo;
    server_->Start({"--generate", "r.oids:3000:oids", "--generate", "r.ints:3000", "--generate",
                    "r.strings:3000:strings", "--generate", "r.mixed:3000:mixed", "--generate", "r.empty:0"});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(server_->Port(), 0) << "the test server did not start";
    connection_.Host = QStringLiteral("127.0.0.1");
    connection_.Port = server_->Port();
    connection_.Database = QStringLiteral("r");
    connection_.Connect();
  }
  // The _ids (as extended JSON) that a filter selects, in the order read.
  std::vector<QString> Ids(const QString &collection, const BSONDocumentPtr &filter) {
    TMongoWireQuery cursor(connection_.Wire());
    StartIdQuery(cursor, collection, filter, 1);
    std::vector<QString> ids;
    TBSONDocument doc;
    while (cursor.Next(&doc))
      ids.push_back(IdJson(doc.Get_Item(QStringLiteral("_id"))));
    return ids;
  }

  static test::PrivateMongo *server_;
  TMongoConnection connection_;
};

test::PrivateMongo *IdRangesTest::server_ = nullptr;

TEST_F(IdRangesTest, EveryDocumentIsInOneRangeOfLikeSize) {
  struct Case {
    const char *collection;
    int count;
    double widest; // the largest range against an even share, at most
  };
  for (const Case &c : {Case{"oids", 4, 1.05}, Case{"ints", 4, 1.05}, Case{"strings", 4, 1.3}, Case{"mixed", 2, 1.5},
                        Case{"mixed", 7, 1.5}, Case{"ints", 1, 1.0}, Case{"strings", 9, 1.5}}) {
    SCOPED_TRACE(std::string(c.collection) + " in " + std::to_string(c.count));
    const QString name = QString::fromLatin1(c.collection);
    const std::vector<TIdRange> ranges = ComputeIdRanges(connection_.Wire(), name, nullptr, c.count);
    ASSERT_EQ(ranges.size(), static_cast<size_t>(c.count));
    // Another process computes the same ranges.
    const std::vector<TIdRange> again = ComputeIdRanges(connection_.Wire(), name, nullptr, c.count);
    std::set<QString> seen;
    size_t widest = 0;
    for (size_t i = 0; i < ranges.size(); ++i) {
      EXPECT_EQ(ranges[i].Text(), again[i].Text());
      const std::vector<QString> ids = Ids(name, ranges[i].Filter());
      EXPECT_EQ(CountDocuments(connection_.Wire(), name, ranges[i].Filter()), static_cast<int64_t>(ids.size()));
      for (const QString &id : ids)
        EXPECT_TRUE(seen.insert(id).second) << id.toStdString() << " is in two ranges";
      widest = std::max(widest, ids.size());
    }
    EXPECT_EQ(seen.size(), 3000U);
    EXPECT_LE(static_cast<double>(widest), c.widest * 3000.0 / c.count) << "ranges of unlike size";
  }
  // An empty collection: every range empty, none fails.
  for (const TIdRange &range : ComputeIdRanges(connection_.Wire(), QStringLiteral("empty"), nullptr, 3))
    EXPECT_TRUE(Ids(QStringLiteral("empty"), range.Filter()).empty());
}

TEST_F(IdRangesTest, AQueryNarrowsTheRangesAndARangeReadsOnAfterAnId) {
  // Documents with n < 1000 of the mixed collection: their ranges hold them all.
  const BSONDocumentPtr query = JsonToBson(QStringLiteral("{\"n\": {\"$lt\": 1000}}"));
  const std::vector<TIdRange> ranges = ComputeIdRanges(connection_.Wire(), QStringLiteral("mixed"), query, 5);
  size_t total = 0;
  for (const TIdRange &range : ranges)
    total += Ids(QStringLiteral("mixed"), BothFilters(query, range.Filter())).size();
  EXPECT_EQ(total, 1000U);

  // After an id of a range: the rest of that range, across the groups it spans.
  const std::vector<TIdRange> two = ComputeIdRanges(connection_.Wire(), QStringLiteral("mixed"), nullptr, 2);
  for (const TIdRange &range : two) {
    const std::vector<QString> ids = Ids(QStringLiteral("mixed"), range.Filter());
    ASSERT_GT(ids.size(), 10U);
    // A range kept in a checkpoint reads the same documents.
    const std::optional<TIdRange> saved = TIdRange::FromSaved(range.Saved());
    ASSERT_TRUE(saved);
    EXPECT_EQ(Ids(QStringLiteral("mixed"), saved->Filter()), ids);
    for (size_t at : {size_t{0}, ids.size() / 2, ids.size() - 1}) {
      const BSONDocumentPtr doc = JsonToBson(QStringLiteral("{\"_id\": %1}").arg(ids[at]));
      const Variant after = doc->Get_Item(QStringLiteral("_id"));
      EXPECT_EQ(IdJson(IdFromBytes(IdToBytes(after))), ids[at]);
      const std::vector<QString> rest = Ids(QStringLiteral("mixed"), range.Filter(after));
      EXPECT_EQ(rest, std::vector<QString>(ids.begin() + static_cast<std::ptrdiff_t>(at) + 1, ids.end()))
          << ids[at].toStdString();
    }
  }
  // After an id with no range: everything after it in _id order.
  const std::vector<QString> all = Ids(QStringLiteral("mixed"), nullptr);
  const Variant middle = JsonToBson(QStringLiteral("{\"_id\": %1}").arg(all[1500]))->Get_Item(QStringLiteral("_id"));
  EXPECT_EQ(Ids(QStringLiteral("mixed"), TIdRange{}.Filter(middle)),
            std::vector<QString>(all.begin() + 1501, all.end()));
}

} // namespace
} // namespace quorvane
