#pragma once

#include "db/DBLogonOption.h"

namespace quorvane {

// The settings of a SQL Server logon: a server logon with its
// authentication.
class TMsSqlDBLogonOption : public TServerDBLogonOption {
public:
  static inline const QString WindowsAuthentication = QStringLiteral("Windows Authentication");
  static inline const QString ServerAuthentication = QStringLiteral("SQL Server Authentication");

  TMsSqlDBLogonOption() : TServerDBLogonOption(QStringLiteral("1433")) {}

  QString Authentication; // WindowsAuthentication or ServerAuthentication ("server" from a command line)
  // "no" (the logon alone is encrypted), "yes", "strict" (TDS 8); empty
  // encrypts where the server offers it.
  QString Encrypt;
  // "yes" takes the server's certificate without checking it; empty or "no"
  // checks it.
  QString TrustServerCertificate;

  bool IsValid() override;
  void LoadFromRegistry(const QString &entryName) override;
  void AddToRegistry(TRegistryBatch &batch, const QString &entryName) const override;
  void LoadFromIni(const QString &fileName, const QString &section) override;
  void SaveToIni(const QString &fileName, const QString &section) override;
  // mssql_username / username, mssql_password / password, mssql_server /
  // server, mssql_port / port, mssql_database / database, mssql_auth / auth,
  // mssql_encrypt, mssql_trust_server_certificate.
  void LoadFromParams(const QStringList &arguments) override;
  QString GetCmdLineText() const override;
  void ReadFromConnection(const TUniConnection &connection) override;
  void ApplyToConnection(TUniConnection &connection) const override;
  QString GetDBType() const override { return QStringLiteral("SQL Server"); }

  // SQL Server authentication ("SQL Server Authentication" or "server", in any case).
  bool UsesServerAuthentication() const;
};

} // namespace quorvane
