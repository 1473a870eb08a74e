#pragma once

#include "app/LogAppender.h"

#include <QString>

namespace quorvane {

// Appends one time-stamped line to fileName: "[yyyy-MM-dd hh:mm:ss:zzz] " + text
// + CRLF, in UTF-8. The file is opened and closed for every line, so it is
// complete after each message; appends of the whole process are serialised.
// An empty name drops the line. A file that cannot be written is reported once
// on standard error and false is returned; logging never throws.
bool AppendLogLine(const QString &fileName, const QString &text);

// The time stamp used by log lines: local time as "yyyy-MM-dd hh:mm:ss:zzz".
QString LogTimeStamp();

class TFileLogAppender : public TLogAppender {
public:
  explicit TFileLogAppender(QString fileName);

  const QString &FileName() const { return fileName_; }
  void Append(const QString &text) override;

private:
  QString fileName_;
};

} // namespace quorvane
