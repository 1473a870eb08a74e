/*
 * Checks FloatToText's general format: the shortest digits that read back as the same double,
 * exponent form with a capital E outside a middle range, signed zero, NaN and the infinities.
 */
#include "platform/FloatFormat.h"

#include <cmath>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

// The cases fix the switch points: 1e14 still prints its 15 digits while 1e15 becomes 1E15, and
// 0.00001 prints plainly while 0.000001 becomes 1E-6.
TEST(FloatFormat, WritesTheGeneralFormatWithTheShortestExactDigits) {
  struct Case {
    double value;
    const char *text;
  } cases[] = {
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {0, "0"},
      {-0.0, "-0"},
      {1000, "1000"},
      {1e14, "100000000000000"},
      {1e15, "1E15"},
      {1e20, "1E20"},
      {123456789012345678.0, "1.2345678901234568E17"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1E-6"},
      {1.5e-7, "1.5E-7"},
      {0.1 + 0.2, "0.30000000000000004"}, // 15 digits would read back as 0.3
      {5e-324, "5E-324"},
      {1.7976931348623157e308, "1.7976931348623157E308"},
      {NAN, "NaN"},
      {INFINITY, "Infinity"},
      {-INFINITY, "-Infinity"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(FloatToText(c.value), QString::fromLatin1(c.text)) << c.text;
  // A second argument replaces the decimal point.
  EXPECT_EQ(FloatToText(1.5, QLatin1Char(',')), QStringLiteral("1,5"));
  EXPECT_EQ(FloatToText(0.0025, QLatin1Char(',')), QStringLiteral("0,0025"));
}

} // namespace
} // namespace quorvane
