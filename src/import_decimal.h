// The numbers of an export as its decimal text: read, rounded half away
// from zero to a fixed count of decimals, and written back as text, all in
// whole units of the last decimal, never through a binary double.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gazconv::import {

enum class DecimalStatus {
    done,
    empty,        // nothing but blanks
    not_decimal,  // anything but [+-]digits[.digits] between blanks
    too_large,    // more integer digits than any field of lushgaz.txt could hold
};

// Reads `text` (blanks around it allowed): an optional sign, digits with at
// most one '.', at least one digit; no exponent. Gives in `units` its value
// times 10^decimals (decimals at most 6), rounded half away from zero by the
// first dropped digit. A value that rounds to zero has no sign.
//   "-11.22", 4   -> -112200
//   "2.00005", 4  -> 20001
//   "-0.00004", 4 -> 0
DecimalStatus read_decimal(std::string_view text, unsigned decimals, std::int64_t& units);
// The full reading alone, behind the shortcut of the usual text that
// read_decimal takes first (for the tests that hold the two to each other).
DecimalStatus read_decimal_exact(std::string_view text, unsigned decimals, std::int64_t& units);

// Appends units / 10^decimals as text with exactly `decimals` decimals,
// a leading '-' when negative, right-aligned in `width` bytes (wider text
// is appended as it is).
//   -112200, 4, 11 -> "   -11.2200"
void append_decimal(std::string& out, std::int64_t units, unsigned decimals, std::size_t width);

// The same text written into the `width` bytes from `field`, blanks in
// front, from its last digit back: the layout's own writer. False, with the
// field's bytes undefined, where the text is wider than `width`.
//   -112200, 4, 11 -> "   -11.2200";  -112200, 4, 7 -> false
bool write_decimal_field(char* field, std::size_t width, std::int64_t units, unsigned decimals);

}  // namespace gazconv::import
