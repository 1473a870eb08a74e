/*
 * Implements a blocking TCP client on POSIX sockets, with an optional OpenSSL layer on the same
 * descriptor. Connect resolves the host and tries each address with a non-blocking connect bounded
 * by poll, then puts the socket back into blocking mode. StartTls then attaches an SSL object.
 * From then on, ReceiveBuf and SendBuf use SSL whenever ssl_ is set and plain recv/send otherwise.
 * SendAll and ReceiveAll loop over them. Every failing path calls Disconnect before raising, so
 * after an exception the descriptor is closed and both OpenSSL objects are freed.
 */
#include "platform/TcpSocket.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvane {

namespace {

QString ErrorText(int error) { return QString::fromLocal8Bit(strerror(error)); }

// Waits for the events on fd; false when the time ran out.
bool WaitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    // A time-out of zero or less waits without limit. An interrupted poll is retried with the full
    // time-out again.
    const int r = ::poll(&p, 1, timeoutMs <= 0 ? -1 : timeoutMs);
    if (r > 0)
      return true;
    if (r == 0)
      return false;
    if (errno != EINTR)
      return true; // let the following call report the error
  }
}

// Connects one address within the time-out; the socket, or -1 with error set.
int ConnectOne(const addrinfo &ai, int timeoutMs, int *error) {
  // The non-blocking socket lets connect return EINPROGRESS at once, so poll can bound the wait
  // with the caller's time-out instead of the system's.
  const int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol);
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  int r = ::connect(fd, ai.ai_addr, ai.ai_addrlen);
  if (r != 0 && errno == EINPROGRESS) {
    if (!WaitFor(fd, POLLOUT, timeoutMs)) {
      *error = ETIMEDOUT;
      ::close(fd);
      return -1;
    }
    // Writability only says that the attempt finished. SO_ERROR tells success from refusal, and
    // copying it into errno lets the check below report it.
    int soError = 0;
    socklen_t len = sizeof soError;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
    r = soError == 0 ? 0 : -1;
    errno = soError;
  }
  if (r != 0) {
    *error = errno;
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

SSL *Ssl(void *p) { return static_cast<SSL *>(p); }

// OpenSSL's last errors, joined.
QString SslErrors() {
  QStringList texts;
  // ERR_get_error pops the thread's error queue, so each call to SslErrors empties it.
  while (const unsigned long e = ERR_get_error()) {
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    texts << QString::fromLatin1(text);
  }
  return texts.join(QStringLiteral("; "));
}

// A TLS failure after the handshake; with TLS 1.3 a server refuses a
// missing or unknown client certificate only then.
QString TlsFailureText(const QString &errors) {
  QString text = QStringLiteral("TLS: ") + errors;
  if (errors.contains(QLatin1String("certificate required")) || errors.contains(QLatin1String("bad certificate")) ||
      errors.contains(QLatin1String("unknown ca")))
    text += QStringLiteral(" (the server wants a client certificate it trusts: tlsCertificateKeyFile)");
  return text;
}

// userdata is the QByteArray set in StartTls. The password is cut to the buffer size and passed
// without a terminator, since the return value gives its length.
int PasswordCallback(char *buffer, int size, int, void *userdata) {
  const QByteArray &password = *static_cast<const QByteArray *>(userdata);
  const int n = std::min<int>(size, static_cast<int>(password.size()));
  std::memcpy(buffer, password.constData(), static_cast<size_t>(n));
  return n;
}

} // namespace

TTcpSocket::~TTcpSocket() { Disconnect(); }

