#pragma once

#include "platform/SshTunnel.h"

#include <QString>

namespace quorvane {

// The SSH tunnel of a database logon: local port forwarding from
// 127.0.0.1:LocalPort to the database port on the SSH host.
class TSSHConnection {
public:
  static constexpr int FirstLocalPort = 4217;

  QString Host; // the SSH server, also the destination host of the forwarding
  int SSHPort = 22;
  QString User;
  QString Password;
  QString IdentityFile;           // public-key login when there is no password
  int LocalPort = FirstLocalPort; // raised while choosing a free port, never lowered
  int RemotePort = 0;

  TSSHConnection() = default;
  ~TSSHConnection();
  TSSHConnection(const TSSHConnection &) = delete;
  TSSHConnection &operator=(const TSSHConnection &) = delete;

  // Connects, picks the first free local port from LocalPort on (20 ports at
  // most) and starts the forwarding; the database then connects to
  // 127.0.0.1:LocalPort.
  void OpenTunnel();
  void CloseTunnel();
  bool IsOpen() const { return tunnel_.IsConnected(); }

  // The known-hosts file in the application data folder.
  static QString KnownHostsFile();
  // The question the windows ask about an unknown server key (none in a
  // command-line run, where such a key fails the logon).
  static void SetHostKeyQuestion(TSshHostKeyQuestion question);
  // The text of that question.
  static QString HostKeyQuestionText(const TSshHostKey &key);

private:
  TSshTunnel tunnel_;
};

} // namespace quorvane
