/*
 * Checks how the program's name is derived from its executable path and where per-user data lives:
 * under XDG_CONFIG_HOME when it holds an absolute path, otherwise under the home folder's .config.
 * Each folder test points XDG_CONFIG_HOME at a fresh temporary folder through a scoped override,
 * so any folder the calls create lands there and is removed with it.
 */
#include "app/AppFolders.h"

#include "app/App.h"
#include "platform/Exception.h"
#include "platform/Paths.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Only a lowercase ".exe" is cut out, wherever it stands: "my.executable" loses the ".exe" inside
// it, "a.exe.exe" keeps one, and "Tool.EXE" is left whole.
TEST(AppFoldersTest, AppNameIsTheExecutableNameWithoutExe) {
  const struct {
    const char *path;
    const char *appName;
  } cases[] = {{"/opt/q/quorvane", "quorvane"},
               {"/opt/q/Tool.exe", "Tool"},
               {"/opt/q/Tool.EXE", "Tool.EXE"},
               {"/opt/q/a.exe.exe", "a.exe"},
               {"/opt/q/my.executable", "mycutable"}};
  for (const auto &c : cases)
    EXPECT_EQ(AppNameFromPath(QLatin1String(c.path)), QLatin1String(c.appName)) << c.path;
}

TEST(AppFoldersTest, ApplicationDataFolderIsCreatedUnderXdgConfigHome) {
  test::TempDir dir;
  const test::ScopedEnv config("XDG_CONFIG_HOME", dir.Path().toUtf8());
  EXPECT_EQ(ApplicationDataFolder(), dir.FilePath(QStringLiteral("Quorvane")));
  EXPECT_TRUE(QDir(dir.FilePath(QStringLiteral("Quorvane"))).exists());
}

TEST(AppFoldersTest, TheProgramsExceptionLogSharesTheSettingsFolder) {
  test::TempDir dir;
  const test::ScopedEnv config("XDG_CONFIG_HOME", dir.Path().toUtf8());
  // The log folder follows the name passed in, not the running program's, so "Tool" gets its own
  // folder beside the program's.
  EXPECT_EQ(ExceptionLogFileName("quorvane"), dir.FilePath("Quorvane/exception.log"));
  EXPECT_EQ(ExceptionLogFileName("Tool"), dir.FilePath("Tool/exception.log"));
}

TEST(AppFoldersTest, RelativeXdgConfigHomeIsIgnored) {
  const test::ScopedEnv config("XDG_CONFIG_HOME", "relative/path");
  // A relative value is not used at all; the folder falls back to .config in the home folder.
  EXPECT_EQ(RoamingAppDataFolder(), QDir::homePath() + QStringLiteral("/.config"));
}

TEST(AppFoldersTest, FolderThatCannotBeCreatedRaises) {
  test::TempDir dir;
  // A plain file where the config folder should be makes creating the data folder beneath it fail.
  const QString blocker = dir.FilePath(QStringLiteral("not-a-folder"));
  QFile file(blocker);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  const test::ScopedEnv config("XDG_CONFIG_HOME", blocker.toUtf8());
  try {
    ApplicationDataFolder();
    // Reached only if the call returned; the expected exception quotes the full path it tried to
    // create.
    FAIL() << "no exception";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Cannot create \"") + blocker + QStringLiteral("/Quorvane\""));
  }
}

} // namespace
} // namespace quorvane
