#include "app/Log.h"
#include "app/Logger.h"
#include "app/MemoryLogAppender.h"
#include "mongo/source/MongoConnection.h"
#include "mongo/source/MongoReader.h"
#include "support/CaughtMessage.h"
#include "support/ScriptedServer.h"
#include "support/WireMessages.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace test;
using Delivery = ScriptedServer::Delivery;

// The exact messages of a conversion from a server that speaks only the
// legacy opcodes.
class ReaderScriptTest : public testing::Test {
protected:
  void SetUp() override { server_.Expect(HandshakeRequest(), HandshakeReply(2)); }
  void Connect() {
    server_.Start();
    connection_.Host = QStringLiteral("127.0.0.1");
    connection_.Port = server_.Port();
    connection_.Database = QStringLiteral("sales");
    connection_.Connect();
  }
  QStringList Items(TMongoReader &reader) {
    QStringList items;
    while (reader.HasRecord() && (reader.RecordCount() < 0 || reader.RecNo() <= reader.RecordCount())) {
      items << reader.ColumnValue(0);
      reader.Next();
    }
    return items;
  }

  ScriptedServer server_;
  TMongoConnection connection_;
};

TEST_F(ReaderScriptTest, ACollectionConversion) {
  server_.Expect(OpQuery(2, "sales.orders", 0, 111, Doc("{}"), Doc("{}")),
                 OpReply(2, 0, 77, {Doc("{_id: 1, item: 'a'}"), Doc("{_id: 2, item: 'b'}")}));
  server_.Expect(OpQuery(3, "sales.$cmd", 0, 1, Doc("{count: 'orders'}")), OpReply(3, 0, 0, {Doc("{n: 2, ok: 1}")}));
  // The count said 2, but the cursor has more: the read goes on to its end.
  server_.Expect(OpGetMore(4, "sales.orders", 111, 77), OpReply(4, 0, 0, {Doc("{_id: 3, item: 'c'}")}, 2));
  Connect();
  TMongoReader reader(connection_);
  reader.Collection = QStringLiteral("orders");
  reader.Open();
  EXPECT_EQ(reader.RecordCount(), -1);
  EXPECT_EQ(reader.EstimatedRecordCount(), 2);
  EXPECT_EQ(reader.ColumnCount(), 1);
  EXPECT_EQ(Items(reader), QStringList({"a", "b", "c"}));
  reader.Close(); // the cursor is used up: nothing to kill
  EXPECT_EQ(server_.Finish(), QStringList());
}

TEST_F(ReaderScriptTest, SamplingAndAnEarlyCloseKillTheCursor) {
  server_.Expect(OpQuery(2, "sales.orders", 0, 10, Doc("{}"), Doc("{}")),
                 OpReply(2, 0, 78, {Doc("{_id: 1, item: 'a'}"), Doc("{_id: 2, item: 'b'}")}));
  server_.Expect(OpKillCursors(3, 78), {}, Delivery::Silent);
  Connect();
  TMongoReader reader(connection_);
  reader.Collection = QStringLiteral("orders");
  reader.OpenFirst(10);
  ASSERT_EQ(reader.RecordCount(), 2);
  // Sampling reads the records with Next between them.
  EXPECT_EQ(reader.ColumnValue(0), "a");
  reader.Next();
  EXPECT_EQ(reader.ColumnValue(0), "b");
  reader.Close();
  EXPECT_EQ(server_.Finish(), QStringList());
}

TEST_F(ReaderScriptTest, AQueryWithSortSkipAndLimit) {
  // Sort, skip and limit reach the server; batches never ask for more than
  // the limit leaves, and the cursor is killed once it is reached.
  server_.Expect(
      OpQuery(2, "sales.orders", 5, 3, Doc("{$query: {qty: {$gt: 1}}, $orderby: {qty: -1}}"), Doc("{item: 1}")),
      OpReply(2, 0, 79, {Doc("{item: 'a'}"), Doc("{item: 'b'}")}, 5));
  server_.Expect(OpGetMore(3, "sales.orders", 1, 79), OpReply(3, 0, 79, {Doc("{item: 'c'}")}, 7));
  server_.Expect(OpKillCursors(4, 79), {}, Delivery::Silent);
  Connect();
  TMongoReader reader(connection_);
  reader.SourceKind = QStringLiteral("Query");
  reader.QueryString = QStringLiteral("db.orders.find({qty: {$gt: 1}}, {item: 1}).sort({qty: -1}).skip(5).limit(3)");
  reader.Open();
  EXPECT_EQ(reader.RecordCount(), 3);
  EXPECT_EQ(Items(reader), QStringList({"a", "b", "c"}));
  reader.Close();
  EXPECT_EQ(server_.Finish(), QStringList());
}

TEST_F(ReaderScriptTest, AShortFirstBatchOfAnOpenCursorLeavesTheCountOpen) {
  // Large documents: the server sent fewer than asked for and kept the
  // cursor, so more follow.
  server_.Expect(OpQuery(2, "sales.orders", 0, 111, Doc("{}"), Doc("{}")), OpReply(2, 0, 80, {Doc("{item: 'a'}")}));
  server_.Expect(OpGetMore(3, "sales.orders", 111, 80), OpReply(3, 0, 0, {Doc("{item: 'b'}")}, 1));
  Connect();
  TMongoReader reader(connection_);
  reader.SourceKind = QStringLiteral("Query");
  reader.QueryString = QStringLiteral("orders.find()");
  reader.Open();
  EXPECT_EQ(reader.RecordCount(), -1);
  EXPECT_EQ(Items(reader), QStringList({"a", "b"}));
  EXPECT_EQ(server_.Finish(), QStringList());
}

TEST_F(ReaderScriptTest, ACellWithoutTextLogsTheDocumentAndRaises) {
  server_.Expect(OpQuery(2, "sales.orders", 0, 10, Doc("{}"), Doc("{}")), OpReply(2, 0, 0, {Doc("{item: 'a'}")}));
  Connect();
  TLog::AttachDebugBuffer();
  TMongoReader reader(connection_);
  reader.Collection = QStringLiteral("orders");
  reader.OpenFirst(10);
  // No BSON value loads as a two-dimensional array; one set in place stands
  // for a value that has no cell text.
  auto grid = std::make_shared<VarArray>();
  grid->columns = 2;
  grid->items = {Variant(1), Variant(2)};
  reader.CurrentDocument().Set_Item(QStringLiteral("item"), Variant::OfArray(grid));
  EXPECT_EQ(test::CaughtMessage([&] { reader.ColumnValue(0); }), "VarArray: multi-dimensional arrays not supported");
  const QStringList lines = TLog::DebugBuffer().Lines();
  ASSERT_GE(lines.size(), 3);
  EXPECT_TRUE(lines[lines.size() - 3].endsWith("TMongoReader.ColumnValue(0) item"));
  EXPECT_TRUE(lines[lines.size() - 2].endsWith("VarType: 8204"));
  EXPECT_TRUE(lines.last().endsWith("CurrentDoc: VarArray: multi-dimensional arrays not supported \"item\""));
  EXPECT_EQ(server_.Finish(), QStringList());
}

} // namespace
} // namespace quorvane
