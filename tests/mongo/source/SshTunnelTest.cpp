// The SSH tunnel against a real sshd on 127.0.0.1, carrying bytes to an echo
// server and a MongoDB conversation to the fixture server
// server behind it.

#include "app/SSHConnection.h"
#include "mongo/client/MongoAuth.h"
#include "support/CaughtMessage.h"
#include "support/Fixtures.h"
#include "support/SshServer.h"
#include "support/TempDir.h"

#include <QFile>

#include <arpa/inet.h>
#include <chrono>
#include <ctime>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <iostream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quorvane {
namespace {

using test::CaughtMessage;

// Answers every byte it receives, one client after another, until stopped.
class EchoServer {
public:
  // Binds to loopback with the port left at zero, so the system picks a free one, which
  // getsockname reads back; the accept thread starts before the constructor returns. Clients are
  // served one after another: a second connection waits in the backlog until the first closes.
  EchoServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(fd_, 4);
    ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        // A negative result, as after the destructor shuts the listening socket down, ends the
        // thread.
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0)
          return;
        char buffer[4096];
        ssize_t n;
        // Echoes until the client closes its side or recv fails; MSG_NOSIGNAL keeps a client that
        // has already gone from raising SIGPIPE.
        while ((n = ::recv(client, buffer, sizeof buffer, 0)) > 0)
          ::send(client, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
        ::close(client);
      }
    });
  }
  // The shutdown comes first so the thread blocked in accept returns; joining before it would wait
  // for ever.
  ~EchoServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int Port() const { return port_; }

private:
  int fd_;
  int port_;
  std::thread thread_;
};

// Sends the bytes through 127.0.0.1:port and returns what comes back.
QByteArray RoundTrip(int port, const QByteArray &bytes) {
  const int fd = test::ConnectTo("127.0.0.1", port);
  if (fd < 0)
    return "<no connection>";
  QByteArray received;
  // Sending on its own thread while this one reads keeps a large payload, such as the 200000 bytes
  // below, from stalling: written all at once first, its echo could fill the socket buffers both
  // ways and block both ends.
  std::thread writer([&] { ::send(fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL); });
  char buffer[8192];
  // Stops once as many bytes have come back as were sent, or when the peer closes or recv fails.
  while (received.size() < bytes.size()) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
      break;
    received.append(buffer, n);
  }
  writer.join();
  ::close(fd);
  return received;
}

// An IPv4 address of this machine other than loopback, if it has one.
QByteArray OtherLocalAddress() {
  ifaddrs *list = nullptr;
  QByteArray found;
  if (::getifaddrs(&list) != 0)
    return found;
  for (ifaddrs *a = list; a != nullptr && found.isEmpty(); a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET)
      continue;
    const auto *in = reinterpret_cast<sockaddr_in *>(a->ifa_addr);
    if (ntohl(in->sin_addr.s_addr) >> 24 == 127)
      continue;
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    found = text;
  }
  ::freeifaddrs(list);
  return found;
}

