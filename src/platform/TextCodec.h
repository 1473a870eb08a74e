#pragma once

#include <QByteArray>
#include <QString>

namespace quorvane {

// How a text file was stored, so that it can be written back alike.
struct TTextFormat {
  enum class Encoding { Utf8, Utf8Bom, Utf16LE, Windows1252 };
  Encoding encoding = Encoding::Utf8;
  bool crlf = true;
};

// Decodes a text file: UTF-16LE or UTF-8 with a byte order mark, UTF-8
// without one, and Windows-1252 for bytes that are not valid UTF-8.
QString DecodeTextFile(const QByteArray &bytes, TTextFormat *format = nullptr);

// Windows-1252 bytes of a text; characters it has no code for become "?".
QByteArray ToWindows1252(const QString &text);

// The value of a hexadecimal digit (0-9, a-f, A-F), or -1.
int HexDigitValue(QChar c);

} // namespace quorvane
