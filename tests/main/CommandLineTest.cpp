// Session files run by the built program, as a user or a scheduler runs it:
// the four kinds from the MongoDB fixture into SQLite and PostgreSQL, logons
// from the keys and from the session file, a generated shell script, and
// broken inputs that must fail with their message and write nothing.
#include "db/DBDictionary.h"
#include "db/DBHelper.h"
#include "db/MsSqlDBClassInit.h"
#include "db/OtherDBLogonOptions.h"
#include "main/BatchScript.h"
#include "mongo/source/MongoLogonOption.h"
#include "support/ConversionTest.h"
#include "support/RunProcess.h"
#include "support/TestCertificates.h"
#include "support/TlsTerminator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringEncoder>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quorvane {
namespace {

using test::Outcome;

class CommandLineTest : public test::ConversionTest {
protected:
  CommandLineTest() : ConversionTest("regions") {}
  void PrepareTables() override {
    for (const char *table : {"t_east", "t_query", "t_all", "qv_east", "qv_events"})
      Exec(QStringLiteral("drop table if exists ") + Table(table));
    for (const char *table : {"t_east", "t_query", "t_all"})
      Exec("create table " + Table(table) + " (n integer, region varchar(10), amount numeric(10, 2))");
  }

  QStringList Rows(const QString &table) {
    return servers_.Rows("select n, region from " + Table(table) + " order by n");
  }
  bool IsSqlite() const { return GetParam() == std::string("SQLite"); }

  // The keys of both logons.
  QStringList Keys() const {
    QStringList keys{"mongo_host=127.0.0.1", QStringLiteral("mongo_port=%1").arg(servers_.Mongo.Port),
                     "mongo_database=regions"};
    const TUniConnection &db = servers_.Db->GetConnection();
    if (IsSqlite())
      return keys << "dbtype=SQLite"
                  << "mssql_database=" + db.Database;
    return keys << "DBTYPE=postgresql"
                << "mssql_server=" + db.Server << QStringLiteral("mssql_port=%1").arg(db.Port)
                << "mssql_database=" + db.Database << "mssql_username=" + db.Username;
  }