class SshTunnelTest : public testing::Test {
protected:
  // One sshd serves the whole suite; if it cannot start, server_ stays null and why_ keeps the
  // reason, which each test's SetUp reports through QV_REQUIRE_SERVER.
  static void SetUpTestSuite() {
    server_ = new test::SshServer;
    if (!server_->Start(&why_)) {
      delete server_;
      server_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // The host-key question is static state shared by all connections, and tests install lambdas
  // that capture their locals, so it is cleared before and after each test.
  void SetUp() override {
    QV_REQUIRE_SERVER(server_ != nullptr, why_.toStdString());
    TSSHConnection::SetHostKeyQuestion(nullptr);
  }
  void TearDown() override { TSSHConnection::SetHostKeyQuestion(nullptr); }

  // Points a tunnel at the local sshd with the server's user and client key, forwarding to this
  // test's echo server.
  void Configure(TSSHConnection &tunnel) const {
    tunnel.Host = QStringLiteral("127.0.0.1");
    tunnel.SSHPort = server_->Port();
    tunnel.User = server_->User();
    tunnel.IdentityFile = server_->ClientKeyFile();
    tunnel.RemotePort = echo_.Port();
  }
  // Opening WriteOnly truncates the known-hosts file, so it then holds only the server's line and
  // the key check passes without asking.
  void TrustServer() const {
    QFile file(TSSHConnection::KnownHostsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(server_->KnownHostsLine().toUtf8() + "\n");
  }

  static test::SshServer *server_;
  static QString why_;
  test::TempDir config_;
  // env_ is built from config_, which works because members are constructed in declaration order;
  // config_ must stay above it.
  test::ScopedEnv env_{"XDG_CONFIG_HOME", config_.Path().toUtf8()};
  EchoServer echo_;
};

test::SshServer *SshTunnelTest::server_ = nullptr;
QString SshTunnelTest::why_;

// With no question hook set, an unknown key cannot be asked about and must fail, naming its
// fingerprint.
TEST_F(SshTunnelTest, AnUnknownServerKeyFailsACommandLineRun) {
  TSSHConnection tunnel;
  Configure(tunnel);
  const QString message = CaughtMessage([&] { tunnel.OpenTunnel(); });
  EXPECT_TRUE(message.startsWith(QStringLiteral("The authenticity of SSH server 127.0.0.1 can not be verified: its key "
                                                "(fingerprint SHA256:")))
      << message.toStdString();
  EXPECT_FALSE(tunnel.IsOpen());
}

TEST_F(SshTunnelTest, TheWindowsAskAndADeclinedKeyIsNotStored) {
  QString asked;
  TSSHConnection::SetHostKeyQuestion([&](const TSshHostKey &key) {
    asked = TSSHConnection::HostKeyQuestionText(key);
    return false;
  });
  TSSHConnection tunnel;
  Configure(tunnel);
  EXPECT_EQ(CaughtMessage([&] { tunnel.OpenTunnel(); }), QStringLiteral("The SSH server's key was not accepted."));
  EXPECT_TRUE(asked.startsWith(QStringLiteral("The authenticity of server can not be verified.\r\nFingerprint for the "
                                              "key received from server: SHA256:")))
      << asked.toStdString();
  EXPECT_TRUE(
      asked.endsWith(QStringLiteral(".\r\nKey length: 256 bits.\r\nAre you sure you want to continue connecting?")));
  EXPECT_FALSE(QFile(TSSHConnection::KnownHostsFile()).exists() && QFile(TSSHConnection::KnownHostsFile()).size() > 0);

  // Accepted, the key is stored and no question comes the next time.
  TSSHConnection::SetHostKeyQuestion([](const TSshHostKey &) { return true; });
  tunnel.OpenTunnel();
  tunnel.CloseTunnel();
  TSSHConnection::SetHostKeyQuestion(nullptr);
  // A fresh connection with no hook opens only if the key accepted above was stored.
  TSSHConnection again;
  Configure(again);
  again.OpenTunnel();
  EXPECT_TRUE(again.IsOpen());
}

TEST_F(SshTunnelTest, CarriesBytesBothWaysOnLoopbackOnly) {
  TrustServer();
  TSSHConnection tunnel;
  Configure(tunnel);
  tunnel.OpenTunnel();
  QByteArray payload;
  // Multiplying by 7, which shares no factor with 256, runs every 256 bytes through all byte
  // values, zero included; i = 37 gives 259, stored as 3.
  for (int i = 0; i < 200000; ++i)
    payload.append(static_cast<char>(i * 7));
  EXPECT_EQ(RoundTrip(tunnel.LocalPort, payload), payload);
  EXPECT_EQ(RoundTrip(tunnel.LocalPort, "second client"), QByteArray("second client"));

  // The forward must listen on loopback only, so a connection through another address of this
  // machine has to fail; without such an address the check is skipped.
  const QByteArray other = OtherLocalAddress();
  if (!other.isEmpty()) {
    const int fd = test::ConnectTo(other.constData(), tunnel.LocalPort);
    EXPECT_LT(fd, 0) << "the tunnel answers on " << other.constData();
    if (fd >= 0)
      ::close(fd);
  }
  tunnel.CloseTunnel();
  EXPECT_LT(test::ConnectTo("127.0.0.1", tunnel.LocalPort), 0);
}

TEST_F(SshTunnelTest, CarriesAMongoDBConversation) {
  const int mongoPort = test::MongoFixturePort("6.0");
  QV_REQUIRE_SERVER(mongoPort != 0, "the fixture MongoDB servers are not running; ctest starts them");
  TrustServer();
  TSSHConnection tunnel;
  Configure(tunnel);
  tunnel.RemotePort = mongoPort;
  tunnel.OpenTunnel();
  TMongoWire wire(QStringLiteral("test"));
  wire.Open(QStringLiteral("127.0.0.1"), tunnel.LocalPort);
  // Authentication, the count and the cursor all go to the tunnel's local port, so the whole
  // conversation passes through sshd.
  Authenticate(wire, QStringLiteral("alice"), QStringLiteral("secret"));
  EXPECT_EQ(wire.Count(QStringLiteral("big")), 10000);
  TMongoWireQuery cursor(wire);
  cursor.Query(QStringLiteral("big"), nullptr);
  TBSONDocument doc;
  int read = 0;
  while (cursor.Next(&doc))
    ++read;
  EXPECT_EQ(read, 10000);
}

TEST_F(SshTunnelTest, AChangedServerKeyFails) {
  QFile file(TSSHConnection::KnownHostsFile());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QStringLiteral(
                 "[127.0.0.1]:%1 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHyo2FymrlXkxHbfCAKhcT47PmX5JzOuhN9vAqvBLnu8\n")
                 .arg(server_->Port())
                 .toUtf8());
  file.close();
  TSSHConnection tunnel;
  Configure(tunnel);
  EXPECT_TRUE(CaughtMessage([&] {
                tunnel.OpenTunnel();
              }).startsWith(QStringLiteral("The key of SSH server 127.0.0.1 is not the one in")));
}

// The file holds an unrelated host first and a stale entry for this server second; accepting the
// changed key must replace only the second line, leaving exactly two.
TEST_F(SshTunnelTest, AnAcceptedChangedKeyReplacesTheOldOne) {
  const QByteArray stale =
      QStringLiteral("[127.0.0.1]:%1 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHyo2FymrlXkxHbfCAKhcT47PmX5JzOuhN9vAqvBLnu8")
          .arg(server_->Port())
          .toUtf8();
  const QByteArray otherHost =
      "otherhost ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHyo2FymrlXkxHbfCAKhcT47PmX5JzOuhN9vAqvBLnu8";
  QFile file(TSSHConnection::KnownHostsFile());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(otherHost + "\n" + stale + "\n");
  file.close();
  bool changed = false;
  // The hook records whether the key was reported as changed rather than new, then accepts it.
  TSSHConnection::SetHostKeyQuestion([&](const TSshHostKey &key) {
    changed = key.changed;
    return true;
  });
  TSSHConnection tunnel;
  Configure(tunnel);
  tunnel.OpenTunnel();
  EXPECT_TRUE(changed);
  tunnel.CloseTunnel();

  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
  file.close();
  ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
  EXPECT_EQ(lines[0], otherHost);
  EXPECT_NE(lines[1], stale);
  // Only the accepted key is trusted now: a run without the question opens.
  TSSHConnection::SetHostKeyQuestion(nullptr);
  TSSHConnection again;
  Configure(again);
  again.OpenTunnel();
  EXPECT_TRUE(again.IsOpen());
}

TEST_F(SshTunnelTest, AnIdleTunnelUsesAlmostNoProcessor) {
  TrustServer();
  TSSHConnection tunnel;
  Configure(tunnel);
  tunnel.OpenTunnel();
  // A first round trip makes sure the tunnel has carried traffic before the idle measurement
  // starts.
  EXPECT_EQ(RoundTrip(tunnel.LocalPort, "wake"), QByteArray("wake"));
  // CLOCK_PROCESS_CPUTIME_ID counts the processor time of every thread in this process, the echo
  // server's and any the tunnel runs included.
  const auto cpuSeconds = [] {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  };
  const double before = cpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const double used = cpuSeconds() - before;
  std::cout << "idle tunnel: " << used << " s of processor time in 3 s" << std::endl;
  // 0.3 s over the 3 s sleep allows a tenth of one core while idle.
  EXPECT_LT(used, 0.3);
  EXPECT_EQ(RoundTrip(tunnel.LocalPort, "still there"), QByteArray("still there"));
}

TEST_F(SshTunnelTest, ChoosesTheNextFreeLocalPort) {
  TrustServer();
  // Twenty ports in a row, all taken.
  std::vector<int> held;
  int base = 0;
  // Looks for 20 consecutive loopback ports that can all be bound and listened on, trying blocks
  // 100 apart from 42170 below 60000; when a port in a block fails, the ports already held are
  // closed and the next block is tried, so a busy 42175 moves the search to 42270.
  for (int candidate = 42170; candidate < 60000 && base == 0; candidate += 100) {
    held.clear();
    for (int p = candidate; p < candidate + 20; ++p) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(p));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        break;
      }
      held.push_back(fd);
    }
    if (held.size() == 20)
      base = candidate;
    else
      for (int fd : held)
        ::close(fd);
  }
  ASSERT_NE(base, 0);
  TSSHConnection tunnel;
  Configure(tunnel);
  // With all 20 ports from base held, opening must fail and leave LocalPort at base + 19.
  tunnel.LocalPort = base;
  EXPECT_EQ(CaughtMessage([&] { tunnel.OpenTunnel(); }),
            QStringLiteral("Can not use SSH tunneling: bing listen port error."));
  EXPECT_EQ(tunnel.LocalPort, base + 19);

  // With the first one taken and the second free, the second is used; the
  // next opening starts there.
  for (size_t i = 1; i < held.size(); ++i)
    ::close(held[i]);
  tunnel.LocalPort = base;
  tunnel.OpenTunnel();
  // base is still held by this test, so the tunnel moves on to base + 1.
  EXPECT_EQ(tunnel.LocalPort, base + 1);
  EXPECT_EQ(RoundTrip(tunnel.LocalPort, "ok"), QByteArray("ok"));
  tunnel.OpenTunnel();
  EXPECT_EQ(tunnel.LocalPort, base + 1);
  ::close(held[0]);
}

} // namespace
} // namespace quorvane
