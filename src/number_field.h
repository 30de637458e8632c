// Number fields in their usual plain form: the reading that every line
// number of the target gazetteer and most real fields take, byte by byte and
// (where the build has it) sixteen bytes at a time.
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fast_paths.h"
#include "gazetteer.h"

namespace gazconv {

// A number field in its usual plain form, as its text gives it exactly:
// value = (negative ? -1 : 1) x (whole + nanos / 10^9).
inline constexpr std::uint32_t PLAIN_WHOLE_LIMIT = 100000;  // whole stays below it
// The most digits that either run of a plain number, its whole digits or its
// decimals, may have: nine digits fit in 32 bits.
inline constexpr int PLAIN_RUN_DIGITS = 9;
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
// 10^(PLAIN_RUN_DIGITS - n): what n decimals are multiplied by to give nanos.
inline constexpr std::array<std::uint32_t, PLAIN_RUN_DIGITS + 1> NANOS_PER_DECIMAL_PLACES = {
    1000000000, 100000000, 10000000, 1000000, 100000, 10000, 1000, 100, 10, 1};
}  // namespace field_bytes

// Reads the field at `column` by the rules of read_real_field when its
// number is plain: no exponent, at most PLAIN_RUN_DIGITS decimals, and an
// integer part below PLAIN_WHOLE_LIMIT in at most PLAIN_RUN_DIGITS digits
// (leading zeros among them); false otherwise, where read_real_field alone
// tells the value, and `number` is then unspecified. A letter E, e, D or d after the number followed by a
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
    // them; up to PLAIN_RUN_DIGITS of them fit in 32 bits, and longer runs
    // wrap harmlessly before they are refused.
    const char* const digits_start = byte;
    std::uint32_t whole = 0;
    for (; byte != end && is_digit(*byte); ++byte) whole = whole * 10 + static_cast<std::uint32_t>(*byte - '0');
    std::size_t digit_count = static_cast<std::size_t>(byte - digits_start);
    if (digit_count > PLAIN_RUN_DIGITS || whole >= PLAIN_WHOLE_LIMIT) return false;
    std::uint32_t fraction = 0;
    std::size_t decimals = 0;
    if (byte != end && *byte == '.') {
        const char* const fraction_start = ++byte;
        for (; byte != end && is_digit(*byte); ++byte) {
            fraction = fraction * 10 + static_cast<std::uint32_t>(*byte - '0');
        }
        decimals = static_cast<std::size_t>(byte - fraction_start);
        if (decimals > PLAIN_RUN_DIGITS) return false;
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

// The longest text of a number's digits and point in the usual layout.
inline constexpr unsigned USUAL_DIGITS = 8;

// A number field's value as a whole number of units of 10^-USUAL_DECIMALS,
// exactly: the most decimals that USUAL_DIGITS bytes hold, a point among them.
inline constexpr unsigned USUAL_DECIMALS = USUAL_DIGITS - 1;
inline constexpr std::uint64_t USUAL_UNITS_PER_ONE = 10000000;
static_assert(USUAL_UNITS_PER_ONE == 10000000 && USUAL_DECIMALS == 7);
struct FieldDigits {
    bool negative = false;    // as read_real_field signs it
    std::uint64_t units = 0;  // below PLAIN_WHOLE_LIMIT x USUAL_UNITS_PER_ONE
};

// The plain number of the same value (for units in the range above; others
// give some number, never undefined behaviour).
//   {-, 1160160000} (-116.016) -> -, 116, 16000000
inline PlainNumber plain_number(const FieldDigits& field) {
    assert(field.units < PLAIN_WHOLE_LIMIT * USUAL_UNITS_PER_ONE);
    constexpr std::uint32_t NANOS_PER_USUAL_UNIT = NANOS_PER_UNIT / USUAL_UNITS_PER_ONE;
    const auto whole = static_cast<std::uint32_t>(field.units / USUAL_UNITS_PER_ONE);
    const auto rest = static_cast<std::uint32_t>(field.units - whole * USUAL_UNITS_PER_ONE);
    return {field.negative, whole, rest * NANOS_PER_USUAL_UNIT};
}

// The three numbers of a record's line, read together where the record has
// the usual fixed layout.
struct RecordNumbers {
    FieldDigits latitude;
    FieldDigits longitude;
    FieldDigits size;
};

// The usual fixed layout: each number within its field, blanks before it
// and after it to the field's end; a number that reaches its field's last
// column is followed by a blank, or for the size, by a type text that
// neither continues it nor starts an exponent. Each number is an optional '-', then digits with at
// most one point, at most USUAL_DIGITS bytes of them, and a whole part below
// PLAIN_WHOLE_LIMIT.
inline constexpr std::size_t USUAL_LAYOUT_LENGTH = TYPE_COLUMN;

#if GAZCONV_SSE2
namespace detail {

// Byte classes of sixteen bytes, bit k for byte k.
struct ByteClasses {
    unsigned blank;
    unsigned digit;
    unsigned point;
    unsigned minus;
};

inline ByteClasses classify_bytes(const char* bytes) {
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i from_zero = _mm_sub_epi8(window, _mm_set1_epi8('0'));
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(from_zero, _mm_set1_epi8(9)), from_zero);
    return {static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(window, _mm_set1_epi8(' ')))),
            static_cast<unsigned>(_mm_movemask_epi8(digit)),
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(window, _mm_set1_epi8('.')))),
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(window, _mm_set1_epi8('-'))))};
}

