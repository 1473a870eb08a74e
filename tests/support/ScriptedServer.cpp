/*
 * Runs the scripted loopback server. The constructor binds and listens at once, so Port() is known
 * before any step is added. Start launches a thread that runs Run, and Run plays steps_ in order
 * through Serve and then closes the client. Finish joins that thread and returns the failures that
 * Fail gathered under lock_. The thread walks steps_ without the lock, so every step must be added
 * before Start.
 */
#include "support/ScriptedServer.h"

#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvane::test {

namespace {

// Each wait (for the connection and for every read) gives up after this. A client that stays
// silent ends its step after five seconds.
constexpr int StepTimeoutMs = 5000;

// Reads n bytes within the time-out; fewer when the client stopped or closed.
QByteArray ReadExactly(int fd, qsizetype n, int timeoutMs) {
  // Stops early on a poll time-out or error, or when recv returns 0 (peer closed) or fails. The
  // caller sees the shortfall only in the size of the result.
  QByteArray data;
  while (data.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
      break;
    char buffer[65536];
    // Asks only for the bytes still missing, so any part of the next message stays in the socket
    // for the next step.
    const ssize_t got = ::recv(fd, buffer, static_cast<size_t>(std::min<qsizetype>(n - data.size(), sizeof buffer)), 0);
    if (got <= 0)
      break;
    data.append(buffer, got);
  }
  return data;
}

void SendAll(int fd, const char *data, qsizetype n) {
  while (n > 0) {
    // MSG_NOSIGNAL makes a send to a closed client return an error instead of raising SIGPIPE in
    // the test process. Any failed send ends the loop with nothing recorded.
    const ssize_t sent = ::send(fd, data, static_cast<size_t>(n), MSG_NOSIGNAL);
    if (sent <= 0)
      return;
    data += sent;
    n -= sent;
  }
}

} // namespace

// Space-separated byte pairs, for example "01 ff 2a".
QString HexOf(const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex(' ')); }

ScriptedServer::ScriptedServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays zero, so the kernel picks a free loopback port, and getsockname reads it back.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address);
  ::listen(listener_, 4);
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
  port_ = ntohs(address.sin_port);
}

ScriptedServer::~ScriptedServer() {
  // Joins the thread before the sockets it uses are closed below.
  if (started_ && thread_.joinable())
    Finish();
  if (client_ >= 0)
    ::close(client_);
  ::close(listener_);
}

void ScriptedServer::Expect(QByteArray request, QByteArray answer, Delivery delivery) {
  steps_.push_back(Step{false, false, std::move(request), std::move(answer), delivery});
}

void ScriptedServer::ExpectAny(QByteArray answer, Delivery delivery) {
  steps_.push_back(Step{true, false, {}, std::move(answer), delivery});
}

// A push step reads nothing and always goes out whole.
void ScriptedServer::Push(QByteArray answer) { steps_.push_back(Step{false, true, {}, std::move(answer)}); }

void ScriptedServer::Start() {
  started_ = true;
  thread_ = std::thread([this] { Run(); });
}

void ScriptedServer::Fail(QString why) {
  std::lock_guard guard(lock_);
  failures_ << why;
}

void ScriptedServer::Run() {
  Serve();
  if (client_ >= 0) {
    ::shutdown(client_, SHUT_RDWR);
    ::close(client_);
    client_ = -1;
  }
}

void ScriptedServer::Serve() {
  pollfd p{listener_, POLLIN, 0};
  // Waits for one client only, for at most StepTimeoutMs. A later connection is never accepted.
  if (::poll(&p, 1, StepTimeoutMs) <= 0) {
    Fail(QStringLiteral("no client connected"));
    return;
  }
  client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  const int one = 1;
  ::setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  int index = 0;
  for (const Step &step : steps_) {
    ++index;
    if (!step.push) {
      QByteArray got;
      if (step.any) {
        // Reads a 4-byte little-endian length that counts itself, then the rest. For example, a
        // prefix of 20 reads 16 more bytes.
        got = ReadExactly(client_, 4, StepTimeoutMs);
        if (got.size() == 4)
          got += ReadExactly(client_, qFromLittleEndian<int32_t>(got.constData()) - 4, StepTimeoutMs);
        std::lock_guard guard(lock_);
        received_.push_back(got);
      } else {
        got = ReadExactly(client_, step.request.size(), StepTimeoutMs);
        if (got != step.request)
          Fail(QStringLiteral("step %1: expected\n  %2\ngot\n  %3").arg(index).arg(HexOf(step.request), HexOf(got)));
      }
      // Nothing read means the client closed or timed out, and the remaining steps are dropped.
      if (got.isEmpty())
        return;
    }
    const QByteArray &a = step.answer;
    switch (step.delivery) {
    case Delivery::Whole:
      SendAll(client_, a.constData(), a.size());
      break;
    case Delivery::OneBytePieces:
      for (qsizetype i = 0; i < a.size(); ++i) {
        SendAll(client_, a.constData() + i, 1);
        // Pauses 200 µs at bytes 0, 7, 14 and so on, to spread the pieces over time.
        if (i % 7 == 0)
          std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      break;
    case Delivery::CloseMidway:
      // Integer halving: a 5-byte answer sends 2 bytes.
      SendAll(client_, a.constData(), a.size() / 2);
      ::shutdown(client_, SHUT_RDWR);
      return;
    case Delivery::CloseAfter:
      SendAll(client_, a.constData(), a.size());
      ::shutdown(client_, SHUT_RDWR);
      return;
    case Delivery::Silent:
      break;
    case Delivery::Hang:
      // Returns once the client sends a byte, closes, or the time-out passes.
      ReadExactly(client_, 1, StepTimeoutMs); // until the client gives up
      return;
    }
  }
  // Anything more the client sends was not in the script.
  const QByteArray extra = ReadExactly(client_, 1, 100);
  if (!extra.isEmpty())
    Fail(QStringLiteral("the client sent more than the script expected"));
}

QStringList ScriptedServer::Finish() {
  // Safe to call twice: after the join, the thread is no longer joinable.
  if (thread_.joinable())
    thread_.join();
  std::lock_guard guard(lock_);
  return failures_;
}

std::vector<QByteArray> ScriptedServer::Received() {
  std::lock_guard guard(lock_);
  return received_;
}

} // namespace quorvane::test
