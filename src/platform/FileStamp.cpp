/*
 * Reads a file's identity stamp with stat and replaces a file's content through QSaveFile.
 */
#include "platform/FileStamp.h"

#include "platform/Exception.h"

#include <QFile>
#include <QSaveFile>

#include <sys/stat.h>

namespace quorvane {

TFileStamp StampOf(const QString &path) {
  struct stat info {};
  // A missing or unreadable path gives a default stamp with exists false, so two such stamps
  // compare equal.
  if (::stat(QFile::encodeName(path).constData(), &info) != 0)
    return {};
  return TFileStamp{true, static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                    static_cast<int64_t>(info.st_size),
                    static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

void ReplaceFile(const QString &path, const QByteArray &bytes, bool ownerOnly) {
  // QSaveFile writes to a temporary file and renames it over the path only on commit. Without a
  // commit the temporary file is discarded.
  QSaveFile file(path);
  const auto fail = [&] { return Exception(QStringLiteral("Unable to write to %1").arg(path)); };
  if (!file.open(QIODevice::WriteOnly))
    throw fail();
  // The temporary file gets its mode before it holds anything.
  if (ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    throw fail();
  // A short write or a failed rename both raise the same message.
  if (file.write(bytes) != bytes.size() || !file.commit())
    throw fail();
}

} // namespace quorvane
