/*
 * Implements an in-memory byte stream over a QByteArray with a position that may lie past the end.
 * Reads stop at the end, writes grow the array and zero any gap left by a seek, and Extend and
 * Truncate resize it directly.
 */
#include "platform/ByteStream.h"

#include <algorithm>
#include <cstring>

namespace quorvane {

int64_t TBytesStream::Read(void *buffer, int64_t n) {
  // The count is clamped to zero and n: size 10, position 7 and n 5 read 3; a position past the
  // end reads 0.
  const int64_t count = std::clamp<int64_t>(data_.size() - pos_, 0, std::max<int64_t>(n, 0));
  if (count > 0) {
    std::memcpy(buffer, data_.constData() + pos_, static_cast<size_t>(count));
    pos_ += count;
  }
  return count;
}

int64_t TBytesStream::Write(const void *buffer, int64_t n) {
  if (n <= 0)
    return 0;
  const int64_t end = pos_ + n;
  const int64_t oldSize = data_.size();
  if (end > oldSize) {
    if (end > data_.capacity())
      data_.reserve(std::max<int64_t>(end, data_.capacity() * 2));
    data_.resize(end);
    // A seek past the end leaves a gap; it reads as zeros.
    if (pos_ > oldSize)
      std::memset(data_.data() + oldSize, 0, static_cast<size_t>(pos_ - oldSize));
  }
  std::memcpy(data_.data() + pos_, buffer, static_cast<size_t>(n));
  pos_ = end;
  return n;
}

int64_t TBytesStream::Seek(int64_t offset, SeekOrigin origin) {
  int64_t base = 0;
  if (origin == SeekOrigin::Current)
    base = pos_;
  else if (origin == SeekOrigin::End)
    base = data_.size();
  // Negative targets clamp to 0; there is no upper bound.
  pos_ = std::max<int64_t>(base + offset, 0);
  return pos_;
}

const char *TBytesStream::Peek(int64_t *available) {
  *available = std::max<int64_t>(data_.size() - pos_, 0);
  // Past the end, the pointer is at the end with nothing available.
  return data_.constData() + std::min<int64_t>(pos_, data_.size());
}

void TBytesStream::Clear() {
  data_.resize(0);
  pos_ = 0;
}

char *TBytesStream::Extend(int64_t n) {
  const qsizetype old = data_.size();
  data_.resize(old + n);
  pos_ = data_.size();
  return data_.data() + old;
}

void TBytesStream::Truncate(int64_t size) {
  if (size < data_.size())
    data_.resize(size);
  // Keeps a position beyond the new end at the end.
  pos_ = std::min<int64_t>(pos_, data_.size());
}

} // namespace quorvane
