/*
 * Makes the tests' TLS files by running one openssl shell script in the given folder. The script
 * makes two self-signed authorities, a server certificate signed by the first with the requested
 * subjectAltName, and a client certificate for client authentication whose encrypted key is joined
 * with it in client.pem. The bool overload only chooses the name list and passes it on.
 */
#include "support/TestCertificates.h"

#include <QProcess>

namespace quorvane::test {

bool MakeTestCertificates(const QString &folder, QString *why, bool ipSan) {
  return MakeTestCertificates(folder, why,
                              ipSan ? QStringLiteral("DNS:localhost,IP:127.0.0.1") : QStringLiteral("DNS:localhost"));
}

bool MakeTestCertificates(const QString &folder, QString *why, const QString &san) {
  // set -e stops the script at the first failing step, so the exit code checked below reflects
  // every step. Because openssl's stderr is discarded, the reason reported is a fixed text. arg
  // fills %1 with the names and %2 with the client key password.
  const QString script =
      QStringLiteral("set -e\n"
                     "ca() { openssl req -x509 -newkey rsa:2048 -nodes -keyout $1.key -out $1.pem -days 2 -subj /CN=$1 "
                     "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null; }\n"
                     "ca ca\nca other-ca\n"
                     "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=localhost "
                     "2>/dev/null\n"
                     "printf 'subjectAltName=%1\\n' > server.cnf\n"
                     "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem "
                     "-days 2 -extfile server.cnf 2>/dev/null\n"
                     "openssl req -newkey rsa:2048 -keyout client.key -passout pass:%2 -out client.csr "
                     "-subj /CN=qv-client 2>/dev/null\n"
                     "printf 'extendedKeyUsage=clientAuth\\n' > client.cnf\n"
                     "openssl x509 -req -in client.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out client.crt "
                     "-days 2 -extfile client.cnf 2>/dev/null\n"
                     "cat client.crt client.key > client.pem\n")
          .arg(san, QLatin1String(ClientKeyPassword));
  QProcess shell;
  shell.setWorkingDirectory(folder);
  shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
  // A run longer than a minute, a crash or a nonzero exit all count as failure.
  if (!shell.waitForFinished(60000) || shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0) {
    *why = QStringLiteral("openssl could not make the test certificates");
    return false;
  }
  return true;
}

} // namespace quorvane::test
