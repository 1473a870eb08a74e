#include "app/SSHConnection.h"
#include "app/SSHConnectionOption.h"
#include "mongo/client/MongoSrv.h"
#include "mongo/source/MongoConnection.h"
#include "mongo/source/MongoLogonOption.h"
#include "platform/IniFile.h"
#include "platform/RegistryStore.h"
#include "support/CaughtMessage.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::CaughtMessage;

class LogonSettingsTest : public testing::Test {
protected:
  test::TempDir dir_;
  test::ScopedEnv config_{"XDG_CONFIG_HOME", dir_.Path().toUtf8()};
  QString session_ = dir_.FilePath(QStringLiteral("s.uld"));
};

TEST_F(LogonSettingsTest, MongoSettingsFromASessionSection) {
  TIniFile(session_).WriteString("SourceDB", "DBType", "Mongo");
  TMongoLogonOption option;
  option.LoadFromIni(session_, QStringLiteral("SourceDB"));
  EXPECT_EQ(option.Host, QStringLiteral("localhost"));
  EXPECT_EQ(option.Port, 27017);
  EXPECT_EQ(option.Database, QStringLiteral("test"));
  EXPECT_EQ(option.Username, QString());

  option.Host = "db1";
  option.Port = 27018;
  option.Database = "sales";
  option.Username = "reader";
  option.Password = "secret";
  option.SaveToIni(session_, QStringLiteral("SourceDB"));
  TIniFile ini(session_);
  EXPECT_EQ(ini.ReadSection("SourceDB"), QStringList({"DBType", "SavePassword", "PasswordEncrypted", "Password", "Host",
                                                      "Port", "Database", "Username"}));
  TMongoLogonOption loaded;
  loaded.LoadFromIni(session_, QStringLiteral("SourceDB"));
  EXPECT_EQ(loaded.GetCmdLineText(), option.GetCmdLineText());
}

TEST_F(LogonSettingsTest, MongoSettingsFromTheCommandLine) {
  struct Case {
    QStringList arguments;
    const char *host;
    int port;
    const char *database;
  } cases[] = {
      {{"mongo_host=db1", "mongo_port=27018", "mongo_database=sales"}, "db1", 27018, "sales"},
      {{"host=db1", "port=27018", "database=sales"}, "db1", 27018, "sales"},
      {{"HOST= db1 ", "Mongo_Port=27018", "mongo_host=", "database=sales", "database=other"}, "db1", 27018, "sales"},
      {{"mongo_host=db2", "host=db1", "port=1", "mongo_port=2", "session=x.uld"}, "db2", 2, ""},
  };
  for (const Case &c : cases) {
    TMongoLogonOption option;
    option.LoadFromParams(c.arguments);
    EXPECT_EQ(option.Host, QString::fromUtf8(c.host)) << c.arguments.join(' ').toStdString();
    EXPECT_EQ(option.Port, c.port);
    EXPECT_EQ(option.Database, QString::fromUtf8(c.database));
  }
  TMongoLogonOption option;
  EXPECT_EQ(CaughtMessage([&] { option.LoadFromParams({"host=db1"}); }),
            QStringLiteral("'' is not a valid integer value"));
  EXPECT_THROW(option.LoadFromParams({"host=db1", "port=27o17"}), EConvertError);

  option.Host = "db1";
  option.Port = 27017;
  option.Database = "sales";
  option.Username = "u";
  option.Password = "";
  EXPECT_EQ(option.GetCmdLineText(),
            QStringLiteral(
                " mongo_username='u' mongo_password='' mongo_host='db1' mongo_database='sales' mongo_port='27017'"));
  option.Host.clear();
  EXPECT_FALSE(option.IsValid());
  EXPECT_EQ(option.ErrorText, QStringLiteral("Please enter Host (hostname or ip)."));
}

