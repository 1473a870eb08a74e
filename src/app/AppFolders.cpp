/*
 * Builds the two product folders from platform paths. Only the application data folder is created
 * on use, and an Exception is raised when ForceDirectories reports failure.
 */
#include "app/AppFolders.h"

#include "platform/Exception.h"
#include "platform/Paths.h"

namespace quorvane {

namespace {
const QString ProductFolder = QStringLiteral("Quorvane");
}

QString ApplicationDataFolder() {
  const QString folder = RoamingAppDataFolder() + QLatin1Char('/') + ProductFolder;
  if (!ForceDirectories(folder))
    throw Exception(QStringLiteral("Cannot create \"") + folder + QLatin1Char('"'));
  return folder;
}

QString DefaultSessionFolder() { return DocumentsFolder() + QLatin1Char('/') + ProductFolder; }

} // namespace quorvane