  // A session file in the Windows form: CRLF line ends.
  QString Session(const QString &name, QString text, const char *encoding = "UTF-8") {
    text.replace("\n", "\r\n");
    QFile file(dir_.FilePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    if (encoding == std::string("UTF-16LE")) {
      file.write("\xFF\xFE");
      file.write(QStringEncoder(QStringEncoder::Utf16LE).encode(text));
    } else if (encoding == std::string("Windows-1252")) {
      file.write(QStringEncoder("windows-1252").encode(text));
    } else {
      file.write(text.toUtf8());
    }
    return file.fileName();
  }
  QString OneTable(const QString &kind, const QString &source, const QString &table) const {
    return "[Convert]\nConvertType=Mongo" + kind + "ToTable\nSourceType=Mongo" + kind +
           "\nDestType=Table\nSelectedColumnNames=n|region|amount\n" + source + "\nDestSchema=" + servers_.Schema +
           "\nDestTable=" + table + "\nLoadType=1\nDestFields=n;;;|region;;;|amount;;;\nErrorsToAllow=0\n";
  }

  Outcome Run(const QStringList &arguments, const QString &program = QStringLiteral(QUORVANE_EXE),
              const QMap<QString, QString> &more = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = more.begin(); it != more.end(); ++it)
      env.insert(it.key(), it.value());
    env.insert("HOME", dir_.Path());
    env.insert("XDG_CONFIG_HOME", dir_.FilePath("config"));
    env.remove("DISPLAY");
    return test::RunProcess(program, arguments, env, dir_.Path());
  }
  Outcome RunSession(const QString &session, const QStringList &more = {}) {
    return Run(Keys() << "session=" + session << "logfile=" + dir_.FilePath("run.log") << more);
  }
  QString LogText() const {
    QFile log(dir_.FilePath("run.log"));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
  }
};

TEST_P(CommandLineTest, EachKindRunsFromItsSessionFile) {
  Outcome run = RunSession(Session("east.uld", OneTable("Collection", "SourceCollection=qv_east", "t_east")));
  EXPECT_EQ(run.status, 0) << run.err.toStdString() << run.out.toStdString();
  EXPECT_EQ(Rows("t_east"), QStringList({"1|east", "2|east", "3|east"}));
  EXPECT_TRUE(run.out.contains("3 records    Elapsed: ")) << run.out.toStdString();
  EXPECT_TRUE(run.out.contains("Total Convert Records: 3\n"));
  const QString log = LogText();
  EXPECT_TRUE(log.contains("] [info]\t" + dir_.FilePath("east.uld") + "\r\n")) << log.toStdString();
  EXPECT_TRUE(log.contains("] Total Convert Records: 3\r\n"));
  // The same through statements alone.
  Exec("delete from " + Table("t_east"));
  run = Run(Keys() << "bulk=off"
                   << "session=" + dir_.FilePath("east.uld"));
  EXPECT_EQ(run.status, 0) << run.err.toStdString();
  EXPECT_EQ(Rows("t_east"), QStringList({"1|east", "2|east", "3|east"}));

  // On a terminal the item's progress shows (script(1) gives the run one).
  if (QFile::exists("/usr/bin/script")) {
    const QString command = "'" QUORVANE_EXE "' " + (Keys() << "session=" + dir_.FilePath("east.uld")).join(' ');
    const Outcome onTerminal = Run({"-qec", command, "/dev/null"}, "/usr/bin/script");
    EXPECT_EQ(onTerminal.status, 0) << onTerminal.out.toStdString();
    EXPECT_TRUE(onTerminal.out.contains(QRegularExpression("\\r\\x1b\\[K\\d+ rows, \\d+ rows/s")))
        << onTerminal.out.toStdString();
  }
  // Logons alone, without a session: both connect and nothing runs.
  const Outcome logonsOnly = Run(Keys());
  EXPECT_EQ(logonsOnly.status, 0) << logonsOnly.err.toStdString();
  EXPECT_TRUE(logonsOnly.out.isEmpty());

  run = RunSession(Session("north.ulq", OneTable("Query", "Query=db.qv_north.find({n: {$gt: 20}})", "t_query")));
  EXPECT_EQ(run.status, 0) << run.err.toStdString() << run.out.toStdString();
  EXPECT_EQ(Rows("t_query"), QStringList({"21|north"}));

  // Without a field map the columns go to the fields of the same name (the
  // source's are sorted, and it has one the table lacks), not by position.
  Exec("delete from " + Table("t_query"));
  run = RunSession(Session("plain.uld", "[Convert]\nConvertType=MongoCollectionToTable\nSourceType=MongoCollection\n"
                                        "DestType=Table\nSourceCollection=qv_west\nDestSchema=" +
                                            servers_.Schema + "\nDestTable=t_query\nLoadType=1\n"));
  EXPECT_EQ(run.status, 1) << "\"lots\" is no amount";
  EXPECT_EQ(servers_.Rows("select n, region, cast(amount * 100 as integer) from " + Table("t_query")),
            QStringList({"11|west|300"}))
      << run.out.toStdString();

  // "lots" is no amount: the run converts the rest and says it did not all.
  run = RunSession(
      Session("all.uls", "[Convert]\nConvertType=MongoCollectionSetToTable\nSourceType=MongoCollectionSet\n"
                         "DestType=Table\nSelectedItems=qv_east,qv_west,qv_north\n"
                         "SelectedColumnNames=n|region|amount\nDestSchema=" +
                             servers_.Schema + "\nDestTable=t_all\nLoadType=1\nDestFields=n;;;|region;;;|amount;;;\n"));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Rows("t_all").size(), 6);
  EXPECT_TRUE(run.out.contains("Failed (partly) collections:\nqv_west\n")) << run.out.toStdString();
  EXPECT_TRUE(QFile::exists(dir_.FilePath("Documents/Quorvane/qv_west_bad.csv")));

  // Tables made when missing, under their cleaned names.
  run = RunSession(Session("each.ula", "[Convert]\nConvertType=MongoCollectionSetToTableSet\n"
                                       "SourceType=MongoCollectionSet\nDestType=TableSet\n"
                                       "SelectedItems=qv_east,qv.events\nDestSchema=" +
                                           servers_.Schema +
                                           "\nLoadType=Replace\nTableMaps=-1;qv_east;To Be Created|-1;qv.events;\n"));
  EXPECT_EQ(run.status, 0) << run.err.toStdString() << run.out.toStdString();
  EXPECT_EQ(Rows("qv_east"), QStringList({"1|east", "2|east", "3|east"}));
  EXPECT_EQ(servers_.Rows("select n, kind from " + Table("qv_events") + " order by n"),
            QStringList({"1|click", "2|view"}));
}

