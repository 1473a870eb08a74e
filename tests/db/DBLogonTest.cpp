/*
 * Exercises the SQL Server logon option and the logon object: parsing command-line keys,
 * validating, writing and reading session-file sections and registry entries, and applying the
 * settings to a connection. It then logs on against ports with nothing listening, a scripted TDS
 * server and, when configured, a real server. Each test gets a fresh temporary directory that
 * XDG_CONFIG_HOME points at, and session_ names a session file inside it. The database classes are
 * registered once per suite, before any test builds an option or asks the factory for a logon.
 */
#include "db/DBLogon.h"

#include "app/SSHConnection.h"
#include "db/DBObjectFactory.h"
#include "db/MsSqlDBClassInit.h"
#include "db/MsSqlDBLogonOption.h"
#include "platform/IniFile.h"
#include "platform/RegistryStore.h"
#include "platform/UniConnection.h"
#include "support/CaughtMessage.h"
#include "support/Fixtures.h"
#include "support/SshServer.h"
#include "support/TdsServer.h"
#include "support/TempDir.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace quorvane {
namespace {

using test::CaughtMessage;

class DBLogonTest : public testing::Test {
protected:
  // Runs once before the suite's first test, so every test can build options and factories without
  // registering again.
  static void SetUpTestSuite() { RegisterDBClasses(); }

