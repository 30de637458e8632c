// The source gazetteer "lushgaz.txt": taking it in reads, cleaning each read
// into a feature record, and the rules by which every field is read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

#include "gazetteer.h"

namespace gazconv {

enum class SourceReadStatus { complete, failed };

// Reads the whole open file into `bytes`, but never more than
// SOURCE_BYTE_LIMIT bytes: a file longer than that holds more reads than the
// record table has room for, which loading then reports.
inline constexpr std::size_t SOURCE_BYTE_LIMIT = MAX_FEATURES * MAX_READ_LENGTH + 1;
SourceReadStatus read_source_bytes(std::FILE* source, std::vector<char>& bytes);

enum class LoadStatus { loaded, too_many_features };

// Splits `source` into reads (up to and including the next LF, at most 399
// bytes), cleans each in place into a record and stores its view in `table`,
// in source order. Stops with too_many_features at the read that would be
// record MAX_FEATURES + 1; the records stored so far stay in the table.
LoadStatus load_feature_records(std::span<char> source, RecordTable& table);

// Cleans one read in place and gives the feature record, a prefix of it: the
// text ends before the first CR, LF or NUL and after at most 82 bytes, 0x92
// becomes an apostrophe, and trailing blanks (0x20 only) are dropped.
//   "Aitken   \r\n"  -> "Aitken"
//   "Tab\t\n"        -> "Tab\t"
//   "a\rb\n"         -> "a"
std::string_view clean_read(std::span<char> read);

// The record's bytes from `column` to its end; empty when the record is no
// longer than `column`.
inline std::string_view field_text(std::string_view record, std::size_t column) {
    if (record.size() <= column) return {};
    return record.substr(column);
}

// The first NAME_WIDTH bytes of the record without their trailing blanks.
std::string_view name_text(std::string_view record);

// Reads a real number starting at `column`: white space (0x09-0x0D, 0x20), an
// optional sign, digits with at most one '.', at least one digit, and an
// optional exponent after E, e, D or d. Gives the double nearest to it with
// its sign; no digits give +0.0; overflow gives an infinity, underflow a zero.
//   "  12.5Dorsum" -> 12.5    (D without a digit after it is no exponent)
//   "-0.00"        -> -0.0
//   "2D2"          -> 200.0
//   "- 5"          -> +0.0
double read_real_field(std::string_view record, std::size_t column);

// read_real_field by the general scanner alone, without the plain reading
// that read_real_field takes first for the usual fields; the tests hold the
// one against the other.
double scan_real_field(std::string_view record, std::size_t column);

// A number field in its usual plain form, as its text gives it exactly:
// value = (negative ? -1 : 1) x (whole + nanos / 10^9).
inline constexpr std::uint32_t PLAIN_WHOLE_LIMIT = 100000;  // whole stays below it
inline constexpr int PLAIN_DECIMALS = 9;
inline constexpr std::uint32_t NANOS_PER_UNIT = 1000000000;
struct PlainNumber {
    bool negative = false;  // as read_real_field signs it: "-0" is negative, "-" alone (no digit) is not
    std::uint32_t whole = 0;
    std::uint32_t nanos = 0;  // below NANOS_PER_UNIT
};

// 10^0 to 10^19, every power of ten that 64 bits hold.
inline constexpr auto INTEGER_POWERS_OF_TEN = [] {
    std::array<std::uint64_t, 20> powers{};
    powers[0] = 1;
    for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
    return powers;
}();

// The classes of bytes in the number grammar of read_real_field.
namespace field_bytes {
inline bool is_white_space(unsigned char byte) { return byte == ' ' || (byte >= 0x09 && byte <= 0x0D); }
inline bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }
inline bool is_exponent_letter(char byte) { return byte == 'E' || byte == 'e' || byte == 'D' || byte == 'd'; }
// 10^(PLAIN_DECIMALS - n): what n decimals are multiplied by to give nanos.
inline constexpr std::array<std::uint32_t, PLAIN_DECIMALS + 1> NANOS_PER_DECIMAL_PLACES = {
    1000000000, 100000000, 10000000, 1000000, 100000, 10000, 1000, 100, 10, 1};
}  // namespace field_bytes

