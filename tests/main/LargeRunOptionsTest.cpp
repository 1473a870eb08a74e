// The keys of large runs, the session's own, and where checkpoints go.
#include "main/LargeRun.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Every Read here passes its keys first and the session file second; a key overrides what the
// session says, so the session's Parallel=3 and Resume=1 become 1 and off once "parallel=1" and
// "resume=off" are given.
TEST(LargeRunOptionsTest, KeysAndTheSessionsOwnSettings) {
  test::TempDir dir;
  QFile session(dir.FilePath("s.uld"));
  ASSERT_TRUE(session.open(QIODevice::WriteOnly));
  session.write("[Convert]\nParallel=3\nResume=1\n");
  session.close();
  QString error;
  // The session's settings, and keys that stand for them.
  std::optional<TLargeRunOptions> options = TLargeRunOptions::Read({}, session.fileName(), error);
  ASSERT_TRUE(options) << error.toStdString();
  EXPECT_EQ(options->Parallel, 3);
  EXPECT_TRUE(options->Resume);
  options = TLargeRunOptions::Read({"parallel=1", "resume=off", "verify=only"}, session.fileName(), error);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->Parallel, 1);
  EXPECT_FALSE(options->Resume);
  EXPECT_EQ(options->Verify, TLargeRunOptions::TVerify::Only);
  // One range of many runs alone, whatever the session says.
  options = TLargeRunOptions::Read({"partition=2/5"}, session.fileName(), error);
  ASSERT_TRUE(options) << error.toStdString();
  EXPECT_EQ(options->PartitionText(), "2/5");
  EXPECT_EQ(options->Parallel, 1);
  // Without any: nothing changes.
  options = TLargeRunOptions::Read({}, QString(), error);
  ASSERT_TRUE(options);
  EXPECT_FALSE(options->Any());

  struct Bad {
    QStringList keys;
    const char *message;
  };
  // Each case must make Read return no options. Its message is matched with startsWith, so the
  // shorter texts check only the head of the error.
  for (const Bad &bad : {
           Bad{{"partition=0/4"}, "partition=0/4: give K/N, the range K (from 1) of N ranges, such as 2/8"},
           Bad{{"partition=5/4"}, "partition=5/4: give K/N"},
           Bad{{"partition=2"}, "partition=2: give K/N"},
           Bad{{"partition=a/b"}, "partition=a/b: give K/N"},
           Bad{{"parallel=0"}, "parallel=0: give the number of ranges to run at once, 1 to 64"},
           Bad{{"parallel=65"}, "parallel=65: give the number"},
           Bad{{"parallel=2", "partition=1/2"}, "partition= runs one range of its own: it cannot take parallel="},
           Bad{{"resume=maybe"}, "resume=maybe: the values are \"on\" and \"off\"."},
           Bad{{"verify=twice"}, "verify=twice: the values are \"on\", \"off\" and \"only\"."},
       }) {
    // The error is cleared for each case so that text left by an earlier case cannot satisfy
    // startsWith.
    error.clear();
    EXPECT_FALSE(TLargeRunOptions::Read(bad.keys, QString(), error)) << bad.keys.join(' ').toStdString();
    EXPECT_TRUE(error.startsWith(QLatin1String(bad.message))) << error.toStdString();
  }
}

TEST(LargeRunOptionsTest, CheckpointsGoNextToTheLogElseUnderTheStateFolder) {
  TLargeRunOptions options;
  options.Resume = true;
  EXPECT_EQ(TCheckpointFile::PathFor(options, "/s/orders.uld", "/logs/orders.log"), "/logs/orders.log.checkpoint");
  // With no log file the checkpoint goes under the state folder: "/state" + "/quorvane/" + the
  // session's file name + ".checkpoint". The variable is unset afterwards so that later tests do
  // not see it.
  qputenv("XDG_STATE_HOME", "/state");
  EXPECT_EQ(TCheckpointFile::PathFor(options, "/s/orders.uld", QString()), "/state/quorvane/orders.uld.checkpoint");
  qunsetenv("XDG_STATE_HOME");
  // A partition adds "part-K-of-N" before ".checkpoint", so ranges of one session never share a
  // file.
  options.Partition = 2;
  options.Partitions = 8;
  EXPECT_EQ(TCheckpointFile::PathFor(options, "/s/orders.uld", "/logs/orders.log"),
            "/logs/orders.log.part-2-of-8.checkpoint");
  // An explicit CheckpointFile is used as it stands, ahead of both the log-based path and the
  // partition suffix.
  options.CheckpointFile = "/elsewhere/mine.json";
  EXPECT_EQ(TCheckpointFile::PathFor(options, "/s/orders.uld", "/logs/orders.log"), "/elsewhere/mine.json");

  // Worked numbers: 1000 rows in 2000 ms give 500 rows/s, 1000 of 4000 rows give 25 %, and the
  // 3000 rows left at 500 rows/s take 6 s. Past the total the share stops at 100 % and the time
  // left is dropped, while a total of -1 drops both.
  EXPECT_EQ(ProgressText(1000, 4000, 2000, 0), "1000 rows, 500 rows/s, 25 %, 00:00:06 left");
  EXPECT_EQ(ProgressText(5000, 4000, 2000, 3), "5000 rows, 2500 rows/s, 100 %, 3 failed");
  EXPECT_EQ(ProgressText(10, -1, 1000, 0), "10 rows, 10 rows/s");
}

} // namespace
} // namespace quorvane
