// Compares the renderer against a slow exact reference over random doubles of
// every magnitude and sign. The reference works on the rational value
// N / 2^s with a binary big integer: it scales by a power of ten, divides by
// 2^s with a shift and decides each rounding from the exact remainder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "target_gazetteer.h"

namespace gazconv {
namespace {

// Little-endian base 2^32.
using BigInt = std::vector<std::uint32_t>;

void trim(BigInt& n) {
    while (!n.empty() && n.back() == 0) n.pop_back();
}

void multiply_small(BigInt& n, std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto& limb : n) {
        const std::uint64_t product = std::uint64_t{limb} * factor + carry;
        limb = static_cast<std::uint32_t>(product);
        carry = product >> 32;
    }
    if (carry) n.push_back(static_cast<std::uint32_t>(carry));
}

void multiply_power_of_ten(BigInt& n, int power) {
    for (; power >= 9; power -= 9) multiply_small(n, 1000000000u);
    for (; power > 0; --power) multiply_small(n, 10u);
}

// Remainder of n / divisor; n becomes the quotient.
std::uint32_t divide_small(BigInt& n, std::uint32_t divisor) {
    std::uint64_t remainder = 0;
    for (std::size_t i = n.size(); i-- > 0;) {
        const std::uint64_t current = (remainder << 32) | n[i];
        n[i] = static_cast<std::uint32_t>(current / divisor);
        remainder = current % divisor;
    }
    trim(n);
    return static_cast<std::uint32_t>(remainder);
}

bool test_bit(const BigInt& n, int bit) {
    const std::size_t limb = static_cast<std::size_t>(bit) / 32;
    return limb < n.size() && ((n[limb] >> (bit % 32)) & 1u);
}

BigInt shift_right(const BigInt& n, int bits) {
    BigInt result;
    const std::size_t limbs = static_cast<std::size_t>(bits) / 32;
    const int rest = bits % 32;
    for (std::size_t i = limbs; i < n.size(); ++i) {
        std::uint64_t value = n[i] >> rest;
        if (rest && i + 1 < n.size()) value |= std::uint64_t{n[i + 1]} << (32 - rest);
        result.push_back(static_cast<std::uint32_t>(value));
    }
    trim(result);
    return result;
}

std::string to_decimal(BigInt n) {
    if (n.empty()) return "0";
    std::string digits;
    while (!n.empty()) digits.insert(digits.begin(), static_cast<char>('0' + divide_small(n, 10)));
    return digits;
}

// N * 10^power / 2^s in decimal, rounded half up by the exact remainder when
// `rounded`, else truncated; power may be negative only for integers (s == 0).
std::string scaled(const BigInt& mantissa, int shift, int power, bool rounded) {
    BigInt n = mantissa;
    int divide_tens = 0;
    if (power >= 0) {
        multiply_power_of_ten(n, power);
    } else {
        divide_tens = -power;
    }
    if (divide_tens == 0) {
        BigInt quotient = shift_right(n, shift);
        if (rounded && shift > 0 && test_bit(n, shift - 1)) {
            // half or more: the remainder's top bit is set
            std::uint64_t carry = 1;
            for (auto& limb : quotient) {
                const std::uint64_t sum = std::uint64_t{limb} + carry;
                limb = static_cast<std::uint32_t>(sum);
                carry = sum >> 32;
            }
            if (carry || quotient.empty()) quotient.push_back(static_cast<std::uint32_t>(carry ? carry : 1));
        }
        return to_decimal(quotient);
    }
    // Integer values only come here (shift == 0): divide by 10^k in decimal.
    std::string digits = to_decimal(shift_right(n, shift));
    if (static_cast<int>(digits.size()) <= divide_tens) {
        const bool up = rounded && static_cast<int>(digits.size()) == divide_tens && digits[0] >= '5';
        return up ? "1" : "0";
    }
    const bool up = rounded && digits[digits.size() - static_cast<std::size_t>(divide_tens)] >= '5';
    digits.resize(digits.size() - static_cast<std::size_t>(divide_tens));
    if (up) {
        std::size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i == 0) digits.insert(digits.begin(), '1');
        else ++digits[i - 1];
    }
    return digits;
}