  test::TempDir dir_;
  // Declared after dir_ because members are initialised in declaration order, so the directory
  // exists when its path is read; the override lasts as long as the test object.
  test::ScopedEnv config_{"XDG_CONFIG_HOME", dir_.Path().toUtf8()};
  // Only a path: nothing creates the file until a test writes a section to it.
  QString session_ = dir_.FilePath(QStringLiteral("s.uld"));
};

// Encrypt and TrustServerCertificate pass through each path the option has: command-line text, the
// connection's specific options and an ini section.
TEST_F(DBLogonTest, EncryptionSettingsTravelWithTheLogon) {
  TMsSqlDBLogonOption option;
  // "Yes" is given in mixed case and comes back as "yes" in the command line and on the
  // connection.
  option.LoadFromParams({"mssql_server=db1", "mssql_database=sales", "mssql_auth=server", "mssql_encrypt=Yes",
                         "mssql_trust_server_certificate=yes"});
  EXPECT_TRUE(option.IsValid()) << option.ErrorText.toStdString();
  // The two keys come last in the command-line text, each value in single quotes.
  EXPECT_TRUE(option.GetCmdLineText().endsWith(" mssql_encrypt='yes' mssql_trust_server_certificate='yes'"));
  TUniConnection connection;
  option.ApplyToConnection(connection);
  EXPECT_EQ(connection.SpecificOptions.value("Encrypt"), "yes");
  EXPECT_EQ(connection.SpecificOptions.value("TrustServerCertificate"), "yes");
  // Kept in the session file's section, and read back.
  option.SaveToIni(session_, "TargetDB");
  TMsSqlDBLogonOption read;
  read.LoadFromIni(session_, "TargetDB");
  EXPECT_EQ(read.Encrypt, "yes");
  EXPECT_EQ(read.TrustServerCertificate, "yes");
  // A logon without them writes no key for them.
  TMsSqlDBLogonOption plain;
  // A default option saved to a separate file, so the section written above cannot supply the
  // keys.
  plain.SaveToIni(dir_.FilePath("plain.uld"), "TargetDB");
  EXPECT_FALSE(dir_.ReadFile("plain.uld").contains("Encrypt="));
  EXPECT_FALSE(dir_.ReadFile("plain.uld").contains("TrustServerCertificate="));
  EXPECT_FALSE(plain.GetCmdLineText().contains("encrypt"));
  // Values they do not take are refused with the key's name.
  option.Encrypt = "always";
  EXPECT_FALSE(option.IsValid());
  EXPECT_EQ(option.ErrorText, "mssql_encrypt is \"always\": it takes no, yes or strict.");
}

TEST_F(DBLogonTest, CommandLineKeysAndAuthenticationWords) {
  // Cases: prefixed keys with the long authentication wording; bare keys with upper-case SERVER
  // and no port, which gets 1433; a prefixed server winning over a bare one, and an empty
  // mssql_auth giving way to auth; windows, which drops name and password; no auth at all, also
  // Windows; and a padded server that is trimmed, with an empty mssql_port giving way to a
  // non-numeric port.
  struct Case {
    QStringList arguments;
    const char *server, *port, *database, *user, *password;
    const char *connectionAuth; // what the connection gets
  } cases[] = {
      {{"mssql_server=db1", "mssql_port=1533", "mssql_database=sales", "mssql_username=sa", "mssql_password=pw",
        "mssql_auth=SQL Server Authentication"},
       "db1",
       "1533",
       "sales",
       "sa",
       "pw",
       "auServer"},
      {{"server=db1", "database=sales", "username=sa", "password=pw", "auth=SERVER"},
       "db1",
       "1433",
       "sales",
       "sa",
       "pw",
       "auServer"},
      {{"mssql_server=db2", "server=db1", "mssql_auth=", "auth=Server", "username=sa", "password=pw"},
       "db2",
       "1433",
       "",
       "sa",
       "pw",
       "auServer"},
      {{"server=db1", "database=sales", "username=sa", "password=pw", "auth=windows"},
       "db1",
       "1433",
       "sales",
       "",
       "",
       "auWindows"},
      {{"server=db1", "database=sales", "username=sa", "password=pw"}, "db1", "1433", "sales", "", "", "auWindows"},
      {{"mssql_server= db1 ", "mssql_port=", "port=abc", "mssql_database=sales"},
       "db1",
       "abc",
       "sales",
       "",
       "",
       "auWindows"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    TMsSqlDBLogonOption option;
    option.LoadFromParams(c.arguments);
    EXPECT_EQ(option.Server, c.server);
    EXPECT_EQ(option.Port, c.port);
    EXPECT_EQ(option.Database, c.database);
    // No key in these cases turns on the SSH hop.
    EXPECT_FALSE(option.UseSSH);
    TUniConnection connection;
    option.ApplyToConnection(connection);
    // The option keeps the port as text, while the connection takes its integer value and falls
    // back to 1433 when that is zero: "abc" gives 0 from toInt, so the connection gets 1433.
    EXPECT_EQ(connection.Port, QString::fromLatin1(c.port).toInt() ? QString::fromLatin1(c.port).toInt() : 1433);
    EXPECT_EQ(connection.SpecificOptions.value("Authentication"), c.connectionAuth);
    EXPECT_EQ(connection.Username, c.user);
    EXPECT_EQ(connection.Password, c.password);
  }
  TMsSqlDBLogonOption option;
  // Authentication is stored lower-cased, and the command line lists username, password, server,
  // port, database and auth in a fixed order, with the missing port written as 1433 and the
  // missing database as ''.
  option.LoadFromParams({"mssql_auth=SERVER", "mssql_server=db1", "mssql_username=sa", "mssql_password=p w"});
  EXPECT_EQ(option.Authentication, "server");
  EXPECT_EQ(option.GetCmdLineText(), " mssql_username='sa' mssql_password='p w' mssql_server='db1' "
                                     "mssql_port='1433' mssql_database='' mssql_auth='server'");
  // Whatever the password holds, the shell hands it over as it is.
  const QString password = "it's \"$HOME\" `id` \\ ;&|";
  option.Password = password;
  QProcess shell;
  // The command text begins with a space, so each quoted key=value becomes one further printf
  // argument, printed on its own line.
  shell.start("/bin/sh", {"-c", "printf '%s\\n'" + option.GetCmdLineText()});
  ASSERT_TRUE(shell.waitForFinished());
  // The second output line is the password argument, and it must match the QString exactly.
  EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()).split('\n').value(1), "mssql_password=" + password);
  // UseSSH prints as 0 when off, and UseUnicode prints its default text False.
  EXPECT_EQ(option.Describe(), "DBType: SQL Server, UseSSH: 0, UseUnicode: False");
}

