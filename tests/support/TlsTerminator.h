#pragma once

#include <QProcess>
#include <QString>

namespace quorvane::test {

// socat taking TLS on a free port of 127.0.0.1 and passing the bytes to a
// local server: the certificates are the ones MakeTestCertificates made in
// the folder; with clientCertificate it wants one signed by their authority.
class TlsTerminator {
public:
  TlsTerminator() = default;
  ~TlsTerminator();
  TlsTerminator(const TlsTerminator &) = delete;
  TlsTerminator &operator=(const TlsTerminator &) = delete;

  bool Start(const QString &certificates, int backendPort, bool clientCertificate, QString *why);
  int Port() const { return port_; }

private:
  QProcess process_;
  int port_ = 0;
};

} // namespace quorvane::test
