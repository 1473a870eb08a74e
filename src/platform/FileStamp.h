#pragma once

#include <QString>

#include <cstdint>

namespace quorvane {

// What identifies one version of a file: device, inode, size and the
// modification time in nanoseconds. Files replaced atomically get a new
// inode, so two stamps that compare equal mean the content can be reused.
struct TFileStamp {
  bool exists = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;

  bool operator==(const TFileStamp &) const = default;
};

TFileStamp StampOf(const QString &path);

} // namespace quorvane
