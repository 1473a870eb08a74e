#pragma once

#include "app/LogAppender.h"

#include <QString>

#include <mutex>
#include <vector>

namespace quorvane {

// A named logger: hands each message to its appenders in the order they were
// attached. The tunnel thread logs too, so the list is guarded.
class TLogger {
public:
  TLogger() = default;
  TLogger(const TLogger &) = delete;
  TLogger &operator=(const TLogger &) = delete;

  void AddAppender(TLogAppender *appender);
  void RemoveAppender(TLogAppender *appender);

  void Log(std::uint8_t level, const QString &msg);
  void Debug(const QString &msg) { Log(static_cast<std::uint8_t>(LogLevel::Debug), msg); }
  void Info(const QString &msg) { Log(static_cast<std::uint8_t>(LogLevel::Info), msg); }
  void Warn(const QString &msg) { Log(static_cast<std::uint8_t>(LogLevel::Warn), msg); }
  void Error(const QString &msg) { Log(static_cast<std::uint8_t>(LogLevel::Error), msg); }
  void Fatal(const QString &msg) { Log(static_cast<std::uint8_t>(LogLevel::Fatal), msg); }

  // "[debug]\t", "[info]\t", ...; any value outside 1..4 reads as debug.
  static QString LevelPrefix(std::uint8_t level);

private:
  std::recursive_mutex mutex_;
  std::vector<TLogAppender *> appenders_;
};

} // namespace quorvane
