#pragma once

#include <QString>

namespace quorvane {

// The run-time library's decimal integer conversion (blanks around the
// number allowed): raises EConvertError "'<text>' is not a valid integer
// value" for anything else.
int StrToInt(const QString &text);

} // namespace quorvane
