#pragma once

#include "app/LogonOption.h"
#include "app/SSHConnectionOption.h"

#include <QString>

namespace quorvane {

class TSSHConnection;
class TUniConnection;

// The settings of a destination-database logon: the dialect-neutral part
// (the optional SSH hop, the Unicode flag) below each dialect's own.
class TDBLogonOption : public TLogonOption {
public:
  // "True"/"False", or "0" when the registry had no value; kept and
  // reported, not applied to the connection.
  QString UseUnicode = QStringLiteral("False");
  bool UseSSH = false;
  TSSHConnectionOption SSHOptions;
  QString Username;

  // Software\Velmora\ + the type ("PostgreSQL" as "Postgres", "SQL Server"
  // as "SqlServer") + "List".
  QString GetRegistryKey() const override;
  void LoadFromRegistry(const QString &entryName) override;
  void AddToRegistry(TRegistryBatch &batch, const QString &entryName) const override;
  void LoadFromIni(const QString &fileName, const QString &section) override;
  void SaveToIni(const QString &fileName, const QString &section) override;
  QString GetTypeName() const override { return GetDBType(); }
  // "DBType: %s, UseSSH: %s, UseUnicode: %s"
  QString Describe() const override;

  virtual void ReadFromConnection(const TUniConnection &connection) = 0;
  virtual void ApplyToConnection(TUniConnection &connection) const = 0;
  virtual QString GetDBType() const = 0;
  // UseSSH and the SSH settings from the tunnel, then the connection's.
  virtual void ReadFromConnections(const TUniConnection &connection, const TSSHConnection &ssh);
  // The SSH settings onto the tunnel, then the connection's.
  virtual void ApplyToConnections(TUniConnection &connection, TSSHConnection &ssh) const;
  virtual void PrepareConnection(TUniConnection &) {}
  virtual void AfterConnect(TUniConnection &) {}
  // [user@][server:][port:]database, a trailing ":" removed.
  virtual QString GetConnectionName(const TUniConnection &connection) const;
};

// The settings of a logon to a database server: server, port, database, user
// name and password. From the command line they come from SQL Server's key
// names (mssql_server= or server=, ...) whatever the server.
class TServerDBLogonOption : public TDBLogonOption {
public:
  explicit TServerDBLogonOption(const QString &defaultPort) : Port(defaultPort), defaultPort_(defaultPort) {}

  QString Server;
  QString Port;
  QString Database;

  // Server, then Database.
  bool IsValid() override;
  void LoadFromRegistry(const QString &entryName) override;
  void AddToRegistry(TRegistryBatch &batch, const QString &entryName) const override;
  void LoadFromIni(const QString &fileName, const QString &section) override;
  void SaveToIni(const QString &fileName, const QString &section) override;
  void LoadFromParams(const QStringList &arguments) override;
  void ReadFromConnection(const TUniConnection &connection) override;
  void ApplyToConnection(TUniConnection &connection) const override;

protected:
  // The port as a number; the usual one when it is empty or not a number.
  int PortNumber() const;
  const QString defaultPort_;
};

} // namespace quorvane
