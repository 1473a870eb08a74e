/*
 * Opens and closes the SSH local port forwarding of a database logon, and checks the server's key
 * against a known_hosts file in the application data folder. Every connection shares one host-key
 * question, kept in a function-local static. SetHostKeyQuestion replaces that question, and
 * OpenTunnel passes it to the tunnel's Connect.
 */
#include "app/SSHConnection.h"

#include "app/AppFolders.h"
#include "platform/Exception.h"

namespace quorvane {

namespace {
TSshHostKeyQuestion &Question() {
  static TSshHostKeyQuestion question;
  return question;
}
} // namespace

TSSHConnection::~TSSHConnection() { CloseTunnel(); }

QString TSSHConnection::KnownHostsFile() { return ApplicationDataFolder() + QStringLiteral("/known_hosts"); }

void TSSHConnection::SetHostKeyQuestion(TSshHostKeyQuestion question) { Question() = std::move(question); }

QString TSSHConnection::HostKeyQuestionText(const TSshHostKey &key) {
  return QStringLiteral("The authenticity of server can not be verified.\r\nFingerprint for the key received from "
                        "server: %1.\r\nKey length: %2 bits.\r\nAre you sure you want to continue connecting?")
      .arg(key.fingerprint)
      .arg(key.bits);
}

void TSSHConnection::OpenTunnel() {
  // Reopening always starts from a closed tunnel, so a second OpenTunnel does not stack on a live
  // connection.
  CloseTunnel();
  TSshTunnel::Settings settings;
  settings.host = Host;
  settings.port = SSHPort;
  settings.user = User;
  settings.password = Password;
  settings.identityFile = IdentityFile;
  settings.knownHostsFile = KnownHostsFile();
  tunnel_.Connect(settings, Question());

  // The first port from LocalPort on that we can listen on; binding it is
  // the test, so another program taking it meanwhile only moves us on.
  for (int tried = 1; !tunnel_.StartForwarding(LocalPort, Host, RemotePort); ++tried) {
    // With LocalPort at 4217, the ports 4217 to 4236 are tried; the twentieth refusal closes the
    // connected tunnel and throws.
    if (tried == 20) {
      tunnel_.Close();
      throw Exception(QStringLiteral("Can not use SSH tunneling: bing listen port error."));
    }
    // The raised value is kept, so LocalPort ends on the port that is actually forwarded.
    ++LocalPort;
  }
}

void TSSHConnection::CloseTunnel() { tunnel_.Close(); }

} // namespace quorvane
