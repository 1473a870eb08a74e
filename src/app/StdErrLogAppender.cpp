/*
 * Writes each log message to standard error as one UTF-8 line, flushed at once.
 */
#include "app/StdErrLogAppender.h"

#include <cstdio>

namespace quorvane {

void TStdErrLogAppender::Append(const QString &text) {
  std::fprintf(stderr, "%s\n", qUtf8Printable(text));
  std::fflush(stderr);
}

} // namespace quorvane
