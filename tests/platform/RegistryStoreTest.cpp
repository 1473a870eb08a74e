/*
 * Checks TRegistryStore, a file-backed store of registry-style keys holding typed values. Each
 * case writes through one instance and reads through another opened on the same path, as a
 * separate program would. The cases cover key and value names that match regardless of case, reads
 * that return nothing when the type differs, escaped text, subkey listing and recursive deletion,
 * the file's permission bits, and two forked processes writing at once without losing values.
 */
#include "platform/RegistryStore.h"

#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvane {
namespace {

class RegistryStoreTest : public testing::Test {
protected:
  test::TempDir dir_;
  // Declared after dir_, so the temporary directory exists before the store is built on a path
  // inside it.
  TRegistryStore store_{dir_.Path() + QStringLiteral("/Velmora/registry.ini")};
};

TEST_F(RegistryStoreTest, KeepsTypedValuesUnderCaseInsensitiveNames) {
  const QString key = QStringLiteral("Software\\Velmora\\Quorvane");
  store_.WriteString(key, "NotShowLaunch", "-1");
  store_.WriteInteger(key, "Count", 7);
  store_.WriteBool(key, "Flag", true);
  store_.WriteString(key, "Odd", "quote \" backslash \\ line\nbreak [x]=y");

  TRegistryStore again(store_.Path()); // what another program sees
  EXPECT_EQ(again.ReadString("software\\VELMORA\\quorvane", "notshowlaunch"), QStringLiteral("-1"));
  EXPECT_EQ(again.ReadInteger(key, "COUNT"), 7);
  EXPECT_EQ(again.ReadBool(key, "flag"), true);
  EXPECT_EQ(again.ReadString(key, "Odd"), QStringLiteral("quote \" backslash \\ line\nbreak [x]=y"));
  // A value reads back only as the type it was written as; the other typed reads return no value.
  EXPECT_FALSE(again.ReadString(key, "Count").has_value()); // an integer is not a string
  EXPECT_FALSE(again.ReadInteger(key, "NotShowLaunch").has_value());
  EXPECT_FALSE(again.ReadString(key, "Missing").has_value());

  // Writing a name in another case replaces the value; the name keeps its first spelling and its
  // position in the list.
  store_.WriteString(key, "NOTSHOWLAUNCH", "0");
  EXPECT_EQ(store_.ValueNames(key), QStringList({"NotShowLaunch", "Count", "Flag", "Odd"}));
  store_.DeleteValue(key, "count");
  EXPECT_FALSE(store_.ValueExists(key, "Count"));

  struct stat info {};
  ASSERT_EQ(stat(QFile::encodeName(store_.Path()).constData(), &info), 0);
  // 0600: only the owner may read or write the file.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(RegistryStoreTest, ListsSubkeysWhoseNamesHoldSlashes) {
  const QString list = QStringLiteral("Software\\Velmora\\SqlServerList");
  store_.CreateKey(list + "\\sql1//INSTANCE");
  store_.WriteString(list + "\\db.example.com", "Host", "db.example.com");
  store_.WriteString(list + "\\db.example.com\\Deeper", "x", "1");
  store_.CreateKey(list + "\\LastTime");
  // Only direct children are listed ("Deeper" is not). A name holding "//" comes back as written,
  // in creation order.
  EXPECT_EQ(store_.SubKeyNames(list), QStringList({"sql1//INSTANCE", "db.example.com", "LastTime"}));
  EXPECT_TRUE(store_.KeyExists("Software\\Velmora"));
  EXPECT_FALSE(store_.KeyExists("Software\\Velmora\\MongoList"));

  // Deletion matches the key in any case and removes its subkeys too.
  store_.DeleteKey(list + "\\DB.EXAMPLE.COM");
  EXPECT_EQ(store_.SubKeyNames(list), QStringList({"sql1//INSTANCE", "LastTime"}));
  EXPECT_FALSE(store_.KeyExists(list + "\\db.example.com\\Deeper"));
}

TEST_F(RegistryStoreTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int PerProcess = 40;
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    // Each child opens its own store on the same file and writes 40 values under its own key.
    // _exit ends the child without running gtest's or static exit handlers.
    children[p] = fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      TRegistryStore store(store_.Path());
      for (int i = 0; i < PerProcess; ++i)
        store.WriteInteger(QStringLiteral("Software\\P%1").arg(p), QStringLiteral("V%1").arg(i), i);
      _exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int p = 0; p < 2; ++p)
    EXPECT_EQ(store_.ValueNames(QStringLiteral("Software\\P%1").arg(p)).size(), PerProcess) << p;
}

} // namespace
} // namespace quorvane
