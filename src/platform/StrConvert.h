#pragma once

#include <QString>
#include <QStringList>

namespace quorvane {

// The run-time library's decimal integer conversion (blanks around the
// number allowed): raises EConvertError "'<text>' is not a valid integer
// value" for anything else.
int StrToInt(const QString &text);

// "True" or "False" in any case, or an integer (any but 0 is true); raises
// EConvertError "'<text>' is not a valid boolean value" for anything else.
bool StrToBool(const QString &text);

// The comma text of a string list: items joined by ","; an item holding a
// blank, a control character, a double quote or a comma is enclosed in double
// quotes with inner double quotes doubled.
QString CommaText(const QStringList &items);
// Reads comma text back. Outside quotes a blank or a control character ends
// an item as a comma does; a trailing comma adds an empty item.
QStringList FromCommaText(const QString &text);

} // namespace quorvane
