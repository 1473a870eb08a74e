/*
 * Decodes UTF-8 into UTF-16 in one forward pass, writing straight into out's buffer sized for the
 * worst case and shrinking it at the end; the first malformed sequence stops it with false.
 */
#include "mongo/client/Utf8.h"

#include <cstdint>

namespace quorvane {

bool DecodeUtf8(const char *bytes, qsizetype n, QString &out) {
  out.resize(n); // UTF-16 never needs more units than UTF-8 has bytes
  char16_t *o = reinterpret_cast<char16_t *>(out.data());
  const auto *p = reinterpret_cast<const uint8_t *>(bytes);
  const uint8_t *end = p + n;
  while (p < end) {
    const uint8_t c = *p;
    if (c < 0x80) {
      *o++ = c;
      ++p;
      continue;
    }
    uint32_t cp;
    int extra;
    uint32_t min;
    // The lead byte fixes the sequence length and the smallest code point that length may encode,
    // which lets overlong forms be rejected below.
    if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
      min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
      min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
      min = 0x10000;
    } else {
      return false;
    }
    // p still points at the lead byte, so extra continuation bytes need end - p to be at least
    // extra + 1.
    if (end - p <= extra)
      return false;
    for (int i = 1; i <= extra; ++i) {
      const uint8_t cc = p[i];
      if ((cc & 0xC0) != 0x80)
        return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    p += extra + 1;
    // U+1F600 leaves 0xF600 after the subtraction, which gives the pair D83D DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *o++ = static_cast<char16_t>(cp);
    }
  }
  out.resize(o - reinterpret_cast<char16_t *>(out.data()));
  return true;
}

} // namespace quorvane
