/*
 * Gives the program's icon from a resource bundle registered on first use, and finds help pages in
 * a folder chosen by an environment variable or by the program's own location, then opens them
 * with the desktop.
 */
#include "ui/main/Help.h"

#include "ui/dialogs/Dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// Resources of a static library are registered by hand.
static void InitUiResources() { Q_INIT_RESOURCE(quorvane); }

namespace quorvane {

QIcon ProgramIcon() {
  // The static's initializer runs once, on the first call, so the resources are registered only
  // once however often the icon is asked for.
  static const bool registered = (InitUiResources(), true);
  (void)registered;
  return QIcon(QStringLiteral(":/icons/quorvane.png"));
}

QString HelpFolder() {
  const QString chosen = qEnvironmentVariable("QUORVANE_HELP_DIR");
  if (!chosen.isEmpty())
    return chosen;
  const QDir programDir(QCoreApplication::applicationDirPath());
  // The first candidate that exists as a folder wins.
  for (const QString &candidate : {QStringLiteral("help"), QStringLiteral("../share/quorvane/help")}) {
    const QString path = programDir.absoluteFilePath(candidate);
    if (QFileInfo(path).isDir())
      return QDir::cleanPath(path);
  }
  // With neither candidate present, the path next to the program is returned even though it does
  // not exist.
  return programDir.absoluteFilePath(QStringLiteral("help"));
}

void OpenHelp(const QString &topic) {
  const QDir folder(HelpFolder());
  QString page = folder.absoluteFilePath(topic);
  // A topic with no file falls back to the index page; in a folder without index.html the desktop
  // gets a missing file.
  if (!QFileInfo(page).isFile())
    page = folder.absoluteFilePath(QStringLiteral("index.html"));
  OpenWithDesktop(page);
}

} // namespace quorvane
