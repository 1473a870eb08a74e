#include "platform/StrConvert.h"

#include "platform/Exception.h"

namespace quorvane {

int StrToInt(const QString &text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok, 10);
  if (!ok)
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
  return value;
}

} // namespace quorvane
