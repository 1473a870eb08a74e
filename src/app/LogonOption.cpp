/*
 * Holds the password part of a logon and moves it between memory, per-server registry entries,
 * session INI sections and command-line text. Passwords supplied outside the arguments are
 * gathered per run into a static map, which TakeSuppliedPassword later reads. Registry writes go
 * through batches committed with CommitOrSkip. Saved passwords are written encrypted or empty,
 * while reads decrypt only when the stored flag says so.
 */
#include "app/LogonOption.h"

#include "app/PasswordCipher.h"
#include "platform/CommandLine.h"
#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "platform/MyIniFile.h"
#include "platform/RegistryStore.h"

#include <QFile>
#include <QFileInfo>

#include <map>

namespace quorvane {

namespace {

QString PasswordValueName() { return QStringLiteral("Password"); }

} // namespace

namespace {

std::map<QString, QString> &Supplied() {
  static std::map<QString, QString> passwords;
  return passwords;
}

} // namespace

void TLogonOption::SupplyPasswords(const QStringList &arguments, QStringList *warnings) {
  // Cleared first, so a second call does not keep passwords from an earlier one.
  Supplied().clear();
  for (const char *name : {"mongo", "mssql"}) {
    const QString side = QLatin1String(name);
    // For side "mongo" the key is mongo_password_file; without it the environment variable
    // QUORVANE_MONGO_PASSWORD is tried.
    const QString file = ParamValue(arguments, side + QStringLiteral("_password_file"));
    if (file.isEmpty()) {
      const QByteArray variable = QStringLiteral("QUORVANE_%1_PASSWORD").arg(side.toUpper()).toLatin1();
      if (qEnvironmentVariableIsSet(variable.constData()))
        Supplied()[side] = qEnvironmentVariable(variable.constData());
      continue;
    }
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
      throw Exception(QStringLiteral("The password file \"%1\" cannot be read: %2").arg(file, input.errorString()));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // The check runs only when the caller passes a warnings list; an unreadable file has already
    // raised above.
    if (warnings && (input.permissions() & others))
      *warnings << QStringLiteral("The password file \"%1\" can be read by other users (chmod 600 keeps it yours)")
                       .arg(file);
    // The first line, without its line end.
    QString password = QString::fromUtf8(input.readLine());
    // Strips any mix of trailing LF and CR, so a line ending in CRLF gives the bare password; an
    // empty file gives an empty one.
    while (password.endsWith(QLatin1Char('\n')) || password.endsWith(QLatin1Char('\r')))
      password.chop(1);
    Supplied()[side] = password;
  }
}

QString TLogonOption::SuppliedPassword(const QString &side) {
  const auto found = Supplied().find(side);
  return found == Supplied().end() ? QString() : found->second;
}

void TLogonOption::TakeSuppliedPassword(const QString &side) {
  // A password the logon already holds wins over the supplied one.
  if (Password.isEmpty())
    Password = SuppliedPassword(side);
}

QString TLogonOption::EntryKey(const QString &entryName) const {
  // The name is copied before replace, so entryName is left unchanged; "srv\inst" becomes the
  // subkey "srv//inst".
  return GetRegistryKey() + QLatin1Char('\\') + QString(entryName).replace(QLatin1Char('\\'), QLatin1String("//"));
}

QStringList TLogonOption::GetEntryList() const {
  QStringList entries;
  // Names gathered before a registry error are still returned.
  try {
    TRegistryStore registry;
    registry.CreateKey(GetRegistryKey());
    for (QString name : registry.SubKeyNames(GetRegistryKey())) {
      if (name.compare(QLatin1String("LastTime"), Qt::CaseInsensitive) == 0)
        continue;
      name.replace(QLatin1String("//"), QLatin1String("\\"));
      name.replace(QLatin1String("_$slash$_"), QLatin1String("\\")); // an older escaping
      entries << name;
    }
  } catch (const Exception &) {
    // A registry that cannot be opened is skipped silently.
  }
  return entries;
}

QString TLogonOption::GetLastEntry(const QString &kind) const {
  // Kind "Mongo" reads the value LastMongoServer under the list key; a missing value gives an
  // empty string.
  return TRegistryStore()
      .ReadString(GetRegistryKey(), QStringLiteral("Last") + kind + QStringLiteral("Server"))
      .value_or(QString());
}

void TLogonOption::SetLastEntry(const QString &entryName, const QString &kind) {
  TRegistryBatch batch;
  batch.WriteString(GetRegistryKey(), QStringLiteral("Last") + kind + QStringLiteral("Server"), entryName);
  TRegistryStore().CommitOrSkip(batch);
}

void TLogonOption::LoadFromRegistry(const QString &entryName) {
  TRegistryStore registry;
  const QString key = EntryKey(entryName);
  TRegistryBatch create;
  // The entry key is created through a batch, so a registry that cannot be written skips this step
  // and the reads below fall back to their defaults.
  create.CreateKey(key);
  registry.CommitOrSkip(create);
  SavePassword = registry.ReadBool(key, QStringLiteral("Save Password")).value_or(false);
  PasswordEncrypted = registry.ReadBool(key, QStringLiteral("PasswordEncrypted")).value_or(false);
  Password = StoredPassword(registry.ReadString(key, PasswordValueName()).value_or(QString()), PasswordEncrypted);
}

void TLogonOption::SaveToRegistry(const QString &entryName) const {
  TRegistryBatch batch;
  AddToRegistry(batch, entryName);
  TRegistryStore().CommitOrSkip(batch);
}

void TLogonOption::AddToRegistry(TRegistryBatch &batch, const QString &entryName) const {
  const QString key = EntryKey(entryName);
  batch.WriteBool(key, QStringLiteral("Save Password"), SavePassword);
  // Always true, because the value written below is either encrypted or empty.
  batch.WriteBool(key, QStringLiteral("PasswordEncrypted"), true);
  // Without SavePassword the value is blanked, so a password saved earlier does not stay behind.
  batch.WriteString(key, PasswordValueName(), SavePassword && !Password.isEmpty() ? Encrypt(Password) : QString());
}

void TLogonOption::LoadFromIni(const QString &fileName, const QString &section) {
  TMyIniFile ini(QFileInfo(fileName).absoluteFilePath());
  SavePassword = ini.ReadBool(section, QStringLiteral("SavePassword"), false);
  PasswordEncrypted = ini.ReadBool(section, QStringLiteral("PasswordEncrypted"), false);
  Password = ReadIniPassword(ini, section, PasswordValueName(), PasswordEncrypted);
}

void TLogonOption::SaveToIni(const QString &fileName, const QString &section) {
  TIniFile ini(fileName);
  // The section holds a password, encrypted or not: keep the file private.
  ini.RestrictToOwner();
  ini.WriteBool(section, QStringLiteral("SavePassword"), SavePassword);
  ini.WriteBool(section, QStringLiteral("PasswordEncrypted"), true);
  // Written whatever SavePassword says: an unattended run needs it.
  ini.WriteString(section, PasswordValueName(), Password.isEmpty() ? QString() : Encrypt(Password));
}

QString ShellQuoted(const QString &text) {
  QString quoted = text;
  // "a'b" becomes 'a'\''b': the quote closes, an escaped quote follows, and the quote reopens.
  quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString TLogonOption::CmdLineKeys(std::initializer_list<std::pair<const char *, QString>> keys) {
  QString text;
  for (const auto &[key, value] : keys)
    text += QLatin1Char(' ') + QLatin1String(key) + QLatin1Char('=') + ShellQuoted(value);
  return text;
}

} // namespace quorvane
