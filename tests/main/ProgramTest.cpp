// Runs the built program as a user or a scheduler would.

#include "platform/CommandLine.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::Outcome;

// Runs the program with a private configuration folder and, unless given one,
// no display at all.
Outcome RunProgram(const QStringList &arguments, const QString &configHome, const QString &display = QString()) {
  // Every display variable is removed so that the program cannot reach a window system unless the
  // caller passes a display. XDG_CONFIG_HOME points at the test's folder, so any settings the
  // program creates can be looked for there.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    env.remove(QLatin1String(name));
  if (!display.isEmpty())
    env.insert(QStringLiteral("DISPLAY"), display);
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
  return test::RunProcess(QStringLiteral(QUORVANE_EXE), arguments, env);
}

// "--help" and "-h" must both print the usage text, including the exit statuses and some keys, and
// exit 0. "--version" must print exactly the program name and QV_VERSION on one line.
TEST(ProgramTest, HelpAndVersionAnswerAndExitZero) {
  test::TempDir config;
  for (const char *flag : {"--help", "-h"}) {
    const Outcome outcome = RunProgram({QLatin1String(flag)}, config.Path());
    EXPECT_EQ(outcome.status, 0) << flag;
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("Exit status:"))) << flag;
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("session=FILE"))) << flag;
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("dbtype="))) << flag;
  }
  const Outcome version = RunProgram({QStringLiteral("--version")}, config.Path());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, QStringLiteral("quorvane " QV_VERSION "\n"));
  // Answering them creates no settings folder.
  EXPECT_TRUE(QDir(config.Path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// The key list is checked both ways: the program's CommandLineKeys() must match it exactly, and
// --help must mention each key.
TEST(ProgramTest, HelpNamesEveryKeyTheCommandLineTakes) {
  // Every key, each alias on its own. A key read by the program but missing
  // here fails the comparison below; one missing from --help fails the loop.
  const QStringList keys = {
      "session", "logfile", "bulk", "types", "drift", "mongo_uri", "mongo_host", "host", "mongo_port", "port",
      "mongo_database", "database", "mongo_username", "username", "mongo_password", "password", "mongo_password_file",
      "dbtype", "mssql_server", "server", "mssql_port", "mssql_database", "mssql_username", "mssql_password",
      "mssql_password_file", "mssql_auth", "auth", "mssql_encrypt", "mssql_trust_server_certificate", "partition",
      "parallel", "resume", "checkpoint", "verify"};
  // Both lists are sorted so that only membership counts, not the order in which the program
  // declares its keys.
  QStringList taken = CommandLineKeys();
  QStringList expected = keys;
  taken.sort();
  expected.sort();
  EXPECT_EQ(taken, expected);

  test::TempDir config;
  const Outcome help = RunProgram({QStringLiteral("--help")}, config.Path());
  // The key must start a line or follow a blank or a comma, so "host=" is not found inside
  // "mongo_host=" and each alias has to appear on its own.
  for (const QString &key : keys)
    EXPECT_TRUE(help.out.contains(QRegularExpression(QStringLiteral("(^|[ ,])%1=").arg(key))))
        << key.toStdString() << " is not in --help";
  // Lines fit a terminal of 80 columns.
  for (const QString &line : help.out.split(QLatin1Char('\n')))
    EXPECT_LE(line.size(), 79) << line.toStdString();
}

// The arguments are a misspelled key with a value, an unknown option, a bare word and a key in
// capitals. Status 1 comes from the failed logon that follows. The warnings name a key with its
// "=", or an argument by its position counted from 1, but never print the value itself.
TEST(ProgramTest, ArgumentsThatAreNoKeyAreWarnedOfWithoutTheirValue) {
  test::TempDir config;
  const Outcome outcome = RunProgram({QStringLiteral("mongo_pasword=s3cret"), QStringLiteral("--verbose"),
                                      QStringLiteral("s3cret"), QStringLiteral("MONGO_HOST=nowhere.invalid")},
                                     config.Path());
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(outcome.err.contains(QStringLiteral("Unknown key \"mongo_pasword=\" is ignored"))) << outcome.err.toStdString();
  EXPECT_TRUE(outcome.err.contains(QStringLiteral("Unknown option \"--verbose\" is ignored")));
  EXPECT_TRUE(outcome.err.contains(QStringLiteral("Argument 3 is not KEY=VALUE and is ignored")));
  EXPECT_FALSE(outcome.err.contains(QStringLiteral("MONGO_HOST"))) << "a key in capitals is a key";
  EXPECT_FALSE(outcome.err.contains(QStringLiteral("s3cret")));
}

// Any argument at all, even one that is not KEY=VALUE, selects command-line mode. Each case gets a
// fresh configuration folder, so the check that no "quorvane" folder was made is not affected by
// an earlier case.
TEST(ProgramTest, AnyArgumentRunsCommandLineModeWithoutAWindow) {
  const struct {
    const char *argument, *says;
  } cases[] = {{"x=1", "[error]\tCan not logon Source DB, no cmd params, no ini values."},
               {"anything", "[error]\tCan not logon Source DB, no cmd params, no ini values."},
               {"session=missing.uld", "[error]\tsession file: missing.uld not exists."}};
  for (const auto &[argument, says] : cases) {
    test::TempDir config;
    const Outcome outcome = RunProgram({QLatin1String(argument)}, config.Path());
    EXPECT_EQ(outcome.status, 1) << argument;
    EXPECT_TRUE(outcome.err.contains(QLatin1String(says))) << outcome.err.toStdString();
    EXPECT_FALSE(outcome.err.contains(QStringLiteral("graphical interface"))) << outcome.err.toStdString();
    // The GUI's exception log is never set up in command-line mode.
    EXPECT_FALSE(QDir(config.FilePath(QStringLiteral("quorvane"))).exists()) << argument;
  }
}

// With no arguments the program tries the GUI. The empty display leaves DISPLAY unset, because
// RunProgram inserts it only when it is non-empty, while ":97" sets a display that cannot be
// opened. Both cases must exit 1 with a message.
TEST(ProgramTest, GuiModeWithoutADisplayFailsClearly) {
  const struct {
    const char *display;
    const char *says;
  } cases[] = {
      {"", "cannot open the graphical interface: no display"},
      {":97", "cannot open the graphical interface"}, // names an X server that is not there
  };
  for (const auto &c : cases) {
    test::TempDir config;
    const Outcome outcome = RunProgram({}, config.Path(), QLatin1String(c.display));
    EXPECT_EQ(outcome.status, 1) << c.display;
    EXPECT_TRUE(outcome.err.contains(QLatin1String(c.says))) << outcome.err.toStdString();
  }
}

} // namespace
} // namespace quorvane
