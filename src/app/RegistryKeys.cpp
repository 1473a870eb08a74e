/*
 * Gives the program's fixed registry paths and reads booleans stored as text.
 */
#include "app/RegistryKeys.h"

namespace quorvane {

QString MakerRegistryKey() { return QStringLiteral("Software\\Velmora"); }
QString ProductRegistryKey() { return QStringLiteral("Software\\Velmora\\Quorvane"); }

std::optional<bool> TextToBool(const QString &text) {
  // " 2 " trims to a number and is true, "FALSE" is false, and "yes" has no value.
  const QString t = text.trimmed();
  bool isNumber = false;
  const qlonglong number = t.toLongLong(&isNumber);
  if (isNumber)
    return number != 0;
  if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
    return true;
  if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
    return false;
  return std::nullopt;
}

} // namespace quorvane
