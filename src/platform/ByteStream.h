#pragma once

#include <QByteArray>

#include <cstdint>

namespace quorvane {

enum class SeekOrigin { Begin, Current, End };

// A seekable stream of bytes, the shape the BSON codec and the wire client
// read from and write to.
class TByteStream {
public:
  virtual ~TByteStream() = default;

  // Reads up to n bytes; returns how many were read.
  virtual int64_t Read(void *buffer, int64_t n) = 0;
  // Writes n bytes; returns how many were written.
  virtual int64_t Write(const void *buffer, int64_t n) = 0;
  // Moves the position; returns the new position from the start.
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;

  // The unread bytes as one block, for streams that hold them in memory, so
  // that readers can parse in place. Null for other streams.
  virtual const char *Peek(int64_t *available) {
    *available = 0;
    return nullptr;
  }
};

// A stream over a byte array in memory. Writing past the end grows it.
class TBytesStream : public TByteStream {
public:
  TBytesStream() = default;
  explicit TBytesStream(QByteArray data) : data_(std::move(data)) {}

  int64_t Read(void *buffer, int64_t n) override;
  int64_t Write(const void *buffer, int64_t n) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  const char *Peek(int64_t *available) override;

  const QByteArray &Bytes() const { return data_; }
  int64_t Position() const { return pos_; }
  // Empties the stream and keeps its memory for the next use.
  void Clear();
  void Reserve(int64_t n) { data_.reserve(n); }
  // Grows the stream by n bytes at its end and returns them for the caller to
  // fill (a receive straight into the stream); the position moves to the end.
  char *Extend(int64_t n);
  // Drops the bytes from size on; the position stays within the data.
  void Truncate(int64_t size);

private:
  QByteArray data_;
  int64_t pos_ = 0;
};

} // namespace quorvane
