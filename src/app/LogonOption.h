#pragma once

#include "app/Object.h"

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <utility>

namespace quorvane {

class TRegistryBatch;

// Base of the MongoDB and database logon settings: the password part, and
// where settings are kept (a registry entry per remembered server, a
// session-file section, the command line).
class TLogonOption : public TObject {
public:
  QString Password; // plain text in memory
  bool SavePassword = false;
  bool PasswordEncrypted = false; // as read from storage
  QString ErrorText;              // set by IsValid when it fails

  // The list key of the remembered servers ("Software\Velmora\MongoList", ...).
  virtual QString GetRegistryKey() const = 0;
  virtual bool IsValid() = 0;
  virtual void LoadFromRegistry(const QString &entryName);
  // Writes the settings under the entry in one change of the registry; a
  // registry that cannot be written is skipped silently.
  void SaveToRegistry(const QString &entryName) const;
  // The values of the entry, added to the batch; each level adds its own.
  virtual void AddToRegistry(TRegistryBatch &batch, const QString &entryName) const;
  virtual void LoadFromIni(const QString &fileName, const QString &section);
  virtual void SaveToIni(const QString &fileName, const QString &section);
  virtual QString GetTypeName() const = 0;
  virtual void LoadFromParams(const QStringList &arguments) = 0;
  // The command-line keys of the logon, each value quoted for the shell
  // (" key='value'"), to paste into a shell script or a crontab line.
  virtual QString GetCmdLineText() const = 0;
  virtual QString Describe() const { return {}; }

  // Passwords a command-line run takes from outside its arguments, so that
  // they stay out of the process list: for each side ("mongo", "mssql") the
  // file named by "<side>_password_file=" (its first line), else the
  // environment variable QUORVANE_<SIDE>_PASSWORD. Raises with the reason
  // when a named file cannot be read; a file other users may read is named
  // in the warnings.
  static void SupplyPasswords(const QStringList &arguments, QStringList *warnings);
  // The side's supplied password; empty when none was supplied.
  static QString SuppliedPassword(const QString &side);
  // Takes the side's supplied password when the logon has none of its own.
  void TakeSuppliedPassword(const QString &side);

  // The remembered entry names (without "LastTime"), slashes turned back.
  QStringList GetEntryList() const;
  QString GetLastEntry(const QString &kind) const;
  void SetLastEntry(const QString &entryName, const QString &kind);

  // GetRegistryKey + "\" + the entry name with each "\" written as "//".
  QString EntryKey(const QString &entryName) const;

protected:
  // " key='value'" for every pair, quoted for the shell.
  static QString CmdLineKeys(std::initializer_list<std::pair<const char *, QString>> keys);
};

// The text as one word of a POSIX shell: single-quoted, every "'" written
// as '\''.
QString ShellQuoted(const QString &text);

} // namespace quorvane
