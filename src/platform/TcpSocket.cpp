#include "platform/TcpSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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

} // namespace

TTcpSocket::~TTcpSocket() { Disconnect(); }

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
  int error = ECONNREFUSED;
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
  const int ms = std::max(readTimeoutMs_, 0);
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void TTcpSocket::Disconnect() {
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
  if (!WaitFor(fd_, POLLIN, readTimeoutMs_))
    Fail(ETIMEDOUT);
  for (;;) {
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
  for (;;) {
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
    if (got == 0)
      break;
    total += got;
  }
  return total;
}

void TTcpSocket::SetNoDelay(bool on) {
  const int flag = on ? 1 : 0;
  if (fd_ >= 0)
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &flag, sizeof flag);
}

} // namespace quorvane
