/*
 * Appends time-stamped lines to log files. Each line opens the file afresh under one process-wide
 * mutex, so lines from different threads do not interleave. A failed open or write returns false
 * and is reported on standard error once per file name. TFileLogAppender::Append ignores that
 * result.
 */
#include "app/FileLogAppender.h"

#include <QFile>
#include <QSet>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <utility>

namespace quorvane {

namespace {

std::mutex &LogFileMutex() {
  static std::mutex mutex;
  return mutex;
}

// Called with the log-file lock held.
void ReportUnwritableOnce(const QString &fileName, const QString &reason) {
  // Only touched with the caller's lock held, because QSet is not safe to change from two threads
  // at once.
  static QSet<QString> reported;
  if (reported.contains(fileName))
    return;
  reported.insert(fileName);
  std::fprintf(stderr, "quorvane: cannot write log file %s: %s\n", qUtf8Printable(fileName), qUtf8Printable(reason));
}

} // namespace

QString LogTimeStamp() {
  // Formatted by hand: QDateTime's local-time conversion and pattern parsing
  // cost microseconds, and every traced step pays for a time stamp.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char text[32];
  // The text is 23 characters, well inside the 32-byte buffer. Milliseconds come from truncating
  // nanoseconds, so 987654321 ns gives "987".
  const int n =
      std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d:%03d", local.tm_year + 1900, local.tm_mon + 1,
                    local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
  return QString::fromLatin1(text, n);
}

bool AppendLogLine(const QString &fileName, const QString &text) {
  // An empty file name counts as success and writes nothing.
  if (fileName.isEmpty())
    return true;
  // The line is built before taking the lock, so only the file work runs under the mutex.
  const QByteArray line =
      (QLatin1Char('[') + LogTimeStamp() + QLatin1String("] ") + text + QLatin1String("\r\n")).toUtf8();
  const std::lock_guard lock(LogFileMutex());
  QFile file(fileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
    ReportUnwritableOnce(fileName, file.errorString());
    return false;
  }
  if (file.write(line) != line.size() || !file.flush()) {
    ReportUnwritableOnce(fileName, file.errorString());
    return false;
  }
  return true;
}

TFileLogAppender::TFileLogAppender(QString fileName) : fileName_(std::move(fileName)) {}

void TFileLogAppender::Append(const QString &text) { AppendLogLine(fileName_, text); }

} // namespace quorvane