// The number in the field whose bytes are `field` (bits 15 down) of the
// sixteen bytes at `window`, classified as `classes`: false when it has not
// the usual shape, blanks, the number, and blanks to the field's end. The
// digits come from the eight bytes that end with the number, the point taken
// out; the eight bytes before the window are readable.
inline bool usual_number(const char* window, const ByteClasses& classes, unsigned field, FieldDigits& number) {
    const unsigned text = field & ~classes.blank;
    const unsigned first = text & (0u - text);
    const unsigned after = text + first;  // the bit after the run of text, if it is one run
    const unsigned points = text & classes.point;
    // One run of digits and at most one point, a minus sign or a digit
    // first, a digit at least.
    if ((after & (after - 1)) != 0 || (text & ~(classes.digit | classes.point) & ~(classes.minus & first)) != 0 ||
        (points & (points - 1)) != 0 || (text & classes.digit) == 0) {
        return false;
    }
    const unsigned start = static_cast<unsigned>(std::countr_zero(text));
    const unsigned end = static_cast<unsigned>(std::countr_zero(after));
    const unsigned negative = (classes.minus >> start) & 1;
    const unsigned length = end - start - negative;  // the digits and the point
    const unsigned has_point = points != 0 ? 1 : 0;
    if (length > USUAL_DIGITS) return false;
    // Byte k of the word is window byte end - 8 + k; the point, if any, at
    // byte `at`, goes out as the bytes below it move up by one.
    std::uint64_t word = little_endian_word(window + end - 8);
    const unsigned at = has_point != 0 ? static_cast<unsigned>(std::countr_zero(points)) + 8 - end : 8;
    const std::uint64_t below = at == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * at)) - 1;
    word = has_point != 0 ? ((word & below) << 8) | (word & ~(below << 8 | 0xFF)) : word;
    const unsigned count = length - has_point;
    const std::uint64_t kept = ~std::uint64_t{0} << (64 - 8 * count);  // count is 1 to 8
    const unsigned decimals = has_point != 0 ? end - 1 - static_cast<unsigned>(std::countr_zero(points)) : 0;
    number.negative = negative != 0;
    number.units = std::uint64_t{eight_digit_value((word ^ ('0' * EVERY_BYTE)) & kept)} *
                   INTEGER_POWERS_OF_TEN[USUAL_DECIMALS - decimals];
    // A whole part below PLAIN_WHOLE_LIMIT, as the plain reading wants it.
    return number.units < PLAIN_WHOLE_LIMIT * USUAL_UNITS_PER_ONE;
}

}  // namespace detail
#endif

