/*
 * Reads BSON in place within bounds. ValueSize gives each element type's value length inside the
 * bytes left, which the ForEach walk uses to step from one element to the next. Find stops that
 * walk at the first matching key, and AsInt64 and ExactInt64 turn numeric elements into 64-bit
 * integers only when no value is lost.
 */
#include "mongo/client/RawBson_p.h"

namespace quorvane::rawbson {

namespace {

int32_t Int32At(const char *p) {
  int32_t v;
  // memcpy reads the four bytes without needing alignment.
  std::memcpy(&v, p, 4);
  return v;
}

// Length of a C string in the n bytes at p, with its NUL; -1 when unterminated.
int64_t CStringSize(const char *p, int64_t n) {
  const void *nul = std::memchr(p, 0, static_cast<size_t>(n));
  return nul ? static_cast<const char *>(nul) - p + 1 : -1;
}

} // namespace

int64_t ValueSize(uint8_t type, const char *p, int64_t n) {
  int64_t size = -1;
  switch (type) {
  case 0x01:
  case 0x09:
  case 0x11:
  case 0x12:
    size = 8;
    break;
  case 0x02:
  case 0x0D:
  case 0x0E:
    // String, JavaScript and symbol values have an int32 length that counts the NUL: "hi" has
    // length 3 and size 7.
    if (n >= 4 && Int32At(p) >= 1)
      size = 4 + static_cast<int64_t>(Int32At(p));
    break;
  case 0x03:
  case 0x04:
  case 0x0F:
    // Documents, arrays and code with scope count their own prefix and terminator, so the length
    // is at least 5.
    if (n >= 4 && Int32At(p) >= 5)
      size = Int32At(p);
    break;
  case 0x05:
    // Binary adds a subtype byte after the length: length 3 gives size 8.
    if (n >= 4 && Int32At(p) >= 0)
      size = 5 + static_cast<int64_t>(Int32At(p));
    break;
  case 0x06:
  case 0x0A:
  case 0x7F:
  case 0xFF:
    // Undefined, null, max key and min key carry no value bytes.
    size = 0;
    break;
  case 0x07:
    size = 12;
    break;
  case 0x08:
    size = 1;
    break;
  case 0x0B: {
    const int64_t pattern = CStringSize(p, n);
    if (pattern > 0) {
      const int64_t options = CStringSize(p + pattern, n - pattern);
      if (options > 0)
        size = pattern + options;
    }
    break;
  }
  case 0x0C:
    if (n >= 4 && Int32At(p) >= 1)
      size = 4 + static_cast<int64_t>(Int32At(p)) + 12;
    break;
  case 0x10:
    size = 4;
    break;
  case 0x13:
    size = 16;
    break;
  default:
    break;
  }
  // A size of -1 passes through as it is; any size larger than n is refused.
  return size <= n ? size : -1;
}

bool Find(const char *doc, int64_t n, const char *key, Element *out) {
  bool found = false;
  const bool wellFormed = ForEach(doc, n, [&](const Element &e) {
    if (std::strcmp(e.key, key) != 0)
      return true;
    *out = e;
    found = true;
    // Stopping at the first match means a duplicate key yields its first occurrence, and the bytes
    // after the match are not checked.
    return false;
  });
  return wellFormed && found;
}

bool ExactInt64(double d, int64_t *out) {
  // The bound stays below 2^63, so the cast is defined; NaN fails both comparisons.
  if (!(d >= -9.2e18 && d <= 9.2e18))
    return false;
  *out = static_cast<int64_t>(d);
  // The round trip rejects fractions: 3.5 casts to 3, and 3.0 is not 3.5.
  return static_cast<double>(*out) == d;
}

bool AsInt64(const Element &e, int64_t *out) {
  switch (e.type) {
  case 0x10:
    *out = Int32At(e.value);
    return true;
  case 0x12:
    std::memcpy(out, e.value, 8);
    return true;
  case 0x01: {
    double d;
    std::memcpy(&d, e.value, 8);
    return ExactInt64(d, out);
  }
  default:
    return false;
  }
}

} // namespace quorvane::rawbson
