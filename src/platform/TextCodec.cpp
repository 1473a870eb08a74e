/*
 * Reads and writes text files in UTF-8, UTF-8 or UTF-16LE with a byte order mark, or Windows-1252.
 * DecodeTextFile records what it found in a TTextFormat, and EncodeTextFile takes that TTextFormat
 * to write the text back alike. The Cp1252High table serves both directions: it is indexed by byte
 * minus 0x80 to decode and searched to encode.
 */
#include "platform/TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <iterator>

namespace quorvane {

namespace {

// Windows-1252 differs from Latin-1 in 0x80-0x9F; the five unassigned codes
// map to themselves, as Windows does.
const char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString FromWindows1252(const QByteArray &bytes) {
  // Every byte becomes exactly one UTF-16 unit, so the string is sized to the byte count and
  // filled in place.
  QString text(bytes.size(), Qt::Uninitialized);
  QChar *out = text.data();
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out[i] = (b >= 0x80 && b <= 0x9F) ? QChar(Cp1252High[b - 0x80]) : QChar(b);
  }
  return text;
}

} // namespace

QByteArray ToWindows1252(const QString &text) {
  QByteArray bytes(text.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t u = text[i].unicode();
    char b = '?';
    // In these ranges Windows-1252 matches Latin-1. Otherwise a character found at table index k
    // becomes byte 0x80 + k, and anything not found stays '?'.
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      b = static_cast<char>(u);
    } else {
      for (int k = 0; k < 32; ++k)
        if (Cp1252High[k] == u)
          b = static_cast<char>(0x80 + k);
    }
    bytes[i] = b;
  }
  return bytes;
}

bool FitsWindows1252(const QString &text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
      continue;
    if (std::find(std::begin(Cp1252High), std::end(Cp1252High), u) == std::end(Cp1252High))
      return false;
  }
  return true;
}

QByteArray EncodeTextFile(const QString &text, const TTextFormat &format) {
  using enum TTextFormat::Encoding;
  switch (format.encoding) {
  case Utf16LE: {
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return QByteArray("\xFF\xFE") + QByteArray(encoder(text));
  }
  case Utf8Bom:
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
  case Windows1252:
    break;
  case Utf8:
    if (!format.asciiOnly)
      return text.toUtf8();
    break;
  }
  // This is reached for Windows-1252 files and for ASCII-only UTF-8 ones. A text that no longer
  // fits is written as UTF-16LE, whose case returns directly, so the recursion goes one level
  // deep.
  if (FitsWindows1252(text))
    return ToWindows1252(text);
  // Windows reads INI files in UTF-16 with a byte order mark too.
  return EncodeTextFile(text, TTextFormat{Utf16LE, format.crlf, false});
}

int HexDigitValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9')
    return u - '0';
  if (u >= 'a' && u <= 'f')
    return u - 'a' + 10;
  if (u >= 'A' && u <= 'F')
    return u - 'A' + 10;
  return -1;
}

QString DecodeTextFile(const QByteArray &bytes, TTextFormat *format) {
  TTextFormat found;
  QString text;
  if (bytes.startsWith("\xFF\xFE")) {
    found.encoding = TTextFormat::Encoding::Utf16LE;
    QStringDecoder decoder(QStringConverter::Utf16LE);
    text = decoder(bytes.mid(2));
  } else if (bytes.startsWith("\xEF\xBB\xBF")) {
    found.encoding = TTextFormat::Encoding::Utf8Bom;
    text = QString::fromUtf8(bytes.mid(3));
  } else {
    // Stateless makes this one call report invalid UTF-8 through hasError, which switches the
    // whole file to Windows-1252.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    text = decoder(bytes);
    if (decoder.hasError()) {
      found.encoding = TTextFormat::Encoding::Windows1252;
      text = FromWindows1252(bytes);
    }
    // asciiOnly is decided only for files without a byte order mark. It stays false for empty
    // input and for Windows-1252 files.
    found.asciiOnly = !bytes.isEmpty() && found.encoding == TTextFormat::Encoding::Utf8 &&
                      std::all_of(bytes.begin(), bytes.end(), [](char b) { return (b & 0x80) == 0; });
  }
  const qsizetype firstBreak = text.indexOf(QLatin1Char('\n'));
  // Only the first line feed decides the line ends: CRLF when a carriage return precedes it, and
  // also when there is no line feed at all, so a one-line file keeps the CRLF default.
  found.crlf = firstBreak < 0 || (firstBreak > 0 && text[firstBreak - 1] == QLatin1Char('\r'));
  if (format != nullptr)
    *format = found;
  return text;
}

} // namespace quorvane
