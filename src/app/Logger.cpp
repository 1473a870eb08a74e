/*
 * Delivers a message to each attached appender whose level it reaches, under a recursive mutex
 * that also guards adding and removing appenders.
 */
#include "app/Logger.h"

#include <algorithm>

namespace quorvane {

void TLogger::AddAppender(TLogAppender *appender) {
  const std::lock_guard lock(mutex_);
  appenders_.push_back(appender);
}

void TLogger::RemoveAppender(TLogAppender *appender) {
  const std::lock_guard lock(mutex_);
  appenders_.erase(std::remove(appenders_.begin(), appenders_.end(), appender), appenders_.end());
}

void TLogger::Log(std::uint8_t level, const QString &msg) {
  const std::lock_guard lock(mutex_);
  QString line;
  for (TLogAppender *appender : appenders_) {
    // A warning (2) reaches an appender at Info (1) but skips one at Error (3).
    if (level < appender->Level())
      continue;
    // The prefixed line is built once, and only when some appender takes it.
    if (line.isNull())
      line = LevelPrefix(level) + msg;
    appender->Append(line);
  }
}

QString TLogger::LevelPrefix(std::uint8_t level) {
  switch (static_cast<LogLevel>(level)) {
  case LogLevel::Info:
    return QStringLiteral("[info]\t");
  case LogLevel::Warn:
    return QStringLiteral("[warn]\t");
  case LogLevel::Error:
    return QStringLiteral("[error]\t");
  case LogLevel::Fatal:
    return QStringLiteral("[fatal]\t");
  default:
    return QStringLiteral("[debug]\t");
  }
}

} // namespace quorvane
