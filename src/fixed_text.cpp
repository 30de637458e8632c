// The exact fixed-point renderer: one rounded product decides every
// magnitude below 10^5 (a halfway point weighed by its 17-digit form), the
// exact decimal expansion every larger one.
#include "fixed_text.h"

#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "number_field.h"

namespace gazconv {

namespace {

constexpr int SIGNIFICANT_DIGITS = 17;

// A positive magnitude as decimal digits: 0.d[0]d[1]...d[count-1] x 10^point,
// with d[0] nonzero; digits past `count` are zeros. count == 0 is zero.
struct Decimal {
    char digits[SIGNIFICANT_DIGITS + 1];
    int count = 0;
    int point = 0;
};

// The slow path of write_fixed takes magnitudes from 2^-8 on (see there): a
// double that large has at most 52 + 8 binary places, so its exact decimal
// expansion ends within that many decimals.
constexpr int SLOW_PATH_LEAST_BINARY_EXPONENT = -8;
constexpr int EXACT_FRACTION_DIGITS = 52 - SLOW_PATH_LEAST_BINARY_EXPONENT;

// The exact leading digits of a finite magnitude of at least 2^-8: up to
// SIGNIFICANT_DIGITS + 1 of them, not rounded, so that the last decides a
// half-up rounding at the one before. std::to_chars in fixed notation with
// as many decimals as the double has is its exact expansion.
//   0.125 -> digits "125", point 0;  1234.5 -> "12345", point 4
void expand_magnitude(double magnitude, Decimal& decimal) {
    char text[FIXED_TEXT_CAPACITY + EXACT_FRACTION_DIGITS];
    const char* const end =
        std::to_chars(text, text + sizeof text, magnitude, std::chars_format::fixed, EXACT_FRACTION_DIGITS).ptr;
    decimal.count = 0;
    decimal.point = 0;
    bool before_point = true;
    for (const char* digit = text; digit != end; ++digit) {
        if (*digit == '.') {
            before_point = false;
            continue;
        }
        if (decimal.count == 0 && *digit == '0') {
            if (!before_point) --decimal.point;  // a leading zero of the fraction
            continue;
        }
        if (before_point) ++decimal.point;
        if (decimal.count <= SIGNIFICANT_DIGITS) {
            decimal.digits[decimal.count++] = *digit;
        } else if (!before_point) {
            break;
        }
    }
}

// Keeps the first `keep` digits, going up when the digit after them is 5 or
// more (everything beyond it being exact, that is half a unit or more).
//   0.99|5 x 10^0 kept to 2 -> 0.1 x 10^1;  keep 0 of 0.7 x 10^-2 -> 0.1 x 10^-1
void round_half_up(Decimal& decimal, int keep) {
    if (keep < 0) {
        decimal.count = 0;
        return;
    }
    if (keep >= decimal.count) return;
    const bool up = decimal.digits[keep] >= '5';
    decimal.count = keep;
    if (!up) return;
    int last = keep - 1;
    while (last >= 0 && decimal.digits[last] == '9') --last;
    if (last < 0) {
        decimal.digits[0] = '1';
        decimal.count = 1;
        ++decimal.point;
    } else {
        ++decimal.digits[last];
        decimal.count = last + 1;
    }
}

char digit_at(const Decimal& decimal, int index) {
    return (index >= 0 && index < decimal.count) ? decimal.digits[index] : '0';
}


// The fast path of write_fixed covers every magnitude below
// FAST_RENDER_LIMIT: value x 10^decimals is computed with one rounding, and
// that product rounded to an integer gives the units of the exact double
// rounding, unless the product is exactly a half unit, where
// seventeen_digits_reach weighs the value against the halfway point h.
// Why no margin around the half unit is needed: rounding is monotonic and
// h x 10^decimals (an integer and a half, below 2^24) is a double, so the
// product lies on the value's side of it, or on it. Only a value below h
// whose 17-digit form reaches h could mislead; it lies within half a unit
// of the 17th digit of h, at most 0.5 x 10^-16 x value, and scaled, that is
// less than half a unit in the last place of the product (more than
// 2^-54 x product), so the product rounds to the half unit itself.
constexpr double FAST_RENDER_LIMIT = 1e5;

// The units of 10^-decimals of the magnitude, rounded as write_fixed
// rounds; false when the magnitude is too large.
bool fast_fixed_units(double magnitude, int decimals, std::uint32_t& units) {
    if (!(magnitude < FAST_RENDER_LIMIT)) return false;
    const double scaled = magnitude * (decimals == 1 ? 10.0 : 100.0);
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;  // exact
    units = static_cast<std::uint32_t>(whole);
    if (fraction == 0.5) {
        // The halfway point (whole + 1/2) / 10^decimals in units of 10^-9.
        const std::uint32_t nanos_per_unit = decimals == 1 ? NANOS_PER_UNIT / 10 : NANOS_PER_UNIT / 100;
        const std::uint64_t halfway = std::uint64_t{units} * nanos_per_unit + nanos_per_unit / 2;
        const std::optional<bool> up = seventeen_digits_reach(magnitude, halfway);
        if (!up) return false;
        if (*up) ++units;
        return true;
    }
    if (fraction > 0.5) ++units;
    return true;
}

}  // namespace

std::size_t pad_front(char* text, std::size_t length, std::size_t width) {
    if (length >= width) return length;
    const std::size_t blanks = width - length;
    for (std::size_t i = length; i-- > 0;) text[i + blanks] = text[i];  // a few bytes: no library call
    for (std::size_t i = 0; i < blanks; ++i) text[i] = ' ';
    return width;
}

std::optional<bool> seventeen_digits_reach(double magnitude, std::uint64_t halfway) {
    if (!(magnitude >= 0x1p-8 && magnitude < 0x1p17)) return std::nullopt;
    // A normal double: its 52 stored bits below the implicit one, and its
    // biased exponent above them (the same layout on every byte order).
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const std::uint64_t significand = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const int shift = 1075 - static_cast<int>(bits >> 52);  // magnitude = significand / 2^shift, shift in [36, 60]
    // (halfway - magnitude) x 10^9 x 2^shift is an integer below 2^-28 x 2^30
    // x 2^60 in size: taken modulo 2^64, its two's complement gives it.
    const std::uint64_t gap = (halfway << shift) - significand * NANOS_PER_UNIT;
    if (gap == 0 || (gap >> 63) != 0) return true;  // magnitude at or above halfway
    // Below it: the 17-digit form reaches it when the gap is at most half a
    // unit of the 17th digit, 10^(E-16) for 10^E <= halfway < 10^(E+1), which
    // bounds magnitude too: gap x 2 x 10^(7-E) <= 2^shift. With `point` =
    // E + 9 the places of halfway's leading digit, 7 - E is 16 - point.
    // halfway < 2^17 x 10^9 < 10^15 keeps point at most 14; the bound holds it there.
    std::size_t point = 0;
    while (point < 15 && halfway >= INTEGER_POWERS_OF_TEN[point + 1]) ++point;
    return gap <= (std::uint64_t{1} << shift) / (2 * INTEGER_POWERS_OF_TEN[16 - point]);
}

std::size_t write_fixed_units(std::uint32_t units, int decimals, char* text) {
    std::size_t integer_digits = 1;
    const std::uint32_t integer = decimals == 2 ? units / 100 : (decimals == 1 ? units / 10 : units);
    for (std::uint32_t rest = integer; rest >= 10; rest /= 10) ++integer_digits;
    const std::size_t length = integer_digits + (decimals == 0 ? 0 : 1 + static_cast<std::size_t>(decimals));
    char* digit = text + length;
    for (int i = 0; i < decimals; ++i, units /= 10) *--digit = static_cast<char>('0' + units % 10);
    if (decimals != 0) *--digit = '.';
    do *--digit = static_cast<char>('0' + units % 10);
    while ((units /= 10) != 0);
    return length;
}

std::size_t write_fixed(double value, int decimals, char* text) {
    assert(decimals == 1 || decimals == 2);
    decimals = decimals <= 1 ? 1 : 2;
    if (std::isnan(value)) return write_text(text, "nan");
    if (value == 0.0) return write_text(text, decimals == 1 ? "0.0" : "0.00");
    std::size_t length = 0;
    if (std::signbit(value)) text[length++] = '-';
    if (std::isinf(value)) return length + write_text(text + length, "inf");

    const double magnitude = std::fabs(value);
    std::uint32_t units = 0;
    if (fast_fixed_units(magnitude, decimals, units)) {
        return length + write_fixed_units(units, decimals, text + length);
    }

    // The fast path decides every magnitude below FAST_RENDER_LIMIT (its
    // halfway test is asked only from 0.005 on, where it decides), so the
    // exact expansion starts far above 2^-8.
    assert(magnitude >= FAST_RENDER_LIMIT);
    static_assert(FAST_RENDER_LIMIT >= 0x1p-8, "the exact expansion needs no more than EXACT_FRACTION_DIGITS");
    Decimal decimal;
    expand_magnitude(magnitude, decimal);
    round_half_up(decimal, SIGNIFICANT_DIGITS);
    round_half_up(decimal, decimal.point + decimals);

    if (decimal.point <= 0 || decimal.count == 0) {
        text[length++] = '0';
    } else {
        for (int i = 0; i < decimal.point; ++i) text[length++] = digit_at(decimal, i);
    }
    text[length++] = '.';
    for (int i = 0; i < decimals; ++i) text[length++] = digit_at(decimal, decimal.point + i);
    return length;
}

}  // namespace gazconv
