#pragma once

#include <QStringList>

namespace quorvane {

// The process's command-line parameters (without the program name), as the
// shell split and unquoted them. Recorded once at program entry.
void SetCommandLine(int argc, const char *const *argv);
void SetCommandLine(const QStringList &arguments);
const QStringList &CommandLineArguments();

} // namespace quorvane
