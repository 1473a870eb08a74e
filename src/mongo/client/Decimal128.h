#pragma once

#include <QString>

#include <cstdint>
#include <string>

namespace quorvane {

// An IEEE 754-2008 128-bit decimal (BID encoding) as the BSON Decimal128
// type carries it. The bits are kept as they were read, so the value writes
// back exactly; Text() gives the decimal string.
struct Decimal128 {
  uint64_t low = 0;
  uint64_t high = 0;

  // From the 16 bytes of a BSON element, little-endian.
  static Decimal128 FromBytes(const char *bytes);
  void ToBytes(char *bytes) const;

  // Scientific or plain decimal text as the BSON specifications define it:
  // 1234.5678, -0, 1.0E+3, NaN, Infinity, -Infinity.
  QString Text() const;
  // The value written out without an exponent (1.0E+3 as 1000, 1E-8 as
  // 0.00000001), every digit kept; empty for NaN and the infinities.
  QString PlainText() const;
  // Digits after the point and before it in PlainText (0.05: 2 and 0).
  int Scale() const;
  int IntegerDigits() const;

  bool operator==(const Decimal128 &) const = default;

private:
  struct Parts {
    bool negative = false;
    bool finite = true;
    std::string digits; // the coefficient, at least one digit
    int exponent = 0;
  };
  Parts Decode() const;
};

} // namespace quorvane
