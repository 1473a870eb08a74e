/*
 * Keeps up to MaxFiles recently used SQL file names in the registry as values File1, File2 and so
 * on, newest first. Files reads them in order and skips empty or missing values; Add reads that
 * list, moves the name to the front and rewrites every slot in one batch.
 */
#include "ui/SqlMruList.h"

#include "app/RegistryKeys.h"
#include "platform/RegistryStore.h"

namespace quorvane {

namespace {
QString ListKey() { return ProductRegistryKey() + QStringLiteral("\\SqlFileList"); }
QString ValueName(int index) { return QStringLiteral("File") + QString::number(index + 1); }
} // namespace

QStringList TSqlMruList::Files() const {
  const TRegistryStore registry;
  QStringList files;
  for (int i = 0; i < MaxFiles; ++i) {
    const QString file = registry.ReadString(ListKey(), ValueName(i)).value_or(QString());
    if (!file.isEmpty())
      files << file;
  }
  return files;
}

void TSqlMruList::Add(const QString &fileName) {
  QStringList files = Files();
  // Removing before prepending keeps each name once: adding b to [a, b, c] gives [b, a, c].
  files.removeAll(fileName);
  files.prepend(fileName);
  TRegistryBatch batch;
  // Slots past the list's end are deleted, so names from a longer earlier list do not come back.
  for (int i = 0; i < MaxFiles; ++i) {
    if (i < files.size())
      batch.WriteString(ListKey(), ValueName(i), files[i]);
    else
      batch.DeleteValue(ListKey(), ValueName(i));
  }
  TRegistryStore().CommitOrSkip(batch);
}

} // namespace quorvane
