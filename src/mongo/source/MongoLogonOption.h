#pragma once

#include "app/LogonOption.h"

namespace quorvane {

// The stored settings of a MongoDB logon.
class TMongoLogonOption : public TLogonOption {
public:
  QString Host;
  int Port = 27017;
  QString Database;
  QString Username;

  QString GetRegistryKey() const override; // "Software\Velmora\MongoList"
  bool IsValid() override;
  void LoadFromRegistry(const QString &entryName) override;
  void SaveToRegistry(const QString &entryName) override;
  void LoadFromIni(const QString &fileName, const QString &section) override;
  void SaveToIni(const QString &fileName, const QString &section) override;
  QString GetTypeName() const override { return QStringLiteral("Mongo"); }
  // mongo_host / host, mongo_port / port, mongo_database / database,
  // mongo_username / username, mongo_password / password.
  void LoadFromParams(const QStringList &arguments) override;
  QString GetCmdLineText() const override;
};

} // namespace quorvane
