#pragma once

#include <QByteArray>
#include <QString>

namespace quorvane {

// How a text file was stored, so that it can be written back alike.
struct TTextFormat {
  enum class Encoding { Utf8, Utf8Bom, Utf16LE, Windows1252 };
  Encoding encoding = Encoding::Utf8;
  bool crlf = true;
  // UTF-8 without a byte order mark whose bytes are all ASCII: as much a
  // Windows-1252 file as a UTF-8 one.
  bool asciiOnly = false;
};

// Decodes a text file: UTF-16LE or UTF-8 with a byte order mark, UTF-8
// without one, and Windows-1252 for bytes that are not valid UTF-8.
QString DecodeTextFile(const QByteArray &bytes, TTextFormat *format = nullptr);

// Windows-1252 bytes of a text; characters it has no code for become "?".
QByteArray ToWindows1252(const QString &text);

// Whether every character of the text has a Windows-1252 code.
bool FitsWindows1252(const QString &text);

// The bytes of a text file written back in the encoding it was read in: a
// file in Windows-1252 (or in ASCII, which a Windows program wrote as
// Windows-1252 as well) stays Windows-1252 when every character fits, else
// becomes UTF-16 with a byte order mark (both read by Windows' INI
// functions); UTF-16 and UTF-8 files keep theirs (with their byte order mark
// when they had one). A new file is UTF-8.
QByteArray EncodeTextFile(const QString &text, const TTextFormat &format);

// The value of a hexadecimal digit (0-9, a-f, A-F), or -1.
int HexDigitValue(QChar c);

} // namespace quorvane
