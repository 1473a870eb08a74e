#pragma once

#include <QStringList>

namespace quorvane {

// The process's command-line parameters (without the program name), as the
// shell split and unquoted them. Recorded once at program entry.
void SetCommandLine(int argc, const char *const *argv);
void SetCommandLine(const QStringList &arguments);
const QStringList &CommandLineArguments();

// Every key the command line takes, in lower case, each alias on its own.
// A key read anywhere must be among them, so that --help can name it.
const QStringList &CommandLineKeys();
bool IsCommandLineKey(const QString &name);

// The value of the first argument "name=value" whose name matches without
// regard to case: everything after the first "=", trimmed. Empty when there
// is none.
QString ParamValue(const QStringList &arguments, const QString &name);
// The prefixed key's value, or the short key's when that one is missing or empty.
QString ParamValue(const QStringList &arguments, const QString &prefixedName, const QString &shortName);

} // namespace quorvane
