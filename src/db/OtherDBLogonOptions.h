#pragma once

#include "db/DBLogonOption.h"

namespace quorvane {

// The settings of a PostgreSQL logon: a server logon on port 5432.
class TPostgresDBLogonOption : public TServerDBLogonOption {
public:
  TPostgresDBLogonOption() : TServerDBLogonOption(QStringLiteral("5432")) {}
  QString GetCmdLineText() const override;
  QString GetDBType() const override { return QStringLiteral("PostgreSQL"); }
};

// The settings of a SQLite logon: the database file, nothing else.
class TSqliteDBLogonOption : public TDBLogonOption {
public:
  QString Database; // the file's path

  bool IsValid() override;
  void LoadFromRegistry(const QString &entryName) override;
  void AddToRegistry(TRegistryBatch &batch, const QString &entryName) const override;
  void LoadFromIni(const QString &fileName, const QString &section) override;
  void SaveToIni(const QString &fileName, const QString &section) override;
  // mssql_database= or database= names the file.
  void LoadFromParams(const QStringList &arguments) override;
  QString GetCmdLineText() const override;
  void ReadFromConnection(const TUniConnection &connection) override;
  void ApplyToConnection(TUniConnection &connection) const override;
  QString GetDBType() const override { return QStringLiteral("SQLite"); }
};

} // namespace quorvane
