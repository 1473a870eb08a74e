/*
 * Logs in to a MongoDB server over a TMongoWire, using MONGODB-CR, MONGODB-X509, SASL PLAIN, or
 * SCRAM with SHA-1 or SHA-256. Every mechanism sends its commands to "$cmd" through wire.Get and
 * turns a rejected reply into EMongoAuthenticationFailed. SCRAM derives its keys with the digest
 * helpers in scram, which wrap Qt hashing and OpenSSL PBKDF2. Authenticate picks the mechanism
 * from the server's maximum wire version and, on newer servers, from the mechanisms it lists for
 * the user.
 */
#include "mongo/client/MongoAuth.h"

#include "mongo/client/SaslPrep.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <openssl/evp.h>

namespace quorvane {

namespace {

// Below wire version 3 Authenticate uses MONGODB-CR. Below 7 it uses SCRAM-SHA-1 without asking.
// From 7 it asks the server which mechanisms the user has.
constexpr int FirstWireVersionWithScram = 3;
constexpr int FirstWireVersionWithMechanismList = 7;
// Fewer rounds than this would let a man in the middle weaken the proof.
constexpr int MinimumIterations = 4096;

// Sha1 maps to SHA-1; every other mechanism maps to SHA-256.
QCryptographicHash::Algorithm Algorithm(ScramMechanism mechanism) {
  return mechanism == ScramMechanism::Sha1 ? QCryptographicHash::Sha1 : QCryptographicHash::Sha256;
}

// The message names the user but never the password.
[[noreturn]] void Failed(const QString &user) {
  throw EMongoAuthenticationFailed(QStringLiteral("MongoWire: failed to authenticate as \"") + user + QLatin1Char('"'));
}

// A payload that is not a byte array yields an empty result. That later fails the nonce check or
// the server-signature comparison.
QByteArray PayloadOf(IBSONDocument &reply) {
  const Variant payload = reply.Get_Item(QStringLiteral("payload"));
  if (!payload.IsArray() || payload.AsArray().elementType != VarType::UInt8)
    return {};
  return payload.AsArray().bytes;
}

// Only a boolean true counts; a numeric 1 does not.
bool Done(IBSONDocument &reply) {
  const Variant done = reply.Get_Item(QStringLiteral("done"));
  return done.Type() == VarType::Boolean && done.AsBool();
}

// '=' is escaped first so the '=' inside "=2C" is not escaped again: "a,b=c" becomes "a,b=3Dc" and
// then "a=2Cb=3Dc".
QByteArray EscapeUser(const QString &user) {
  QByteArray utf8 = user.toUtf8();
  utf8.replace("=", "=3D");
  utf8.replace(",", "=2C");
  return utf8;
}

struct ServerFirst {
  QByteArray nonce, salt;
  int iterations = 0;
};

// Attributes "x=value" separated by commas; parsing stops at the first one
// without "=".
ServerFirst ParseServerFirst(const QByteArray &text) {
  // Unknown attribute letters are skipped. An "i" value that is not a number leaves iterations at
  // 0, which fails the minimum-iterations check in AuthenticateScram.
  ServerFirst parsed;
  for (const QByteArray &attribute : text.split(',')) {
    if (attribute.size() < 2 || attribute[1] != '=')
      break;
    const QByteArray value = attribute.mid(2);
    switch (attribute[0]) {
    case 'r':
      parsed.nonce = value;
      break;
    case 's':
      parsed.salt = QByteArray::fromBase64(value);
      break;
    case 'i': {
      bool ok = false;
      const int i = value.toInt(&ok);
      parsed.iterations = ok ? i : 0;
      break;
    }
    default:
      break;
    }
  }
  return parsed;
}

Variant Bytes(const QByteArray &data) { return Variant::Bytes(data); }

} // namespace

namespace scram {

QByteArray Hash(ScramMechanism mechanism, const QByteArray &data) {
  return QCryptographicHash::hash(data, Algorithm(mechanism));
}

QByteArray Hmac(ScramMechanism mechanism, const QByteArray &key, const QByteArray &message) {
  return QMessageAuthenticationCode::hash(message, key, Algorithm(mechanism));
}

QByteArray Pbkdf2(ScramMechanism mechanism, const QByteArray &password, const QByteArray &salt, int iterations) {
  // The key length equals the digest size: 20 bytes for SHA-1, 32 for SHA-256.
  const int length = mechanism == ScramMechanism::Sha1 ? 20 : 32;
  QByteArray key(length, Qt::Uninitialized);
  const EVP_MD *md = mechanism == ScramMechanism::Sha1 ? EVP_sha1() : EVP_sha256();
  // OpenSSL returns 1 on success. A failure here raises a plain EMongoException, not an
  // authentication failure.
  if (PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char *>(salt.constData()), static_cast<int>(salt.size()),
                        iterations, md, length, reinterpret_cast<unsigned char *>(key.data())) != 1)
    throw EMongoException(QStringLiteral("MongoWire: key derivation failed"));
  return key;
}

QByteArray Md5Hex(const QByteArray &data) { return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex(); }

} // namespace scram