// Reads the field at `column` by the rules of read_real_field when its
// number is plain: no exponent, at most PLAIN_DECIMALS decimals and an
// integer part below PLAIN_WHOLE_LIMIT (leading zeros are free); false
// otherwise, where read_real_field alone tells the value, and `number` is
// then unspecified. A letter E, e, D or d after the number followed by a
// digit or a sign counts as an exponent. Inline, so that the number stays
// in registers rather than going through memory.
//   "  -32.928 Crater" -> -, 32, 928000000
//   "12.5Dorsum"       -> +, 12, 500000000  (D followed by no digit)
//   "- 5", ".", ""     -> +, 0, 0           (no digit: positive zero)
//   "007.25"           -> +, 7, 250000000
//   "1.5e2", "100000", "0.1234567891" -> false
inline bool read_plain_field(std::string_view record, std::size_t column, PlainNumber& number) {
    using namespace field_bytes;
    number = PlainNumber{};
    if (record.size() <= column) return true;
    const char* const end = record.data() + record.size();
    const char* byte = record.data() + column;
    // Blanks first, the white space of nearly every field.
    while (byte != end && (*byte == ' ' || is_white_space(static_cast<unsigned char>(*byte)))) ++byte;
    bool negative = false;
    if (byte != end && (*byte == '-' || *byte == '+')) negative = *byte++ == '-';
    // The digits are counted in the loops and their count tested after
    // them; up to PLAIN_DECIMALS of them fit in 32 bits, and longer runs
    // wrap harmlessly before they are refused.
    const char* const digits_start = byte;
    std::uint32_t whole = 0;
    for (; byte != end && is_digit(*byte); ++byte) whole = whole * 10 + static_cast<std::uint32_t>(*byte - '0');
    std::size_t digit_count = static_cast<std::size_t>(byte - digits_start);
    if (digit_count > PLAIN_DECIMALS || whole >= PLAIN_WHOLE_LIMIT) return false;
    std::uint32_t fraction = 0;
    std::size_t decimals = 0;
    if (byte != end && *byte == '.') {
        const char* const fraction_start = ++byte;
        for (; byte != end && is_digit(*byte); ++byte) {
            fraction = fraction * 10 + static_cast<std::uint32_t>(*byte - '0');
        }
        decimals = static_cast<std::size_t>(byte - fraction_start);
        if (decimals > PLAIN_DECIMALS) return false;
        digit_count += decimals;
    }
    if (digit_count == 0) return true;  // no number: positive zero
    if (byte != end && is_exponent_letter(*byte) && byte + 1 != end &&
        (is_digit(byte[1]) || byte[1] == '+' || byte[1] == '-')) {
        return false;
    }
    number.negative = negative;
    number.whole = whole;
    number.nanos = fraction * NANOS_PER_DECIMAL_PLACES[decimals];
    return true;
}

// The double that read_real_field gives for a plain number's text: the one
// nearest to it, by one correctly rounded division of exact doubles.
//   {-, 0, 0} -> -0.0,  {+, 2, 675000000} -> 2.67499999999999982236431605997495353221893310546875
inline double plain_value(const PlainNumber& number) {
    // Below 10^5 x 10^9 < 2^53: an exact double, as is 10^9.
    const std::uint64_t nanos = std::uint64_t{number.whole} * NANOS_PER_UNIT + number.nanos;
    const double magnitude = static_cast<double>(nanos) / static_cast<double>(NANOS_PER_UNIT);
    return number.negative ? -magnitude : magnitude;
}

// Reads a signed decimal integer starting at `column`, as read_real_field
// would skip and sign it, stopping at the first non-digit. The value wraps
// modulo 2^32 into the int32 range; no digit gives 0.
//   "12.9" -> 12,  "1.5E2" -> 1,  "2147483648" -> -2147483648
std::int32_t read_integer_field(std::string_view record, std::size_t column);

namespace detail {

// Position of the first CR, LF, NUL or 0x92 in [position, limit) of `bytes`
// (position <= limit), `limit` when there is none: where cleaning stops or
// changes a byte. `portable` is plain C++; `simd` takes sixteen bytes at a
// time where the processor is sure to have SSE2 (x86-64, and the i686
// builds, which require it) and is `portable` elsewhere. The two agree.
//   "ab\rc\n", 0, 5 -> 2;   "ab\rc\n", 3, 5 -> 4;   "abc", 0, 3 -> 3
std::size_t find_special_byte_portable(const char* bytes, std::size_t position, std::size_t limit);
std::size_t find_special_byte_simd(const char* bytes, std::size_t position, std::size_t limit);

}  // namespace detail

}  // namespace gazconv
