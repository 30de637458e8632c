// Checks the number reader against a slow exact reference over random number
// texts of every shape that the field rules allow, weighted toward those
// that a library conversion may compute by floating-point arithmetic: up to
// 19 significant digits with scales near the exact powers of ten.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>

#include "exact_reference.h"
#include "source_gazetteer.h"

namespace gazconv {
namespace {

// A number text with its exact value: (-1 if negative) x digits x 10^scale.
struct NumberText {
    std::string text;
    std::string digits;
    int scale = 0;
    bool negative = false;
};

std::string random_digits(std::mt19937_64& random, std::size_t count) {
    std::string digits;
    for (std::size_t i = 0; i < count; ++i) digits += static_cast<char>('0' + random() % 10);
    return digits;
}

// The digits of the halfway point above a random double, or its neighbours
// in the last digit: the texts on which a rounding goes wrong first.
std::string halfway_digits(std::mt19937_64& random, int& scale) {
    const int exponent = static_cast<int>(random() % 160) - 120;  // of the double's last bit
    const std::uint64_t m = (std::uint64_t{1} << 52) | (random() & ((std::uint64_t{1} << 52) - 1));
    reference::BigInt n{static_cast<std::uint32_t>(2 * m + 1), static_cast<std::uint32_t>((2 * m + 1) >> 32)};
    const int half_exponent = exponent - 1;
    if (half_exponent >= 0) {
        for (int i = 0; i < half_exponent; ++i) reference::multiply_small(n, 2);
        scale = 0;
    } else {
        for (int i = 0; i < -half_exponent; ++i) reference::multiply_small(n, 5);
        scale = half_exponent;
    }
    std::string digits = reference::to_decimal(n);
    switch (random() % 3) {
        case 0: break;  // the tie itself
        case 1: digits += '1'; --scale; break;  // just above
        default: {      // just below
            std::size_t i = digits.size();
            while (digits[i - 1] == '0') digits[--i] = '9';
            --digits[i - 1];
            digits += '9';
            --scale;
        }
    }
    return digits;
}

// Writes digits x 10^scale as a field text: the point anywhere (or none),
// leading zeros now and then, and an exponent after any of E, e, D and d
// where the point alone does not give the scale.
NumberText random_number(std::mt19937_64& random) {
    NumberText number;
    std::string digits;
    int scale = 0;
    const unsigned kind = static_cast<unsigned>(random() % 16);
    if (kind < 10) {  // 1 to 19 digits, the shape of the exact-arithmetic paths
        digits = random_digits(random, static_cast<std::size_t>(1 + random() % 19));
    } else if (kind < 12) {  // a significand near 2^53
        const std::uint64_t near = (std::uint64_t{1} << 53) + random() % 64 - 32;
        digits = std::to_string(near);
    } else if (kind < 14) {  // many digits
        digits = random_digits(random, static_cast<std::size_t>(20 + random() % 40));
    } else {
        digits = halfway_digits(random, scale);
    }
    if (random() % 8 == 0) digits.insert(0, static_cast<std::size_t>(random() % 4), '0');

    // The point, counted from the end of the digits (0: after the last one).
    const std::size_t point = random() % 3 == 0 ? 0 : static_cast<std::size_t>(random() % (digits.size() + 1));
    const bool written_point = point != 0 || random() % 4 == 0;
    // A halfway point's scale needs an exponent; other numbers may go without.
    const bool has_exponent = scale != 0 || random() % 4 != 0;
    int exponent = 0;
    if (has_exponent) {
        switch (random() % 8) {
            case 0: exponent = static_cast<int>(random() % 40) + 290; break;   // near overflow
            case 1: exponent = -static_cast<int>(random() % 50) - 300; break;  // near underflow
            default: exponent = static_cast<int>(random() % 61) - 30; break;
        }
        exponent += scale + static_cast<int>(point);  // the point takes `point` tens away again
    }

    number.negative = random() % 3 == 0;
    number.digits = digits;
    number.scale = exponent - static_cast<int>(point);
    std::string& text = number.text;
    if (random() % 8 == 0) text += "  ";
    text += number.negative ? "-" : (random() % 4 == 0 ? "+" : "");
    text += digits.substr(0, digits.size() - point);
    if (written_point) text += '.';
    text += digits.substr(digits.size() - point);
    if (has_exponent) {
        text += "EeDd"[random() % 4];
        if (exponent < 0) {
            text += '-';
        } else if (random() % 2) {
            text += '+';
        }
        text += std::to_string(exponent < 0 ? -exponent : exponent);
    }
    if (random() % 4 == 0) text += " Crater";
    return number;
}

void expect_nearest(const NumberText& number) {
    const double value = read_real_field(number.text, 0);
    ASSERT_EQ(std::signbit(value), number.negative) << number.text;
    ASSERT_TRUE(reference::is_nearest_double(number.digits, number.scale, std::fabs(value)))
        << number.text << " read as " << std::hexfloat << value;
}

long case_count() {
    const char* setting = std::getenv("GAZCONV_DIFFERENTIAL_CASES");
    return 2 * (setting ? std::strtol(setting, nullptr, 10) : 1000000);
}

TEST(ReadDifferential, ReferenceKnowsTheNearestDouble) {
    EXPECT_TRUE(reference::is_nearest_double("2675", -3, 2.675));
    EXPECT_FALSE(reference::is_nearest_double("2675", -3, std::nextafter(2.675, 3.0)));
    EXPECT_TRUE(reference::is_nearest_double("1239531", 19, 12395309999999999000000000.0));
    EXPECT_FALSE(reference::is_nearest_double("1239531", 19, 12395310000000001000000000.0));
    EXPECT_TRUE(reference::is_nearest_double("9007199254740993", 0, 9007199254740992.0));  // a tie, to even
    EXPECT_FALSE(reference::is_nearest_double("9007199254740993", 0, 9007199254740994.0));
    EXPECT_TRUE(reference::is_nearest_double("1", 400, HUGE_VAL));
    EXPECT_TRUE(reference::is_nearest_double("24703282292062327", -340, 0.0));  // below half the least
    EXPECT_TRUE(reference::is_nearest_double("24703282292062328", -340, 4.9406564584124654e-324));
    EXPECT_TRUE(reference::is_nearest_double("000", 5, 0.0));
}

// The texts that a rounding twice, on the x87, gets wrong.
TEST(ReadDifferential, ExponentFormsOfExactProducts) {
    const NumberText cases[] = {
        {"1239531e19", "1239531", 19, false},   {"43683e21", "43683", 21, false},
        {"-43683E21", "43683", 21, true},       {"1239531D+19", "1239531", 19, false},
        {"9007199254740993e5", "9007199254740993", 5, false},
        {"1239531e-19", "1239531", -19, false}, {"5e25", "5", 25, false},
    };
    for (const auto& number : cases) expect_nearest(number);
}

TEST(ReadDifferential, RandomTextsAgreeWithTheExactReference) {
    std::mt19937_64 random(20261222);
    const long count = case_count();
    for (long i = 0; i < count; ++i) {
        expect_nearest(random_number(random));
        if (::testing::Test::HasFatalFailure()) return;
    }
}


}  // namespace
}  // namespace gazconv
