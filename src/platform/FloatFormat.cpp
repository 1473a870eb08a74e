/*
 * Formats a double as text in general notation. std::to_chars gives the shortest round-trip digits
 * in scientific form. Those digits and the decimal exponent are then laid out in plain notation
 * for exponents -5 to 14, and as digits plus "E" and the exponent otherwise.
 */
#include "platform/FloatFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace quorvane {

int FormatFloatGeneral(double v, char decimalSeparator, char *out) {
  if (std::isnan(v) || std::isinf(v)) {
    const std::string_view text = std::isnan(v) ? "NaN" : v < 0 ? "-Infinity" : "Infinity";
    std::copy(text.begin(), text.end(), out); // the caller gets a length, not a C string
    return static_cast<int>(text.size());
  }
  // Shortest round-trip digits in scientific form: [-]d[.ddd]e[+-]xx
  char sci[40];
  // With no precision given, to_chars writes the fewest digits that read back as the same double.
  const auto result = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  const char *end = result.ptr;
  const char *p = sci;
  char *o = out;
  if (*p == '-') {
    *o++ = '-';
    ++p;
  }
  char digits[24];
  int count = 0;
  // Collects the digits without the point. For example, 1234.5 gives "1.2345e+03", which yields
  // the digits 12345 and the exponent 3.
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.')
      digits[count++] = *p;
  int exponent = 0;
  const char *exponentText = p + 1;
  if (exponentText < end && *exponentText == '+')
    ++exponentText; // from_chars takes no plus sign
  std::from_chars(exponentText, end, exponent);
  // Trailing zeros come only from a zero value ("0e+00").
  while (count > 1 && digits[count - 1] == '0')
    --count;

  if (exponent >= -5 && exponent <= 14) {
    if (exponent >= 0) {
      // Whole part: exponent+1 digits, padded with zeros. In the 1234.5 example this writes 1234,
      // then the decimal separator and 5.
      for (int i = 0; i <= exponent; ++i)
        *o++ = i < count ? digits[i] : '0';
      if (count > exponent + 1) {
        *o++ = decimalSeparator;
        for (int i = exponent + 1; i < count; ++i)
          *o++ = digits[i];
      }
    } else {
      *o++ = '0';
      *o++ = decimalSeparator;
      // A negative exponent e needs -e-1 zeros after "0.". For example, 0.00012 gives exponent -4,
      // so three zeros are written and the result is 0.00012.
      for (int i = 0; i < -exponent - 1; ++i)
        *o++ = '0';
      for (int i = 0; i < count; ++i)
        *o++ = digits[i];
    }
  } else {
    *o++ = digits[0];
    if (count > 1) {
      *o++ = decimalSeparator;
      for (int i = 1; i < count; ++i)
        *o++ = digits[i];
    }
    *o++ = 'E';
    // The exponent is written without a plus sign or leading zeros, so 1.5e20 becomes 1.5E20.
    o = std::to_chars(o, o + 8, exponent).ptr;
  }
  return static_cast<int>(o - out);
}

QString FloatToText(double v, QChar decimalSeparator) {
  char buffer[40];
  const int n = FormatFloatGeneral(v, static_cast<char>(decimalSeparator.toLatin1()), buffer);
  return QString::fromLatin1(buffer, n);
}

} // namespace quorvane
