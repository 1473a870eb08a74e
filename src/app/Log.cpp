/*
 * Keeps named loggers in one process-wide list guarded by a mutex. A name is matched without
 * regard to case, and its logger is created on its first request and never removed. Global and
 * CmdLine cache references to two of these loggers, and Notice writes to both. The debug buffer is
 * a memory appender that is attached to Global at most once.
 */
#include "app/Log.h"

#include "app/Logger.h"
#include "app/MemoryLogAppender.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace quorvane {

namespace {

struct LoggerRegistry {
  std::mutex mutex;
  std::vector<std::pair<QString, std::unique_ptr<TLogger>>> loggers;
};

// Deliberately never destroyed: code running during static destruction may still log.
LoggerRegistry &Registry() {
  static auto *registry = new LoggerRegistry;
  return *registry;
}

} // namespace

TLogger &TLog::GetLogger(const QString &name) {
  LoggerRegistry &registry = Registry();
  const std::lock_guard lock(registry.mutex);
  for (auto &[loggerName, logger] : registry.loggers) {
    if (loggerName.compare(name, Qt::CaseInsensitive) == 0)
      return *logger;
  }
  // The logger sits behind a unique_ptr, so references already handed out stay valid when the
  // vector grows.
  registry.loggers.emplace_back(name, std::make_unique<TLogger>());
  return *registry.loggers.back().second;
}

TLogger &TLog::Global() {
  static TLogger &global = GetLogger(QStringLiteral("Global"));
  return global;
}

TLogger &TLog::CmdLine() {
  static TLogger &cmdLine = GetLogger(QStringLiteral("cmdline"));
  return cmdLine;
}

void TLog::Notice(const QString &text, bool warning) {
  for (TLogger *logger : {&Global(), &CmdLine()}) {
    if (warning)
      logger->Warn(text);
    else
      logger->Info(text);
  }
}

TMemoryLogAppender &TLog::DebugBuffer() {
  static auto *buffer = new TMemoryLogAppender(DebugBufferMaxSize);
  return *buffer;
}

void TLog::AttachDebugBuffer() {
  static std::once_flag once;
  std::call_once(once, [] { Global().AddAppender(&DebugBuffer()); });
}

} // namespace quorvane
