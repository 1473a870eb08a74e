#include "engine/DataReader.h"
#include "mongo/client/MongoWire.h"
#include "mongo/source/MongoColumnDiscovery.h"
#include "mongo/source/MongoConnection.h"
#include "mongo/source/MongoDictionary.h"
#include "mongo/source/MongoLogon.h"
#include "mongo/source/MongoLogonOption.h"
#include "mongo/source/MongoReader.h"
#include "mongo/source/MongoShellCalls.h"
#include "platform/FormatSettings.h"
#include "platform/IniFile.h"
#include "support/CaughtMessage.h"
#include "support/Fixtures.h"
#include "support/SshServer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/TlsTerminator.h"

#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>
#include <set>

namespace quorvane {
namespace {

using test::CaughtMessage;

// The connection, catalogue and reader against the fixture server of each
// generation: legacy opcodes only, both, OP_MSG only.
class MongoSourceTest : public testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    port_ = test::MongoFixturePort(GetParam());
    QV_REQUIRE_SERVER(port_ != 0, "the fixture servers are not running; ctest starts them");
  }
  void TearDown() override { FormatSettings() = TFormatSettings(); }
  TMongoConnection &Connect(const char *database = "test", const char *user = "", const char *password = "") {
    connection_.Host = QStringLiteral("127.0.0.1");
    connection_.Port = port_;
    connection_.Database = QString::fromUtf8(database);
    connection_.Username = QString::fromUtf8(user);
    connection_.Password = QString::fromUtf8(password);
    connection_.Connect();
    return connection_;
  }
  bool Is(const char *generation) const { return QLatin1String(GetParam()) == QLatin1String(generation); }
  int Logouts() {
    TMongoConnection other;
    other.Host = QStringLiteral("127.0.0.1");
    other.Port = port_;
    other.Database = QStringLiteral("admin");
    other.Connect();
    return other.RunCommand(BuildDocument({"fixtureStats", 1}))->Get_Item(QStringLiteral("logouts")).AsInt64();
  }
  // A reader on a database of the fixture.
  TMongoReader &Reader(const char *kind, const char *source, const char *database = "test") {
    reader_ = std::make_unique<TMongoReader>(Connect(database));
    reader_->SourceKind = QString::fromUtf8(kind);
    (reader_->SourceKind == QLatin1String("Table") ? reader_->Collection : reader_->QueryString) =
        QString::fromUtf8(source);
    return *reader_;
  }
  // Reads as the record loop does: column n of every record.
  static QStringList ReadAll(TDataReader &reader) {
    QStringList values;
    reader.Open();
    int column = 0;
    while (column < reader.ColumnCount() && reader.ColumnName(column) != QLatin1String("n"))
      ++column;
    const int count = reader.RecordCount();
    if (count > 0)
      reader.GotoIndex(1);
    while (reader.HasRecord() && (count < 0 || reader.RecNo() <= count)) {
      values << reader.FilteredValue(column);
      reader.Next();
    }
    reader.Close();
    return values;
  }
  static QStringList Numbers(int from, int to, int step = 1) {
    QStringList numbers;
    for (int i = from; step > 0 ? i <= to : i >= to; i += step)
      numbers << QString::number(i);
    return numbers;
  }

  int port_ = 0;
  TMongoConnection connection_;
  std::unique_ptr<TMongoReader> reader_;
};

TEST_P(MongoSourceTest, LogOnAndItsFailures) {
  Connect("test", "alice", "secret");
  EXPECT_TRUE(connection_.Ping());
  connection_.Close();
  EXPECT_FALSE(connection_.Ping());

  EXPECT_EQ(CaughtMessage([&] { Connect("test", "alice", "wrong"); }),
            "MongoWire: failed to authenticate as \"alice\"");
  EXPECT_FALSE(connection_.HasWire());
  // A user without a password does not log in at all.
  Connect("test", "alice", "");
  EXPECT_TRUE(connection_.Ping());

  test::TempDir dir;
  const QString session = dir.FilePath(QStringLiteral("s.uld"));
  TIniFile ini(session);
  ini.WriteString("SourceDB", "Host", "127.0.0.1");
  ini.WriteInteger("SourceDB", "Port", port_);
  ini.WriteString("SourceDB", "Username", "alice");
  TMongoLogon logon;
  EXPECT_TRUE(logon.LogonFromIni(session, QStringLiteral("SourceDB")));
  EXPECT_EQ(logon.GetConnectionName(), QStringLiteral("alice@127.0.0.1:%1:test").arg(port_));
  const QString port = QStringLiteral("port=%1").arg(port_);
  EXPECT_TRUE(logon.LogonFromCmdLine(
      {"host=127.0.0.1", port, "mongo_database=test", "mongo_username=alice", "password=secret"}));
  EXPECT_TRUE(logon.IsConnected());
  logon.CloseLogon();
  EXPECT_FALSE(logon.IsConnected());
  EXPECT_EQ(CaughtMessage([&] {
              logon.LogonFromCmdLine({"host=127.0.0.1", port, "database=shop", "username=alice", "password=no"});
            }),
            "Can not via cmd login database shop. MongoWire: failed to authenticate as \"alice\"");
}

