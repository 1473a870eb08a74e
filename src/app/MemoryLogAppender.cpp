#include "app/MemoryLogAppender.h"

#include "app/FileLogAppender.h"

namespace quorvane {

namespace {
constexpr int CutEveryAppends = 1000;
const QString CutMarker = QStringLiteral("......");
} // namespace

QStringList SplitTextLines(const QString &text) {
  QStringList lines;
  qsizetype start = 0;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text.at(i);
    if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
      continue;
    lines.append(text.mid(start, i - start));
    if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
      ++i;
    start = i + 1;
  }
  if (start < n)
    lines.append(text.mid(start));
  return lines;
}

TMemoryLogAppender::TMemoryLogAppender(qsizetype maxSize) : maxSize_(maxSize) {}

void TMemoryLogAppender::Append(const QString &text) {
  const std::lock_guard lock(mutex_);
  lines_.append(LogTimeStamp() + QLatin1Char('\t') + text);
  if (maxSize_ == 0)
    return;
  if (appendCount_ < CutEveryAppends) {
    ++appendCount_;
    return;
  }
  appendCount_ = 0;
  const QString joined = JoinedText();
  if (joined.size() > maxSize_)
    lines_ = SplitTextLines(CutMarker + joined.right(maxSize_ - CutMarker.size()));
}

QString TMemoryLogAppender::JoinedText() const {
  if (lines_.isEmpty())
    return {};
  return lines_.join(QLatin1String("\r\n")) + QLatin1String("\r\n");
}

QString TMemoryLogAppender::GetText() const {
  const std::lock_guard lock(mutex_);
  return JoinedText();
}

QStringList TMemoryLogAppender::Lines() const {
  const std::lock_guard lock(mutex_);
  return lines_;
}

void TMemoryLogAppender::Clear() {
  const std::lock_guard lock(mutex_);
  lines_.clear();
}

} // namespace quorvane
