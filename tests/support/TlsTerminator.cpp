/*
 * Runs socat as a TLS front for a local plain-TCP server, and returns from Start only once the
 * port accepts connections; the destructor kills it.
 */
#include "support/TlsTerminator.h"

#include "support/SshServer.h"

#include <QThread>

#include <unistd.h>

namespace quorvane::test {

TlsTerminator::~TlsTerminator() {
  process_.kill();
  process_.waitForFinished(5000);
}

bool TlsTerminator::Start(const QString &certificates, int backendPort, bool clientCertificate, QString *why) {
  port_ = test::FreeLoopbackPort();
  // verify=1 makes socat demand a client certificate signed by ca.pem, and fork serves each
  // connection in its own child.
  const QString listen = QStringLiteral("OPENSSL-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork,cert=%2/server.pem,"
                                        "key=%2/server.key,cafile=%2/ca.pem,verify=%3")
                             .arg(port_)
                             .arg(certificates)
                             .arg(clientCertificate ? 1 : 0);
  process_.start(QStringLiteral("socat"), {listen, QStringLiteral("TCP:127.0.0.1:%1").arg(backendPort)});
  if (!process_.waitForStarted(5000)) {
    *why = QStringLiteral("socat does not start: ") + process_.errorString();
    return false;
  }
  // waitForStarted only means the process launched, so the port is polled up to 250 times, 20 ms
  // apart, about five seconds.
  for (int i = 0; i < 250; ++i) {
    const int fd = test::ConnectTo("127.0.0.1", port_);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    QThread::msleep(20);
  }
  *why = QStringLiteral("socat does not listen");
  return false;
}

} // namespace quorvane::test