TEST_P(MongoSourceTest, LogoutOnlyWhereServersStillHaveIt) {
  const int before = Logouts();
  Connect("test", "alice", "secret").Close();
  if (Is("6.0"))
    EXPECT_EQ(Logouts(), before);
  else
    EXPECT_GT(Logouts(), before);
}

TEST_P(MongoSourceTest, Catalogue) {
  TMongoDictionary dictionary;
  dictionary.SetConnection(&Connect("catalog"));
  EXPECT_EQ(dictionary.CurrentDatabase(), "catalog");
  const QStringList databases = dictionary.DatabaseNames();
  for (const char *name : {"catalog", "shop", "test"})
    EXPECT_TRUE(databases.contains(QString::fromUtf8(name))) << name;
  // More names than one batch holds: every one, once.
  QStringList collections = dictionary.CollectionNames();
  collections.sort();
  ASSERT_EQ(collections.size(), 120);
  EXPECT_EQ(collections.first(), "c001");
  EXPECT_EQ(collections.last(), "c120");
  EXPECT_EQ(collections.removeDuplicates(), 0);

  // A user without rights on admin sees the databases it may use.
  Connect("test", "alice", "secret");
  if (Is("6.0"))
    EXPECT_EQ(dictionary.DatabaseNames(), QStringList{"test"});
  else
    EXPECT_TRUE(dictionary.DatabaseNames().contains("shop"));
}

TEST_P(MongoSourceTest, CommandsAndQueryWindows) {
  TMongoConnection &mongo = Connect("shop");
  EXPECT_EQ(mongo.RunCommand(QStringLiteral("{ping: 1}")), "{\"ok\":1}");
  EXPECT_TRUE(mongo.BuildInfo().contains(QLatin1String("\"version\":\"") + QLatin1String(GetParam())));
  EXPECT_EQ(CaughtMessage([&] { mongo.RunCommand(QStringLiteral("{noSuchThing: 1}")); }),
            "Command \"noSuchThing\" failed: no such command: 'noSuchThing'");

  QStringList lines;
  EXPECT_EQ(RunQueryToLines(mongo.Wire(), "db.orders.find({paid: true}, {item: 1, _id: 0}).sort({item: -1})", lines, 0),
            2);
  EXPECT_EQ(lines, QStringList({"{\n  \"item\": \"notebook\"\n}", "{\n  \"item\": \"lamp\"\n}"}));
  EXPECT_EQ(RunQueryToLines(mongo.Wire(), "db.orders.find({}, {item: 1, _id: 0}).sort({item: 1}).limit(1)", lines, 10),
            1);
  EXPECT_EQ(lines, QStringList{"{\n  \"item\": \"lamp\"\n}"});
  EXPECT_EQ(RunQueryToLines(mongo.Wire(), "db.orders.find()", lines, 2), 2);
  // Server-side JavaScript, or on servers without eval the command it stood for.
  EXPECT_EQ(RunQueryToLines(mongo.Wire(), "db.orders.count()", lines, 0), 0);
  EXPECT_EQ(lines, QStringList{"3"});
  RunQueryToLines(mongo.Wire(), "db.getCollectionNames()", lines, 0);
  EXPECT_EQ(lines, QStringList{"[\n  \"cells\",\n  \"orders\",\n  \"sparse\"\n]"});
  if (Is("6.0")) {
    EXPECT_EQ(EvalToText(mongo.Wire(), "db.orders.find({paid: true}).count()"), "2");
    EXPECT_EQ(EvalToText(mongo.Wire(), "db.orders.distinct('item', {qty: {$gt: 5}})"), "[\n  \"pen\"\n]");
    EXPECT_TRUE(EvalToText(mongo.Wire(), "db.orders.drop()").contains(QLatin1String("no such command: 'eval'")));
  }
}