void TTcpSocket::StartTls(const TTlsOptions &options, const QString &host) {
  if (fd_ < 0)
    Fail(ENOTCONN);
  // The context and the SSL object go into members as soon as they exist, so that fail frees them
  // through Disconnect on every error path.
  SSL_CTX *context = SSL_CTX_new(TLS_client_method());
  sslContext_ = context;
  const auto fail = [&](const QString &message) {
    Disconnect();
    throw ETcpSocketError(message);
  };
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  const bool authorities =
      options.CaFile.isEmpty()
          ? SSL_CTX_set_default_verify_paths(context) == 1
          : SSL_CTX_load_verify_locations(context, QFile::encodeName(options.CaFile).constData(), nullptr) == 1;
  // Failing to load the system's default paths is not raised here, only an unreadable tlsCAFile.
  if (!authorities && !options.CaFile.isEmpty())
    fail(QStringLiteral("TLS: cannot read the certificate authorities of tlsCAFile \"%1\": %2")
             .arg(options.CaFile, SslErrors()));
  SSL_CTX_set_verify(context, options.AllowInvalidCertificates ? SSL_VERIFY_NONE : SSL_VERIFY_PEER, nullptr);
  QByteArray password = options.CertificateKeyPassword.toUtf8();
  if (!options.CertificateKeyFile.isEmpty()) {
    SSL_CTX_set_default_passwd_cb(context, PasswordCallback);
    // The callback reads the local password through this pointer while the key file loads. The
    // pointer is cleared again after the handshake.
    SSL_CTX_set_default_passwd_cb_userdata(context, &password);
    const QByteArray file = QFile::encodeName(options.CertificateKeyFile);
    if (SSL_CTX_use_certificate_chain_file(context, file.constData()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, file.constData(), SSL_FILETYPE_PEM) != 1)
      fail(QStringLiteral("TLS: cannot use the certificate and key of tlsCertificateKeyFile \"%1\" (with "
                          "tlsCertificateKeyFilePassword when the key has one): %2")
               .arg(options.CertificateKeyFile, SslErrors()));
  }
  SSL *ssl = SSL_new(context);
  ssl_ = ssl;
  SSL_set_fd(ssl, fd_);
  const QByteArray name = host.toUtf8();
  in6_addr probe{};
  // in6_addr is large enough for either family, so one buffer serves both probes. A literal
  // address gets no SNI name.
  const bool address =
      ::inet_pton(AF_INET, name.constData(), &probe) == 1 || ::inet_pton(AF_INET6, name.constData(), &probe) == 1;
  if (!address)
    SSL_set_tlsext_host_name(ssl, name.constData());
  // With only AllowInvalidHostnames set, the chain is still verified but the name is not matched.
  if (!options.AllowInvalidCertificates && !options.AllowInvalidHostnames) {
    X509_VERIFY_PARAM *param = SSL_get0_param(ssl);
    if (address)
      X509_VERIFY_PARAM_set1_ip_asc(param, name.constData());
    else
      X509_VERIFY_PARAM_set1_host(param, name.constData(), 0);
    // A wildcard stands for a whole label ("*.example.net"), never for part
    // of one ("db*.example.net"), as the drivers and browsers check it.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  }
  // The handshake waits no longer than a connect does.
  timeval tv{connectTimeoutMs_ / 1000, (connectTimeoutMs_ % 1000) * 1000};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  const int r = SSL_connect(ssl);
  // Zero removes the receive time-out again; later reads are bounded by poll with readTimeoutMs_.
  timeval none{0, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
  SSL_CTX_set_default_passwd_cb_userdata(context, nullptr);
  if (r == 1)
    return;
  // A name mismatch is checked first, then any other verification error; only then do the
  // collected error texts pick between the old-protocol and the generic message.
  const long verify = SSL_get_verify_result(ssl);
  const QString errors = SslErrors();
  if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH)
    fail(QStringLiteral("TLS: the server's certificate is not for \"%1\" (tlsAllowInvalidHostnames=true skips this "
                        "check)")
             .arg(host));
  if (verify != X509_V_OK)
    fail(QStringLiteral("TLS: the server's certificate could not be verified: %1 (tlsCAFile names the authority "
                        "that signed it; tlsAllowInvalidCertificates=true takes any certificate)")
             .arg(QString::fromLatin1(X509_verify_cert_error_string(verify))));
  // A server that speaks only TLS 1.0 or 1.1 answers with its old version.
  if (errors.contains(QLatin1String("unsupported protocol")) || errors.contains(QLatin1String("protocol version")))
    fail(QStringLiteral("TLS: the server offers only versions of TLS older than 1.2, which are not used because "
                        "they are no longer safe (%1); the server's TLS settings need TLS 1.2 or later")
             .arg(errors));
  fail(QStringLiteral("TLS: the server refused the connection (%1); a server that wants a client certificate "
                      "needs tlsCertificateKeyFile")
           .arg(errors.isEmpty() ? QStringLiteral("handshake failed") : errors));
}

void TTcpSocket::Connect(const QString &host, int port) {
  Disconnect();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo *list = nullptr;
  const QByteArray service = QByteArray::number(port);
  const int r = ::getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &list);
  if (r != 0) {
    const QString text = r == EAI_SYSTEM ? ErrorText(errno) : QString::fromLocal8Bit(gai_strerror(r));
    throw ETcpSocketError(text);
  }
  // This stays ECONNREFUSED only when the list has no address to try; otherwise it holds the last
  // address's error.
  int error = ECONNREFUSED;
  // The loop stops at the first address that connects; each failed attempt has already closed its
  // own socket.
  for (const addrinfo *ai = list; ai && fd_ < 0; ai = ai->ai_next)
    fd_ = ConnectOne(*ai, connectTimeoutMs_, &error);
  ::freeaddrinfo(list);
  if (fd_ < 0)
    throw ETcpSocketError(ErrorText(error));
  ApplySendTimeout();
}

void TTcpSocket::SetReadTimeoutMs(int ms) {
  readTimeoutMs_ = ms;
  ApplySendTimeout();
}

