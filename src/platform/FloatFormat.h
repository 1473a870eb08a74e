#pragma once

#include <QChar>
#include <QString>

namespace quorvane {

// Writes v in the general format of the old toolkits (plain notation for
// decimal exponents from -5 to 14, else 1.5E20 / 1.5E-7), with the fewest
// significant digits that read back to the same double. NaN and the
// infinities are written NaN, Infinity and -Infinity.
// Returns the number of characters written to out (room for 32 is enough).
int FormatFloatGeneral(double v, char decimalSeparator, char *out);

QString FloatToText(double v, QChar decimalSeparator = QLatin1Char('.'));

} // namespace quorvane
