/*
 * Encrypts passwords with DES in ECB mode under a fixed key that is derived once on first use, and
 * reads them back from upper-case hex. The INI helper chooses between raw and decrypted reading by
 * the stored flag.
 */
#include "app/PasswordCipher.h"

#include "platform/Des.h"
#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"

#include <QCryptographicHash>
#include <QStringDecoder>

namespace quorvane {

namespace {

// The key is the first 8 characters of the upper-case hex MD5 of the first
// five bytes of the UTF-16LE text "80297".
QByteArray CipherKey() {
  static const QByteArray key = [] {
    const QString constant = QStringLiteral("80297");
    const QByteArray utf16(reinterpret_cast<const char *>(constant.utf16()), constant.size() * 2);
    const QByteArray digest = QCryptographicHash::hash(utf16.left(constant.size()), QCryptographicHash::Md5);
    return digest.toHex().toUpper().left(8);
  }();
  return key;
}

} // namespace

QString Encrypt(const QString &plainText) {
  // Decrypt strips trailing zero bytes as padding, so a text ending in NUL could not come back
  // intact.
  if (plainText.endsWith(QChar(0)))
    throw Exception(QStringLiteral("Error: the last char is NULL char."));
  QByteArray bytes = plainText.toUtf8();
  // Pads with zero bytes to a whole 8-byte block: "abc" is 3 bytes plus 5 zeros, giving 16 hex
  // digits.
  if (bytes.size() % 8 != 0)
    bytes.append(8 - bytes.size() % 8, '\0');
  return QString::fromLatin1(DesEcbEncrypt(CipherKey(), bytes).toHex().toUpper());
}

QString Decrypt(const QString &hexText) {
  QByteArray bytes;
  // Reads two digits per byte; an odd final digit is ignored.
  for (qsizetype i = 0; i + 1 < hexText.size(); i += 2) {
    const int high = HexDigitValue(hexText[i]);
    const int low = HexDigitValue(hexText[i + 1]);
    if (high < 0 || low < 0)
      throw Exception(QStringLiteral("Error: not a Hex String"));
    bytes.append(static_cast<char>(high * 16 + low));
  }
  // Drops a trailing partial block, so only whole 8-byte blocks are decrypted.
  bytes.truncate(bytes.size() - bytes.size() % 8);
  QByteArray plain = DesEcbDecrypt(CipherKey(), bytes);
  while (plain.endsWith('\0'))
    plain.chop(1);
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  const QString text = utf8(plain);
  // Bytes that are not valid UTF-8 are taken one per character, which is how values stored as
  // Latin-1 are read.
  return utf8.hasError() ? QString::fromLatin1(plain) : text;
}

QString StoredPassword(const QString &stored, bool encrypted) {
  return encrypted && !stored.isEmpty() ? Decrypt(stored) : stored;
}

QString ReadIniPassword(TIniFile &ini, const QString &section, const QString &name, bool encrypted) {
  return encrypted ? StoredPassword(ini.ReadString(section, name), true) : ini.ReadRawString(section, name);
}

} // namespace quorvane