TEST_P(MongoSourceTest, ColumnsAndCellTexts) {
  TMongoReader &reader = Reader("Table", "cells", "shop");
  reader.Open();
  QStringList columns;
  for (int i = 0; i < reader.ColumnCount(); ++i)
    columns << reader.ColumnName(i);
  // The first document's fields in ordinal order, _id and _ID left out.
  EXPECT_EQ(columns, QStringList({"B",    "a",     "b",     "big",   "bin",    "dates", "dec", "deep",
                                  "docs", "empty", "flags", "mixed", "nested", "nul",   "odd", "oid",
                                  "oids", "strs",  "sum",   "tenth", "uuid",   "when",  "yes"}));
  const auto cell = [&](const char *name) { return reader.ColumnValue(static_cast<int>(columns.indexOf(name))); };
  const struct {
    const char *column, *text;
  } cells[] = {
      {"B", "[1,2,3]"},
      {"a", "{\"x\":1,\"y\":\"s\"}"},
      {"b", "1.5"},
      {"big", "9007199254740993"},
      {"bin", "[1,2]"},
      {"dates", "[2020-01-02 03:04:05.678]"},
      {"dec", "12.50"},
      {"deep", "[[1,{\"k\":1}]]"},
      {"docs", "[{\"k\":1},{\"k\":2}]"},
      {"empty", "[]"},
      {"flags", "[True,#NULL]"},
      {"mixed", "[1,{\"k\":1}]"},
      {"nested", "[[1,2],[\"a\"]]"},
      {"nul", "null"},
      {"oid", "ObjectID(\"5f1d7a9e8b3c4a2d1e0f1a01\")"},
      // Strings in a list are escaped where they would end or break the text.
      {"odd", R"(["tab\tin","quote\"in","comma,in","back\\slash","a/b","Zürich"])"},
      {"oids", R"j(["ObjectID(\"5f1d7a9e8b3c4a2d1e0f1a01\")"])j"},
      {"strs", "[\"x\",\"y\"]"},
      {"sum", "0.30000000000000004"},
      {"tenth", "0.1"},
      {"uuid", "{67452301-AB89-EFCD-0123-456789ABCDEF}"},
      {"when", "2020-01-02T03:04:05.678"},
      {"yes", "true"},
  };
  for (const auto &c : cells)
    EXPECT_EQ(cell(c.column), QString::fromUtf8(c.text)) << c.column;
  // Whole numbers, booleans and doubles with plain texts come as they are
  // too, their texts the cell texts, in both forms of the texts.
  const auto numbers = [&] {
    QStringList names;
    for (int i = 0; i < reader.ColumnCount(); ++i) {
      TCell number;
      QString text;
      if (reader.CellValue(i, number, text)) {
        names << columns[i];
        EXPECT_EQ(number.Text(), reader.ColumnValue(i)) << columns[i].toStdString();
      } else {
        EXPECT_EQ(text, reader.ColumnValue(i)) << columns[i].toStdString();
      }
    }
    return names;
  };
  EXPECT_EQ(numbers(), QStringList({"b", "big", "sum", "tenth", "yes"}));
  reader.ExactValues = true;
  EXPECT_EQ(numbers(), QStringList({"b", "big", "sum", "tenth", "yes"}));
  reader.ExactValues = false;

  FormatSettings().DecimalSeparator = QLatin1Char(',');
  FormatSettings().ShortDateFormat = QStringLiteral("dd.MM.yyyy");
  EXPECT_EQ(cell("b"), "1,5");
  EXPECT_EQ(numbers(), QStringList({"big", "yes"})); // a decimal comma is no plain text
  EXPECT_EQ(cell("dates"), "[02.01.2020 03:04:05.678]");

  // A field of the first document missing from the second reads as null;
  // one that only the second has is no column.
  reader.Next();
  EXPECT_EQ(cell("a"), "null");
  EXPECT_EQ(cell("b"), "2");
  EXPECT_FALSE(columns.contains("late"));

  reader.IncludeMongoID = true;
  reader.Open();
  EXPECT_EQ(reader.ColumnName(1), "_ID");
  EXPECT_EQ(reader.ColumnName(2), "_id");
}

