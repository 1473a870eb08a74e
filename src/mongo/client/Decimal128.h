#pragma once

#include <QString>

#include <cstdint>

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

  bool operator==(const Decimal128 &) const = default;
};

} // namespace quorvane