// The three numbers of the record by one pass over its columns 32 to 64, by
// SSE2, where the record has the usual fixed layout: true then, and each
// number's plain_number is what read_plain_field gives. False where it could not decide (another
// layout, a record shorter than USUAL_LAYOUT_LENGTH, a build without SSE2),
// and `numbers` is then unspecified; read_plain_field of each column stands
// behind it.
//   "Tycho  ...   -43.310    -11.360   85.29 Crater" -> true: -433100000, -113600000, +852900000 units
inline bool read_usual_record_numbers(std::string_view record, RecordNumbers& numbers) {
#if GAZCONV_SSE2
    using detail::classify_bytes;
    using detail::usual_number;
    if (record.size() < USUAL_LAYOUT_LENGTH) return false;
    // Sixteen bytes ending with each field: from columns 32, 41 and 49.
    constexpr std::size_t WINDOW = 16;
    const char* const latitude_window = record.data() + LONGITUDE_COLUMN - WINDOW;
    const char* const longitude_window = record.data() + SIZE_COLUMN - WINDOW;
    const char* const size_window = record.data() + TYPE_COLUMN - WINDOW;
    constexpr unsigned LATITUDE_BYTES = (1u << 16) - (1u << (WINDOW - (LONGITUDE_COLUMN - LATITUDE_COLUMN)));
    constexpr unsigned LONGITUDE_BYTES = (1u << 16) - (1u << (WINDOW - (SIZE_COLUMN - LONGITUDE_COLUMN)));
    constexpr unsigned SIZE_BYTES = (1u << 16) - (1u << (WINDOW - (TYPE_COLUMN - SIZE_COLUMN)));
    const detail::ByteClasses latitude = classify_bytes(latitude_window);
    const detail::ByteClasses longitude = classify_bytes(longitude_window);
    const detail::ByteClasses size = classify_bytes(size_window);
    // A number that fills its field to the last column ends at the next
    // field's first byte only when that is a blank, or for the size, when
    // the type text neither continues it nor starts an exponent.
    constexpr unsigned LAST = 1u << (WINDOW - 1);
    constexpr unsigned LONGITUDE_FIRST = LONGITUDE_BYTES & (0u - LONGITUDE_BYTES);
    constexpr unsigned SIZE_FIRST = SIZE_BYTES & (0u - SIZE_BYTES);
    if ((latitude.blank & LAST) == 0 && (longitude.blank & LONGITUDE_FIRST) == 0) return false;
    if ((longitude.blank & LAST) == 0 && (size.blank & SIZE_FIRST) == 0) return false;
    if ((size.blank & LAST) == 0) {
        // The record's end is a byte that is no digit, point, sign or letter.
        const char type_first = record.size() > TYPE_COLUMN ? record[TYPE_COLUMN] : ' ';
        const char type_second = record.size() > TYPE_COLUMN + 1 ? record[TYPE_COLUMN + 1] : ' ';
        if (field_bytes::is_digit(type_first) || type_first == '.' ||
            (field_bytes::is_exponent_letter(type_first) &&
             (field_bytes::is_digit(type_second) || type_second == '+' || type_second == '-'))) {
            return false;
        }
    }
    // All three read, whatever the first gives: no branch between them.
    const bool latitude_read = usual_number(latitude_window, latitude, LATITUDE_BYTES, numbers.latitude);
    const bool longitude_read = usual_number(longitude_window, longitude, LONGITUDE_BYTES, numbers.longitude);
    const bool size_read = usual_number(size_window, size, SIZE_BYTES, numbers.size);
    return latitude_read && longitude_read && size_read;
#else
    (void)record;
    (void)numbers;
    return false;
#endif
}

// The layout of the published lists: each number ends at its field's last
// column, its point at a fixed place, four decimals for the coordinates and
// two for the size, the type text straight after the size:
//   columns 37-47 "   -43.8747", 48-56 " 143.2994", 57-64 "   15.55", 65 "Crater"
// Before the point one to three digits (four for the size), before them a
// blank or a minus sign, and blanks back to the field's first column, which
// is therefore never a digit for the longitude and the size: no number runs
// into the next.
inline constexpr std::size_t PUBLISHED_LATITUDE_POINT = 43;
inline constexpr std::size_t PUBLISHED_LONGITUDE_POINT = 52;
inline constexpr std::size_t PUBLISHED_SIZE_POINT = 62;
static_assert(PUBLISHED_LATITUDE_POINT + 5 == LONGITUDE_COLUMN && PUBLISHED_LONGITUDE_POINT + 5 == SIZE_COLUMN &&
              PUBLISHED_SIZE_POINT + 3 == TYPE_COLUMN);

namespace detail {

// 0x80 in each byte of the word that is not a digit.
inline std::uint64_t not_digit_bytes(std::uint64_t word) {
    return nonzero_bytes((word & (0xF0 * EVERY_BYTE)) ^ ('0' * EVERY_BYTE)) |
           ((((word & (0x0F * EVERY_BYTE)) + 6 * EVERY_BYTE) << 3) & HIGH_BITS);
}

// The integer part of a published field from the eight bytes before its
// point (`before`, byte 7 next to the point), of which the last
// `field_bytes` belong to the field: the count of its digits, 1 to
// `most_digits` (below field_bytes), and its sign; 0 where the bytes have
// another shape.
inline unsigned published_integer_part(std::uint64_t before, unsigned field_bytes, unsigned most_digits,
                                       bool& negative) {
    const std::uint64_t not_digit = not_digit_bytes(before);
    // The byte before the digits, which lies in the field as most_digits < field_bytes.
    const unsigned stop = not_digit == 0 ? 0 : static_cast<unsigned>(63 - std::countl_zero(not_digit)) / 8;
    const unsigned digits = 7 - stop;
    if (digits == 0 || digits > most_digits) return 0;
    const unsigned stop_byte = static_cast<unsigned>(before >> (8 * stop)) & 0xFF;
    // The field's bytes below the stop: blanks.
    const std::uint64_t below_stop = ((std::uint64_t{1} << (8 * stop)) - 1) & (~std::uint64_t{0} << (8 * (8 - field_bytes)));
    const std::uint64_t not_blank = nonzero_bytes(before ^ (' ' * EVERY_BYTE));
    if ((stop_byte != ' ' && stop_byte != '-') || (not_blank & below_stop) != 0) return 0;
    negative = stop_byte == '-';
    return digits;
}

// The value of `digits` integer digits and `decimals` decimals in units of
// the last decimal, from the eight bytes that end with the last decimal, the
// point among them at byte 7 - decimals.
//   "43.8747" in " -43.8747"[1..], 2 digits, 4 decimals -> 438747
inline std::uint32_t published_value(std::uint64_t word, unsigned digits, unsigned decimals) {
    const unsigned point = 7 - decimals;
    const std::uint64_t below_point = (std::uint64_t{1} << (8 * point)) - 1;
    // The point out: the bytes below it move up one, a zero comes in.
    const std::uint64_t values = word ^ ('0' * EVERY_BYTE);
    const std::uint64_t joined = ((values & below_point) << 8) | (values & (~below_point << 8));
    const std::uint64_t kept = ~std::uint64_t{0} << (64 - 8 * (digits + decimals));
    return eight_digit_value(joined & kept);
}

}  // namespace detail

