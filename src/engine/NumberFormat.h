#pragma once

#include <QChar>
#include <QString>

namespace quorvane {

// The notations a column's numbers come in. The names are those the logs
// and stored settings use ("nfNethedland" included).
enum class TNumberFormat { nfUndefined, nfNethedland, nfBoolean, nfHex, nfDollar, nfNumberInt, nfNumberLong, nfNormal };

QString NumberFormatName(TNumberFormat format);

// Recognises the notation of number texts and converts them to the plain
// notation a database reads.
class TNumberFormatParser {
public:
  // The decimal separator of the program's fixed format settings.
  TNumberFormatParser();
  explicit TNumberFormatParser(QChar decimalSeparator) : decimalSeparator_(decimalSeparator) {}

  // The notation of the value by itself: decimal comma, boolean word, hex
  // (only upper-case digits with a letter, and never a text that reads as a
  // decimal or scientific number, such as "1E20"), dollar amount, the
  // shell's NumberInt and NumberLong, or plain.
  TNumberFormat Classify(const QString &value) const;
  // The notation to convert the value with, given the notation remembered
  // for its column (nfUndefined at first, then set to this answer): the
  // column's notation settles only a value that fits it as well as its own
  // ("1,500" in a decimal-comma column, "100" in a hex column); any other
  // value keeps its own notation.
  TNumberFormat Settle(const QString &value, TNumberFormat &column) const;
  // The value in plain notation; mode "DB" writes the decimal separator
  // the database side expects. Hex converts exactly as a 64-bit integer and
  // raises EConvertError when it does not fit.
  QString Convert(const QString &value, TNumberFormat format, const QString &mode) const;

  QChar DecimalSeparator() const { return decimalSeparator_; }

private:
  QChar decimalSeparator_;
};

} // namespace quorvane
