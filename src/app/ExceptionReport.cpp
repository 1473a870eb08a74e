/*
 * Keeps one installable reporter in a function-local static. ShowExceptionReport calls that
 * reporter when one is set. Otherwise it writes "quorvane: ", the caption when it is not empty,
 * and the message to standard error.
 */
#include "app/ExceptionReport.h"

#include <cstdio>
#include <utility>

namespace quorvane {

namespace {
ExceptionReporter &Reporter() {
  static ExceptionReporter reporter;
  return reporter;
}
} // namespace

void SetExceptionReporter(ExceptionReporter reporter) { Reporter() = std::move(reporter); }

void ShowExceptionReport(const QString &caption, const QString &message) {
  if (Reporter()) {
    Reporter()(caption, message);
    return;
  }
  WriteExceptionReportToStdErr(caption, message);
}

void WriteExceptionReportToStdErr(const QString &caption, const QString &message) {
  if (caption.isEmpty())
    std::fprintf(stderr, "quorvane: %s\n", qUtf8Printable(message));
  else
    std::fprintf(stderr, "quorvane: %s %s\n", qUtf8Printable(caption), qUtf8Printable(message));
}

} // namespace quorvane