// The three numbers of the record where it has the published layout above,
// by words of its bytes on any build: true then, with each number as
// read_plain_field reads it; false where it has another layout, and
// `numbers` is then unspecified. read_usual_record_numbers and
// read_plain_field stand behind it.
//   "Ryder ...   -43.8747 143.2994   15.55Crater" -> true: -438747000, +1432994000, +155500000 units
inline bool read_published_record_numbers(std::string_view record, RecordNumbers& numbers) {
    using detail::not_digit_bytes;
    using detail::published_integer_part;
    using detail::published_value;
    if (record.size() < TYPE_COLUMN) return false;
    const char* const r = record.data();
    if (r[PUBLISHED_LATITUDE_POINT] != '.' || r[PUBLISHED_LONGITUDE_POINT] != '.' || r[PUBLISHED_SIZE_POINT] != '.') {
        return false;
    }
    // The decimals: the bytes after each point to its field's end.
    const std::uint64_t latitude_word = little_endian_word(r + LONGITUDE_COLUMN - 8);
    const std::uint64_t longitude_word = little_endian_word(r + SIZE_COLUMN - 8);
    const std::uint64_t size_word = little_endian_word(r + TYPE_COLUMN - 8);
    constexpr std::uint64_t FOUR_DECIMALS = 0xFFFFFFFF00000000u;
    constexpr std::uint64_t TWO_DECIMALS = 0xFFFF000000000000u;
    if (((not_digit_bytes(latitude_word) | not_digit_bytes(longitude_word)) & FOUR_DECIMALS) != 0 ||
        (not_digit_bytes(size_word) & TWO_DECIMALS) != 0) {
        return false;
    }
    // A type text that neither continues the size nor starts an exponent.
    if (record.size() > TYPE_COLUMN) {
        const char first = r[TYPE_COLUMN];
        const char second = record.size() > TYPE_COLUMN + 1 ? r[TYPE_COLUMN + 1] : ' ';
        if (field_bytes::is_digit(first) ||
            (field_bytes::is_exponent_letter(first) &&
             (field_bytes::is_digit(second) || second == '+' || second == '-'))) {
            return false;
        }
    }
    bool latitude_negative = false, longitude_negative = false, size_negative = false;
    const unsigned latitude = published_integer_part(little_endian_word(r + PUBLISHED_LATITUDE_POINT - 8),
                                                     PUBLISHED_LATITUDE_POINT - LATITUDE_COLUMN, 3, latitude_negative);
    const unsigned longitude = published_integer_part(little_endian_word(r + PUBLISHED_LONGITUDE_POINT - 8),
                                                      PUBLISHED_LONGITUDE_POINT - LONGITUDE_COLUMN, 3,
                                                      longitude_negative);
    const unsigned size =
        published_integer_part(size_word << 24, PUBLISHED_SIZE_POINT - SIZE_COLUMN, 4, size_negative);
    if (latitude == 0 || longitude == 0 || size == 0) return false;
    // Units of 10^-4 and 10^-2, then of 10^-USUAL_DECIMALS.
    numbers.latitude = {latitude_negative, std::uint64_t{published_value(latitude_word, latitude, 4)} * 1000};
    numbers.longitude = {longitude_negative, std::uint64_t{published_value(longitude_word, longitude, 4)} * 1000};
    numbers.size = {size_negative, std::uint64_t{published_value(size_word, size, 2)} * 100000};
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

}  // namespace gazconv
