#pragma once

#include "support/TempDir.h"

#include <QProcess>
#include <QString>

namespace quorvane::test {

// A real OpenSSH server for the tests: sshd on 127.0.0.1 and a free port,
// with a fresh host key, letting the current user log on with a fresh client
// key. Stopped with the object.
class SshServer {
public:
  SshServer() = default;
  ~SshServer();
  SshServer(const SshServer &) = delete;
  SshServer &operator=(const SshServer &) = delete;

  // False, with the reason, when sshd is not installed or does not start.
  bool Start(QString *why);

  int Port() const { return port_; }
  QString User() const;
  QString ClientKeyFile() const { return dir_.FilePath(QStringLiteral("client_key")); }
  // A known_hosts line for this server's key under the given host pattern.
  QString KnownHostsLine() const;

private:
  bool Launch();

  TempDir dir_;
  QProcess sshd_;
  int port_ = 0;
};

// A free TCP port on 127.0.0.1 (free when asked; nothing holds it).
int FreeLoopbackPort();
// A connected TCP socket to address:port (IPv4 text), or -1.
int ConnectTo(const char *address, int port);

} // namespace quorvane::test
