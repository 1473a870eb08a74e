#pragma once

#include <QString>

namespace quorvane::test {

// Makes, in the folder, a test certificate authority (ca.pem, ca.key), a
// server certificate it signed for localhost and 127.0.0.1 (server.pem,
// server.key; with ipSan false for localhost only), a client certificate it
// signed with its key encrypted by ClientKeyPassword in one file
// (client.pem), and a second authority that signed none of them
// (other-ca.pem). False, with the reason, when openssl fails.
bool MakeTestCertificates(const QString &folder, QString *why, bool ipSan = true);
// The same with the server certificate's subjectAltName as given
// ("DNS:*.example.test,DNS:localhost").
bool MakeTestCertificates(const QString &folder, QString *why, const QString &serverNames);

constexpr const char *ClientKeyPassword = "client-pw";

} // namespace quorvane::test
