/*
 * Reads and rewrites a most-recently-used list, kept as the values File1 to File10 under one
 * registry key.
 */
#include "app/RecentList.h"

#include "app/RegistryKeys.h"
#include "platform/RegistryStore.h"

namespace quorvane {

namespace {
QString ValueName(int index) { return QStringLiteral("File") + QString::number(index + 1); }
} // namespace

QString TRecentList::Key() const { return ProductRegistryKey() + QLatin1Char('\\') + name_; }

QStringList TRecentList::Files() const {
  const TRegistryStore registry;
  QStringList files;
  for (int i = 0; i < Capacity; ++i) {
    const QString file = registry.ReadString(Key(), ValueName(i)).value_or(QString());
    // Empty and repeated values are skipped, so gaps in the stored list close up.
    if (!file.isEmpty() && !files.contains(file))
      files << file;
  }
  return files;
}

void TRecentList::Add(const QString &fileName) {
  if (fileName.isEmpty())
    return;
  QStringList files = Files();
  files.removeAll(fileName);
  files.prepend(fileName);
  TRegistryBatch batch;
  // Slots past the end of the new list are deleted, so no stale name remains; with ten names
  // stored, adding a new one drops the oldest.
  for (int i = 0; i < Capacity; ++i) {
    if (i < files.size())
      batch.WriteString(Key(), ValueName(i), files[i]);
    else
      batch.DeleteValue(Key(), ValueName(i));
  }
  TRegistryStore().CommitOrSkip(batch);
}

} // namespace quorvane
