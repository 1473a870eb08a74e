#pragma once

#include <QString>

namespace quorvane {

class TLogger;
class TMemoryLogAppender;

// The registry of named loggers. Names compare without regard to case; a
// logger lives from its first request to the end of the process.
class TLog {
public:
  static TLogger &Global();
  // The command-line run's logger ("cmdline").
  static TLogger &CmdLine();
  static TLogger &GetLogger(const QString &name);
  // A message of a run for its user (a table made, a column widened, a
  // field of mixed kinds): in the program's log and in a command-line run's
  // log file; a warning when `warning`.
  static void Notice(const QString &text, bool warning = false);

  // The process-wide debug buffer (every "Global" message, bounded to 512 KiB
  // of text) that the log window shows and error reports attach.
  static TMemoryLogAppender &DebugBuffer();
  static void AttachDebugBuffer();

  static constexpr qsizetype DebugBufferMaxSize = 524288;
};

} // namespace quorvane
