// Collections too large for one run, through the built program: a run killed
// and resumed, ranges loaded by several processes or threads at once, reads cut short
// by a lost cursor or an election, and the table checked against the
// collection.
#include "support/ConversionTest.h"
#include "support/PrivateMongo.h"
#include "support/RunProcess.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace quorvane {
namespace {

using test::Outcome;

class LargeRunTest : public test::ConversionTest {
protected:
  LargeRunTest() : ConversionTest("regions") {}
  void PrepareTables() override {
    Exec("drop table if exists " + Table("big"));
    Exec("create table " + Table("big") + " (id varchar(40), n integer, text varchar(40))");
  }
  bool IsSqlite() const { return GetParam() == std::string("SQLite"); }

  // The keys of both logons, MongoDB at a port of the test's own (or a
  // connection string).
  QStringList Keys(const QString &mongo) const {
    QStringList keys{mongo.startsWith("mongodb://") ? "mongo_uri=" + mongo : "mongo_host=127.0.0.1",
                     "mongo_port=" + (mongo.startsWith("mongodb://") ? "27017" : mongo), "mongo_database=big"};
    const TUniConnection &db = servers_.Db->GetConnection();
    if (IsSqlite())
      return keys << "dbtype=SQLite"
                  << "mssql_database=" + db.Database;
    return keys << "dbtype=PostgreSQL"
                << "mssql_server=" + db.Server << QStringLiteral("mssql_port=%1").arg(db.Port)
                << "mssql_database=" + db.Database << "mssql_username=" + db.Username;
  }
  // Append, or Replace (LoadType 1) where loadType_ says.
  QString Session(int errorsToAllow = 0) {
    const QString path = dir_.FilePath("big.uld");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(("[Convert]\nConvertType=MongoCollectionToTable\nSourceType=MongoCollection\nDestType=Table\n"
                "SourceCollection=docs\nIncludeMongoID=1\nSelectedColumnNames=_id|n|text\nDestSchema=" +
                servers_.Schema + "\nDestTable=big\nLoadType=" + QString::number(loadType_) +
                "\nDestFields=id;;;|n;;;|text;;;\nErrorsToAllow=" + QString::number(errorsToAllow) + "\n")
                   .toUtf8());
    return path;
  }
  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir_.Path());
    env.insert("XDG_CONFIG_HOME", dir_.FilePath("config"));
    env.insert("XDG_STATE_HOME", dir_.FilePath("state"));
    env.remove("DISPLAY");
    return env;
  }
  QStringList Arguments(const QString &mongo, const QStringList &more) {
    return Keys(mongo) << "session=" + Session() << "logfile=" + dir_.FilePath("run.log") << more;
  }
  Outcome Run(const QString &mongo, const QStringList &more) {
    return test::RunProcess(QUORVANE_EXE, Arguments(mongo, more), Environment(), dir_.Path());
  }
  std::unique_ptr<QProcess> Start(const QString &mongo, const QStringList &more) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(Environment());
    process->setWorkingDirectory(dir_.Path());
    process->start(QUORVANE_EXE, Arguments(mongo, more));
    EXPECT_TRUE(process->waitForStarted());
    return process;
  }
  // Waits until the checkpoint file says that many rows are written.
  bool WaitForCheckpoint(const QString &path, int rows, const QProcess &run) {
    const QRegularExpression written(QStringLiteral("\"written\": (\\d+)"));
    for (int i = 0; i < 3000 && run.state() != QProcess::NotRunning; ++i) {
      QFile file(path);
      if (file.open(QIODevice::ReadOnly)) {
        const QRegularExpressionMatch match = written.match(QString::fromUtf8(file.readAll()));
        if (match.hasMatch() && match.captured(1).toInt() >= rows)
          return true;
      }
      QThread::msleep(10);
    }
    return false;
  }
  // Rows and distinct ids of the table.
  QString Counts() { return servers_.Rows("select count(*), count(distinct id) from " + Table("big")).value(0); }
  QString LogText() const { return dir_.ReadFile("run.log"); }

  int loadType_ = 0;
};