// A peer that stops reading must not block a send for ever either.
void TTcpSocket::ApplySendTimeout() {
  if (fd_ < 0)
    return;
  // A negative read time-out becomes 0, which for SO_SNDTIMEO means no limit; 2500 ms gives 2 s
  // and 500000 µs.
  const int ms = std::max(readTimeoutMs_, 0);
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void TTcpSocket::Disconnect() {
  // Each handle is freed and reset, the SSL object before its context, so a second call (from
  // Connect or the destructor) finds nothing to free.
  if (ssl_ != nullptr) {
    SSL_free(Ssl(ssl_));
    ssl_ = nullptr;
  }
  if (sslContext_ != nullptr) {
    SSL_CTX_free(static_cast<SSL_CTX *>(sslContext_));
    sslContext_ = nullptr;
  }
  if (fd_ < 0)
    return;
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
  fd_ = -1;
}

void TTcpSocket::Fail(int error) {
  Disconnect();
  throw ETcpSocketError(ErrorText(error));
}

int64_t TTcpSocket::ReceiveBuf(void *buffer, int64_t n) {
  if (fd_ < 0)
    Fail(ENOTCONN);
  if (ssl_ != nullptr) {
    for (;;) {
      // Decrypted bytes already buffered in SSL do not make the descriptor readable, so poll is
      // skipped while SSL_pending reports some.
      if (SSL_pending(Ssl(ssl_)) == 0 && !WaitFor(fd_, POLLIN, readTimeoutMs_))
        Fail(ETIMEDOUT);
      // SSL_read takes an int length, so a larger request is capped at INT32_MAX bytes and becomes
      // a short read.
      const int r = SSL_read(Ssl(ssl_), buffer, static_cast<int>(std::min<int64_t>(n, INT32_MAX)));
      if (r > 0)
        return r;
      const int error = SSL_get_error(Ssl(ssl_), r);
      if (error == SSL_ERROR_ZERO_RETURN)
        return 0;
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
        continue;
      // A system-call error with errno 0 is an end of file without a close_notify alert, and is
      // treated as an orderly close.
      if (error == SSL_ERROR_SYSCALL && errno == 0)
        return 0; // the peer closed without saying so
      const QString text = SslErrors();
      Disconnect();
      throw ETcpSocketError(TlsFailureText(text.isEmpty() ? ErrorText(errno) : text));
    }
  }
  if (!WaitFor(fd_, POLLIN, readTimeoutMs_))
    Fail(ETIMEDOUT);
  for (;;) {
    // EINTR retries the recv without polling again; 0 means the peer closed.
    const ssize_t r = ::recv(fd_, buffer, static_cast<size_t>(n), 0);
    if (r >= 0)
      return r;
    if (errno != EINTR)
      Fail(errno);
  }
}

int64_t TTcpSocket::SendBuf(const void *buffer, int64_t n) {
  if (fd_ < 0)
    Fail(ENOTCONN);
  if (ssl_ != nullptr) {
    for (;;) {
      const int r = SSL_write(Ssl(ssl_), buffer, static_cast<int>(std::min<int64_t>(n, INT32_MAX)));
      if (r > 0)
        return r;
      const int error = SSL_get_error(Ssl(ssl_), r);
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
        continue;
      // errno is saved before SslErrors and the alert read below can change it.
      const int systemError = errno;
      QString text = SslErrors();
      // A server that refused the client after the handshake (TLS 1.3) may
      // have said why in an alert still waiting to be read.
      if (text.isEmpty() && WaitFor(fd_, POLLIN, 200)) {
        char byte = 0;
        SSL_read(Ssl(ssl_), &byte, 1);
        text = SslErrors();
      }
      Disconnect();
      throw ETcpSocketError(TlsFailureText(text.isEmpty() ? ErrorText(systemError) : text));
    }
  }
  for (;;) {
    // MSG_NOSIGNAL turns a vanished peer into EPIPE instead of SIGPIPE. With SO_SNDTIMEO set, a
    // send the peer does not take returns EAGAIN, reported as a time-out.
    const ssize_t r = ::send(fd_, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
    if (r >= 0)
      return r;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      Fail(ETIMEDOUT);
    if (errno != EINTR)
      Fail(errno);
  }
}

void TTcpSocket::SendAll(const void *buffer, int64_t n) {
  const char *p = static_cast<const char *>(buffer);
  // Each pass moves on by what SendBuf took; errors raise inside SendBuf, so a partial send
  // continues from the new position.
  while (n > 0) {
    const int64_t sent = SendBuf(p, n);
    p += sent;
    n -= sent;
  }
}

int64_t TTcpSocket::ReceiveAll(void *buffer, int64_t n) {
  char *p = static_cast<char *>(buffer);
  int64_t total = 0;
  while (total < n) {
    const int64_t got = ReceiveBuf(p + total, n - total);
    // A 0 means the peer closed, so the total can fall short of n and the caller must compare it.
    if (got == 0)
      break;
    total += got;
  }
  return total;
}

void TTcpSocket::SetNoDelay(bool on) {
  const int flag = on ? 1 : 0;
  // The flag is not stored, so a later Connect starts a socket without it.
  if (fd_ >= 0)
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &flag, sizeof flag);
}

} // namespace quorvane