TEST_P(MongoSourceTest, ACollectionReadsToTheEndOfItsCursor) {
  test::TempDir home;
  test::ScopedEnv homeEnv("HOME", home.Path().toUtf8());
  test::ScopedEnv configEnv("XDG_CONFIG_HOME", home.FilePath("config").toUtf8());
  TMongoReader &reader = Reader("Table", "big");
  EXPECT_EQ(reader.Description(), "Form Mongo Collection: big");
  EXPECT_EQ(reader.BadFileName(), home.FilePath("Documents/Quorvane/big_bad.csv"));
  const QStringList ids = ReadAll(reader);
  EXPECT_EQ(reader.EstimatedRecordCount(), 10000);
  EXPECT_EQ(reader.RecordCount(), -1);
  ASSERT_EQ(ids.size(), 10000);
  EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 10000);

  reader.Collection = QStringLiteral("nothing");
  reader.Open();
  EXPECT_FALSE(reader.HasRecord());
  reader.Close();
  EXPECT_EQ(ReadAll(reader), QStringList());
  EXPECT_EQ(reader.RecordCount(), 0);
  EXPECT_EQ(reader.ColumnCount(), 0);
}

TEST_P(MongoSourceTest, QueryCounts) {
  const struct {
    const char *query;
    int count;
    QStringList first; // the n of the first records read
    int read;
  } cases[] = {
      {"big.find({n: {$lt: 500}}, {n: 1})", -1, Numbers(0, 2), 500},
      {"db.big.find({n: {$lt: 500}}, {n: 1}).limit(5)", 5, Numbers(0, 2), 5},
      {"big.find({n: {$lt: 30}}, {n: 1}).limit(50)", 30, Numbers(0, 2), 30},
      {"big.find({n: {$gte: 9990}}, {n: 1}).sort({n: -1}).skip(2)", 8, Numbers(9997, 9995, -1), 8},
      {"big.find({n: -1})", 0, {}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.query);
    TMongoReader &reader = Reader("Query", c.query);
    reader.Open();
    EXPECT_EQ(reader.RecordCount(), c.count);
    EXPECT_EQ(reader.HasRecord(), c.read > 0); // a loop on HasRecord gets no row from an empty result
    reader.Close();
    const QStringList read = ReadAll(reader);
    EXPECT_EQ(read.size(), c.read);
    EXPECT_EQ(read.mid(0, 3), c.first);
  }
  TMongoReader &reader = Reader("Query", "db.big.find({n: {$lt: 500}})");
  EXPECT_EQ(reader.Description(), "From Mongo Query: db.big.find({n: {$lt: 500}})");
}

TEST_P(MongoSourceTest, SamplesAndWindows) {
  TMongoReader &reader = Reader("Query", "big.find({n: {$lt: 500}}, {n: 1})");
  reader.OpenFirst(10);
  EXPECT_EQ(reader.RecordCount(), 10);
  reader.Close();
  EXPECT_EQ(ReadAll(reader).size(), 500);
  // Skip 100, load 50 of a query whose length is unknown ahead.
  TPartRowDataReader window(reader, 101, 50);
  EXPECT_EQ(ReadAll(window), Numbers(100, 149));
  // Moving on resumes the server cursor after the current record.
  reader.Open();
  reader.GotoIndex(5);
  EXPECT_EQ(reader.ColumnValue(0), "4");
  reader.GotoIndex(2);
  EXPECT_EQ(reader.ColumnValue(0), "4");
  reader.Next();
  EXPECT_EQ(reader.ColumnValue(0), "5");
}

