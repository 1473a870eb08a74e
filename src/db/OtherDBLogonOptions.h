#pragma once

#include "db/DBLogonOption.h"

namespace quorvane {

// The settings of a PostgreSQL logon: server, port, database, user name and
// password. From the command line they come from the same keys as SQL
// Server's (mssql_server= or server=, ...).
class TPostgresDBLogonOption : public TDBLogonOption {
public:
  QString Server;
  QString Port = QStringLiteral("5432");
  QString Database;

  bool IsValid() override;
  void LoadFromRegistry(const QString &entryName) override;
  void AddToRegistry(TRegistryBatch &batch, const QString &entryName) const override;
  void LoadFromIni(const QString &fileName, const QString &section) override;
  void SaveToIni(const QString &fileName, const QString &section) override;
  void LoadFromParams(const QStringList &arguments) override;
  QString GetCmdLineText() const override;
  void ReadFromConnection(const TUniConnection &connection) override;
  void ApplyToConnection(TUniConnection &connection) const override;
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
