/*
 * Trims the text; a whole number is true when non-zero, other text only when it is "true" in any
 * case.
 */
#include "db/TableInfo.h"

namespace quorvane {

bool FlagOf(const QString &text) {
  const QString t = text.trimmed();
  bool isNumber = false;
  const qlonglong number = t.toLongLong(&isNumber);
  if (isNumber)
    return number != 0;
  return t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

} // namespace quorvane
