/*
 * Finds the per-user configuration and documents folders and the running executable's path,
 * derives an application name from a path, creates folder trees and turns any text into a usable
 * file name. The functions share no state.
 */
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quorvane {

QString RoamingAppDataFolder() {
  // Read the variable ourselves: QStandardPaths appends the organisation and
  // application names, and the folder names here are fixed.
  const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative value is ignored, and the ~/.config default is used instead.
  if (!configHome.isEmpty() && QDir::isAbsolutePath(configHome))
    return QDir::cleanPath(configHome);
  return QDir::homePath() + QStringLiteral("/.config");
}

QString DocumentsFolder() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

QString ExecutablePath() {
  const QFileInfo self(QStringLiteral("/proc/self/exe"));
  return self.exists() ? self.canonicalFilePath() : QString();
}

QString AppNameFromPath(const QString &executablePath) {
  QString name = QFileInfo(executablePath).fileName();
  // indexOf finds the first ".exe" anywhere in the name, not only at its end, so "app.exe.bak"
  // becomes "app.bak".
  const qsizetype at = name.indexOf(QStringLiteral(".exe"));
  if (at >= 0)
    name.remove(at, 4);
  return name;
}

bool ForceDirectories(const QString &path) {
  if (path.isEmpty())
    return false;
  // The isDir check makes the result true only when a folder, not some other kind of entry, is at
  // the path afterwards.
  return QDir().mkpath(path) && QFileInfo(path).isDir();
}

QString SafeFileName(const QString &name) {
  static const QString refused = QStringLiteral("/\\:*?\"<>|");
  QString safe = name;
  for (QChar &c : safe)
    if (c.unicode() < 32 || c.unicode() == 127 || refused.contains(c))
      c = QLatin1Char('_');
  // Names that would be empty or would point at a folder get a "_" prefix, which turns them into
  // "_", "_." or "_..".
  if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
    safe = QStringLiteral("_") + safe;
  return safe;
}

} // namespace quorvane
