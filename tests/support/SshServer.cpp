/*
 * Runs a private sshd for a test. Start generates an ed25519 host key and client key in the temp
 * folder and authorizes the client key by copying its public half. It then retries Launch up to
 * three times, because a free port is only looked up, not reserved, before sshd binds it. Launch
 * writes an sshd_config naming that port and the folder's files, starts sshd in the foreground,
 * and polls until the port accepts while sshd is still running. The destructor terminates sshd,
 * then kills it if needed.
 */
#include "support/SshServer.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvane::test {

namespace {

const char *const SshdPath = "/usr/sbin/sshd";

// Waits up to 30 s. Only a normal exit with code 0 counts as success, so a time-out or a crash
// gives false.
bool Run(const QString &program, const QStringList &arguments) {
  QProcess process;
  process.start(program, arguments);
  return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Probes the port with a plain connect, closing the socket straight away.
bool Accepts(int port) {
  const int fd = ConnectTo("127.0.0.1", port);
  if (fd >= 0)
    ::close(fd);
  return fd >= 0;
}

} // namespace

// Returns a descriptor the caller owns and must close, or -1 when connect fails.
int ConnectTo(const char *address, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address, &to.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Binding port 0 lets the kernel choose a port. Closing the socket releases it again, so another
  // process may take it before sshd binds.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

SshServer::~SshServer() {
  if (sshd_.state() != QProcess::NotRunning) {
    sshd_.terminate();
    if (!sshd_.waitForFinished(5000))
      sshd_.kill();
    sshd_.waitForFinished(5000);
  }
}

QString SshServer::User() const {
  // The effective user, the one sshd lets log on with the client key. Empty when there is no
  // passwd entry.
  const passwd *entry = ::getpwuid(::geteuid());
  return entry != nullptr ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

QString SshServer::KnownHostsLine() const {
  const QString key = QString::fromUtf8(dir_.ReadFile(QStringLiteral("host_key.pub"))).trimmed();
  return QStringLiteral("[127.0.0.1]:%1 %2").arg(port_).arg(key.section(QLatin1Char(' '), 0, 1));
}

bool SshServer::Launch() {
  port_ = FreeLoopbackPort();
  QFile config(dir_.FilePath(QStringLiteral("sshd_config")));
  if (!config.open(QIODevice::WriteOnly))
    return false;
  // All key, pid and authorized-keys paths point into the temp folder. Only public-key logon is
  // allowed, and StrictModes no stops sshd from rejecting the folder's permissions.
  config.write(QStringLiteral("Port %1\n"
                              "ListenAddress 127.0.0.1\n"
                              "HostKey %2/host_key\n"
                              "PidFile %2/sshd.pid\n"
                              "AuthorizedKeysFile %2/authorized_keys\n"
                              "StrictModes no\n"
                              "UsePAM no\n"
                              "PasswordAuthentication no\n"
                              "KbdInteractiveAuthentication no\n"
                              "PubkeyAuthentication yes\n"
                              "PermitRootLogin prohibit-password\n"
                              "AllowTcpForwarding yes\n"
                              "LogLevel QUIET\n")
                   .arg(port_)
                   .arg(dir_.Path())
                   .toUtf8());
  config.close();
  sshd_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // -D keeps sshd in the foreground so QProcess tracks its life, and -e sends its log to stderr,
  // which is forwarded.
  sshd_.start(QString::fromLatin1(SshdPath), {"-D", "-e", "-f", config.fileName()});
  // At most 100 rounds of a 50 ms sleep, plus up to 100 ms each in waitForFinished, before giving
  // up.
  for (int i = 0; i < 100; ++i) {
    // Someone else may answer on the port; then our sshd has failed to bind.
    if (Accepts(port_) && !sshd_.waitForFinished(100))
      return true;
    if (sshd_.state() == QProcess::NotRunning)
      break;
    QThread::msleep(50);
  }
  // Stops a still-running sshd so it does not hold the port or outlive this attempt before the
  // next one.
  if (sshd_.state() != QProcess::NotRunning) {
    sshd_.kill();
    sshd_.waitForFinished(5000);
  }
  return false;
}

bool SshServer::Start(QString *why) {
  if (!QFile::exists(QString::fromLatin1(SshdPath))) {
    *why = QStringLiteral("sshd is not installed (Debian package openssh-server)");
    return false;
  }
  // As root, sshd wants its privilege-separation folder.
  if (::geteuid() == 0)
    QDir().mkpath(QStringLiteral("/run/sshd"));
  for (const char *key : {"host_key", "client_key"}) {
    // -N "" creates each key without a passphrase, so the client key can be used without a prompt.
    if (!Run(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f", dir_.FilePath(key)})) {
      *why = QStringLiteral("ssh-keygen failed");
      return false;
    }
  }
  // Authorizes exactly one key, the fresh client key.
  QFile::copy(dir_.FilePath(QStringLiteral("client_key.pub")), dir_.FilePath(QStringLiteral("authorized_keys")));
  // Another test may take the port between our look and sshd's bind: try a few.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (Launch())
      return true;
  }
  *why = QStringLiteral("sshd did not start");
  return false;
}

} // namespace quorvane::test