TEST_F(LogonSettingsTest, AConnectionStringNamesHostsUserTlsAndWhereTheUserIsDefined) {
  TMongoLogonOption option;
  option.LoadFromParams({"mongo_uri=mongodb://alice:p%40ss@db1:27018,db2/sales?authSource=admin&tls=true&"
                         "tlsCAFile=/etc/qv/ca.pem&appName=qv",
                         "mongo_host=ignored", "mongo_database=shop"});
  EXPECT_TRUE(option.IsValid());
  // The password is kept where the logon keeps passwords, never in the string.
  EXPECT_EQ(option.Uri, "mongodb://alice@db1:27018,db2/sales?authSource=admin&tls=true&tlsCAFile=/etc/qv/ca.pem&"
                        "appName=qv");
  EXPECT_EQ(option.Password, "p@ss");
  EXPECT_EQ(option.Host, "db1");
  const auto check = [](const TMongoLogonOption &o) {
    TMongoConnection c;
    o.ApplyToConnection(c);
    EXPECT_EQ(c.Seeds, (std::vector<std::pair<QString, int>>{{"db1", 27018}, {"db2", 27017}}));
    EXPECT_EQ(c.Username, "alice");
    EXPECT_EQ(c.Password, "p@ss");
    EXPECT_EQ(c.Database, "shop"); // where queries run
    EXPECT_EQ(c.AuthSource, "admin");
    EXPECT_EQ(c.AuthMechanism, "");
    ASSERT_TRUE(c.Tls.has_value());
    EXPECT_EQ(c.Tls->CaFile, "/etc/qv/ca.pem");
    EXPECT_FALSE(c.Tls->AllowInvalidCertificates);
  };
  check(option);
  EXPECT_EQ(option.GetCmdLineText(),
            " mongo_uri='mongodb://alice@db1:27018,db2/sales?authSource=admin&tls=true&tlsCAFile=/etc/qv/ca.pem&"
            "appName=qv' mongo_password='p@ss' mongo_database='shop'");
  // In a session file: the string without its password, the password encrypted beside it.
  option.SaveToIni(session_, QStringLiteral("SourceDB"));
  EXPECT_FALSE(dir_.ReadFile("s.uld").contains("p@ss"));
  EXPECT_TRUE(dir_.ReadFile("s.uld").contains("URI=mongodb://alice@db1"));
  TMongoLogonOption loaded;
  loaded.LoadFromIni(session_, QStringLiteral("SourceDB"));
  check(loaded);

  // PLAIN sends the password as it is: never without TLS.
  TMongoLogonOption plain;
  plain.Uri = QStringLiteral("mongodb://lara:pw@db1/?authMechanism=plain");
  TMongoConnection c;
  EXPECT_EQ(CaughtMessage([&] { plain.ApplyToConnection(c); }),
            "authMechanism=PLAIN sends the password as it is, so it is used over TLS only: add tls=true");
  plain.Uri += QStringLiteral("&tls=true");
  plain.ApplyToConnection(c);
  EXPECT_EQ(c.AuthMechanism, "PLAIN");
  EXPECT_EQ(c.AuthSource, "$external");

  // What cannot be used is refused with the reason.
  for (const char *bad : {"mongodb://db1:0", "mongodb://alice:a:b@db1", "mongo://db1"}) {
    TMongoLogonOption refused;
    refused.Uri = QString::fromLatin1(bad);
    EXPECT_FALSE(refused.IsValid()) << bad;
    EXPECT_FALSE(refused.ErrorText.isEmpty());
  }
}

TEST_F(LogonSettingsTest, TheKeyPasswordOfAClientCertificateIsKeptAsPasswordsAre) {
  TMongoLogonOption option;
  option.LoadFromParams({"mongo_uri=mongodb://db1/sales?tls=true&tlsCertificateKeyFile=/etc/qv/client.pem&"
                         "tlsCertificateKeyFilePassword=k3y%26more&appName=qv"});
  EXPECT_EQ(option.Uri, "mongodb://db1/sales?tls=true&tlsCertificateKeyFile=/etc/qv/client.pem&appName=qv");
  EXPECT_EQ(option.KeyPassword, "k3y&more");
  option.SaveToIni(session_, QStringLiteral("SourceDB"));
  const QByteArray file = dir_.ReadFile("s.uld");
  EXPECT_FALSE(file.contains("k3y")) << file.toStdString();
  EXPECT_TRUE(file.contains("TlsKeyPassword=")) << file.toStdString();
  TMongoLogonOption loaded;
  loaded.LoadFromIni(session_, QStringLiteral("SourceDB"));
  TMongoConnection c;
  loaded.ApplyToConnection(c);
  ASSERT_TRUE(c.Tls.has_value());
  EXPECT_EQ(c.Tls->CertificateKeyPassword, "k3y&more");
  // The unattended run gets it back in the string, as the user gave it.
  EXPECT_TRUE(loaded.GetCmdLineText().contains("&tlsCertificateKeyFilePassword=k3y%26more")) << loaded.GetCmdLineText().toStdString();

  // A file written before keeps working: the password in its string is taken.
  {
    TIniFile ini(session_);
    ini.WriteString(QStringLiteral("Old"), QStringLiteral("URI"),
                    QStringLiteral("mongodb://db1/?tls=true&tlsCertificateKeyFilePassword=old"));
  }
  TMongoLogonOption old;
  old.LoadFromIni(session_, QStringLiteral("Old"));
  old.ApplyToConnection(c);
  EXPECT_EQ(c.Tls->CertificateKeyPassword, "old");
  EXPECT_EQ(old.Uri, "mongodb://db1/?tls=true");
}

