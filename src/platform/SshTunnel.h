#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace quorvane {

// What the SSH server showed of itself when its key is not trusted yet.
struct TSshHostKey {
  QString host;
  QString fingerprint; // "SHA256:..."
  int bits = 0;
  bool changed = false; // known_hosts holds another key for this host
};

// Asked when the server's key is unknown or has changed; true trusts the key
// and stores it in the known-hosts file.
using TSshHostKeyQuestion = std::function<bool(const TSshHostKey &)>;

// An SSH connection with local port forwarding: a listener of our own on
// 127.0.0.1 whose clients are each carried through an SSH channel to the
// destination. After Connect, one thread of the tunnel does all the SSH
// work (the library's sessions are not shared between threads).
class TSshTunnel {
public:
  struct Settings {
    QString host;
    int port = 22;
    QString user;
    QString password;     // password authentication when not empty
    QString identityFile; // else public-key authentication (this file, the agent, ~/.ssh)
    QString knownHostsFile;
    int timeoutSeconds = 15;
  };

  TSshTunnel();
  ~TSshTunnel();
  TSshTunnel(const TSshTunnel &) = delete;
  TSshTunnel &operator=(const TSshTunnel &) = delete;

  // Connects, checks the server's key against the known-hosts file (asking
  // when it is unknown or changed; without a question that fails) and
  // authenticates. Raises with the library's message on failure.
  void Connect(const Settings &settings, const TSshHostKeyQuestion &ask);
  // Listens on 127.0.0.1:localPort and forwards each client to
  // destinationHost:destinationPort as the SSH server sees it. False when
  // the port cannot be bound (someone else has it).
  bool StartForwarding(int localPort, const QString &destinationHost, int destinationPort);
  void Close();
  bool IsConnected() const;

private:
  struct Session;
  void Pump();

  std::unique_ptr<Session> session_;
  std::thread pump_;
  std::atomic<bool> stop_{false};
  // Kept by the thread that owns the session, read from any thread.
  std::atomic<bool> connected_{false};
};

} // namespace quorvane
