#pragma once

#include "mongo/client/MongoWire.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quorvane {

class EMongoAuthenticationFailed : public EMongoException {
public:
  using EMongoException::EMongoException;
};

enum class ScramMechanism { Sha1, Sha256 };

// The digests SCRAM and the challenge-response mechanism are built from.
namespace scram {
QByteArray Hash(ScramMechanism mechanism, const QByteArray &data);
QByteArray Hmac(ScramMechanism mechanism, const QByteArray &key, const QByteArray &message);
QByteArray Pbkdf2(ScramMechanism mechanism, const QByteArray &password, const QByteArray &salt, int iterations);
QByteArray Md5Hex(const QByteArray &data);
} // namespace scram

// MONGODB-CR: getnonce, then authenticate with the digest key.
void AuthenticateCR(TMongoWire &wire, const QString &user, const QString &password);
// SCRAM over saslStart and saslContinue. The client nonce is random unless
// one is given (conversations with known answers).
// MONGODB-X509 on the wire's database ("$external"): the user is the
// subject of the TLS session's client certificate; empty user: the server
// takes it from the certificate.
void AuthenticateX509(TMongoWire &wire, const QString &user);
// SASL PLAIN (an LDAP user, usually defined in "$external"), on the wire's
// database.
void AuthenticatePlain(TMongoWire &wire, const QString &user, const QString &password);
void AuthenticateScram(TMongoWire &wire, const QString &user, const QString &password,
                       ScramMechanism mechanism = ScramMechanism::Sha1, const QByteArray &clientNonce = {});
// Authenticates with the mechanism the server supports. Before wire version 7
// that is MONGODB-CR and, when it fails for any reason, SCRAM-SHA-1; newer
// servers are asked for the user's mechanisms, and SCRAM-SHA-256 is used when
// offered, else SCRAM-SHA-1.
void Authenticate(TMongoWire &wire, const QString &user, const QString &password);
// The mechanisms the server lists for the user of the wire's database (empty
// when it does not say).
QStringList SaslSupportedMechs(TMongoWire &wire, const QString &user);
void Logout(TMongoWire &wire);

} // namespace quorvane