TEST_P(CommandLineTest, AConnectionStringReachesMongoDBThroughTlsWithoutShowingItsPassword) {
  QDir().mkpath(dir_.FilePath("certs"));
  QString why;
  ASSERT_TRUE(test::MakeTestCertificates(dir_.FilePath("certs"), &why)) << why.toStdString();
  test::TlsTerminator terminator;
  ASSERT_TRUE(terminator.Start(dir_.FilePath("certs"), servers_.Mongo.Port, false, &why)) << why.toStdString();
  // The first member of the seed list is not there; the user is defined in "regions".
  const auto keys = [&](const char *ca, const char *tls = "true") {
    QStringList k = Keys().mid(3);
    return k << QStringLiteral("mongo_uri=mongodb://carol:s3cret@127.0.0.1:1,localhost:%1/regions?tls=%3&"
                               "tlsCAFile=%2&authSource=regions&authMechanism=scram-sha-256&appName=nightly")
                    .arg(terminator.Port())
                    .arg(dir_.FilePath("certs/") + QLatin1String(ca), QLatin1String(tls));
  };
  const QString session = Session("east.uld", OneTable("Collection", "SourceCollection=qv_east", "t_east"));
  Outcome run = Run(keys("ca.pem") << "session=" + session << "logfile=" + dir_.FilePath("run.log"));
  EXPECT_EQ(run.status, 0) << run.err.toStdString() << run.out.toStdString();
  EXPECT_EQ(Rows("t_east"), QStringList({"1|east", "2|east", "3|east"}));
  EXPECT_FALSE(LogText().contains("s3cret"));
  EXPECT_FALSE((run.out + run.err).contains("s3cret"));
  // An option the program does not act on is named, on the terminal and in the log.
  for (const QString &seen : {run.err, LogText()})
    EXPECT_TRUE(seen.contains("Unsupported option 'appName': it is ignored")) << seen.toStdString();
  // A value of tls that is neither true nor false never means plaintext.
  run = Run(keys("ca.pem", "yes") << "session=" + session);
  EXPECT_NE(run.status, 0);
  EXPECT_TRUE((run.out + run.err).contains(R"(Unsupported value for "tls" : "yes" (true or false))"))
      << run.err.toStdString();
  // An LDAP user (PLAIN, defined in $external) over TLS; a wrong password is refused.
  for (const char *password : {"ldap-pw", "wrong"}) {
    QStringList plain = Keys().mid(3);
    plain << QStringLiteral("mongo_uri=mongodb://lara:%1@localhost:%2/regions?tls=true&tlsCAFile=%3&"
                            "authMechanism=PLAIN&authSource=$external")
                 .arg(QLatin1String(password))
                 .arg(terminator.Port())
                 .arg(dir_.FilePath("certs/ca.pem"));
    Exec("delete from " + Table("t_east"));
    run = Run(plain << "session=" + session);
    if (password == std::string("wrong")) {
      EXPECT_NE(run.status, 0);
      EXPECT_TRUE((run.out + run.err).contains(R"(failed to authenticate as "lara")")) << run.err.toStdString();
    } else {
      EXPECT_EQ(run.status, 0) << run.err.toStdString();
      EXPECT_EQ(Rows("t_east"), QStringList({"1|east", "2|east", "3|east"}));
    }
  }
  // A certificate authority for a plaintext connection says so.
  run = Run(keys("ca.pem", "false") << "session=" + session);
  EXPECT_NE(run.status, 0);
  EXPECT_TRUE((run.out + run.err).contains("The connection string gives tlsCAFile but TLS is off: add tls=true"))
      << run.err.toStdString();

  run = Run(keys("other-ca.pem") << "session=" + session);
  EXPECT_NE(run.status, 0);
  EXPECT_TRUE((run.out + run.err).contains("tlsAllowInvalidCertificates=true")) << run.out.toStdString();
}