// IsValid checks Server, then Database, then Authentication, and names only the first that is
// missing.
TEST_F(DBLogonTest, ValidationNamesTheFirstMissingValue) {
  TMsSqlDBLogonOption option;
  EXPECT_FALSE(option.IsValid());
  EXPECT_EQ(option.ErrorText, "Please choose Server.");
  option.Server = "db1";
  EXPECT_FALSE(option.IsValid());
  EXPECT_EQ(option.ErrorText, "Please choose Database.");
  option.Database = "sales";
  EXPECT_FALSE(option.IsValid());
  EXPECT_EQ(option.ErrorText, "Please choose Authentication.");
  // Windows authentication needs no username, so this alone makes the option valid.
  option.Authentication = TMsSqlDBLogonOption::WindowsAuthentication;
  EXPECT_TRUE(option.IsValid());
}

// Counts files renamed into the registry file's folder to show that SaveToRegistry replaces the
// file once, even with SSH settings to save as well.
TEST_F(DBLogonTest, SavingALogonRewritesTheRegistryOnce) {
  TMsSqlDBLogonOption option;
  option.Server = "srv";
  option.Database = "sales";
  option.Authentication = TMsSqlDBLogonOption::ServerAuthentication;
  option.UseSSH = true;
  option.SSHOptions.SSHHost = "gate";
  TRegistryStore().CreateKey("Software\\Velmora"); // the folder exists before the watch starts
  // Non-blocking, so the read loop below ends when the queue is empty instead of waiting.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // The folder is watched rather than the file, since IN_MOVED_TO fires on the directory when a
  // file is renamed into it.
  ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(QFileInfo(TRegistryStore::DefaultPath()).path()).constData(),
                                IN_MOVED_TO),
            0);
  option.SaveToRegistry("srv:sales");
  int replaced = 0;
  // Aligned so the buffer can be read as a run of inotify_event records.
  alignas(inotify_event) char events[8192];
  // Each record is a fixed header followed by len bytes of name, so the pointer advances by both;
  // events for any other name are not counted.
  for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
    for (char *p = events; p < events + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event *>(p)->len)
      replaced += QByteArray(reinterpret_cast<inotify_event *>(p)->name) == "registry.ini";
  ::close(watch);
  // One replacement carries both the logon keys and the SSH host.
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(TRegistryStore().ReadString("Software\\Velmora\\SqlServerList\\srv:sales", "SSHHost"), "gate");
}

// Saves two entries, marks one as last used, then reads both back, including how a backslash in an
// entry name is stored.
TEST_F(DBLogonTest, RecentConnectionsInTheRegistry) {
  TMsSqlDBLogonOption option;
  // The list key is fixed and needs no fields set.
  EXPECT_EQ(option.GetRegistryKey(), "Software\\Velmora\\SqlServerList");
  option.Server = "srv\\inst";
  // An empty port is saved as empty; the connection turns it into 1433 below.
  option.Port = "";
  option.Database = "sales";
  option.Authentication = TMsSqlDBLogonOption::ServerAuthentication;
  option.Username = "sa";
  option.Password = "pw";
  option.SavePassword = true;
  option.SaveToRegistry("sa@srv\\inst:sales");
  option.SetLastEntry("sa@srv\\inst:sales", QString());
  option.Server = "other";
  option.Authentication = TMsSqlDBLogonOption::WindowsAuthentication;
  option.SaveToRegistry("other:sales");

  // Entries come back in the order they were saved.
  EXPECT_EQ(option.GetEntryList(), QStringList({"sa@srv\\inst:sales", "other:sales"}));
  // In the key path the entry's backslash is stored as "//", since backslashes separate key
  // levels; the entry list and LastServer keep the name as given.
  EXPECT_TRUE(TRegistryStore().KeyExists("Software\\Velmora\\SqlServerList\\sa@srv//inst:sales"));
  EXPECT_EQ(TRegistryStore().ReadString("Software\\Velmora\\SqlServerList", "LastServer").value_or(""),
            "sa@srv\\inst:sales");

  TMsSqlDBLogonOption loaded;
  loaded.LoadFromRegistry("sa@srv\\inst:sales");
  EXPECT_EQ(loaded.Server, "srv\\inst");
  EXPECT_EQ(loaded.Username, "sa");
  EXPECT_EQ(loaded.Password, "pw");
  EXPECT_TRUE(loaded.SavePassword);
  // UseUnicode was never set on this option and reads back as "False".
  EXPECT_EQ(loaded.UseUnicode, "False");
  TUniConnection connection;
  loaded.ApplyToConnection(connection);
  EXPECT_EQ(connection.Port, 1433); // an empty port
  // Username, server, the resolved port and database, joined as user@server:port:database.
  EXPECT_EQ(loaded.GetConnectionName(connection), "sa@srv\\inst:1433:sales");

  // Integrated security remembers no name or password.
  TMsSqlDBLogonOption windows;
  // Saved with Windows authentication while name, password and SavePassword were still set, yet
  // none of them comes back.
  windows.LoadFromRegistry("other:sales");
  EXPECT_EQ(windows.Username, "");
  EXPECT_EQ(windows.Password, "");
  EXPECT_FALSE(windows.SavePassword);

  // An entry written before the Unicode flag existed.
  TRegistryStore().WriteString("Software\\Velmora\\SqlServerList\\old", "Server", "db9");
  TMsSqlDBLogonOption old;
  old.LoadFromRegistry("old");
  // A missing UseUnicode reads as "0", not the "False" that a save writes.
  EXPECT_EQ(old.UseUnicode, "0");
}

