#pragma once

#include "platform/Exception.h"

#include <QString>

#include <cstdint>

namespace quorvane {

// A socket call that failed; the message is the system's text for the error.
class ETcpSocketError : public Exception {
public:
  using Exception::Exception;
};

// How a socket checks the server's TLS certificate, and the client's own.
struct TTlsOptions {
  QString CaFile;                 // the authorities to check against; empty: the system's
  QString CertificateKeyFile;     // the client's certificate and key (PEM), if the server asks for one
  QString CertificateKeyPassword; // the key's password, if it has one
  bool AllowInvalidCertificates = false;
  bool AllowInvalidHostnames = false;
};

// A blocking TCP client socket. Names and numeric addresses (IPv4 and IPv6)
// are resolved with getaddrinfo and each address is tried in turn. Connect and
// every receive wait at most their time-out, so a dead peer becomes an error
// instead of a hang; a peer that goes away never raises SIGPIPE.
class TTcpSocket {
public:
  static constexpr int DefaultConnectTimeoutMs = 15000;
  static constexpr int DefaultReadTimeoutMs = 300000;

  TTcpSocket() = default;
  ~TTcpSocket();
  TTcpSocket(const TTcpSocket &) = delete;
  TTcpSocket &operator=(const TTcpSocket &) = delete;

  void Connect(const QString &host, int port);
  // Makes the connection a TLS one (after Connect): the handshake, the
  // certificate checks, and from then on every send and receive encrypted.
  // A check that fails disconnects and raises with what relaxes it.
  void StartTls(const TTlsOptions &options, const QString &host);
  bool Encrypted() const { return ssl_ != nullptr; }
  // Shuts the connection down in both directions and closes it.
  void Disconnect();
  bool Connected() const { return fd_ >= 0; }

  // One receive: the byte count, 0 when the peer closed. Errors and time-outs
  // disconnect and raise.
  int64_t ReceiveBuf(void *buffer, int64_t n);
  // One send: the byte count. Errors disconnect and raise.
  int64_t SendBuf(const void *buffer, int64_t n);

  // Sends all n bytes.
  void SendAll(const void *buffer, int64_t n);
  // Receives until n bytes have arrived or the peer closed; the count read.
  int64_t ReceiveAll(void *buffer, int64_t n);

  void SetNoDelay(bool on);
  void SetConnectTimeoutMs(int ms) { connectTimeoutMs_ = ms; }
  // Also bounds a send that the peer does not take.
  void SetReadTimeoutMs(int ms);
  int ReadTimeoutMs() const { return readTimeoutMs_; }

private:
  [[noreturn]] void Fail(int error);
  void ApplySendTimeout();

  void *sslContext_ = nullptr; // SSL_CTX
  void *ssl_ = nullptr;        // SSL
  int fd_ = -1;
  int connectTimeoutMs_ = DefaultConnectTimeoutMs;
  int readTimeoutMs_ = DefaultReadTimeoutMs;
};

} // namespace quorvane
