#pragma once

#include <QString>

namespace quorvane {

// Stored passwords: DES under the program's fixed key, written as upper-case
// hexadecimal. The text is encrypted as UTF-8, so ASCII passwords give the
// same hex they always did and any character can be stored.
QString Encrypt(const QString &plainText);
// Reads what Encrypt wrote; values stored one byte per character (Latin-1)
// by older versions still decrypt. Raises "Error: not a Hex String" for
// text that is not hexadecimal.
QString Decrypt(const QString &hexText);

} // namespace quorvane
