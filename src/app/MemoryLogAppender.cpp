#include "app/MemoryLogAppender.h"

#include "app/FileLogAppender.h"

#include <utility>

namespace quorvane {

namespace {
constexpr int CutEveryAppends = 1000;
constexpr qsizetype LineBreak = 2; // CRLF between lines in the joined text
const QString CutMarker = QStringLiteral("......");
} // namespace

TMemoryLogAppender::TMemoryLogAppender(qsizetype maxSize) : maxSize_(maxSize) {}

void TMemoryLogAppender::Append(const QString &text) {
  const std::lock_guard lock(mutex_);
  lines_.append(LogTimeStamp() + QLatin1Char('\t') + text);
  textLength_ += lines_.last().size() + LineBreak;
  if (maxSize_ == 0)
    return;
  if (appendCount_ < CutEveryAppends) {
    ++appendCount_;
    return;
  }
  appendCount_ = 0;
  if (textLength_ > maxSize_)
    CutToLast(maxSize_ - CutMarker.size());
}

// Keeps the last `keep` characters of the joined text behind the marker,
// working on the lines instead of joining and splitting the whole text.
void TMemoryLogAppender::CutToLast(qsizetype keep) {
  qsizetype kept = 0;
  qsizetype first = lines_.size();
  while (first > 0 && kept + lines_.at(first - 1).size() + LineBreak <= keep) {
    --first;
    kept += lines_.at(first).size() + LineBreak;
  }
  QStringList rest;
  rest.reserve(lines_.size() - first + 1);
  // The cut falls inside line first - 1 (or its line break): keep its tail.
  // A cut right at a line start joins the marker to that line; a cut inside
  // a line break leaves the marker on a line of its own.
  const qsizetype partial = keep - kept;
  QString head = CutMarker;
  if (partial > LineBreak)
    head += lines_.at(first - 1).right(partial - LineBreak);
  else if (partial == 0 && first < lines_.size())
    head += lines_.at(first++);
  rest.append(head);
  for (qsizetype i = first; i < lines_.size(); ++i)
    rest.append(lines_.at(i));
  lines_ = std::move(rest);
  textLength_ = 0;
  for (const QString &line : lines_)
    textLength_ += line.size() + LineBreak;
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
  textLength_ = 0;
}

} // namespace quorvane
