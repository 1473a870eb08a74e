#pragma once

#include <QString>

namespace quorvane {

class TIniFile;

// Stored passwords: DES under the program's fixed key, written as upper-case
// hexadecimal. The text is encrypted as UTF-8, so ASCII passwords give the
// same hex they always did and any character can be stored.
QString Encrypt(const QString &plainText);
// Reads what Encrypt wrote; values stored one byte per character (Latin-1)
// by older versions still decrypt. Raises "Error: not a Hex String" for
// text that is not hexadecimal.
QString Decrypt(const QString &hexText);

// A stored password as read back: decrypted when it was stored encrypted.
QString StoredPassword(const QString &stored, bool encrypted);
// The password value of an INI section: encrypted values are hex; one in
// clear is taken as it stands after "=", since blanks may belong to it.
QString ReadIniPassword(TIniFile &ini, const QString &section, const QString &name, bool encrypted);

} // namespace quorvane