TEST_P(CommandLineTest, APasswordComesFromAFileOrTheEnvironmentInsteadOfTheCommandLine) {
  // carol is defined in "regions": a wrong password fails the logon.
  const QString session = Session("east.uld", OneTable("Collection", "SourceCollection=qv_east", "t_east"));
  const QStringList keys = Keys() << "mongo_username=carol"
                                  << "session=" + session;
  const auto passwordFile = [&](const char *name, const QByteArray &text, QFileDevice::Permissions mode) {
    QFile file(dir_.FilePath(QLatin1String(name)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    file.setPermissions(mode);
    return file.fileName();
  };
  const QFileDevice::Permissions mine = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  const struct {
    const char *name;
    QStringList more;
    QMap<QString, QString> env;
    bool works;
    const char *warns;
  } cases[] = {
      {"the environment", {}, {{"QUORVANE_MONGO_PASSWORD", "s3cret"}}, true, nullptr},
      {"the environment, wrong", {}, {{"QUORVANE_MONGO_PASSWORD", "nope"}}, false, nullptr},
      {"a file of the user's own",
       {"mongo_password_file=" + passwordFile("own", "s3cret\n", mine)},
       {{"QUORVANE_MONGO_PASSWORD", "nope"}}, // the file wins
       true,
       nullptr},
      {"a file others may read",
       {"mongo_password_file=" + passwordFile("shared", "s3cret", mine | QFileDevice::ReadOther)},
       {},
       true,
       "can be read by other users"},
      {"a file that is not there", {"mongo_password_file=" + dir_.FilePath("missing")}, {}, false,
       "cannot be read"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Exec("delete from " + Table("t_east"));
    const Outcome run = Run(QStringList(keys) << c.more, QStringLiteral(QUORVANE_EXE), c.env);
    EXPECT_EQ(run.status == 0, c.works) << run.err.toStdString();
    EXPECT_EQ(Rows("t_east").size(), c.works ? 3 : 0);
    if (c.warns) {
      EXPECT_TRUE(run.err.contains(QLatin1String(c.warns))) << run.err.toStdString();
    }
    EXPECT_FALSE((run.out + run.err).contains("s3cret"));
  }
}

TEST_P(CommandLineTest, BrokenInputsFailWithTheirMessageAndWriteNothing) {
  const QString east = OneTable("Collection", "SourceCollection=qv_east", "t_east");
  QFile notes(dir_.FilePath("notes.txt"));
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.write(east.toUtf8());
  notes.close();
  const QString garbage = Session("garbage.uld", QString::fromLatin1("\x01\x02[\xff\xfe]\x7f=\x80"));
  const QString fields = Session("fields.uld", QString(east).replace("DestFields=n;;;|", "DestFields=n;x|"));
  const QString good = Session("east.uld", east);
  const struct {
    QStringList arguments;
    const char *says; // on standard error or in the log
  } cases[] = {
      {Keys() << "session=" + dir_.FilePath("missing.uld"), "session file: MISSING not exists."},
      {Keys() << "session=" + notes.fileName(), "invalid session file: "},
      {Keys() << "session=" + garbage, "Convert Failed"},
      {Keys() << "session=" + fields, "TTableDestOptions.LoadFromFile, Parse Fields Error."},
      {QStringList{"mongo_port=abc", "mongo_database=regions", "session=" + good},
       "'abc' is not a valid integer value"},
      {QStringList(Keys()).replaceInStrings(QRegularExpression("^(dbtype|DBTYPE)=.*"), "dbtype=Oracle")
           << "session=" + good,
       "Unknown destination type \"Oracle\""},
      {QStringList{"session=" + good}, "Can not logon Source DB, no cmd params, no ini values."},
      {Keys() << "bulk=sometimes"
              << "session=" + good,
       "bulk=sometimes: the values are \"on\" and \"off\"."},
  };
  for (const auto &c : cases) {
    QFile::remove(dir_.FilePath("run.log"));
    const Outcome run = Run(QStringList(c.arguments) << "logfile=" + dir_.FilePath("run.log"));
    const QString says = QString::fromLatin1(c.says).replace("MISSING", dir_.FilePath("missing.uld"));
    EXPECT_EQ(run.status, 1) << says.toStdString();
    EXPECT_TRUE((run.err + run.out + LogText()).contains(says)) << says.toStdString() << "\n" << run.err.toStdString();
    EXPECT_TRUE(Rows("t_east").isEmpty()) << says.toStdString();
  }
  // A missing session file is found before any logon is tried.
  const Outcome missing = Run({"mongo_port=1", "session=" + dir_.FilePath("missing.uld")});
  EXPECT_FALSE(missing.err.contains("Can not via")) << missing.err.toStdString();

  // A log file that cannot be opened: told on standard error, nothing else.
  const Outcome unloggable = Run(Keys() << "session=" + good << "logfile=" + dir_.FilePath("no/such/folder/run.log"));
  EXPECT_EQ(unloggable.status, 1);
  EXPECT_TRUE(unloggable.err.contains("cannot open the log file")) << unloggable.err.toStdString();
  EXPECT_TRUE(unloggable.out.isEmpty());
  EXPECT_TRUE(Rows("t_east").isEmpty());

  // Files from Windows: UTF-16 with its byte order mark, Windows-1252, an
  // extension in capitals.
  for (const char *encoding : {"UTF-16LE", "Windows-1252"}) {
    Exec("delete from " + Table("t_east"));
    const Outcome run = RunSession(Session("EAST.ULD", east, encoding));
    EXPECT_EQ(run.status, 0) << encoding << run.err.toStdString() << run.out.toStdString();
    EXPECT_EQ(Rows("t_east").size(), 3) << encoding;
  }
}

TEST_P(CommandLineTest, AScriptRunsTheSessionWithTheLogonsOfTheSessionFile) {
  if (!IsSqlite())
    GTEST_SKIP() << "one destination is enough for the script";
  const QString folder = dir_.FilePath("it's here");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString session = folder + "/east.uld";
  QFile::copy(Session("east.uld", OneTable("Collection", "SourceCollection=qv_east", "t_east")), session);

  TMongoLogonOption source;
  source.Host = "127.0.0.1";
  source.Port = servers_.Mongo.Port;
  source.Database = "regions";
  source.Username = "carol";
  source.Password = "s3cret";
  TSqliteDBLogonOption dest;
  dest.Database = servers_.Db->GetConnection().Database;
  TBatchOptions batch;
  batch.NamesFor(session);
  EXPECT_EQ(batch.LogFile, folder + "/east.log");
  EXPECT_EQ(batch.BatchFile, folder + "/east.sh");
  batch.SourceLogonOption = &source;
  batch.DestLogonOption = &dest;
  batch.Executable = QUORVANE_EXE;
  ASSERT_TRUE(batch.Validate()) << batch.ErrorText.toStdString();
  batch.Write();

  QFile script(batch.BatchFile);
  ASSERT_TRUE(script.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(script.readAll()), "#!/bin/sh\n'" QUORVANE_EXE "' session='" +
                                                     dir_.FilePath("it'\\''s here") + "/east.uld' logfile='" +
                                                     dir_.FilePath("it'\\''s here") + "/east.log'\n");
  struct stat info = {};
  ASSERT_EQ(stat(QFile::encodeName(batch.BatchFile).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  ASSERT_EQ(stat(QFile::encodeName(session).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the session file holds the logons";
  QFile stored(session);
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  const QByteArray text = stored.readAll();
  EXPECT_FALSE(text.contains("s3cret")) << "passwords are stored encrypted";
  EXPECT_TRUE(text.contains("[SourceDB]") && text.contains("[TargetDB]") && text.contains("DBType=SQLite"));
  EXPECT_TRUE(batch.CrontabLine().endsWith(" '" + dir_.FilePath("it'\\''s here") + "/east.sh'"));

  const Outcome run = Run({batch.BatchFile}, "/bin/sh");
  EXPECT_EQ(run.status, 0) << run.err.toStdString() << run.out.toStdString();
  EXPECT_EQ(Rows("t_east").size(), 3);
  QFile log(batch.LogFile);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(log.readAll().contains("] Total Convert Records: 3\r\n"));

  // A wrong password fails the logon.
  source.Password = "wrong";
  batch.Write();
  EXPECT_EQ(Run({batch.BatchFile}, "/bin/sh").status, 1);
}

INSTANTIATE_TEST_SUITE_P(Databases, CommandLineTest, testing::Values("PostgreSQL", "SQLite"));

} // namespace
} // namespace quorvane
