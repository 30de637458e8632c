// Slow exact references, independent of the code under test. For
// fixed-point rendering: it works on the rational value N / 2^s with a binary
// big integer, scales by a power of ten, divides by 2^s with a shift and
// decides each rounding from the exact remainder. For reading: it checks that
// a double is the one nearest to a decimal number by comparing the number,
// as a big integer, with the halfway points on either side of the double.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace gazconv::reference {

// Little-endian base 2^32.
using BigInt = std::vector<std::uint32_t>;

inline void trim(BigInt& n) {
    while (!n.empty() && n.back() == 0) n.pop_back();
}

inline void multiply_small(BigInt& n, std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto& limb : n) {
        const std::uint64_t product = std::uint64_t{limb} * factor + carry;
        limb = static_cast<std::uint32_t>(product);
        carry = product >> 32;
    }
    if (carry) n.push_back(static_cast<std::uint32_t>(carry));
}

inline void multiply_power_of_ten(BigInt& n, int power) {
    for (; power >= 9; power -= 9) multiply_small(n, 1000000000u);
    for (; power > 0; --power) multiply_small(n, 10u);
}

// Remainder of n / divisor; n becomes the quotient.
inline std::uint32_t divide_small(BigInt& n, std::uint32_t divisor) {
    std::uint64_t remainder = 0;
    for (std::size_t i = n.size(); i-- > 0;) {
        const std::uint64_t current = (remainder << 32) | n[i];
        n[i] = static_cast<std::uint32_t>(current / divisor);
        remainder = current % divisor;
    }
    trim(n);
    return static_cast<std::uint32_t>(remainder);
}

inline bool test_bit(const BigInt& n, int bit) {
    const std::size_t limb = static_cast<std::size_t>(bit) / 32;
    return limb < n.size() && ((n[limb] >> (bit % 32)) & 1u);
}

inline BigInt shift_right(const BigInt& n, int bits) {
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

inline std::string to_decimal(BigInt n) {
    if (n.empty()) return "0";
    std::string digits;
    while (!n.empty()) digits.insert(digits.begin(), static_cast<char>('0' + divide_small(n, 10)));
    return digits;
}

// N * 10^power / 2^s in decimal, rounded half up by the exact remainder when
// `rounded`, else truncated; power may be negative only for integers (s == 0).
inline std::string scaled(const BigInt& mantissa, int shift, int power, bool rounded) {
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

// A finite double's magnitude as mantissa x 2^exponent, and its biased
// exponent field (0 for subnormals).
struct BinaryParts {
    std::uint64_t mantissa;
    int exponent;
    int field;
};

inline BinaryParts binary_parts(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int field = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    if (field != 0) mantissa |= std::uint64_t{1} << 52;
    return {mantissa, field == 0 ? -1074 : field - 1075, field};
}

// The prescribed text, by the slow exact route.
inline std::string reference_fixed(double value, int decimals) {
    if (value == 0.0) return decimals == 1 ? "0.0" : "0.00";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    const auto [m, e, field] = binary_parts(value);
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

// Compares digits x 10^scale with m x 2^exponent (digits a decimal string,
// m an integer): both are brought to integers by powers of 2 and 5 and
// compared as big integers. Gives -1, 0 or +1.
inline int compare_decimal_with_binary(const std::string& digits, int scale, std::uint64_t m, int exponent) {
    BigInt decimal;
    for (const char digit : digits) {
        multiply_small(decimal, 10u);
        if (decimal.empty()) decimal.push_back(0);
        std::uint64_t carry = static_cast<std::uint64_t>(digit - '0');
        for (auto& limb : decimal) {
            const std::uint64_t sum = std::uint64_t{limb} + carry;
            limb = static_cast<std::uint32_t>(sum);
            carry = sum >> 32;
        }
        if (carry) decimal.push_back(static_cast<std::uint32_t>(carry));
        trim(decimal);
    }
    BigInt binary{static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(m >> 32)};
    trim(binary);
    // digits x 5^scale x 2^scale against m x 2^exponent.
    BigInt& fives = scale >= 0 ? decimal : binary;
    for (int power = scale >= 0 ? scale : -scale; power > 0; power -= 13) {
        std::uint32_t factor = 1;
        for (int i = 0; i < power && i < 13; ++i) factor *= 5;  // 5^13 < 2^32
        multiply_small(fives, factor);
    }
    const int low = scale < exponent ? scale : exponent;
    for (int shift = scale - low; shift > 0; shift -= 16) multiply_small(decimal, 1u << (shift >= 16 ? 16 : shift));
    for (int shift = exponent - low; shift > 0; shift -= 16) multiply_small(binary, 1u << (shift >= 16 ? 16 : shift));
    trim(decimal);
    trim(binary);
    if (decimal.size() != binary.size()) return decimal.size() < binary.size() ? -1 : 1;
    for (std::size_t i = decimal.size(); i-- > 0;) {
        if (decimal[i] != binary[i]) return decimal[i] < binary[i] ? -1 : 1;
    }
    return 0;
}

// True when `magnitude` (not negative) is the double nearest to digits x
// 10^scale, ties to the even significand, with infinity beyond the halfway
// point above the largest double. `digits` are decimal digits, leading zeros
// allowed.
//   ("2675", -3, 2.675) -> true;  ("1", 400, inf) -> true;  ("5", -325, 0.0) -> false
inline bool is_nearest_double(const std::string& digits, int scale, double magnitude) {
    if (std::isinf(magnitude)) {
        // The halfway point between the largest double and 2^1024: (2^54 - 1) x 2^970.
        return compare_decimal_with_binary(digits, scale, (std::uint64_t{1} << 54) - 1, 970) >= 0;
    }
    const auto [m, e, field] = binary_parts(magnitude);
    const bool even = (m & 1) == 0;
    // Halfway points below and above, as odd multiples of a power of two.
    const int above = compare_decimal_with_binary(digits, scale, 2 * m + 1, e - 1);
    if (above > 0 || (above == 0 && !even)) return false;
    if (m == 0) return true;
    const bool narrower_below = m == (std::uint64_t{1} << 52) && field > 1;
    const int below = narrower_below ? compare_decimal_with_binary(digits, scale, 4 * m - 1, e - 2)
                                     : compare_decimal_with_binary(digits, scale, 2 * m - 1, e - 1);
    return below > 0 || (below == 0 && even);
}

}  // namespace gazconv::reference
