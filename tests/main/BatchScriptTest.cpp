#include "main/BatchScript.h"

#include "support/CaughtMessage.h"
#include "support/FakeCrontab.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(BatchScriptTest, OnlyThePasswordOfALogonIsMasked) {
  const struct {
    const char *text, *shown;
  } cases[] = {
      {" mongo_username='ann' mongo_password='s3cret' mongo_host='h'",
       " mongo_username='ann' mongo_password='******' mongo_host='h'"},
      {" mssql_password='' mssql_server='x'", " mssql_password='******' mssql_server='x'"},
      {" mongo_password='it'\\''s a \"secret\"' mongo_port='27017'", " mongo_password='******' mongo_port='27017'"},
      {" mssql_password='end'", " mssql_password='******'"},
      {" dbtype='SQLite' mssql_database='/tmp/password=x.db'", " dbtype='SQLite' mssql_database='/tmp/password=x.db'"},
      {" mssql_database='a.db'", " mssql_database='a.db'"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TBatchOptions::MaskPassword(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown)) << c.text;
}

// A crontab program of the test's own, keeping the table in a file of the
// test's folder: never the machine's.
class CrontabTest : public testing::Test {
protected:
  void SetUp() override { ASSERT_FALSE(test::WriteFakeCrontab(dir_.Path()).isEmpty()); }

  test::TempDir dir_;
  test::ScopedEnv crontab_{"QUORVANE_CRONTAB", dir_.FilePath("crontab").toUtf8()};
};

TEST_F(CrontabTest, ALineIsInstalledOnceBesideTheUsersOwnAndRemovedAgain) {
  TCrontab crontab;
  EXPECT_TRUE(crontab.Lines().isEmpty()) << "no crontab yet";
  const QString line = QStringLiteral("0 2 * * * '/home/u/it'\\''s/east.sh'");
  EXPECT_TRUE(crontab.Install(line));
  EXPECT_EQ(dir_.ReadFile("crontab.table"), line.toUtf8() + "\n");

  QFile table(dir_.FilePath("crontab.table"));
  ASSERT_TRUE(table.open(QIODevice::WriteOnly));
  table.write("MAILTO=u\n# mine\n30 6 * * 1 backup\n" + line.toUtf8() + "\n");
  table.close();
  EXPECT_FALSE(crontab.Install(line)) << "never twice";
  EXPECT_TRUE(crontab.Remove(line));
  EXPECT_EQ(dir_.ReadFile("crontab.table"), "MAILTO=u\n# mine\n30 6 * * 1 backup\n") << "the user's own lines stay";
  EXPECT_FALSE(crontab.Remove(line));
}

TEST_F(CrontabTest, AProgramThatFailsIsReported) {
  test::ScopedEnv missing{"QUORVANE_CRONTAB", dir_.FilePath("no-such-crontab").toUtf8()};
  EXPECT_TRUE(test::CaughtMessage([] { TCrontab().Install(QStringLiteral("0 2 * * * x")); }).startsWith("Cannot run"));
}

} // namespace
} // namespace quorvane