TEST_P(MongoSourceTest, ADocumentThatCannotBeReadCostsOnlyItself) {
  // In the middle, and the first two (the columns come from the third).
  const struct {
    const char *collection;
    QStringList seen;
  } cases[] = {
      {"broken", {"0", "1", "error at Row 3", "3", "4"}},
      {"broken_first", {"unreadable Row 1", "error at Row 2", "2", "3", "4"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.collection);
    TMongoReader &reader = Reader("Table", c.collection);
    reader.Open();
    ASSERT_EQ(reader.ColumnCount(), 3);
    QStringList seen;
    const int column = static_cast<int>(QStringList({"even", "n", "text"}).indexOf("n"));
    while (reader.HasRecord()) {
      try {
        seen << reader.ColumnValue(column);
      } catch (const Exception &) {
        seen << QStringLiteral("unreadable%1").arg(reader.PositionText());
      }
      try {
        reader.Next();
      } catch (const Exception &) {
        seen << QStringLiteral("error at%1").arg(reader.PositionText());
        reader.Next();
      }
    }
    EXPECT_EQ(seen, c.seen);
  }
}

// "sparse": 30 documents; "late" is in the 25th only, "mixed" holds numbers
// and texts.
TEST_P(MongoSourceTest, ALargerSampleFindsAFieldTheFirstDocumentsLack) {
  TMongoConnection &mongo = Connect("shop");
  const TColumnDiscovery all = DiscoverColumns(mongo, QStringLiteral("sparse"), false, false, 1000);
  EXPECT_EQ(all.Documents, 30);
  // $sample where the server has it (3.2 on), else the first documents.
  EXPECT_EQ(all.Sampled, !Is("2.6"));
  ASSERT_NE(all.Find(QStringLiteral("late")), nullptr);
  EXPECT_EQ(all.Find(QStringLiteral("late"))->Present, 1);
  EXPECT_EQ(all.Find(QStringLiteral("n"))->Present, 30);
  EXPECT_EQ(all.Find(QStringLiteral("_id")), nullptr);
  QStringList kinds = all.Find(QStringLiteral("mixed"))->Kinds;
  kinds.sort();
  EXPECT_EQ(kinds, QStringList({"number", "text"}));
  EXPECT_EQ(all.Describe(QStringLiteral("late")), QStringLiteral("in 1 of 30 documents (3%): text (string 1)"));
  // The BSON kinds, counted, with what a column must hold.
  const TValueProfile mixed = all.ProfileOf(QStringLiteral("mixed"));
  EXPECT_EQ(mixed.Counts[TValueProfile::Int32], 15);
  EXPECT_EQ(mixed.Counts[TValueProfile::String], 15);
  EXPECT_EQ(mixed.LongestString, 3);
  EXPECT_EQ(mixed.MostCommon(), TValueProfile::Int32);

  // A query reads its first documents, in order: the fields as first seen.
  const TColumnDiscovery query = DiscoverColumns(mongo, QStringLiteral("db.sparse.find({})"), true, true, 1000);
  EXPECT_FALSE(query.Sampled);
  EXPECT_EQ(query.Names(), QStringList({"_id", "n", "mixed", "late"}));
  const TColumnDiscovery first = DiscoverColumns(mongo, QStringLiteral("db.sparse.find({})"), true, false, 10);
  EXPECT_EQ(first.Documents, 10);
  EXPECT_EQ(first.Names(), QStringList({"n", "mixed"}));

  // A sample comes in a random order; the columns never do: they follow the
  // fields' first appearance in the collection's natural order, every time.
  const QStringList natural = DiscoverColumns(mongo, QStringLiteral("db.orders.find({})"), true, false, 1000).Names();
  for (int run = 0; run < 8; ++run)
    EXPECT_EQ(DiscoverColumns(mongo, QStringLiteral("orders"), false, false, 1000).Names(), natural) << run;
}

INSTANTIATE_TEST_SUITE_P(Generations, MongoSourceTest, testing::Values("2.6", "3.6", "6.0"));

// A member of the replica set "rs0": a fixture server of its own that answers
// hello as the primary or a secondary.
class ReplicaMember {
public:
  ~ReplicaMember() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  // role: "primary" or "secondary" of a set of its own, or "--replica-state"
  // with the state file's path, or "--mongos".
  int Start(const char *role, const char *generate = "test.big:10", const QString &stateFile = QString()) {
    const QString portFile = dir_.FilePath(QStringLiteral("port"));
    QStringList how = {"--replica-member", QLatin1String(role)};
    if (role == std::string("--replica-state"))
      how = {QLatin1String(role), stateFile};
    else if (role == std::string("--mongos"))
      how = {QLatin1String(role)};
    process_.start(QStringLiteral("/usr/bin/python3"),
                   QStringList{QStringLiteral(QV_MONGO_FIXTURE_SCRIPT), "--port-file", portFile, "--user",
                               "test:alice:secret", "--generate", QLatin1String(generate)} +
                       how);
    for (int i = 0; i < 1500 && process_.state() != QProcess::NotRunning; ++i) {
      if (const int port = dir_.ReadFile(QStringLiteral("port")).trimmed().toInt())
        return port;
      QThread::msleep(20);
    }
    return 0;
  }

  void Kill() {
    process_.kill();
    process_.waitForFinished(5000);
  }

private:
  test::TempDir dir_;
  QProcess process_;
};

TEST(ReplicaSetTest, ASeedListIsServedByItsPrimary) {
  ReplicaMember secondary, primary;
  const int secondaryPort = secondary.Start("secondary");
  const int primaryPort = primary.Start("primary");
  ASSERT_NE(secondaryPort, 0);
  ASSERT_NE(primaryPort, 0);
  TMongoConnection connection;
  connection.Database = QStringLiteral("test");
  connection.Username = QStringLiteral("alice");
  connection.Password = QStringLiteral("secret");
  connection.Seeds = {{"127.0.0.1", secondaryPort}, {"127.0.0.1", primaryPort}};
  connection.Connect();
  EXPECT_EQ(connection.Port, primaryPort);
  EXPECT_EQ(connection.Wire().Count(QStringLiteral("big")), 10);
  connection.Close();

  // Reads may go to a secondary when the read preference says so.
  connection.Seeds = {{"127.0.0.1", primaryPort}, {"127.0.0.1", secondaryPort}};
  connection.ReadPreference = QStringLiteral("secondaryPreferred");
  connection.Connect();
  EXPECT_EQ(connection.Port, secondaryPort);
  EXPECT_EQ(connection.Wire().Count(QStringLiteral("big")), 10);
  connection.Close();

  // No primary among the members: each is named with why it was passed over.
  connection.ReadPreference.clear();
  connection.Seeds = {{"127.0.0.1", secondaryPort}, {"127.0.0.1", test::FreeLoopbackPort()}};
  const QString message = CaughtMessage([&] { connection.Connect(); });
  EXPECT_TRUE(message.startsWith(QStringLiteral("No member of the seed list fits readPreference=primary: 127.0.0.1:%1 "
                                                "(a secondary); 127.0.0.1:")
                                     .arg(secondaryPort)))
      << message.toStdString();
}

// A replica set of three members that know each other, described by a
// state file the test rewrites for an election.
class ThreeMembers {
public:
  bool Start() {
    for (ReplicaMember &member : members_) {
      ports_.push_back(member.Start("--replica-state", "test.big:10", state_.FilePath(QStringLiteral("rs.json"))));
      if (ports_.back() == 0)
        return false;
    }
    Elect(0);
    return true;
  }
  // Makes member i the primary; each member's data centre tag ("" for
  // none) and how many seconds it is behind.
  void Elect(int i, const std::vector<QString> &dc = {}, const std::vector<int> &lag = {}) {
    QStringList hosts, tags, lags;
    for (size_t m = 0; m < ports_.size(); ++m) {
      const QString name = QStringLiteral("\"127.0.0.1:%1\"").arg(ports_[m]);
      hosts << name;
      if (m < dc.size() && !dc[m].isEmpty())
        tags << name + QStringLiteral(": {\"dc\": \"%1\"}").arg(dc[m]);
      if (m < lag.size())
        lags << name + QStringLiteral(": %1").arg(lag[m]);
    }
    state_.WriteFile(QStringLiteral("rs.json"),
                     QStringLiteral("{\"setName\": \"rs0\", \"hosts\": [%1], \"primary\": \"127.0.0.1:%2\", "
                                    "\"tags\": {%3}, \"lag\": {%4}}")
                         .arg(hosts.join(QLatin1String(", ")))
                         .arg(ports_[i])
                         .arg(tags.join(QLatin1String(", ")), lags.join(QLatin1String(", ")))
                         .toUtf8());
  }
  int Port(int i) const { return ports_[i]; }

private:
  test::TempDir state_;
  ReplicaMember members_[3];
  std::vector<int> ports_;
};

TEST(ReplicaSetTest, AnyMemberLeadsToThePrimaryAndReadsGoWhereThePreferenceSays) {
  ThreeMembers set;
  ASSERT_TRUE(set.Start());
  struct Case {
    const char *name;
    int seed;                 // the one seed given
    const char *replicaSet;   // replicaSet=
    bool direct;              // directConnection=true
    const char *preference;   // readPreference=
    std::vector<int> members; // where the connection may land
  };
  const Case cases[] = {
      {"a secondary seed (the host and port logon)", 1, "", false, "", {0}},
      {"a secondary seed with replicaSet", 2, "rs0", false, "", {0}},
      {"a secondary seed with directConnection", 1, "", true, "", {1}},
      {"secondary reads with the primary alone as the seed", 0, "", false, "secondary", {1, 2}},
      {"nearest from a secondary", 2, "", false, "nearest", {2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TMongoConnection connection;
    connection.Database = QStringLiteral("test");
    connection.Host = QStringLiteral("127.0.0.1");
    connection.Port = set.Port(c.seed);
    connection.ReplicaSet = QLatin1String(c.replicaSet);
    connection.DirectConnection = c.direct;
    connection.ReadPreference = QLatin1String(c.preference);
    ASSERT_EQ(CaughtMessage([&] { connection.Connect(); }), "<nothing raised>");
    EXPECT_TRUE(std::find_if(c.members.begin(), c.members.end(),
                             [&](int i) { return set.Port(i) == connection.Port; }) != c.members.end())
        << connection.Port;
    // The member takes the reads (a secondary refuses them without a mode).
    EXPECT_EQ(connection.Wire().Count(QStringLiteral("big")), 10);
    connection.Close();
  }

  // After an election the next connect, from the old primary, finds the new one.
  set.Elect(2);
  TMongoConnection connection;
  connection.Database = QStringLiteral("test");
  connection.Host = QStringLiteral("127.0.0.1");
  connection.Port = set.Port(0);
  connection.Connect();
  EXPECT_EQ(connection.Port, set.Port(2));
  connection.Close();

  // A set other than the one asked for is never read from, and says why.
  connection.ReplicaSet = QStringLiteral("payments");
  const QString message = CaughtMessage([&] { connection.Connect(); });
  EXPECT_TRUE(
      message.contains(QStringLiteral("127.0.0.1:%1 (a member of the replica set rs0, not payments)").arg(set.Port(2))))
      << message.toStdString();
}

TEST(ReplicaSetTest, TagsAndStalenessChooseTheSecondary) {
  ThreeMembers set;
  ASSERT_TRUE(set.Start());
  // Member 1 is in ny and five minutes behind; member 2 is in sf and current.
  set.Elect(0, {"", "ny", "sf"}, {0, 300, 0});
  struct Case {
    const char *name;
    const char *preference;
    std::vector<QMap<QString, QString>> tags;
    int maxStaleness;
    int member; // -1: none fits
  };
  const Case cases[] = {
      {"the tag set names sf", "secondary", {{{"dc", "sf"}}}, -1, 2},
      {"the tag set names ny", "secondary", {{{"dc", "ny"}}}, -1, 1},
      {"the first set no member has gives way to the next", "secondary", {{{"dc", "tokyo"}}, {{"dc", "ny"}}}, -1, 1},
      {"a member too far behind is passed over", "secondary", {}, 90, 2},
      {"the bound passes over the sf member too", "secondary", {{{"dc", "ny"}}}, 90, -1},
      {"no secondary fits: the primary", "secondaryPreferred", {{{"dc", "tokyo"}}}, -1, 0},
      {"no secondary fits and none else is taken", "secondary", {{{"dc", "tokyo"}}}, -1, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TMongoConnection connection;
    connection.Database = QStringLiteral("test");
    connection.Host = QStringLiteral("127.0.0.1");
    connection.Port = set.Port(0);
    connection.ReadPreference = QLatin1String(c.preference);
    connection.ReadPreferenceTags = c.tags;
    connection.MaxStalenessSeconds = c.maxStaleness;
    const QString message = CaughtMessage([&] { connection.Connect(); });
    if (c.member < 0) {
      EXPECT_TRUE(message.startsWith("No member of the seed list fits readPreference=secondary"))
          << message.toStdString();
      continue;
    }
    ASSERT_EQ(message, "<nothing raised>");
    EXPECT_EQ(connection.Port, set.Port(c.member));
    EXPECT_EQ(connection.Wire().Count(QStringLiteral("big")), 10);
    connection.Close();
  }
}

TEST(X509Test, TheClientCertificateIsTheLogon) {
  const int backend = test::MongoFixturePort("6.0");
  QV_REQUIRE_SERVER(backend != 0, "the fixture servers are not running; ctest starts them");
  test::TempDir certificates;
  QString why;
  ASSERT_TRUE(test::MakeTestCertificates(certificates.Path(), &why)) << why.toStdString();
  // The terminator wants a client certificate of the test authority.
  test::TlsTerminator terminator;
  ASSERT_TRUE(terminator.Start(certificates.Path(), backend, true, &why)) << why.toStdString();
  const auto uri = [&](const char *user, const char *more) {
    // Put together, not with arg(): the user's "%3D" is no place marker.
    return QStringLiteral("mongodb://") + QLatin1String(user) +
           QStringLiteral("localhost:%1/test?tls=true&tlsCAFile=%2&authMechanism=MONGODB-X509")
               .arg(terminator.Port())
               .arg(certificates.FilePath("ca.pem")) +
           QLatin1String(more);
  };
  const QString key = QStringLiteral("&tlsCertificateKeyFile=%1&tlsCertificateKeyFilePassword=%2")
                          .arg(certificates.FilePath("client.pem"), QLatin1String(test::ClientKeyPassword));
  const struct {
    const char *name;
    QString uri;
    const char *says; // "<nothing raised>" when the logon succeeds
  } cases[] = {
      {"the subject taken from the certificate", uri("", key.toUtf8().constData()), "<nothing raised>"},
      {"the subject named", uri("CN%3Dqv-client@", key.toUtf8().constData()), "<nothing raised>"},
      {"another subject named", uri("CN%3Dsomeone@", key.toUtf8().constData()),
       "MongoWire: failed to authenticate as \"CN=someone\""},
      {"no certificate", uri("", ""), "give it in tlsCertificateKeyFile"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TMongoLogonOption option;
    option.Uri = c.uri;
    TMongoConnection connection;
    const QString message = CaughtMessage([&] {
      option.ApplyToConnection(connection);
      connection.Connect();
      EXPECT_EQ(connection.Wire().Count(QStringLiteral("big")), 10000);
    });
    EXPECT_TRUE(message.contains(QLatin1String(c.says))) << message.toStdString();
    connection.Close();
  }
}

TEST(ReplicaSetTest, AMongosTakesEveryPreferenceAndIsToldIt) {
  ReplicaMember router;
  const int port = router.Start("--mongos");
  ASSERT_NE(port, 0);
  for (const char *mode : {"secondaryPreferred", "secondary"}) {
    SCOPED_TRACE(mode);
    TMongoConnection connection;
    connection.Database = QStringLiteral("test");
    connection.Seeds = {{"127.0.0.1", port}};
    connection.ReadPreference = QLatin1String(mode);
    ASSERT_EQ(CaughtMessage([&] { connection.Connect(); }), "<nothing raised>");
    EXPECT_EQ(connection.Wire().Count(QStringLiteral("big")), 10);
    const QString stats = connection.RunCommand(QStringLiteral("{\"fixtureStats\": 1}"));
    EXPECT_TRUE(stats.contains(QStringLiteral("\"lastReadPreference\":\"%1\"").arg(QLatin1String(mode))))
        << stats.toStdString();
    connection.Close();
  }
}

TEST(ReplicaSetTest, AMemberLostInTheMiddleOfAReadEndsTheItemAndTheNextRunTakesALiveOne) {
  ReplicaMember first, second;
  const int firstPort = first.Start("primary", "test.big:2000");
  const int secondPort = second.Start("primary", "test.big:2000");
  ASSERT_NE(firstPort, 0);
  ASSERT_NE(secondPort, 0);
  TMongoConnection connection;
  connection.Database = QStringLiteral("test");
  connection.Seeds = {{"127.0.0.1", firstPort}, {"127.0.0.1", secondPort}};
  connection.Connect();
  ASSERT_EQ(connection.Port, firstPort);
  TMongoReader reader(connection);
  reader.SourceKind = QStringLiteral("Table");
  reader.Collection = QStringLiteral("big");
  reader.Open();
  // The first batch is in hand; the member goes away before the next.
  int read = 0;
  while (read < TMongoReader::BatchSize - 1 && reader.HasRecord()) {
    reader.Next();
    ++read;
  }
  first.Kill();
  QString message;
  try {
    for (int i = 0; i < 300; ++i)
      reader.Next();
  } catch (const std::exception &e) {
    message = QString::fromUtf8(e.what());
  }
  EXPECT_TRUE(message.startsWith(
      QStringLiteral("The MongoDB server 127.0.0.1:%1 was lost in the middle of the read").arg(firstPort)))
      << message.toStdString();
  // The next run connects to the member that is left.
  connection.Connect();
  EXPECT_EQ(connection.Port, secondPort);
  EXPECT_EQ(connection.Wire().Count(QStringLiteral("big")), 2000);
}

} // namespace
} // namespace quorvane
