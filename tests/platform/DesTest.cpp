/*
 * Checks DesEcbEncrypt and DesEcbDecrypt against fixed key, plaintext and ciphertext triples given
 * in hex, running each case in both directions.
 */
#include "platform/Des.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Published DES vectors (FIPS 46-3 worked example and the classic weak-looking key).
TEST(Des, MatchesPublishedVectors) {
  struct Case {
    const char *key;
    const char *plain;
    const char *cipher;
  } cases[] = {
      {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
      {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
      {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
  };
  for (const Case &c : cases) {
    const QByteArray key = QByteArray::fromHex(c.key);
    // Output is hex-encoded and upper-cased to match the table's spelling, and the key is streamed
    // for failures.
    EXPECT_EQ(DesEcbEncrypt(key, QByteArray::fromHex(c.plain)).toHex().toUpper(), QByteArray(c.cipher)) << c.key;
    EXPECT_EQ(DesEcbDecrypt(key, QByteArray::fromHex(c.cipher)).toHex().toUpper(), QByteArray(c.plain)) << c.key;
  }
}

} // namespace
} // namespace quorvane