// Sends getnonce, then authenticate with key = MD5 hex of nonce, user and MD5 hex of
// "user:mongo:password". A missing or null nonce is treated as an empty string.
void AuthenticateCR(TMongoWire &wire, const QString &user, const QString &password) {
  const QString cmd = QStringLiteral("$cmd");
  const BSONDocumentPtr nonceReply = wire.Get(cmd, BuildDocument({"getnonce", 1}));
  const Variant nonceValue = nonceReply->Get_Item(QStringLiteral("nonce"));
  const QString nonce = nonceValue.IsNull() || nonceValue.IsEmpty() ? QString() : nonceValue.ToText();
  const QByteArray digest = scram::Md5Hex((user + QStringLiteral(":mongo:") + password).toUtf8());
  const QByteArray key = scram::Md5Hex((nonce + user).toUtf8() + digest);
  const BSONDocumentPtr reply =
      wire.Get(cmd, BuildDocument({"authenticate", 1, "nonce", nonce, "user", user, "key", QString::fromLatin1(key)}));
  if (!ReplyOk(*reply))
    Failed(user);
}

void AuthenticateX509(TMongoWire &wire, const QString &user) {
  // The server takes the user from the client certificate of the TLS
  // session; a name given must be its subject (servers before 3.4 need it).
  BSONDocumentPtr command = BuildDocument({"authenticate", 1, "mechanism", "MONGODB-X509"});
  // The user field is sent only when a name is given.
  if (!user.isEmpty())
    command->Set_Item(QStringLiteral("user"), Variant(user));
  const BSONDocumentPtr reply = wire.Get(QStringLiteral("$cmd"), command);
  if (!ReplyOk(*reply))
    Failed(user.isEmpty() ? QStringLiteral("the client certificate's subject") : user);
}

void AuthenticatePlain(TMongoWire &wire, const QString &user, const QString &password) {
  // RFC 4616: no authorization identity, the user and the password in one
  // message, which the server answers with done. The password travels as
  // it is: only over TLS is that safe, which the logon checks.
  const QByteArray payload = '\0' + user.toUtf8() + '\0' + password.toUtf8();
  // PLAIN is done in one round trip: the reply must be ok and carry done set to true.
  const BSONDocumentPtr reply = wire.Get(
      QStringLiteral("$cmd"), BuildDocument({"saslStart", 1, "mechanism", "PLAIN", "payload", Bytes(payload),
                                             "autoAuthorize", 1}));
  const Variant done = reply->Get_Item(QStringLiteral("done"));
  if (!ReplyOk(*reply) || done.Type() != VarType::Boolean || !done.AsBool())
    Failed(user);
}

