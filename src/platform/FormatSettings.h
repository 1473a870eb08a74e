#pragma once

#include <QChar>
#include <QString>

namespace quorvane {

// The locale-dependent parts of the texts the program writes (decimal
// separator, date and time formats). One process-wide object, so command-line
// and windowed runs format alike and tests can set it.
struct TFormatSettings {
  QChar DecimalSeparator = QLatin1Char('.');
  QChar TimeSeparator = QLatin1Char(':');
  QString ShortDateFormat = QStringLiteral("yyyy-MM-dd");
  QString LongTimeFormat = QStringLiteral("hh:mm:ss");
};

TFormatSettings &FormatSettings();

} // namespace quorvane