// DNS answers for one cluster.
class ClusterDns : public TDnsResolver {
public:
  std::vector<TSrvRecord> LookupSrv(const QString &name) override {
    if (name != "_mongodb._tcp.cluster0.example.net")
      return {};
    return {{"shard-00.cluster0.example.net.", 27017}, {"shard-01.cluster0.example.net.", 27017}};
  }
  QStringList LookupTxt(const QString &name) override {
    return name == "cluster0.example.net" ? QStringList{"authSource=admin&replicaSet=atlas-0"} : QStringList{};
  }
};

TEST_F(LogonSettingsTest, AnSrvConnectionStringTakesItsHostsAndOptionsFromDns) {
  ClusterDns dns;
  SetDnsResolver(&dns);
  TMongoLogonOption option;
  option.Uri = "mongodb+srv://reader@cluster0.example.net/shop?authSource=users";
  option.Password = "pw";
  TMongoConnection c;
  option.ApplyToConnection(c);
  EXPECT_EQ(c.Seeds, (std::vector<std::pair<QString, int>>{{"shard-00.cluster0.example.net", 27017},
                                                           {"shard-01.cluster0.example.net", 27017}}));
  EXPECT_EQ(c.AuthSource, "users"); // the string's own option wins over the record's
  EXPECT_TRUE(c.Tls.has_value());   // on by default for mongodb+srv
  EXPECT_EQ(c.Password, "pw");
  option.Uri = "mongodb+srv://cluster1.example.net/";
  EXPECT_EQ(CaughtMessage([&] { option.ApplyToConnection(c); }),
            "DNS has no SRV record _mongodb._tcp.cluster1.example.net");
  SetDnsResolver(nullptr);
}

TEST_F(LogonSettingsTest, MongoSettingsInTheRecentList) {
  TMongoLogonOption option;
  option.Host = "db1";
  option.Port = 27018;
  option.Database = "sales";
  option.Username = "reader";
  option.SaveToRegistry(QStringLiteral("reader@db1:27018:sales"));
  TMongoLogonOption loaded;
  loaded.LoadFromRegistry(QStringLiteral("reader@db1:27018:sales"));
  EXPECT_EQ(loaded.GetCmdLineText(), option.GetCmdLineText());
  EXPECT_EQ(loaded.GetEntryList(), QStringList({"reader@db1:27018:sales"}));
}

TEST_F(LogonSettingsTest, SshSettingsKeepThePasswordWhereAnUnattendedRunNeedsIt) {
  TSSHConnectionOption option;
  option.SSHHost = "gate";
  option.SSHPort = 2222;
  option.SSHUserName = "me";
  option.SSHPassword = "secret";
  const QString key = QStringLiteral("Software\\Velmora\\SqlServerList\\sql1//inst");
  TRegistryBatch batch;
  option.AddToRegistry(batch, key);
  TRegistryStore().Commit(batch);
  EXPECT_EQ(TRegistryStore().ReadString(key, "SSHPort"), std::nullopt); // an integer
  EXPECT_EQ(TRegistryStore().ReadInteger(key, "SSHPort"), 2222);
  EXPECT_EQ(TRegistryStore().ReadString(key, "SSHPassword"), QString());
  option.SaveToIni(session_, QStringLiteral("TargetDB"));
  EXPECT_EQ(TIniFile(session_).ReadString("TargetDB", "SSHPassword"), QStringLiteral("FEDFBFB586552B9B"));

  TSSHConnectionOption fromIni;
  fromIni.LoadFromIni(session_, QStringLiteral("TargetDB"));
  TSSHConnection tunnel;
  fromIni.ApplyToTunnel(tunnel);
  EXPECT_EQ(tunnel.Host, QStringLiteral("gate"));
  EXPECT_EQ(tunnel.SSHPort, 2222);
  EXPECT_EQ(tunnel.User, QStringLiteral("me"));
  EXPECT_EQ(tunnel.Password, QStringLiteral("secret"));
  EXPECT_EQ(tunnel.LocalPort, 4217);

  TSSHConnectionOption defaults;
  defaults.LoadFromIni(session_, QStringLiteral("Missing"));
  EXPECT_EQ(defaults.SSHPort, 22);
  defaults.LoadFromRegistry(key);
  EXPECT_EQ(defaults.SSHHost, QStringLiteral("gate"));
  EXPECT_EQ(defaults.SSHPassword, QString());
}

} // namespace
} // namespace quorvane
