// Compares the renderer against a slow exact reference over random doubles of
// every magnitude and sign.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "exact_reference.h"
#include "target_gazetteer.h"

namespace gazconv {
namespace {

using reference::reference_fixed;

std::string rendered(double value, int decimals) {
    char text[FIXED_TEXT_CAPACITY];
    return std::string(text, write_fixed(value, decimals, text));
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
    // The halfway points at the top of the fast path's range, where a unit in
    // the last place is largest, and the doubles next to them: the product
    // rounds onto the half unit exactly where the exact rounding needs the
    // halfway test.
    for (int below = 0; below < 20000; ++below) {
        for (const double scale : {100.0, 10.0}) {
            const double units = scale * 1e5 - 1 - below;
            double value = (units + 0.5) / scale;
            for (int step = 0; step < 3; ++step) value = std::nextafter(value, 0.0);
            for (int step = 0; step < 7; ++step, value = std::nextafter(value, HUGE_VAL)) expect_agrees(value);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
    // Near halfway points, at distances from the half unit both within and
    // beyond the product's rounding.
    for (double half : {0.125, 0.45, 2.675, 12.315, 359.995, 99999.95, 99999.995}) {
        for (double offset = 1e-13; offset < 1e-6; offset *= 1.5) {
            expect_agrees(half + offset * half);
            expect_agrees(half - offset * half);
        }
    }
}

}  // namespace
}  // namespace gazconv
