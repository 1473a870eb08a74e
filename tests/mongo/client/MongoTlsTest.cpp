// TLS to MongoDB: the fixture server behind a TLS terminator (socat) with a
// test certificate authority, and the checks a client makes.

#include "mongo/client/MongoAuth.h"
#include "mongo/client/MongoWire.h"
#include "platform/TcpSocket.h"
#include "support/CaughtMessage.h"
#include "support/Fixtures.h"
#include "support/SshServer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/TlsTerminator.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::CaughtMessage;
using test::TlsTerminator;

class MongoTlsTest : public testing::Test {
protected:
  void SetUp() override {
    backend_ = test::MongoFixturePort("6.0");
    QV_REQUIRE_SERVER(backend_ != 0, "the fixture servers are not running; ctest starts them");
    QString why;
    // The server's certificate names localhost only, so 127.0.0.1 tests the host-name check.
    ASSERT_TRUE(test::MakeTestCertificates(dir_.Path(), &why, false)) << why.toStdString();
  }
  // Opens a wire through the terminator and counts test.big; the error's text otherwise.
  QString Try(TlsTerminator &terminator, const QString &host, const TTlsOptions &options) {
    return CaughtMessage([&] {
      TMongoWire wire(QStringLiteral("test"));
      wire.UseTls(options);
      wire.Open(host, terminator.Port());
      EXPECT_TRUE(wire.Socket().Encrypted());
      Authenticate(wire, QStringLiteral("alice"), QStringLiteral("secret"));
      EXPECT_EQ(wire.Count(QStringLiteral("big")), 10000);
    });
  }
  QString File(const char *name) const { return dir_.FilePath(QLatin1String(name)); }

  test::TempDir dir_;
  int backend_ = 0;
};

TEST_F(MongoTlsTest, TheServersCertificateIsCheckedAndEachCheckCanBeRelaxedByName) {
  TlsTerminator terminator;
  QString why;
  ASSERT_TRUE(terminator.Start(dir_.Path(), backend_, false, &why)) << why.toStdString();
  TTlsOptions checked;
  checked.CaFile = File("ca.pem");
  EXPECT_EQ(Try(terminator, "localhost", checked), "<nothing raised>");

  TTlsOptions wrongCa;
  wrongCa.CaFile = File("other-ca.pem");
  const QString untrusted = Try(terminator, "localhost", wrongCa);
  EXPECT_TRUE(untrusted.startsWith("TLS: the server's certificate could not be verified")) << untrusted.toStdString();
  EXPECT_TRUE(untrusted.contains("tlsAllowInvalidCertificates=true")) << untrusted.toStdString();
  wrongCa.AllowInvalidCertificates = true;
  EXPECT_EQ(Try(terminator, "localhost", wrongCa), "<nothing raised>");

  // The certificate is for localhost, not 127.0.0.1.
  EXPECT_EQ(Try(terminator, "127.0.0.1", checked),
            "TLS: the server's certificate is not for \"127.0.0.1\" (tlsAllowInvalidHostnames=true skips this check)");
  TTlsOptions anyName = checked;
  anyName.AllowInvalidHostnames = true;
  EXPECT_EQ(Try(terminator, "127.0.0.1", anyName), "<nothing raised>");

  // The system's authorities do not know the test one.
  EXPECT_TRUE(Try(terminator, "localhost", TTlsOptions{}).contains("tlsCAFile")) << "system authorities";
}

TEST_F(MongoTlsTest, AWildcardStandsForAWholeLabelOnly) {
  test::TempDir certificates;
  QString why;
  ASSERT_TRUE(test::MakeTestCertificates(certificates.Path(), &why, QStringLiteral("DNS:d*.qv.test,DNS:*.qv.example")))
      << why.toStdString();
  TlsTerminator terminator;
  ASSERT_TRUE(terminator.Start(certificates.Path(), backend_, false, &why)) << why.toStdString();
  TTlsOptions options;
  options.CaFile = certificates.FilePath("ca.pem");
  const auto handshake = [&](const char *name) {
    return CaughtMessage([&] {
      TTcpSocket socket;
      socket.Connect(QStringLiteral("127.0.0.1"), terminator.Port());
      socket.StartTls(options, QLatin1String(name));
    });
  };
  EXPECT_EQ(handshake("db1.qv.example"), "<nothing raised>");
  EXPECT_EQ(handshake("db1.qv.test"),
            "TLS: the server's certificate is not for \"db1.qv.test\" (tlsAllowInvalidHostnames=true skips this check)");
}

TEST_F(MongoTlsTest, AServerOfAnOldTlsVersionIsNamedForWhatItIs) {
  // A TLS 1.1 server (Python's ssl with the old versions let in).
  QProcess server;
  server.setWorkingDirectory(dir_.Path());
  server.start(QStringLiteral("/usr/bin/python3"),
               {"-W", "ignore", "-c",
                "import socket, ssl\n"
                "ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
                "ctx.load_cert_chain('server.pem', 'server.key')\n"
                "ctx.set_ciphers('DEFAULT:@SECLEVEL=0')\n"
                "ctx.minimum_version = ssl.TLSVersion.TLSv1\n"
                "ctx.maximum_version = ssl.TLSVersion.TLSv1_1\n"
                "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(1)\n"
                "print(s.getsockname()[1], flush=True)\n"
                "c, _ = s.accept()\n"
                "try:\n    ctx.wrap_socket(c, server_side=True)\nexcept Exception:\n    pass\n"});
  ASSERT_TRUE(server.waitForReadyRead(10000));
  const int port = server.readLine().trimmed().toInt();
  ASSERT_NE(port, 0);
  TTlsOptions options;
  options.CaFile = File("ca.pem");
  const QString message = CaughtMessage([&] {
    TTcpSocket socket;
    socket.Connect(QStringLiteral("127.0.0.1"), port);
    socket.StartTls(options, QStringLiteral("localhost"));
  });
  EXPECT_TRUE(message.startsWith("TLS: the server offers only versions of TLS older than 1.2")) << message.toStdString();
  server.waitForFinished(5000);
}

TEST_F(MongoTlsTest, AServerThatWantsAClientCertificateGetsOne) {
  TlsTerminator terminator;
  QString why;
  ASSERT_TRUE(terminator.Start(dir_.Path(), backend_, true, &why)) << why.toStdString();
  TTlsOptions options;
  options.CaFile = File("ca.pem");
  const QString refused = Try(terminator, "localhost", options);
  EXPECT_TRUE(refused.contains("tlsCertificateKeyFile")) << refused.toStdString();
  options.CertificateKeyFile = File("client.pem");
  options.CertificateKeyPassword = QLatin1String(test::ClientKeyPassword);
  EXPECT_EQ(Try(terminator, "localhost", options), "<nothing raised>");
  options.CertificateKeyPassword = QStringLiteral("wrong");
  EXPECT_TRUE(Try(terminator, "localhost", options).contains("tlsCertificateKeyFilePassword"));
}

} // namespace
} // namespace quorvane
