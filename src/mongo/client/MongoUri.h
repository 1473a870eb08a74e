#pragma once

#include "platform/Exception.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <vector>

namespace quorvane {

// A connection string that cannot be used; the message says why.
class EMongoUriError : public Exception {
public:
  using Exception::Exception;
};

// A host of a connection string: "ipv4", "ip_literal" (written in
// brackets, kept without them), "hostname" or "unix" (a socket path).
struct TMongoUriHost {
  QString type;
  QString host;
  int port = 0; // 0: none given
};

// The logon a connection string asks for, as MongoDB's drivers read it:
// the mechanism (empty for the server's default) and the database that
// holds the user.
struct TMongoCredential {
  std::optional<QString> Username;
  std::optional<QString> Password;
  QString Source;
  QString Mechanism;
};

// A "mongodb://" or "mongodb+srv://" connection string, read by the rules
// MongoDB's drivers share: hosts,
// credentials (percent-decoded), the database, and the options this
// program acts on. Options it does not act on, and values it cannot take,
// are named in Warnings and otherwise left out, except for the options that
// make the connection safe (tls, ssl, tlsInsecure, tlsAllowInvalid...,
// authMechanism, authSource): a value of theirs that cannot be taken
// refuses the string, since ignoring it would weaken the connection.
class TMongoUri {
public:
  // Raises EMongoUriError for a string that cannot be used.
  static TMongoUri Parse(const QString &text);

  bool Srv = false;
  std::vector<TMongoUriHost> Hosts;
  std::optional<QString> Username;
  std::optional<QString> Password;
  std::optional<QString> Database;
  // The options taken, by their lower-case names: strings, integers and
  // booleans.
  QMap<QString, QVariant> Options;
  QStringList Warnings;

  bool HasOption(const QString &lowerName) const { return Options.contains(lowerName); }
  // The logon the string asks for, none where it names no user and no
  // mechanism. Raises EMongoUriError where the auth rules refuse the
  // combination, or where it asks for a mechanism this program lacks.
  std::optional<TMongoCredential> Credential() const;
  QVariant Option(const QString &lowerName) const { return Options.value(lowerName); }
  // The string with the password replaced by "*****", for logs.
  static QString Redacted(const QString &text);
};

// Takes one option as a connection string gives it (name and decoded
// value) into the string's options or warnings.
void TakeUriOption(const QString &key, const QString &value, TMongoUri &uri);
// srvMaxHosts above 0 with replicaSet or loadBalanced=true raises.
void CheckSrvMaxHosts(const TMongoUri &uri);

} // namespace quorvane
