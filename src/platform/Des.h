#pragma once

#include <QByteArray>

namespace quorvane {

// Single DES (FIPS 46-3) in ECB mode without padding, through OpenSSL's
// legacy provider. data must be a multiple of 8 bytes; key is 8 bytes.
QByteArray DesEcbEncrypt(const QByteArray &key, const QByteArray &data);
QByteArray DesEcbDecrypt(const QByteArray &key, const QByteArray &data);

} // namespace quorvane
