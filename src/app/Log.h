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

  // The process-wide debug buffer (every "Global" message, bounded to 512 KiB
  // of text) that the log window shows and error reports attach.
  static TMemoryLogAppender &DebugBuffer();
  static void AttachDebugBuffer();

  static constexpr qsizetype DebugBufferMaxSize = 524288;
};

} // namespace quorvane