TEST_P(LargeRunTest, AKilledRunResumesAfterItsLastCommitAndLoadsEveryDocumentOnce) {
  // Append into PostgreSQL; into SQLite a Replace, which empties the table
  // on the first run only.
  if (IsSqlite()) {
    loadType_ = 1;
    Exec("insert into " + Table("big") + " (id, n, text) values ('before', -1, 'emptied by the first run')");
  }
  test::PrivateMongo mongo;
  const QString port = QString::number(mongo.Start({"--generate", "big.docs:300000"}));
  ASSERT_NE(port, "0");
  const QString checkpoint = dir_.FilePath("run.log.checkpoint");
  std::unique_ptr<QProcess> run = Start(port, {"resume=on"});
  ASSERT_TRUE(WaitForCheckpoint(checkpoint, 20000, *run)) << "the run ended before it was killed";
  run->kill(); // SIGKILL: no clean-up of any kind
  run->waitForFinished();
  const int before = Counts().section('|', 0, 0).toInt();
  EXPECT_GE(before, 20000);
  EXPECT_LT(before, 300000);

  // A session that changed since the checkpoint is not resumed.
  Session(5);
  QFile::copy(dir_.FilePath("big.uld"), dir_.FilePath("changed.uld"));
  const Outcome refused = test::RunProcess(QUORVANE_EXE,
                                           Keys(port) << "session=" + dir_.FilePath("changed.uld")
                                                      << "logfile=" + dir_.FilePath("run.log") << "resume=on"
                                                      << "checkpoint=" + checkpoint,
                                           Environment(), dir_.Path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.out.contains("Resume refused: the session file changed since the checkpoint"))
      << refused.out.toStdString();
  EXPECT_EQ(Counts().section('|', 0, 0).toInt(), before);

  // The same command again: on after the last commit, each document once.
  const Outcome resumed = Run(port, {"resume=on", "verify=on"});
  EXPECT_EQ(resumed.status, 0) << resumed.out.toStdString() << resumed.err.toStdString();
  EXPECT_TRUE(resumed.out.contains("Resumed after _id ")) << resumed.out.toStdString();
  EXPECT_TRUE(resumed.out.contains("Verified: 300000 documents in MongoDB, 300000 rows in the table\n"));
  EXPECT_EQ(Counts(), "300000|300000");
  EXPECT_FALSE(QFile::exists(checkpoint)) << "a finished run leaves no checkpoint";
}

TEST_P(LargeRunTest, RangesLoadedByFourProcessesOrByOneParallelRunHoldEachDocumentOnceAndTheCheckFindsAMissingRow) {
  test::PrivateMongo mongo;
  const QString port = QString::number(mongo.Start({"--generate", "big.docs:20000:mixed"}));
  ASSERT_NE(port, "0");
  // Four processes at once, as a job runner starts them.
  std::vector<std::unique_ptr<QProcess>> runs;
  for (int k = 1; k <= 4; ++k)
    runs.push_back(Start(port, {QStringLiteral("partition=%1/4").arg(k)}));
  for (auto &run : runs) {
    ASSERT_TRUE(run->waitForFinished(120000));
    EXPECT_EQ(run->exitCode(), 0) << run->readAllStandardOutput().toStdString();
  }
  EXPECT_EQ(Counts(), "20000|20000");

  // The same from one command: four ranges on threads of their own.
  Exec("delete from " + Table("big"));
  const Outcome parallel = Run(port, {"parallel=4", "verify=on"});
  EXPECT_EQ(parallel.status, 0) << parallel.out.toStdString() << parallel.err.toStdString();
  EXPECT_EQ(Counts(), "20000|20000");
  for (int k = 1; k <= 4; ++k)
    EXPECT_TRUE(parallel.out.contains(QRegularExpression(
        QStringLiteral("\\[%1/4\\] Verified: (\\d+) documents in MongoDB, \\1 rows in the table\\n").arg(k))))
        << parallel.out.toStdString();
  EXPECT_TRUE(parallel.out.endsWith("Ranges: 4, succeeded 4\n"));

  // A row gone: the check names it and the status says so.
  const QString gone = servers_.Rows("select id from " + Table("big") + " where n = 777").value(0);
  Exec("delete from " + Table("big") + " where n = 777");
  const Outcome check = Run(port, {"verify=only"});
  EXPECT_EQ(check.status, 3) << check.out.toStdString();
  EXPECT_TRUE(check.out.contains(
      "Verified: 20000 documents in MongoDB, 19999 rows in the table; 1 missing, _id: " + gone + "\n"))
      << check.out.toStdString();
  EXPECT_TRUE(LogText().contains("[error]\tVerified: 20000 documents")) << LogText().toStdString();
  EXPECT_EQ(Counts(), "19999|19999") << "verify=only converts nothing";
}

