#pragma once

#include "app/LogonOption.h"

namespace quorvane {

class TMongoConnection;

// The stored settings of a MongoDB logon.
class TMongoLogonOption : public TLogonOption {
public:
  QString Host;
  int Port = 27017;
  QString Database;
  QString Username;
  // A "mongodb://" connection string; when set it names the hosts, the
  // user, the TLS settings and the database the user is defined in, and
  // wins over Host and Port. Kept without its password, which goes where
  // the logon's password goes.
  QString Uri;
  // The password of the client certificate's key (tlsCertificateKeyFilePassword),
  // kept out of Uri and stored encrypted as passwords are.
  QString KeyPassword;

  QString GetRegistryKey() const override; // "Software\Velmora\MongoList"
  bool IsValid() override;
  void LoadFromRegistry(const QString &entryName) override;
  void AddToRegistry(TRegistryBatch &batch, const QString &entryName) const override;
  void LoadFromIni(const QString &fileName, const QString &section) override;
  void SaveToIni(const QString &fileName, const QString &section) override;
  QString GetTypeName() const override { return QStringLiteral("Mongo"); }
  // mongo_host / host, mongo_port / port, mongo_database / database,
  // mongo_username / username, mongo_password / password, mongo_uri.
  void LoadFromParams(const QStringList &arguments) override;
  // Takes a connection string as typed or given: its host, port and user
  // become the logon's, and its password the logon's password (stored as
  // passwords are), so that the string itself never holds it. A string that
  // cannot be read is kept as it is, for IsValid to say why.
  void TakeUri(const QString &text);
  // Moves a tlsCertificateKeyFilePassword of Uri into KeyPassword.
  void TakeKeyPassword();
  QString GetCmdLineText() const override;

  // Copies Host, Port, Database, Username and Password into the connection,
  // or what the connection string says (raises EMongoUriError for one that
  // cannot be used, and logs its warnings).
  void ApplyToConnection(TMongoConnection &connection) const;
  // user@host:port:database, the name of the entry in the recent list.
  static QString GetConnectionName(const TMongoConnection &connection);
};

} // namespace quorvane
