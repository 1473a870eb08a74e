#pragma once

#include <QByteArray>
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

// Replaces the file with the bytes in one rename, so that readers see the old
// content or the new, never a part. With ownerOnly the new file is readable
// by its owner only from its first byte on. Raises "Unable to write to ...".
void ReplaceFile(const QString &path, const QByteArray &bytes, bool ownerOnly);

} // namespace quorvane
