/*
 * Moves the SSH hop settings between the registry, an INI session file and a TSSHConnection, using
 * the same value names in both stores. Passwords are always written encrypted and flagged as such.
 * Reading follows the stored SSHPasswordEncrypted flag, so a password stored unencrypted still
 * loads. The registry keeps the password only when SSHSavePassword is set, while the INI file
 * keeps it regardless. Only host, port, user and password pass to and from the tunnel.
 */
#include "app/SSHConnectionOption.h"

#include "app/PasswordCipher.h"
#include "app/SSHConnection.h"
#include "platform/IniFile.h"
#include "platform/MyIniFile.h"
#include "platform/RegistryStore.h"

#include <QFileInfo>

namespace quorvane {

void TSSHConnectionOption::LoadFromRegistry(const QString &key) {
  const TRegistryStore registry;
  // Missing registry values fall back to empty text, port 22 and false flags.
  SSHHost = registry.ReadString(key, QStringLiteral("SSHHost")).value_or(QString());
  SSHPort = registry.ReadInteger(key, QStringLiteral("SSHPort")).value_or(22);
  SSHUserName = registry.ReadString(key, QStringLiteral("SSHUserName")).value_or(QString());
  SSHSavePassword = registry.ReadBool(key, QStringLiteral("SSHSavePassword")).value_or(false);
  // Read before the password, because it tells StoredPassword whether the stored text is
  // encrypted.
  SSHPasswordEncrypted = registry.ReadBool(key, QStringLiteral("SSHPasswordEncrypted")).value_or(false);
  SSHPassword =
      StoredPassword(registry.ReadString(key, QStringLiteral("SSHPassword")).value_or(QString()), SSHPasswordEncrypted);
}

void TSSHConnectionOption::AddToRegistry(TRegistryBatch &batch, const QString &key) const {
  batch.WriteString(key, QStringLiteral("SSHHost"), SSHHost);
  batch.WriteInteger(key, QStringLiteral("SSHPort"), SSHPort);
  batch.WriteString(key, QStringLiteral("SSHUserName"), SSHUserName);
  batch.WriteBool(key, QStringLiteral("SSHSavePassword"), SSHSavePassword);
  // Always true, because the value written below is either Encrypt's output or empty.
  batch.WriteBool(key, QStringLiteral("SSHPasswordEncrypted"), true);
  batch.WriteString(key, QStringLiteral("SSHPassword"),
                    SSHSavePassword && !SSHPassword.isEmpty() ? Encrypt(SSHPassword) : QString());
}

void TSSHConnectionOption::LoadFromIni(const QString &fileName, const QString &section) {
  TMyIniFile ini(QFileInfo(fileName).absoluteFilePath());
  SSHHost = ini.ReadString(section, QStringLiteral("SSHHost"));
  // Same defaults as the registry path: port 22 and false flags when a key is absent.
  SSHPort = ini.ReadInteger(section, QStringLiteral("SSHPort"), 22);
  SSHUserName = ini.ReadString(section, QStringLiteral("SSHUserName"));
  SSHSavePassword = ini.ReadBool(section, QStringLiteral("SSHSavePassword"), false);
  SSHPasswordEncrypted = ini.ReadBool(section, QStringLiteral("SSHPasswordEncrypted"), false);
  SSHPassword = ReadIniPassword(ini, section, QStringLiteral("SSHPassword"), SSHPasswordEncrypted);
}

void TSSHConnectionOption::SaveToIni(const QString &fileName, const QString &section) {
  TIniFile ini(fileName);
  ini.RestrictToOwner();
  ini.WriteString(section, QStringLiteral("SSHHost"), SSHHost);
  ini.WriteInteger(section, QStringLiteral("SSHPort"), SSHPort);
  ini.WriteString(section, QStringLiteral("SSHUserName"), SSHUserName);
  ini.WriteBool(section, QStringLiteral("SSHSavePassword"), SSHSavePassword);
  ini.WriteBool(section, QStringLiteral("SSHPasswordEncrypted"), true);
  // Written whatever SSHSavePassword says: an unattended run needs it.
  ini.WriteString(section, QStringLiteral("SSHPassword"), SSHPassword.isEmpty() ? QString() : Encrypt(SSHPassword));
}

// IdentityFile, LocalPort, RemotePort and the two save flags are not copied in either direction.
void TSSHConnectionOption::ReadFromTunnel(const TSSHConnection &tunnel) {
  SSHHost = tunnel.Host;
  SSHPort = tunnel.SSHPort;
  SSHUserName = tunnel.User;
  SSHPassword = tunnel.Password;
}

void TSSHConnectionOption::ApplyToTunnel(TSSHConnection &tunnel) const {
  tunnel.Host = SSHHost;
  tunnel.SSHPort = SSHPort;
  tunnel.User = SSHUserName;
  tunnel.Password = SSHPassword;
}

} // namespace quorvane
