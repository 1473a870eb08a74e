#pragma once

#include <QString>

namespace quorvane {

class TRegistryBatch;
class TSSHConnection;

// The SSH hop of a database logon: where the SSH server is and how to log on
// to it. Kept beside the database settings in the registry and in sessions.
class TSSHConnectionOption {
public:
  QString SSHHost;
  int SSHPort = 22;
  QString SSHUserName;
  bool SSHSavePassword = false;
  bool SSHPasswordEncrypted = false;
  QString SSHPassword;

  // key: the registry key of the owning database settings entry.
  void LoadFromRegistry(const QString &key);
  void AddToRegistry(TRegistryBatch &batch, const QString &key) const;
  void LoadFromIni(const QString &fileName, const QString &section);
  void SaveToIni(const QString &fileName, const QString &section);
  void ReadFromTunnel(const TSSHConnection &tunnel);
  void ApplyToTunnel(TSSHConnection &tunnel) const;
};

} // namespace quorvane
