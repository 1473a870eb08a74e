#pragma once

#include <QString>

#include <cstdint>

namespace quorvane {

// Severity of a log message; an appender receives messages at or above its level.
enum class LogLevel : std::uint8_t { Debug = 0, Info = 1, Warn = 2, Error = 3, Fatal = 4 };

// An output of the loggers. Appenders are not owned by the loggers they are
// attached to: the owner detaches one before destroying it.
class TLogAppender {
public:
  TLogAppender() = default;
  TLogAppender(const TLogAppender &) = delete;
  TLogAppender &operator=(const TLogAppender &) = delete;
  virtual ~TLogAppender() = default;

  std::uint8_t Level() const { return level_; }
  void SetLevel(std::uint8_t level) { level_ = level; }
  void SetDebugLevel() { level_ = static_cast<std::uint8_t>(LogLevel::Debug); }
  void SetInfoLevel() { level_ = static_cast<std::uint8_t>(LogLevel::Info); }
  void SetErrorLevel() { level_ = static_cast<std::uint8_t>(LogLevel::Error); }

  // Receives the prefixed message; must not throw.
  virtual void Append(const QString &text) = 0;

private:
  std::uint8_t level_ = 0;
};

} // namespace quorvane
