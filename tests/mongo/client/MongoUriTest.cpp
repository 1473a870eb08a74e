// Connection strings against the MongoDB drivers' shared cases (connection
// string and URI options): every valid string read as they say, every
// invalid one refused with a reason, and every option this program does not
// act on named in a warning.

#include "mongo/client/MongoUri.h"

#include "mongo/client/MongoSrv.h"
#include "support/CaughtMessage.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>
#include <map>

namespace quorvane {
namespace {

// The option names a case's string gives (lower case), with their values.
QMap<QString, QString> GivenOptions(const QString &uri) {
  QMap<QString, QString> given;
  const qsizetype q = uri.indexOf(QLatin1Char('?'));
  if (q < 0)
    return given;
  for (const QString &pair : uri.mid(q + 1).split(QLatin1Char('&'), Qt::SkipEmptyParts))
    given[pair.section(QLatin1Char('='), 0, 0).toLower()] = pair.section(QLatin1Char('='), 1);
  return given;
}

// Options (and authentication mechanisms) the parser is not meant to take:
// a case that uses one may differ from the drivers' expected result only by
// naming it in a warning.
bool ActsOn(const QString &lowerName, const QString &value) {
  static const QStringList taken = {"authsource",
                                    "connecttimeoutms",
                                    "directconnection",
                                    "replicaset",
                                    "ssl",
                                    "tls",
                                    "tlscafile",
                                    "tlsinsecure",
                                    "tlscertificatekeyfile",
                                    "tlscertificatekeyfilepassword",
                                    "tlsallowinvalidcertificates",
                                    "tlsallowinvalidhostnames",
                                    "srvservicename",
                                    "srvmaxhosts"};
  if (lowerName == QLatin1String("readpreference") || lowerName == QLatin1String("readpreferencetags") ||
      lowerName == QLatin1String("maxstalenessseconds"))
    return true;
  if (lowerName == QLatin1String("authmechanism"))
    return QStringList({"SCRAM-SHA-1", "SCRAM-SHA-256", "MONGODB-CR", "PLAIN", "MONGODB-X509"})
        .contains(value, Qt::CaseInsensitive);
  return taken.contains(lowerName);
}

// Where the program is stricter than the drivers' cases: a mechanism it
// lacks, and a value of a security option that cannot be taken (the drivers
// warn and go on without it), refuse the string. Whether the refusal is one
// of those, for a case the drivers accept.
bool RefusedOnPurpose(const QString &refusal, const QMap<QString, QString> &given, bool driversWarn) {
  const QString mechanism = QUrl::fromPercentEncoding(given.value("authmechanism").toUtf8());
  if (!mechanism.isEmpty() && !ActsOn("authmechanism", mechanism))
    return refusal.contains(mechanism, Qt::CaseInsensitive) && refusal.contains("not supported");
  if (!driversWarn)
    return false;
  for (const char *option :
       {"tls", "ssl", "tlsInsecure", "tlsAllowInvalidCertificates", "tlsAllowInvalidHostnames", "authSource"})
    if (given.contains(QString::fromLatin1(option).toLower()) && refusal.contains(QLatin1String(option)) &&
        refusal.contains("a security option"))
      return true;
  return false;
}

bool Warns(const TMongoUri &uri, const QString &about) {
  for (const QString &warning : uri.Warnings)
    if (warning.contains(about, Qt::CaseInsensitive))
      return true;
  return false;
}

QVariant Plain(const QJsonValue &value) { return value.toVariant(); }

void CheckCase(const QJsonObject &t) {
  const QString text = t.value("uri").toString();
  const bool valid = t.value("valid").toBool();
  const QMap<QString, QString> given = GivenOptions(text);
  QStringList notTaken;
  for (auto it = given.begin(); it != given.end(); ++it)
    if (!ActsOn(it.key(), it.value()))
      notTaken << (it.key() == QLatin1String("authmechanism") ? it.value() : it.key());
  TMongoUri uri;
  QString refused;
  try {
    uri = TMongoUri::Parse(text);
  } catch (const EMongoUriError &e) {
    refused = e.Message();
  }
  if (!valid) {
    if (!refused.isEmpty())
      return;
    // Taken, but only because it rests on an option that is only warned about.
    bool named = !notTaken.isEmpty();
    for (const QString &option : notTaken)
      named = named && Warns(uri, option);
    EXPECT_TRUE(named) << "accepted an invalid string";
    return;
  }
  if (!refused.isEmpty() && RefusedOnPurpose(refused, given, t.value("warning").toBool()))
    return;
  ASSERT_TRUE(refused.isEmpty()) << refused.toStdString();
  if (t.value("hosts").isArray()) {
    const QJsonArray hosts = t.value("hosts").toArray();
    ASSERT_EQ(uri.Hosts.size(), static_cast<size_t>(hosts.size()));
    for (qsizetype i = 0; i < hosts.size(); ++i) {
      const QJsonObject h = hosts[i].toObject();
      EXPECT_EQ(uri.Hosts[i].type, h.value("type").toString());
      EXPECT_EQ(uri.Hosts[i].host, h.value("host").toString());
      EXPECT_EQ(uri.Hosts[i].port, h.value("port").toInt(0));
    }
  }
  if (t.value("auth").isObject()) {
    const QJsonObject auth = t.value("auth").toObject();
    const auto same = [](const std::optional<QString> &got, const QJsonValue &expected) {
      return expected.isNull() ? !got.has_value() : got.has_value() && *got == expected.toString();
    };
    EXPECT_TRUE(same(uri.Username, auth.value("username"))) << "user name";
    EXPECT_TRUE(same(uri.Password, auth.value("password"))) << "password";
    EXPECT_TRUE(same(uri.Database, auth.value("db"))) << "database";
  }
  const QJsonObject options = t.value("options").toObject();
  for (auto it = options.begin(); it != options.end(); ++it) {
    const QString name = it.key().toLower();
    if (!ActsOn(name, it.value().toString())) {
      EXPECT_TRUE(Warns(uri, name == QLatin1String("authmechanism") ? it.value().toString() : it.key()))
          << "no warning for " << it.key().toStdString();
      continue;
    }
    EXPECT_EQ(uri.Option(name), Plain(it.value())) << it.key().toStdString();
  }
  if (t.value("warning").toBool()) {
    EXPECT_FALSE(uri.Warnings.isEmpty()) << "no warning";
  } else if (notTaken.isEmpty()) {
    EXPECT_TRUE(uri.Warnings.isEmpty()) << uri.Warnings.join(" | ").toStdString();
  }
}

TEST(MongoUri, TheDriversSharedCases) {
  int cases = 0;
  for (const char *folder : {"connection-string", "uri-options"}) {
    const QDir dir(QStringLiteral(QV_URI_TESTS_DIR "/") + QLatin1String(folder));
    for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
      QFile file(dir.filePath(name));
      ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
      for (const QJsonValue &test : QJsonDocument::fromJson(file.readAll()).object().value("tests").toArray()) {
        const QJsonObject t = test.toObject();
        SCOPED_TRACE(name.toStdString() + ": " + t.value("description").toString().toStdString() + " | " +
                     t.value("uri").toString().toStdString());
        CheckCase(t);
        ++cases;
      }
    }
  }
  EXPECT_GT(cases, 250); // the files were found and read
}

TEST(MongoUri, TheAuthCasesGiveTheCredentialTheDriversDo) {
  QFile file(QStringLiteral(QV_URI_TESTS_DIR "/auth/connection-string.json"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  int cases = 0;
  for (const QJsonValue &test : QJsonDocument::fromJson(file.readAll()).object().value("tests").toArray()) {
    const QJsonObject t = test.toObject();
    const QString text = t.value("uri").toString();
    SCOPED_TRACE(t.value("description").toString().toStdString() + " | " + text.toStdString());
    ++cases;
    QString refused;
    std::optional<TMongoCredential> credential;
    try {
      credential = TMongoUri::Parse(text).Credential();
    } catch (const EMongoUriError &e) {
      refused = e.Message();
    }
    if (!t.value("valid").toBool()) {
      EXPECT_FALSE(refused.isEmpty()) << "accepted";
      continue;
    }
    const QJsonObject expected = t.value("credential").toObject();
    const QString mechanism = expected.value("mechanism").toString();
    if (!mechanism.isEmpty() && !ActsOn("authmechanism", mechanism)) {
      // Refused by name, never tried with another mechanism or source.
      EXPECT_TRUE(refused.contains("\"" + mechanism + "\" is not supported")) << refused.toStdString();
      continue;
    }
    ASSERT_TRUE(refused.isEmpty()) << refused.toStdString();
    if (t.value("credential").isNull()) {
      EXPECT_FALSE(credential.has_value());
      continue;
    }
    ASSERT_TRUE(credential.has_value());
    const auto same = [](const std::optional<QString> &got, const QJsonValue &want) {
      return want.isNull() ? !got.has_value() : got.has_value() && *got == want.toString();
    };
    EXPECT_TRUE(same(credential->Username, expected.value("username")));
    EXPECT_TRUE(same(credential->Password, expected.value("password")));
    EXPECT_EQ(credential->Source, expected.value("source").toString());
    EXPECT_EQ(credential->Mechanism, mechanism);
  }
  EXPECT_GT(cases, 50); // the file was read
}

TEST(MongoUri, SecurityOptionsAreNeverIgnored) {
  // Values a driver would warn about and drop: dropping these would connect
  // without TLS, or check certificates other than asked, or log on another way.
  const struct {
    const char *uri;
    const char *says;
  } refused[] = {
      {"mongodb://db1/?tls=yes", R"(Unsupported value for "tls" : "yes" (true or false))"},
      {"mongodb://db1/?ssl=1", R"(Unsupported value for "ssl" : "1" (true or false))"},
      {"mongodb://db1/?tls=true&tlsAllowInvalidHostnames=no", R"("tlsAllowInvalidHostnames" : "no")"},
      {"mongodb://db1/?tls=", "The option 'tls' has no value"},
      {"mongodb://u:p@db1/?authSource=", "The option 'authSource' has no value"},
      {"mongodb://db1/?authMechanism=PLAIN", "PLAIN needs a user name"},
      {"mongodb://db1/?authMechanism=GSSAPI", R"(The authentication mechanism "GSSAPI" is not supported)"},
      {"mongodb://u:p@db1/?authMechanism=MONGODB-X509", "MONGODB-X509 logs on with the client certificate and takes no password"},
      {"mongodb://u:p@db1/?authMechanism=SCRAM-SHA-512", R"(The authentication mechanism "SCRAM-SHA-512" is not one)"},
      {"mongodb://db1/?authMechanism=SCRAM-SHA-256", "SCRAM-SHA-256 needs a user name"},
  };
  for (const auto &[uri, says] : refused) {
    SCOPED_TRACE(uri);
    const QString message = test::CaughtMessage([&] { TMongoUri::Parse(QLatin1String(uri)); });
    EXPECT_TRUE(message.contains(QLatin1String(says))) << message.toStdString();
  }
  // Mechanism names compare without case; other options still only warn.
  const TMongoUri uri = TMongoUri::Parse("mongodb://u:p@db1/shop?authMechanism=scram-sha-256&connectTimeoutMS=x");
  EXPECT_EQ(uri.Credential()->Mechanism, "SCRAM-SHA-256");
  EXPECT_EQ(uri.Credential()->Source, "shop");
  EXPECT_EQ(uri.Warnings.size(), 1);
}

TEST(MongoUri, ReadPreferenceTagsAndStalenessAskNothingOfThePrimary) {
  const TMongoUri uri =
      TMongoUri::Parse("mongodb://db1/?readPreference=secondary&readPreferenceTags=dc:ny,rack:1&readPreferenceTags=");
  EXPECT_EQ(uri.Option("readpreferencetags").toList(),
            QVariantList({QVariantMap{{"dc", "ny"}, {"rack", "1"}}, QVariantMap{}}));
  EXPECT_TRUE(uri.Warnings.isEmpty());
  for (const char *refused : {"mongodb://db1/?readPreferenceTags=dc:ny", "mongodb://db1/?maxStalenessSeconds=120",
                              "mongodb://db1/?readPreference=primary&readPreferenceTags=dc:ny"})
    EXPECT_EQ(test::CaughtMessage([&] { TMongoUri::Parse(QLatin1String(refused)); }),
              "readPreferenceTags and maxStalenessSeconds need a readPreference other than primary")
        << refused;
  EXPECT_EQ(test::CaughtMessage([&] { TMongoUri::Parse("mongodb://db1/?readPreference=nearest&maxStalenessSeconds=30"); }),
            "maxStalenessSeconds must be at least 90");
}

TEST(MongoUri, PasswordsNeverReachALogLine) {
  EXPECT_EQ(TMongoUri::Redacted("mongodb://alice:s3cr%40t@db1:27017,db2/admin?tls=true"),
            "mongodb://alice:*****@db1:27017,db2/admin?tls=true");
  EXPECT_EQ(TMongoUri::Redacted("mongodb+srv://bob:pw@cluster0.example.net/"),
            "mongodb+srv://bob:*****@cluster0.example.net/");
  EXPECT_EQ(TMongoUri::Redacted("mongodb://db1/?authSource=admin"), "mongodb://db1/?authSource=admin");
  EXPECT_EQ(TMongoUri::Redacted("mongodb://u:pw@db1/?tls=true&tlsCertificateKeyFilePassword=k3y&appName=x"),
            "mongodb://u:*****@db1/?tls=true&tlsCertificateKeyFilePassword=*****&appName=x");
}

// DNS answers from a table: the records the seed-list cases were written
// against.
class TableResolver : public TDnsResolver {
public:
  std::multimap<QString, TSrvRecord> srv;
  std::multimap<QString, QString> txt;
  std::vector<TSrvRecord> LookupSrv(const QString &name) override {
    std::vector<TSrvRecord> found;
    for (auto [it, end] = srv.equal_range(name.toLower()); it != end; ++it)
      found.push_back(it->second);
    return found;
  }
  QStringList LookupTxt(const QString &name) override {
    QStringList found;
    for (auto [it, end] = txt.equal_range(name.toLower()); it != end; ++it)
      found << it->second;
    return found;
  }
};

// A resolver whose every question fails with the reason given.
class FailingResolver : public TDnsResolver {
public:
  QString srvFailure, txtFailure; // empty: that look-up answers
  std::vector<TSrvRecord> LookupSrv(const QString &) override {
    if (!srvFailure.isEmpty())
      throw EDnsError(srvFailure);
    return {{QStringLiteral("db1.example.net"), 27017}};
  }
  QStringList LookupTxt(const QString &) override {
    if (!txtFailure.isEmpty())
      throw EDnsError(txtFailure);
    return {QStringLiteral("authSource=users")};
  }
};

TEST(MongoSrv, ALookUpThatFailsSaysWhyAndIsNeverTakenForNoRecord) {
  const TMongoUri uri = TMongoUri::Parse("mongodb+srv://cluster0.example.net/");
  FailingResolver dns;
  dns.srvFailure = "the DNS server failed or did not answer for _mongodb._tcp.cluster0.example.net (try again later)";
  EXPECT_EQ(test::CaughtMessage([&] { ResolveSrv(uri, dns); }),
            "The SRV record _mongodb._tcp.cluster0.example.net could not be looked up: the DNS server failed or did "
            "not answer for _mongodb._tcp.cluster0.example.net (try again later)");
  // The TXT record may hold authSource: a failed look-up stops the logon
  // instead of logging on against "admin".
  dns.srvFailure.clear();
  dns.txtFailure = "the DNS server refused the question for cluster0.example.net";
  EXPECT_EQ(test::CaughtMessage([&] { ResolveSrv(uri, dns); }),
            "The TXT record of cluster0.example.net could not be looked up: the DNS server refused the question for "
            "cluster0.example.net");
  dns.txtFailure.clear();
  EXPECT_EQ(ResolveSrv(uri, dns).Uri.Option("authsource").toString(), "users");
}

TableResolver SeedListRecords() {
  TableResolver dns;
  const QString domain = QStringLiteral(".test.build.10gen.cc");
  const QString local = QStringLiteral("localhost") + domain;
  const struct {
    const char *test;
    int port;
    const char *target; // empty: localhost.test.build.10gen.cc
  } srv[] = {{"test1", 27017, ""},
             {"test1", 27018, ""},
             {"test2", 27018, ""},
             {"test2", 27019, ""},
             {"test3", 27017, ""},
             {"test5", 27017, ""},
             {"test6", 27017, ""},
             {"test7", 27017, ""},
             {"test8", 27017, ""},
             {"test10", 27017, ""},
             {"test11", 27017, ""},
             {"test12", 27017, "localhost.build.10gen.cc."},
             {"test13", 27017, "test.build.10gen.cc."},
             {"test14", 27017, "localhost.not-test.build.10gen.cc."},
             {"test15", 27017, "localhost.test.not-build.10gen.cc."},
             {"test16", 27017, "localhost.test.build.not-10gen.cc."},
             {"test17", 27017, "localhost.test.build.10gen.not-cc."},
             {"test18", 27017, "localhost.sub.test.build.10gen.cc."},
             {"test19", 27017, "localhost.evil.build.10gen.cc."},
             {"test19", 27017, ""},
             {"test20", 27017, ""},
             {"test21", 27017, ""},
             {"test23", 8000, ""},
             {"test24", 8000, ""}};
  for (const auto &r : srv)
    dns.srv.emplace("_mongodb._tcp." + QLatin1String(r.test) + domain,
                    TSrvRecord{*r.target ? QLatin1String(r.target) : local + ".", r.port});
  dns.srv.emplace("_customname._tcp.test22" + domain, TSrvRecord{local + ".", 27017});
  dns.srv.emplace("_customname._tcp.test22" + domain, TSrvRecord{local + ".", 27018});
  const std::pair<const char *, const char *> txt[] = {{"test5", "replicaSet=repl0&authSource=thisDB"},
                                                       {"test6", "replicaSet=repl0"},
                                                       {"test6", "authSource=otherDB"},
                                                       {"test7", "ssl=false"},
                                                       {"test8", "authSource"},
                                                       {"test10", "socketTimeoutMS=500"},
                                                       {"test11", "replicaSet=repl0"}, // its three strings, joined
                                                       {"test20", "loadBalanced=true"},
                                                       {"test21", "loadBalanced=false"},
                                                       {"test24", "loadBalanced=true"}};
  for (const auto &[test, text] : txt)
    dns.txt.emplace(QLatin1String(test) + domain, QLatin1String(text));
  return dns;
}

TEST(MongoSrv, TheSeedListCasesWithTheirDnsRecords) {
  TableResolver dns = SeedListRecords();
  const QDir dir(QStringLiteral(QV_URI_TESTS_DIR "/initial-dns-seedlist-discovery"));
  int cases = 0;
  for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject t = QJsonDocument::fromJson(file.readAll()).object();
    SCOPED_TRACE(name.toStdString() + " | " + t.value("uri").toString().toStdString());
    ++cases;
    TSrvResolution resolved;
    QString refused;
    try {
      resolved = ResolveSrv(TMongoUri::Parse(t.value("uri").toString()), dns);
    } catch (const EMongoUriError &e) {
      refused = e.Message();
    }
    if (t.value("error").toBool()) {
      EXPECT_FALSE(refused.isEmpty());
      continue;
    }
    ASSERT_TRUE(refused.isEmpty()) << refused.toStdString();
    QStringList seeds;
    for (const auto &[host, port] : resolved.Seeds)
      seeds << host + ":" + QString::number(port);
    if (t.value("seeds").isArray()) {
      QStringList expected;
      for (const QJsonValue &seed : t.value("seeds").toArray())
        expected << seed.toString();
      EXPECT_EQ(seeds, expected);
    }
    if (t.contains("numSeeds")) {
      EXPECT_EQ(seeds.size(), t.value("numSeeds").toInt());
    }
    const TMongoUri &uri = resolved.Uri;
    const QJsonObject options = t.value("options").toObject();
    for (auto it = options.begin(); it != options.end(); ++it) {
      const QString key = it.key().toLower();
      if (key == "ssl") {
        EXPECT_EQ(uri.Option(uri.HasOption("ssl") ? "ssl" : "tls").toBool(), it.value().toBool());
      } else {
        EXPECT_EQ(uri.Option(key), it.value().toVariant()) << it.key().toStdString();
      }
    }
    const QJsonObject parsed = t.value("parsed_options").toObject();
    if (parsed.contains("user")) {
      EXPECT_EQ(uri.Username.value_or(""), parsed.value("user").toString());
    }
    if (parsed.contains("password")) {
      EXPECT_EQ(uri.Password.value_or(""), parsed.value("password").toString());
    }
    for (const char *db : {"db", "auth_database", "defaultDatabase"}) {
      if (parsed.contains(db)) {
        EXPECT_EQ(uri.Database.value_or(""), parsed.value(db).toString());
      }
    }
  }
  EXPECT_GT(cases, 30);
}

TEST(MongoSrv, TargetsMustLieInTheHostsDomain) {
  // Hosts of fewer than three labels are allowed; their domain is the whole host.
  const struct {
    const char *host, *target;
    bool allowed;
  } cases[] = {{"localhost", "test_1.localhost", true},
               {"mongo.local", "test_1.mongo.local", true},
               {"blogs.mongodb.com", "cluster0.mongodb.com", true},
               {"localhost", "localhost.mongodb", false},
               {"mongo.local", "test_1.evil.local", false},
               {"blogs.mongodb.com", "blogs.evil.com", false},
               {"localhost", "localhost", false},
               {"mongo.local", "mongo.local", false},
               {"localhost", "test_1.cluster_1localhost", false},
               {"mongo.local", "test_1.my_hostmongo.local", false},
               {"blogs.mongodb.com", "cluster.testmongodb.com", false}};
  for (const auto &c : cases) {
    TableResolver dns;
    dns.srv.emplace("_mongodb._tcp." + QLatin1String(c.host), TSrvRecord{QLatin1String(c.target), 27017});
    const TMongoUri uri = TMongoUri::Parse("mongodb+srv://" + QLatin1String(c.host));
    const QString message = test::CaughtMessage([&] { ResolveSrv(uri, dns); });
    EXPECT_EQ(message == "<nothing raised>", c.allowed)
        << c.host << " -> " << c.target << ": " << message.toStdString();
  }
}

} // namespace
} // namespace quorvane