// A bare section gets defaults, and a full section with an SSH hop reads back the same as it was
// written.
TEST_F(DBLogonTest, SessionSectionsRoundTripWithTheSshHop) {
  TIniFile(session_).WriteString("TargetDB", "Server", "db1");
  TMsSqlDBLogonOption defaults;
  defaults.LoadFromIni(session_, "TargetDB");
  // A section holding only Server reads back with port 1433 and no SSH hop.
  EXPECT_EQ(defaults.Port, "1433");
  EXPECT_FALSE(defaults.UseSSH);

  TMsSqlDBLogonOption option;
  option.Server = "db1";
  option.Port = "1533";
  option.Database = "sales";
  option.Authentication = TMsSqlDBLogonOption::ServerAuthentication;
  option.Username = "sa";
  option.Password = "pw";
  option.UseUnicode = "True";
  option.UseSSH = true;
  option.SSHOptions.SSHHost = "jump";
  option.SSHOptions.SSHUserName = "me";
  option.SSHOptions.SSHPassword = "ssh-pw";
  option.SaveToIni(session_, "TargetDB");
  // The section records its database type next to the logon keys.
  EXPECT_EQ(TIniFile(session_).ReadString("TargetDB", "DBType"), "SQL Server");
  TMsSqlDBLogonOption loaded;
  loaded.LoadFromIni(session_, "TargetDB");
  // Equal command-line text shows that every logon key survived the round trip.
  EXPECT_EQ(loaded.GetCmdLineText(), option.GetCmdLineText());
  // A true UseSSH is described as -1.
  EXPECT_EQ(loaded.Describe(), "DBType: SQL Server, UseSSH: -1, UseUnicode: True");
  EXPECT_EQ(loaded.SSHOptions.SSHHost, "jump");
  // The SSH password is written to and read from the section as well.
  EXPECT_EQ(loaded.SSHOptions.SSHPassword, "ssh-pw");
}

TEST_F(DBLogonTest, ConnectionNames) {
  // Empty parts drop out with their separators, and a zero port counts as empty: with no port or
  // database only the server is left, and with no server or port the database follows the user's @
  // directly.
  struct Case {
    const char *user, *server;
    int port;
    const char *database, *expected;
  } cases[] = {
      {"sa", "db1", 1433, "sales", "sa@db1:1433:sales"},
      {"", "db1", 1433, "sales", "db1:1433:sales"},
      {"", "db1", 0, "", "db1"},
      {"sa", "", 0, "sales", "sa@sales"},
  };
  // One option serves every case, so the name depends only on the connection passed in.
  TMsSqlDBLogonOption option;
  for (const Case &c : cases) {
    TUniConnection connection;
    connection.Username = c.user;
    connection.Server = c.server;
    connection.Port = c.port;
    connection.Database = c.database;
    EXPECT_EQ(option.GetConnectionName(connection), c.expected);
  }
}

