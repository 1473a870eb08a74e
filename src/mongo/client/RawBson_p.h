#pragma once

// Bounded reads of BSON elements in place, for the few members of a reply
// that the wire client looks at before (or instead of) loading a document.

#include <cstdint>
#include <cstring>

namespace quorvane::rawbson {

struct Element {
  uint8_t type = 0;
  const char *key = nullptr;
  const char *value = nullptr;
  int64_t size = 0; // bytes of the value
};

// The byte count of a value of the type at p, or -1 when it does not fit in
// the n bytes available or the type is unknown.
int64_t ValueSize(uint8_t type, const char *p, int64_t n);

// Walks the elements of the document at doc (its length prefix first, at
// most n bytes available). Calls visit(element) for each until it returns
// false. False when the document is malformed.
template <typename F> bool ForEach(const char *doc, int64_t n, F &&visit) {
  if (n < 5)
    return false;
  int32_t length;
  std::memcpy(&length, doc, 4);
  if (length < 5 || length > n || doc[length - 1] != 0)
    return false;
  const char *p = doc + 4;
  const char *end = doc + length - 1;
  while (p < end) {
    Element e;
    e.type = static_cast<uint8_t>(*p++);
    e.key = p;
    const void *nul = std::memchr(p, 0, static_cast<size_t>(end - p));
    if (!nul)
      return false;
    p = static_cast<const char *>(nul) + 1;
    e.value = p;
    e.size = ValueSize(e.type, p, end - p);
    if (e.size < 0)
      return false;
    p += e.size;
    if (!visit(e))
      return true;
  }
  return p == end;
}

// The element with the key, found by walking; false when absent or malformed.
bool Find(const char *doc, int64_t n, const char *key, Element *out);

// The integer value of an int32, int64 or double element.
bool AsInt64(const Element &e, int64_t *out);
// The double as a 64-bit integer when it is one exactly; NaN, fractions and
// values beyond 64 bits are not.
bool ExactInt64(double d, int64_t *out);

} // namespace quorvane::rawbson
