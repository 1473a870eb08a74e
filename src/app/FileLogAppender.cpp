#include "app/FileLogAppender.h"

#include <QDateTime>
#include <QFile>
#include <QSet>
#include <cstdio>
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
  static QSet<QString> reported;
  if (reported.contains(fileName))
    return;
  reported.insert(fileName);
  std::fprintf(stderr, "quorvane: cannot write log file %s: %s\n", qUtf8Printable(fileName), qUtf8Printable(reason));
}

} // namespace

QString LogTimeStamp() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz")); }

bool AppendLogLine(const QString &fileName, const QString &text) {
  if (fileName.isEmpty())
    return true;
  const QByteArray line = (QLatin1Char('[') + LogTimeStamp() + QLatin1String("] ") + text + QLatin1String("\r\n")).toUtf8();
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