TEST_P(LargeRunTest, ALostCursorOrAnElectionInTheMiddleOfAResumableReadDoesNotEndIt) {
  if (!IsSqlite())
    GTEST_SKIP() << "the source side: one destination is enough";
  {
    // Every cursor is gone at its fourth getMore, as one the server timed out.
    test::PrivateMongo mongo;
    const QString port = QString::number(mongo.Start({"--generate", "big.docs:20000", "--cursor-lost-after", "4"}));
    ASSERT_NE(port, "0");
    // Two ranges at once, each reading again after its own last _id.
    const Outcome run = Run(port, {"resume=on", "parallel=2"});
    EXPECT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(Counts(), "20000|20000");
    const Outcome plain = Run(port, {});
    EXPECT_EQ(plain.status, 1) << "without resume the lost cursor ends the item";
  }
  Exec("delete from " + Table("big"));
  // A replica set of two whose primary steps down in the middle of the read.
  test::TempDir states;
  const QString state = states.FilePath("set.json");
  test::PrivateMongo first, second;
  const QStringList common = {"--generate", "big.docs:20000", "--get-more-delay", "15", "--replica-state", state};
  const int firstPort = first.Start(common);
  const int secondPort = second.Start(common);
  ASSERT_NE(firstPort, 0);
  ASSERT_NE(secondPort, 0);
  const auto describe = [&](int primary) {
    QFile file(state + ".tmp");
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QStringLiteral("{\"setName\": \"rs0\", \"hosts\": [\"127.0.0.1:%1\", \"127.0.0.1:%2\"], "
                              "\"primary\": \"127.0.0.1:%3\"}")
                   .arg(firstPort)
                   .arg(secondPort)
                   .arg(primary)
                   .toUtf8());
    file.close();
    QFile::remove(state);
    QFile::rename(state + ".tmp", state);
  };
  describe(firstPort);
  const QString uri =
      QStringLiteral("mongodb://127.0.0.1:%1,127.0.0.1:%2/big?replicaSet=rs0").arg(firstPort).arg(secondPort);
  std::unique_ptr<QProcess> run = Start(uri, {"resume=on"});
  ASSERT_TRUE(WaitForCheckpoint(dir_.FilePath("run.log.checkpoint"), 2000, *run));
  describe(secondPort); // the election: the first member is a secondary now
  ASSERT_TRUE(run->waitForFinished(120000));
  EXPECT_EQ(run->exitCode(), 0) << run->readAllStandardOutput().toStdString()
                                << run->readAllStandardError().toStdString();
  EXPECT_EQ(Counts(), "20000|20000");
}

INSTANTIATE_TEST_SUITE_P(Databases, LargeRunTest, testing::Values("PostgreSQL", "SQLite"));

} // namespace
} // namespace quorvane
