// The exact fixed-point renderer: the worked texts, ties at the 17th digit,
// carries and extremes, widths, and decimals a caller should not ask for.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "fixed_text.h"

namespace gazconv {
namespace {

std::string fixed(double value, int decimals, std::size_t width) {
    char text[FIXED_TEXT_CAPACITY];
    const std::size_t length = write_fixed(value, decimals, text);
    return std::string(width > length ? width - length : 0, ' ') + std::string(text, length);
}

struct FixedCase {
    double value;
    int decimals;
    const char* text;
};

TEST(RenderFixed, PrescribedTable) {
    const FixedCase cases[] = {
        {0.125, 2, "  0.13"},       {2.675, 2, "  2.67"},      {12.315, 2, " 12.32"},
        {99.995, 2, "100.00"},      {359.999, 2, "360.00"},    {-123.456, 2, "-123.46"},
        {-0.001, 2, " -0.00"},      {-0.0, 2, "  0.00"},       {0.0, 2, "  0.00"},
        {1152921504606846976.0, 2, "1152921504606847000.00"},
        {0.25, 1, "0.3"},           {0.15, 1, "0.1"},          {0.96, 1, "1.0"},
        {-0.04, 1, "-0.0"},         {-12.5, 1, "-12.5"},       {-0.0, 1, "0.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(fixed(c.value, c.decimals, c.decimals == 2 ? 6 : 3), c.text) << c.value;
}

TEST(RenderFixed, TiesAtTheSeventeenthDigitGoUp) {
    const FixedCase cases[] = {
        {1125899906842624.25, 2, "1125899906842624.30"},
        {695714508801671.625, 2, "695714508801671.63"},
        {-1125899906842624.25, 2, "-1125899906842624.30"},
        {4503599627370495.5, 2, "4503599627370495.50"},
        {9007199254740991.0, 1, "9007199254740991.0"},
        {36028797018963967.0, 2, "36028797018963968.00"},
        {72057594037927935.0, 2, "72057594037927936.00"},
        {0.5, 1, "0.5"},
        {0.05, 1, "0.1"},       // 0.05000000000000000277
        {0.005, 2, "0.01"},     // 0.005000000000000000104
        {0.0049999999999999999, 2, "0.01"},
        {0.0045, 2, "0.00"},
        {0.00499, 2, "0.00"},
        {0.045, 1, "0.0"},      // 0.04499999999999999833, 17 digits 0.044999999999999998
        {1.005, 2, "1.00"},     // 1.00499999999999989342
        {1.015, 2, "1.01"},     // 1.01499999999999990230, 17 digits 1.0149999999999999
    };
    for (const auto& c : cases) EXPECT_EQ(fixed(c.value, c.decimals, 0), c.text) << c.value;
}

TEST(RenderFixed, CarriesAndExtremes) {
    const FixedCase cases[] = {
        {9.995, 2, "9.99"},  // 9.9949999999999992184
        {9.9951, 2, "10.00"},
        {999.99999, 2, "1000.00"},
        {99999999999999.99, 2, "99999999999999.98"},  // 99999999999999.984375
        {0.95, 1, "0.9"},  // 0.94999999999999995559, 17 digits 0.94999999999999996
        {9.96, 1, "10.0"},
        {1e15, 2, "1000000000000000.00"},
        {1e17, 2, "100000000000000000.00"},
        {123456789012345678.0, 2, "123456789012345680.00"},
        {18446744073709551616.0, 2, "18446744073709552000.00"},
        {1e23, 1, "99999999999999992000000.0"},  // 99999999999999991611392 to 17 digits
        {std::numeric_limits<double>::denorm_min(), 2, "0.00"},
        {-std::numeric_limits<double>::denorm_min(), 2, "-0.00"},
        {std::numeric_limits<double>::min(), 1, "0.0"},
        {HUGE_VAL, 2, "inf"},
        {-HUGE_VAL, 2, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(fixed(c.value, c.decimals, 0), c.text) << c.value;

    char text[FIXED_TEXT_CAPACITY];
    const std::size_t length = write_fixed(-std::numeric_limits<double>::max(), 2, text);
    ASSERT_EQ(length, FIXED_TEXT_CAPACITY);
    EXPECT_EQ(std::string(text, 19), "-179769313486231570");
    EXPECT_EQ(std::string(text + 19, length - 19 - 3), std::string(309 - 18, '0'));
    EXPECT_EQ(std::string(text + length - 3, 3), ".00");
}

TEST(RenderFixed, WidthIsAMinimumAndInfinitiesAlign) {
    EXPECT_EQ(fixed(HUGE_VAL, 2, 6), "   inf");
    EXPECT_EQ(fixed(-HUGE_VAL, 1, 3), "-inf");
    EXPECT_EQ(fixed(1.5, 2, 0), "1.50");
    EXPECT_EQ(fixed(-1234.5, 2, 6), "-1234.50");
}

// Decimals other than 1 or 2 are a caller's fault: asserted in Debug
// builds, and taken as the nearer of the two in Release builds.
TEST(RenderFixed, DecimalsOutsideOneAndTwo) {
    char text[FIXED_TEXT_CAPACITY];
    const struct {
        int decimals;
        const char* release_text;
    } cases[] = {{0, "2.5"}, {-1, "2.5"}, {3, "2.50"}, {400, "2.50"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decimals);
        EXPECT_DEBUG_DEATH(
            EXPECT_EQ(std::string(text, write_fixed(2.5, c.decimals, text)), c.release_text), "decimals");
    }
}

}  // namespace
}  // namespace gazconv
