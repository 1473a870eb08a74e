#pragma once

#include <QString>

#include <functional>

namespace quorvane {

// Shows an error to the user. The windowed interface installs a dialog; until
// then (and always in command-line mode) the report goes to standard error.
using ExceptionReporter = std::function<void(const QString &caption, const QString &message)>;

void SetExceptionReporter(ExceptionReporter reporter);
void ShowExceptionReport(const QString &caption, const QString &message);
// The report as it reads on standard error, used when no window can show it.
void WriteExceptionReportToStdErr(const QString &caption, const QString &message);

} // namespace quorvane