// With no listener on the target port, each logon path fails, and its message says which path and
// which database.
TEST_F(DBLogonTest, FailedLogonsSayHowAndWhy) {
  TDBObjectFactory factory(QStringLiteral("MsSql"));
  TDBLogon &logon = factory.GetLogon();
  // The "MsSql" factory gives a connection with the SQL Server provider.
  EXPECT_EQ(logon.GetConnection().ProviderName, "SQL Server");
  // A loopback port from the helper, with no server behind it, so the driver's own error comes
  // back.
  const QString port = QString::number(test::FreeLoopbackPort());
  // Bounds how long each failing connect may take.
  logon.GetConnection().ConnectionTimeout = 5;
  // CaughtMessage runs the call and returns the message it raised, so the failure becomes text to
  // check.
  const QString viaCmd = CaughtMessage([&] {
    logon.LogonFromCmdLine({"mssql_server=127.0.0.1", "mssql_port=" + port, "mssql_database=sales", "mssql_auth=server",
                            "mssql_username=sa", "mssql_password=pw"});
  });
  // The prefix names the command-line path and the database, and the driver's text follows.
  EXPECT_TRUE(viaCmd.startsWith("Can not via cmd login database sales. [FreeTDS]")) << viaCmd.toStdString();
  EXPECT_FALSE(logon.GetConnection().Connected());

  // Reopening fails the same way, and the user is told.
  QString told;
  // The reporter is a static hook, so it is cleared right after, before the lambda's captured
  // local goes out of scope.
  TDBLogon::SetErrorReporter([&](const QString &message) { told = message; });
  // EnsureConnected returns false instead of raising, and hands the reporter the driver text
  // without the logon prefix.
  EXPECT_FALSE(logon.EnsureConnected());
  TDBLogon::SetErrorReporter(nullptr);
  EXPECT_TRUE(told.startsWith("[FreeTDS]")) << told.toStdString();

  TMsSqlDBLogonOption target;
  target.Server = "127.0.0.1";
  target.Port = port;
  target.Database = "stock";
  target.Authentication = TMsSqlDBLogonOption::ServerAuthentication;
  // The same unreachable target saved as a session section, this time with database stock.
  target.SaveToIni(session_, "TargetDB");
  // The ini path reports "via ini" and the database read from the section.
  EXPECT_TRUE(CaughtMessage([&] {
                logon.LogonFromIni(session_, "TargetDB");
              }).startsWith("Can not via ini login database stock. [FreeTDS]"));

  // Through an SSH server that is not there.
  TIniFile ini(session_);
  // The SSH keys are added to the same section, pointing at another loopback port where no SSH
  // server listens.
  ini.WriteBool("TargetDB", "UseSSH", true);
  ini.WriteString("TargetDB", "SSHHost", "127.0.0.1");
  ini.WriteInteger("TargetDB", "SSHPort", test::FreeLoopbackPort());
  const QString viaSsh = CaughtMessage([&] { logon.LogonFromIni(session_, "TargetDB"); });
  // An SSH failure is reported with "At SSH connect:" in place of the driver text.
  EXPECT_TRUE(viaSsh.startsWith("Can not via ini login database stock. At SSH connect: ")) << viaSsh.toStdString();
}

