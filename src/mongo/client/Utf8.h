#pragma once

#include <QString>

namespace quorvane {

// Decodes n bytes of UTF-8 into out, reusing out's buffer when it can.
// Returns false, with out undefined, for malformed UTF-8: stray or missing
// continuation bytes, overlong forms, surrogates, code points past U+10FFFF.
bool DecodeUtf8(const char *bytes, qsizetype n, QString &out);

} // namespace quorvane
