/*
 * Encrypts and decrypts single DES in ECB mode through OpenSSL's EVP interface. Both public calls
 * share one path that checks sizes, runs one cipher pass with padding off and trims the output.
 * The cipher object is fetched once per process from a library context that loads the legacy and
 * default providers.
 */
#include "platform/Des.h"

#include "platform/Exception.h"

#include <memory>
#include <openssl/evp.h>
#include <openssl/provider.h>

namespace quorvane {

namespace {

// DES lives in OpenSSL's legacy provider; load it into a library context of
// our own so that the rest of the process keeps the default policy.
EVP_CIPHER *DesCipher() {
  // The lambda runs once, so a failed load is kept as null and each later call throws again.
  static EVP_CIPHER *cipher = [] {
    OSSL_LIB_CTX *context = OSSL_LIB_CTX_new();
    if (context == nullptr || OSSL_PROVIDER_load(context, "legacy") == nullptr ||
        OSSL_PROVIDER_load(context, "default") == nullptr)
      return static_cast<EVP_CIPHER *>(nullptr);
    return EVP_CIPHER_fetch(context, "DES-ECB", nullptr);
  }();
  if (cipher == nullptr)
    throw Exception(QStringLiteral("DES is not available: the OpenSSL legacy provider could not be loaded"));
  return cipher;
}

QByteArray Run(const QByteArray &key, const QByteArray &data, bool encrypt) {
  // Padding is off, so the input must already be whole blocks: for example, 16 bytes passes and 12
  // bytes is refused.
  if (key.size() != 8 || data.size() % 8 != 0)
    throw Exception(QStringLiteral("DES needs an 8-byte key and whole 8-byte blocks"));
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // EVP_CipherUpdate may write up to one block more than its input, so eight extra bytes are
  // reserved; the resize below drops what was not written.
  QByteArray out(data.size() + 8, Qt::Uninitialized);
  int written = 0;
  // With padding off, EVP_CipherFinal_ex writes nothing for whole blocks, so final is expected to
  // stay 0.
  int final = 0;
  const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.constData());
  auto *outBytes = reinterpret_cast<unsigned char *>(out.data());
  if (!context || EVP_CipherInit_ex2(context.get(), DesCipher(), keyBytes, nullptr, encrypt ? 1 : 0, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1 ||
      EVP_CipherUpdate(context.get(), outBytes, &written, reinterpret_cast<const unsigned char *>(data.constData()),
                       static_cast<int>(data.size())) != 1 ||
      EVP_CipherFinal_ex(context.get(), outBytes + written, &final) != 1)
    throw Exception(QStringLiteral("DES failed"));
  out.resize(written + final);
  return out;
}

} // namespace

QByteArray DesEcbEncrypt(const QByteArray &key, const QByteArray &data) { return Run(key, data, true); }
QByteArray DesEcbDecrypt(const QByteArray &key, const QByteArray &data) { return Run(key, data, false); }

} // namespace quorvane
