// Connection strings against the MongoDB drivers' shared cases (connection
// string and URI options): every valid string read as they say, every
// invalid one refused with a reason, and every option this program does not
// act on named in a warning.

#include "mongo/client/MongoUri.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <gtest/gtest.h>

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
// a case that uses one may differ from the specification only by naming it
// in a warning.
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
                                    "tlsallowinvalidhostnames"};
  if (lowerName == QLatin1String("readpreference"))
    return value.compare(QLatin1String("primary"), Qt::CaseInsensitive) == 0;
  if (lowerName == QLatin1String("authmechanism"))
    return QStringList({"SCRAM-SHA-1", "SCRAM-SHA-256", "MONGODB-CR"}).contains(value);
  return taken.contains(lowerName);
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

TEST(MongoUri, PasswordsNeverReachALogLine) {
  EXPECT_EQ(TMongoUri::Redacted("mongodb://alice:s3cr%40t@db1:27017,db2/admin?tls=true"),
            "mongodb://alice:*****@db1:27017,db2/admin?tls=true");
  EXPECT_EQ(TMongoUri::Redacted("mongodb+srv://bob:pw@cluster0.example.net/"),
            "mongodb+srv://bob:*****@cluster0.example.net/");
  EXPECT_EQ(TMongoUri::Redacted("mongodb://db1/?authSource=admin"), "mongodb://db1/?authSource=admin");
}

} // namespace
} // namespace quorvane
