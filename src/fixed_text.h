// Fixed-point text of a double, exactly: the value brought to 17 significant
// digits and then to the decimals shown, both times half away from zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace gazconv {

// Longest text of a rendered number: a sign, the 309 integer digits of the
// largest double, a point and two decimals.
inline constexpr std::size_t FIXED_TEXT_CAPACITY = 1 + 309 + 1 + 2;

// Fixed-point text of `value` with `decimals` (1 or 2) decimals, without
// padding, into `text` (FIXED_TEXT_CAPACITY bytes at least); gives its length.
// Any other `decimals` is a caller's fault, asserted in Debug builds; a
// Release build takes 1 for less and 2 for more.
// The exact value of the double is first brought to 17 significant digits,
// then to `decimals` decimals, both times half away from zero. Zero of either
// sign is "0.00"; any other negative value keeps its sign, also when it
// rounds to zero. Infinities are "inf" and "-inf".
//   0.125, 2      -> "0.13"  (exact tie, away from zero)
//   12.315, 2     -> "12.32" (held as 12.3149999999999995..., whose 17 digits are 12.315000000000000)
//   2.675, 2      -> "2.67"  (held as 2.67499999999999982..., 17 digits 2.6749999999999998)
//   -0.001, 2     -> "-0.00"
std::size_t write_fixed(double value, int decimals, char* text);

// Copies the bytes of `piece` to `text`; gives their count.
inline std::size_t write_text(char* text, std::string_view piece) {
    if (!piece.empty()) std::memcpy(text, piece.data(), piece.size());  // an empty view may hold no pointer
    return piece.size();
}

// Writes `units` of 10^-decimals (0, 1 or 2 decimals, no point for none) as
// fixed-point text; gives its length.
//   (1234, 2) -> "12.34";  (5, 1) -> "0.5";  (42, 0) -> "42"
std::size_t write_fixed_units(std::uint32_t units, int decimals, char* text);

// Moves the `length` bytes at `text` right to end at `width`, blanks in
// front; gives the new length.
std::size_t pad_front(char* text, std::size_t length, std::size_t width);

// Whether the 17-significant-digit form of `magnitude`, rounded half up as
// write_fixed rounds it, is at least `halfway`: a decimal in units of 10^-9,
// in [0.005, 2^17), no power of ten, and less than 2^-28 away from
// `magnitude`. nullopt for a magnitude outside [2^-8, 2^17).
//   2.675:  held as 2.67499999999999982236..., 17 digits 2.6749999999999998  -> false
//   12.315: held as 12.31499999999999950262..., 17 digits 12.315000000000000 -> true
//   1.005:  held as 1.00499999999999989342..., 17 digits 1.0049999999999999  -> false
//   0.125:  held exactly                                                     -> true
std::optional<bool> seventeen_digits_reach(double magnitude, std::uint64_t halfway);

}  // namespace gazconv
