#pragma once

#include <QIcon>
#include <QString>

namespace quorvane {

// The program's icon, from the resources the windows carry.
QIcon ProgramIcon();

// The folder of the bundled help pages: "help" next to the program, or
// share/quorvane/help where the program is installed; QUORVANE_HELP_DIR
// names another.
QString HelpFolder();
// Opens a help page ("logon/mongo_logon.html") in the desktop's browser;
// the index page when the topic has no page of its own.
void OpenHelp(const QString &topic);

} // namespace quorvane
