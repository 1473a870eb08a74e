/*
 * Maps lower-cased qualified class names to creation functions in a process-wide table that is
 * never destroyed. Objects are created by name, and a name with no known creator fails with a
 * logged error.
 */
#include "app/RttiUtil.h"

#include "app/Log.h"
#include "app/Logger.h"

#include <QHash>

#include <mutex>
#include <utility>

namespace quorvane {

namespace {

struct ClassTable {
  std::mutex mutex;
  QHash<QString, TRttiUtil::Creator> creators; // keyed by the lower-cased name
};

ClassTable &Classes() {
  static auto *table = new ClassTable;
  return *table;
}

TRttiUtil::Creator FindCreator(const QString &qualifiedName) {
  ClassTable &table = Classes();
  const std::lock_guard lock(table.mutex);
  return table.creators.value(qualifiedName.toLower());
}

} // namespace

void TRttiUtil::RegisterCreator(const QString &qualifiedName, Creator creator) {
  ClassTable &table = Classes();
  const std::lock_guard lock(table.mutex);
  // Insert replaces any earlier creator of the same name.
  table.creators.insert(qualifiedName.toLower(), std::move(creator));
}

bool TRttiUtil::IsRegistered(const QString &qualifiedName) { return static_cast<bool>(FindCreator(qualifiedName)); }

std::unique_ptr<TObject> TRttiUtil::CreateObject(const QString &qualifiedName) {
  // The creator is copied out and called after the lock is released, so a creator that itself
  // creates or registers classes does not block on the table mutex.
  const Creator creator = FindCreator(qualifiedName);
  if (!creator) {
    const QString message = QStringLiteral("Can not find class type: ") + qualifiedName;
    TLog::Global().Error(message);
    throw Exception(message);
  }
  return creator();
}

std::unique_ptr<TComponent> TRttiUtil::CreateComponent(const QString &qualifiedName) {
  // A registered class that is not a TComponent is destroyed, and a cast error is raised.
  return CastOwned<TComponent>(CreateObject(qualifiedName));
}

QString TRttiUtil::CastErrorMessage(const QString &staticType, const QString &targetType, const QString &realType) {
  return QStringLiteral("Cast Error: ") + staticType + QStringLiteral(" to ") + targetType +
         QStringLiteral(", Real type: ") + realType;
}

} // namespace quorvane
