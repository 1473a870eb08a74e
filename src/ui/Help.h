#pragma once

#include <QString>

namespace quorvane {

// The folder of the bundled help pages: "help" next to the program, or
// share/quorvane/help where the program is installed.
QString HelpFolder();
// Opens a help page ("logon/mongo_logon.html") in the desktop's browser;
// the index page when the topic has no page of its own.
void OpenHelp(const QString &topic);

} // namespace quorvane
