#pragma once

#include "app/LogAppender.h"

#include <QString>
#include <QStringList>

#include <mutex>

namespace quorvane {

// Keeps the messages in memory, one line per message: time stamp, tab, text.
// With a MaxSize the text is cut back to its last MaxSize characters behind a
// "......" marker, but only on every 1001st append, to keep appends cheap; in
// between it may grow past MaxSize. MaxSize 0 never cuts.
class TMemoryLogAppender : public TLogAppender {
public:
  explicit TMemoryLogAppender(qsizetype maxSize = 0);

  void Append(const QString &text) override;
  // The lines joined by CRLF, with a final line break; empty when there are none.
  QString GetText() const;
  void Clear();

  qsizetype MaxSize() const { return maxSize_; }
  QStringList Lines() const;

private:
  QString JoinedText() const;
  void CutToLast(qsizetype keep);

  mutable std::mutex mutex_;
  QStringList lines_;
  qsizetype maxSize_;
  qsizetype textLength_ = 0; // length of the joined text
  int appendCount_ = 0;
};

} // namespace quorvane