// The same logon against the scripted SQL Server.
TEST_F(DBLogonTest, LogsOnToTheScriptedSqlServerFromTheCommandLine) {
  // The scripted server is started with an empty script array.
  test::TdsServer server;
  QV_START_TDS(server, QJsonArray{});
  // The password is left out of these shared keys so that the right and the wrong logon can each
  // add their own.
  const QStringList keys{"mssql_server=127.0.0.1", "mssql_port=" + QString::number(server.Port()),
                         "mssql_database=qv",      "mssql_auth=server",
                         "mssql_username=sa",      "mssql_encrypt=no"};
  TDBObjectFactory factory(QStringLiteral("MsSql"));
  TDBLogon &logon = factory.GetLogon();
  // The FreeTDS driver is set before the logon opens the connection.
  logon.GetConnection().SpecificOptions["Driver"] = "FreeTDS";
  ASSERT_TRUE(logon.LogonFromCmdLine(keys + QStringList{"mssql_password=" + QLatin1String(test::TdsServer::Password)}));
  // Already connected after the logon, so this returns true.
  EXPECT_TRUE(logon.EnsureConnected());
  logon.CloseLogon();
  // After CloseLogon, EnsureConnected has to open the connection again, which is a second login at
  // the server.
  EXPECT_TRUE(logon.EnsureConnected()); // reopened
  logon.CloseLogon();
  int logins = 0;
  // Counts login entries in the server's log whose password matched: one for the logon and one for
  // the reopen.
  for (const QJsonValue &entry : server.Log())
    logins += entry.toObject().value("kind") == "login" && entry.toObject().value("password_ok").toBool();
  EXPECT_EQ(logins, 2);

  // A fresh factory, so the failing logon does not use the connection above.
  TDBObjectFactory wrong(QStringLiteral("MsSql"));
  wrong.GetLogon().GetConnection().SpecificOptions["Driver"] = "FreeTDS";
  // Only the first 72 characters are compared, which ends the server's message at "Login failed
  // for".
  EXPECT_EQ(
      CaughtMessage([&] { wrong.GetLogon().LogonFromCmdLine(keys + QStringList{"mssql_password=not it"}); }).left(72),
      "Can not via cmd login database qv. [FreeTDS][SQL Server]Login failed for");
}

// Logs on to a real SQL Server named by QUORVANE_TEST_MSSQL (an ODBC
// connection string with Server, Database, UID and PWD).
TEST_F(DBLogonTest, LogsOnToARealSqlServer) {
  // Empty when the environment variable names no server; the test is then skipped.
  const QString connectString = test::SqlServerTestConnectString();
  if (connectString.isEmpty())
    GTEST_SKIP() << "QUORVANE_TEST_MSSQL does not name a SQL Server";
  QMap<QString, QString> keys;
  // Keys are lower-cased so that UID and uid both match, values lose surrounding braces, and a
  // pair with no '=' or with nothing before it is skipped.
  for (const QString &pair : connectString.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const qsizetype eq = pair.indexOf(QLatin1Char('='));
    if (eq > 0)
      keys[pair.left(eq).trimmed().toLower()] = pair.mid(eq + 1).trimmed().remove(QRegularExpression("^\\{|\\}$"));
  }
  // A leading tcp: is dropped and "host,port" is split: "tcp:db,1500" gives server db and port
  // 1500; otherwise Port, or else 1433, is used.
  QString server = keys.value("server").remove(QRegularExpression("^tcp:"));
  QString port = keys.value("port", "1433");
  if (server.contains(QLatin1Char(','))) {
    port = server.section(QLatin1Char(','), 1);
    server = server.section(QLatin1Char(','), 0, 0);
  }
  TDBObjectFactory factory(QStringLiteral("MsSql"));
  TDBLogon &logon = factory.GetLogon();
  // A Driver named in the connection string replaces the connection's own driver.
  if (keys.contains("driver"))
    logon.GetConnection().SpecificOptions["Driver"] = keys.value("driver");
  // Database falls back to master when the connection string names none.
  ASSERT_TRUE(logon.LogonFromCmdLine({"mssql_server=" + server, "mssql_port=" + port,
                                      "mssql_database=" + keys.value("database", "master"), "mssql_auth=server",
                                      "mssql_username=" + keys.value("uid"), "mssql_password=" + keys.value("pwd")}));
  EXPECT_TRUE(logon.EnsureConnected());
  logon.CloseLogon();
  EXPECT_TRUE(logon.EnsureConnected()); // reopened
}

} // namespace
} // namespace quorvane