// The prescribed text, by the slow exact route.
std::string reference_fixed(double value, int decimals) {
    if (value == 0.0) return decimals == 1 ? "0.0" : "0.00";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int field = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
    int e = field == 0 ? -1074 : field - 1075;
    if (field != 0) m |= std::uint64_t{1} << 52;
    BigInt mantissa{static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(m >> 32)};
    trim(mantissa);
    int shift = 0;
    if (e >= 0) {
        for (int i = 0; i < e; ++i) multiply_small(mantissa, 2);
    } else {
        shift = -e;
    }
    // Find k with 10^(k-1) <= |value| < 10^k, then q = |value| * 10^(17-k) rounded: 17 digits.
    int k = static_cast<int>(std::floor(std::log10(std::fabs(value)))) + 1;
    for (;;) {
        const std::size_t digits = scaled(mantissa, shift, 17 - k, false).size();
        if (digits == 17) break;
        k += digits > 17 ? 1 : -1;
    }
    const std::string q = scaled(mantissa, shift, 17 - k, true);
    // The 17-digit value is q * 10^(k-17), possibly q = 10^17 after a carry.
    // Bring it to `decimals` decimals: units of 10^-decimals.
    const int exponent = k - 17 + decimals;
    std::string units;
    if (exponent >= 0) {
        units = q + std::string(static_cast<std::size_t>(exponent), '0');
    } else if (static_cast<std::size_t>(-exponent) > q.size()) {
        units = "0";
    } else {
        const std::size_t cut = q.size() - static_cast<std::size_t>(-exponent);
        const bool up = q[cut] >= '5';
        units = cut == 0 ? "0" : q.substr(0, cut);
        if (up) {
            std::size_t i = units.size();
            while (i > 0 && units[i - 1] == '9') units[--i] = '0';
            if (i == 0) units.insert(units.begin(), '1');
            else ++units[i - 1];
        }
        while (units.size() > 1 && units[0] == '0') units.erase(units.begin());
    }
    while (units.size() <= static_cast<std::size_t>(decimals)) units.insert(units.begin(), '0');
    std::string text = value < 0 ? "-" : "";
    text += units.substr(0, units.size() - static_cast<std::size_t>(decimals));
    text += '.';
    text += units.substr(units.size() - static_cast<std::size_t>(decimals));
    return text;
}

std::string rendered(double value, int decimals) {
    char text[FIXED_TEXT_CAPACITY];
    return std::string(text, render_fixed(value, decimals, text));
}

void expect_agrees(double value) {
    for (int decimals = 1; decimals <= 2; ++decimals) {
        ASSERT_EQ(rendered(value, decimals), reference_fixed(value, decimals))
            << "value " << std::hexfloat << value << std::defaultfloat << " decimals " << decimals;
    }
}

long case_count() {
    const char* setting = std::getenv("GAZCONV_DIFFERENTIAL_CASES");
    return setting ? std::strtol(setting, nullptr, 10) : 1000000;
}

TEST(RenderDifferential, ReferenceMatchesKnownTexts) {
    EXPECT_EQ(reference_fixed(0.125, 2), "0.13");
    EXPECT_EQ(reference_fixed(12.315, 2), "12.32");
    EXPECT_EQ(reference_fixed(2.675, 2), "2.67");
    EXPECT_EQ(reference_fixed(1125899906842624.25, 2), "1125899906842624.30");
    EXPECT_EQ(reference_fixed(-0.001, 2), "-0.00");
    EXPECT_EQ(reference_fixed(1152921504606846976.0, 2), "1152921504606847000.00");
}

TEST(RenderDifferential, RandomDoublesOfEveryMagnitude) {
    std::mt19937_64 random(20261222);
    const long count = case_count();
    for (long i = 0; i < count; ++i) {
        double value;
        switch (i % 4) {
            case 0: {  // any finite bit pattern
                std::uint64_t bits = random();
                if (((bits >> 52) & 0x7FF) == 0x7FF) bits &= ~(std::uint64_t{1} << 62);
                std::memcpy(&value, &bits, sizeof value);
                break;
            }
            case 1: {  // a decimal text of a few digits, the shape of a gazetteer field
                const double scale = std::pow(10.0, static_cast<double>(random() % 6));
                value = static_cast<double>(static_cast<std::int64_t>(random() % 2000000) - 1000000) / scale;
                break;
            }
            case 2: {  // within a few units in the last place of a halfway point
                const double scale = (random() & 1) ? 200.0 : 20.0;
                double half = static_cast<double>(2 * static_cast<std::int64_t>(random() % 200000) + 1) / scale;
                for (int steps = static_cast<int>(random() % 7) - 3; steps != 0; steps += steps < 0 ? 1 : -1)
                    half = std::nextafter(half, steps < 0 ? 0.0 : HUGE_VAL);
                value = (random() & 1) ? -half : half;
                break;
            }
            default: {  // a mantissa with a fraction of a few bits, around 2^40 to 2^60
                const int exponent = static_cast<int>(random() % 24) + 36;
                value = std::ldexp(static_cast<double>(random() >> 11), exponent - 53);
                break;
            }
        }
        expect_agrees(value);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(RenderDifferential, EdgesOfTheFastPaths) {
    const double edges[] = {0.0049, 0.049, 0.00390625, 0.005, 0.05, std::ldexp(1.0, 53), std::ldexp(1.0, 64),
                            std::ldexp(1.0, 64) - 2048.0, 1e17, 1e16, 9.999999999999999e16, 1e300, 5e-324,
                            1e5};
    for (double edge : edges) {
        for (double value = edge, below = edge; value != 0 && below != 0;) {
            expect_agrees(value);
            expect_agrees(-below);
            value = std::nextafter(value, HUGE_VAL);
            below = std::nextafter(below, 0.0);
            if (std::fabs(value - edge) > 64 * std::fabs(value - std::nextafter(value, 0.0))) break;
        }
    }
    // Near halfway points, closer and farther than the fast path's margin.
    for (double half : {0.125, 0.45, 2.675, 12.315, 359.995, 99999.95, 99999.995}) {
        for (double offset = 1e-13; offset < 1e-6; offset *= 1.5) {
            expect_agrees(half + offset * half);
            expect_agrees(half - offset * half);
        }
    }
}

}  // namespace
}  // namespace gazconv