void AuthenticateScram(TMongoWire &wire, const QString &user, const QString &password, ScramMechanism mechanism,
                       const QByteArray &clientNonce) {
  // SCRAM-SHA-1 uses the MD5 hex digest of "user:mongo:password" as its password. SCRAM-SHA-256
  // uses the SaslPrep form of the raw password and refuses passwords SaslPrep rejects.
  QByteArray secret;
  if (mechanism == ScramMechanism::Sha1) {
    secret = scram::Md5Hex((user + QStringLiteral(":mongo:") + password).toUtf8());
  } else {
    const std::optional<QString> prepared = SaslPrep(password);
    if (!prepared)
      throw EMongoAuthenticationFailed(
          QStringLiteral("MongoWire: the password holds characters that SCRAM-SHA-256 does not allow"));
    secret = prepared->toUtf8();
  }
  QByteArray nonce = clientNonce;
  // 24 random bytes, filled as six 32-bit words, encode to a 32-character base64 nonce without
  // padding.
  if (nonce.isEmpty()) {
    QByteArray random(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()), 6);
    nonce = random.toBase64();
  }
  const QString cmd = QStringLiteral("$cmd");
  // The first message sent is "n,," followed by this text, but only the text without "n,," enters
  // the signed message.
  const QByteArray clientFirstBare = "n=" + EscapeUser(user) + ",r=" + nonce;
  const char *mechanismName = mechanism == ScramMechanism::Sha1 ? "SCRAM-SHA-1" : "SCRAM-SHA-256";
  const BSONDocumentPtr first = wire.Get(
      cmd, BuildDocument({"saslStart", 1, "mechanism", mechanismName, "payload", Bytes("n,," + clientFirstBare)}));
  // Every later step must echo this conversationId, so a reply without one fails at once.
  const Variant conversationId = first->Get_Item(QStringLiteral("conversationId"));
  if (conversationId.IsNull() || conversationId.IsEmpty())
    Failed(user);
  const QByteArray serverFirst = PayloadOf(*first);
  const ServerFirst parsed = ParseServerFirst(serverFirst);
  // The server's nonce must extend the client's nonce, and the salt must be present.
  if (parsed.nonce.isEmpty() || parsed.salt.isEmpty() || parsed.iterations < MinimumIterations ||
      !parsed.nonce.startsWith(nonce))
    Failed(user);

  // The final message without its proof; it is also the last part of authMessage.
  const QByteArray withoutProof = "c=biws,r=" + parsed.nonce;
  // Builds the proof: the salted password gives the client key, whose hash is the stored key. The
  // proof is the client key XOR the HMAC of authMessage under the stored key. Both HMAC outputs
  // have the digest's length, so the loop stays in range.
  const QByteArray salted = scram::Pbkdf2(mechanism, secret, parsed.salt, parsed.iterations);
  const QByteArray clientKey = scram::Hmac(mechanism, salted, "Client Key");
  const QByteArray storedKey = scram::Hash(mechanism, clientKey);
  const QByteArray authMessage = clientFirstBare + ',' + serverFirst + ',' + withoutProof;
  const QByteArray signature = scram::Hmac(mechanism, storedKey, authMessage);
  QByteArray proof = clientKey;
  for (qsizetype i = 0; i < proof.size(); ++i)
    proof[i] = static_cast<char>(proof[i] ^ signature[i]);

  const BSONDocumentPtr second =
      wire.Get(cmd, BuildDocument({"saslContinue", 1, "payload", Bytes(withoutProof + ",p=" + proof.toBase64()),
                                   "conversationId", conversationId}));
  // The second reply must carry a conversation id and be ok before the server's signature is
  // checked.
  const Variant secondId = second->Get_Item(QStringLiteral("conversationId"));
  if (secondId.IsNull() || secondId.IsEmpty() || !ReplyOk(*second))
    Failed(user);
  // The payload must equal exactly "v=" plus the base64 server signature computed from the same
  // salted password. Any difference fails the log-in even though the server accepted the proof.
  const QByteArray serverKey = scram::Hmac(mechanism, salted, "Server Key");
  const QByteArray serverSignature = scram::Hmac(mechanism, serverKey, authMessage);
  if (PayloadOf(*second) != "v=" + serverSignature.toBase64())
    Failed(user);
  if (Done(*second))
    return;
  // The server has proved itself; older servers still want an empty message,
  // and only their answer to it says whether the log-in took.
  const BSONDocumentPtr last =
      wire.Get(cmd, BuildDocument({"saslContinue", 1, "payload", Bytes(QByteArray()), "conversationId", secondId}));
  if (!ReplyOk(*last) || !Done(*last))
    Failed(user);
}

// Asks isMaster for the mechanisms of "database.user". Entries that are not strings are skipped,
// and a reply without the field gives an empty list.
QStringList SaslSupportedMechs(TMongoWire &wire, const QString &user) {
  const BSONDocumentPtr reply = wire.Get(
      QStringLiteral("$cmd"), BuildDocument({"isMaster", 1, "saslSupportedMechs", wire.Database() + '.' + user}));
  QStringList mechanisms;
  const Variant list = reply->Get_Item(QStringLiteral("saslSupportedMechs"));
  if (list.IsArray())
    for (const Variant &item : list.AsArray().items)
      if (item.IsString())
        mechanisms << item.AsString();
  return mechanisms;
}

void Authenticate(TMongoWire &wire, const QString &user, const QString &password) {
  // The drivers' default: MONGODB-CR before MongoDB 3.0 (wire version 3),
  // SCRAM-SHA-1 up to 4.0, then what the server lists for the user. A user
  // with only challenge-response credentials on a later server names
  // MONGODB-CR in the connection string.
  if (wire.MaxWireVersion() < FirstWireVersionWithScram) {
    AuthenticateCR(wire, user, password);
    return;
  }
  if (wire.MaxWireVersion() < FirstWireVersionWithMechanismList) {
    AuthenticateScram(wire, user, password, ScramMechanism::Sha1);
    return;
  }
  // An empty list, or one without SCRAM-SHA-256, falls back to SCRAM-SHA-1.
  const bool sha256 = SaslSupportedMechs(wire, user).contains(QStringLiteral("SCRAM-SHA-256"));
  AuthenticateScram(wire, user, password, sha256 ? ScramMechanism::Sha256 : ScramMechanism::Sha1);
}

// A refused logout raises a plain EMongoException, not an authentication failure.
void Logout(TMongoWire &wire) {
  if (!ReplyOk(*wire.Get(QStringLiteral("$cmd"), BuildDocument({"logout", 1}))))
    throw EMongoException(QStringLiteral("MongoWire: logout failed"));
}

} // namespace quorvane
