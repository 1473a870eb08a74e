/*
 * Reads and prints the BSON 128-bit decimal. FromBytes and ToBytes move the two 64-bit halves to
 * and from 16 little-endian bytes. Decode splits the high half into sign, exponent and coefficient
 * digits. Text, PlainText, Scale and IntegerDigits each call Decode afresh and only format its
 * Parts, so no state is kept between calls.
 */
#include "mongo/client/Decimal128.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace quorvane {

namespace {

__extension__ typedef unsigned __int128 UInt128;

// Subtracting this gives the true power of ten, so a stored exponent of 6176 means 10^0.
constexpr int ExponentBias = 6176;

// 10^34 - 1: coefficients above it are not canonical and count as zero.
UInt128 MaxCoefficient() {
  UInt128 v = 1;
  for (int i = 0; i < 34; ++i)
    v *= 10;
  return v - 1;
}

// Byte 0 is least significant: the loop starts at byte 7 and shifts each earlier byte in below it.
uint64_t LoadLE64(const char *p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

void StoreLE64(char *p, uint64_t v) {
  for (int i = 0; i < 8; ++i)
    p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

} // namespace

Decimal128 Decimal128::FromBytes(const char *bytes) { return Decimal128{LoadLE64(bytes), LoadLE64(bytes + 8)}; }

void Decimal128::ToBytes(char *bytes) const {
  StoreLE64(bytes, low);
  StoreLE64(bytes + 8, high);
}

Decimal128::Parts Decimal128::Decode() const {
  Parts parts;
  parts.negative = (high >> 63) != 0;
  // These are the five bits below the sign: 11111 means NaN and 11110 infinity, whatever the other
  // bits hold.
  const unsigned combination = static_cast<unsigned>((high >> 58) & 0x1F);
  if (combination == 0x1F || combination == 0x1E) {
    parts.finite = false;
    parts.digits = combination == 0x1F ? "NaN" : "Infinity";
    return parts;
  }
  int exponent;
  UInt128 coefficient;
  if (((high >> 61) & 0x3) == 0x3) {
    // The long form: its implied coefficient is at least 2^113, never canonical.
    exponent = static_cast<int>((high >> 47) & 0x3FFF);
    coefficient = 0;
  } else {
    // The short form has a 14-bit exponent above a 113-bit coefficient, made of the high half's
    // low 49 bits and all 64 bits of the low half.
    exponent = static_cast<int>((high >> 49) & 0x3FFF);
    coefficient = (static_cast<UInt128>(high & 0x1FFFFFFFFFFFFULL) << 64) | low;
    if (coefficient > MaxCoefficient())
      coefficient = 0;
  }
  parts.exponent = exponent - ExponentBias;
  // The do loop always leaves at least one digit, so a zero coefficient gives "0".
  do {
    parts.digits.insert(parts.digits.begin(), static_cast<char>('0' + static_cast<int>(coefficient % 10)));
    coefficient /= 10;
  } while (coefficient != 0);
  return parts;
}

QString Decimal128::PlainText() const {
  const Parts parts = Decode();
  if (!parts.finite)
    return {};
  std::string text = parts.negative ? "-" : "";
  const int count = static_cast<int>(parts.digits.size());
  // Example: digits "10" at exponent 2 give "1000"; "12345" at -2 split after three digits into
  // "123.45"; "1" at -8 gives "0.", seven zeros, then "1". A zero with a positive exponent stays
  // "0".
  if (parts.exponent >= 0) {
    text += parts.digits;
    text.append(static_cast<size_t>(parts.digits == "0" ? 0 : parts.exponent), '0');
  } else if (count + parts.exponent > 0) {
    text += parts.digits.substr(0, static_cast<size_t>(count + parts.exponent));
    text += '.';
    text += parts.digits.substr(static_cast<size_t>(count + parts.exponent));
  } else {
    text += "0.";
    text.append(static_cast<size_t>(-(count + parts.exponent)), '0');
    text += parts.digits;
  }
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

int Decimal128::Scale() const {
  const Parts parts = Decode();
  return parts.finite && parts.exponent < 0 ? -parts.exponent : 0;
}

int Decimal128::IntegerDigits() const {
  const Parts parts = Decode();
  if (!parts.finite)
    return 0;
  // Zero is written "0" whatever its exponent.
  if (parts.digits == "0")
    return parts.exponent >= 0 ? 1 : 0;
  // Example: 123.45 is digits "12345" at exponent -2, giving 3; 0.05 is "5" at -2, giving max(0,
  // -1) = 0.
  return std::max(0, static_cast<int>(parts.digits.size()) + parts.exponent);
}

QString Decimal128::Text() const {
  const Parts parts = Decode();
  if (!parts.finite)
    return parts.digits == "NaN" ? QStringLiteral("NaN")
           : parts.negative      ? QStringLiteral("-Infinity")
                                 : QStringLiteral("Infinity");
  const std::string &digits = parts.digits;
  const int exponent = parts.exponent;
  const bool negative = parts.negative;

  const int count = static_cast<int>(digits.size());
  // This is the exponent the value would have with one digit before the point: digits "10" at
  // exponent 2 give 3, printed as 1.0E+3.
  const int adjusted = exponent + count - 1;
  std::string text = negative ? "-" : "";
  // Plain notation is used only when the exponent is not positive and the adjusted exponent is at
  // least -6; digits "1" at exponent -7 have adjusted -7 and print as 1E-7.
  if (exponent <= 0 && adjusted >= -6) {
    if (exponent == 0) {
      text += digits;
    } else {
      const int point = count + exponent; // digits before the decimal point
      if (point > 0) {
        text += digits.substr(0, static_cast<size_t>(point));
        text += '.';
        text += digits.substr(static_cast<size_t>(point));
      } else {
        text += "0.";
        text.append(static_cast<size_t>(-point), '0');
        text += digits;
      }
    }
  } else {
    text += digits[0];
    if (count > 1) {
      text += '.';
      text += digits.substr(1);
    }
    text += 'E';
    if (adjusted >= 0)
      text += '+';
    text += std::to_string(adjusted);
  }
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace quorvane
