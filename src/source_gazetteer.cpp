// The source: reads taken in pieces and cleaned into records, and the rules
// by which each field is read.
#include "source_gazetteer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>

#include "fast_paths.h"
#include "memory_pages.h"
#include "special_bytes.h"

namespace gazconv {

namespace {

using field_bytes::is_digit;
using field_bytes::is_exponent_letter;
using field_bytes::is_white_space;

// Position of the first byte at or after `position` that is not white space.
std::size_t skip_white_space(std::string_view text, std::size_t position) {
    while (position < text.size() && is_white_space(static_cast<unsigned char>(text[position]))) ++position;
    return position;
}

// Passes over an optional '+' or '-' at `position`; true for '-'.
bool skip_sign(std::string_view text, std::size_t& position) {
    if (position >= text.size() || (text[position] != '+' && text[position] != '-')) return false;
    return text[position++] == '-';
}

// Cleans the first `limit` bytes of `bytes` in place into a record and gives
// its length: the text ends at the first CR, LF or NUL, 0x92 before it
// becomes an apostrophe, and trailing blanks are dropped. `stop` is where
// the text ended: that CR, LF or NUL, or `limit`.
//   "Name \x92s  \r\n", 40 -> 7 ("Name 's"), stop 9 (the CR)
std::size_t clean_record(char* bytes, std::size_t limit, std::size_t& stop) {
    std::size_t end = find_special_byte(bytes, 0, limit);
    while (end < limit && static_cast<unsigned char>(bytes[end]) == 0x92) {
        bytes[end] = '\'';
        end = find_special_byte(bytes, end + 1, limit);
    }
    stop = end;
    while (end > 0 && bytes[end - 1] == ' ') --end;
    return end;
}

// An exponent this large already puts any mantissa of a record far beyond the
// range of a double, so larger ones are held at it.
constexpr std::int64_t EXPONENT_LIMIT = 100000;

// A record holds at most 82 digits; longer texts keep this many and stand for
// the rest by one sticky digit, which leaves the rounding unchanged because
// no halfway point between doubles needs more than 767 significant digits.
constexpr std::size_t KEPT_DIGITS = 800;

// Room after the kept digits: the sticky digit, "e", and the scale's sign and
// at most 19 digits.
constexpr std::size_t EXPONENT_TEXT_CAPACITY = 1 + 1 + 1 + 19;

// The significant digits of a number of at most this many fit in 64 bits.
constexpr std::size_t SIGNIFICAND_DIGITS = 19;

// Every integer up to 2^53 is a double, and so is every power of ten up to
// 10^22: a product or quotient of two such doubles, rounded once, is the
// double nearest to the number. This needs double arithmetic without extra
// precision, which x86 gives on SSE2 and not on the x87.
constexpr std::uint64_t EXACT_SIGNIFICAND_LIMIT = std::uint64_t{1} << 53;
constexpr std::int64_t EXACT_SCALE = 22;
constexpr double POWERS_OF_TEN[EXACT_SCALE + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
static_assert(INTEGER_POWERS_OF_TEN.size() > SIGNIFICAND_DIGITS);
#if defined(__i386__) && FLT_EVAL_METHOD != 0
#error "doubles must be computed without extra precision: build with -msse2 -mfpmath=sse"
#endif

// A number text scanned once: the mantissa's digits as written, and its
// significant digits (those from the first nonzero one on) with the decimal
// scale that makes their value: value = significant digits x 10^scale.
//   "0012.50e1" -> significand 1250, 4 significant digits, scale -1
struct ScannedNumber {
    std::string_view integer_digits;   // before the point
    std::string_view fraction_digits;  // after the point
    std::uint64_t significand = 0;     // the first SIGNIFICAND_DIGITS significant digits
    std::size_t significant_digits = 0;
    std::int64_t scale = 0;
};

// Scans the mantissa and exponent from `position`, just after the sign.
// False when the mantissa has no digit.
bool scan_number(std::string_view text, std::size_t position, ScannedNumber& number) {
    const std::size_t size = text.size();
    const std::size_t integer_start = position;
    std::uint64_t significand = 0;
    std::size_t significant = 0;
    // Leading zeros leave both counts at zero; only significant digits are counted.
    for (; position < size && is_digit(text[position]); ++position) {
        const unsigned digit = static_cast<unsigned>(text[position] - '0');
        if (significant < SIGNIFICAND_DIGITS) significand = significand * 10 + digit;
        significant += significant != 0 || digit != 0;
    }
    number.integer_digits = text.substr(integer_start, position - integer_start);
    // Digits beyond the first SIGNIFICAND_DIGITS are counted, not kept, and
    // count toward the scale as the tens that they stand for.
    std::int64_t scale = significant > SIGNIFICAND_DIGITS ? static_cast<std::int64_t>(significant - SIGNIFICAND_DIGITS) : 0;
    if (position < size && text[position] == '.') {
        const std::size_t fraction_start = ++position;
        for (; position < size && is_digit(text[position]); ++position) {
            const unsigned digit = static_cast<unsigned>(text[position] - '0');
            if (significant < SIGNIFICAND_DIGITS) {
                significand = significand * 10 + digit;
                --scale;
            }
            significant += significant != 0 || digit != 0;
        }
        number.fraction_digits = text.substr(fraction_start, position - fraction_start);
    }
    if (number.integer_digits.empty() && number.fraction_digits.empty()) return false;

    if (position < size && is_exponent_letter(text[position])) {
        std::size_t exponent_position = position + 1;
        const bool exponent_negative = skip_sign(text, exponent_position);
        std::int64_t exponent = 0;
        for (; exponent_position < size && is_digit(text[exponent_position]); ++exponent_position) {
            if (exponent < EXPONENT_LIMIT) exponent = exponent * 10 + (text[exponent_position] - '0');
        }
        scale += exponent_negative ? -exponent : exponent;  // no digit: no exponent, and 0 added
    }
    number.significand = significand;
    number.significant_digits = significant;
    number.scale = scale;
    return true;
}

// The double nearest to the scanned number by one exact operation, where the
// significand and the power of ten are both exact doubles; false otherwise.
// A scale above 22 still qualifies when the significand times the excess
// tens stays an exact integer.
//   1239531 x 10^19  -> 1239531.0 * 1e19
//   5 x 10^25        -> 5000.0 * 1e22
bool exact_magnitude(const ScannedNumber& number, double& magnitude) {
    if (number.significant_digits > SIGNIFICAND_DIGITS) return false;
    std::uint64_t significand = number.significand;
    if (significand > EXACT_SIGNIFICAND_LIMIT) return false;
    std::int64_t scale = number.scale;
    if (scale > EXACT_SCALE && scale - EXACT_SCALE <= static_cast<std::int64_t>(SIGNIFICAND_DIGITS)) {
        const std::uint64_t excess = INTEGER_POWERS_OF_TEN[static_cast<std::size_t>(scale - EXACT_SCALE)];
        if (significand > EXACT_SIGNIFICAND_LIMIT / excess) return false;
        significand *= excess;
        scale = EXACT_SCALE;
    }
    if (scale < -EXACT_SCALE || scale > EXACT_SCALE) return false;
    const double exact = static_cast<double>(significand);
    magnitude = scale < 0 ? exact / POWERS_OF_TEN[-scale] : exact * POWERS_OF_TEN[scale];
    return true;
}

// The double nearest to the scanned number, by from_chars on its significant
// digits and scale: "DIGITSeSCALE". from_chars rounds correctly and knows no
// locale; the numbers that it would compute by floating-point arithmetic are
// those that exact_magnitude takes first, so its result does not depend on
// how the platform rounds. Its out-of-range result is told apart by the
// magnitude: overflow needs a large exponent, underflow a small one.
double general_magnitude(const ScannedNumber& number) {
    char text[KEPT_DIGITS + EXPONENT_TEXT_CAPACITY];
    std::size_t length = 0;
    bool dropped_nonzero = false;
    for (const std::string_view digits : {number.integer_digits, number.fraction_digits}) {
        for (const char digit : digits) {
            if (length == 0 && digit == '0') continue;  // a leading zero
            if (length < KEPT_DIGITS) {
                text[length++] = digit;
            } else {
                dropped_nonzero = dropped_nonzero || digit != '0';
            }
        }
    }
    // The scale counts from the first SIGNIFICAND_DIGITS digits; the text
    // holds `length` of them, and a sticky '1' stands for nonzero dropped ones.
    std::int64_t scale = number.scale +
                         static_cast<std::int64_t>(std::min(number.significant_digits, SIGNIFICAND_DIGITS)) -
                         static_cast<std::int64_t>(length);
    if (dropped_nonzero) {
        text[length++] = '1';
        --scale;
    }
    const std::size_t digit_count = length;
    text[length++] = 'e';
    length = static_cast<std::size_t>(std::to_chars(text + length, text + sizeof text, scale).ptr - text);

    double magnitude = 0.0;
    const auto result = std::from_chars(text, text + length, magnitude);
    if (result.ec == std::errc::result_out_of_range) {
        const std::int64_t leading_exponent = scale + static_cast<std::int64_t>(digit_count) - 1;
        magnitude = leading_exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return magnitude;
}

}  // namespace

namespace {

// The length of the read that starts at `read`, `available` bytes on, when
// it is complete there; 0 when the read may go on in bytes not yet taken.
// `stop` is where cleaning ended its text: no LF comes before it.
std::size_t complete_read_length(const char* read, std::size_t available, std::size_t stop, bool at_end) {
    // The read's LF is mostly the byte there, or the next after a CR.
    if (stop < available && read[stop] == '\n') return stop + 1;
    if (stop + 1 < available && read[stop] == '\r' && read[stop + 1] == '\n') return stop + 2;
    if (const void* line_feed = std::memchr(read + stop, '\n', available - stop)) {
        return static_cast<std::size_t>(static_cast<const char*>(line_feed) - read) + 1;
    }
    return available == MAX_READ_LENGTH || at_end ? available : 0;
}

}  // namespace

LoadStatus take_feature_records(SourceReader source, char* buffer, RecordConsumer consumer) {
    populate_pages(buffer, SOURCE_BUFFER_SIZE);
    return take_feature_records_through(source, std::span<char>(buffer, SOURCE_BUFFER_SIZE), consumer);
}

namespace {

// Hands on every read that is complete in the `size` bytes at `buffer`
// (every read there, at the end of the source) and gives where the first
// read that goes on in bytes not yet taken starts; false where the consumer
// refused a record.
bool take_complete_reads(char* buffer, std::size_t size, bool at_end, RecordConsumer consumer, std::size_t& position) {
    position = 0;
    while (position < size) {
        const std::size_t available = std::min(size - position, MAX_READ_LENGTH);
        char* const read = buffer + position;
        std::size_t stop = 0;
        const std::size_t record_length = clean_record(read, std::min(available, MAX_RECORD_LENGTH), stop);
        const std::size_t length = complete_read_length(read, available, stop, at_end);
        if (length == 0) break;  // the read goes on in the next piece
        if (!consumer(std::string_view(read, record_length))) return false;
        position += length;
    }
    return true;
}

}  // namespace

LoadStatus take_feature_records_through(SourceReader source, std::span<char> bytes, RecordConsumer consumer) {
    // The buffer holds the start of a read left over from the piece before
    // (fewer than MAX_READ_LENGTH bytes), then the next piece. Each read is
    // cleaned where it lies; a read that goes on in the next piece is cleaned
    // again there, which changes nothing more.
    constexpr std::size_t AROUND_PIECE = SOURCE_BUFFER_SIZE - SOURCE_PIECE_SIZE;
    const std::size_t piece_size = bytes.size() - AROUND_PIECE;
    char* const buffer = bytes.data();
    std::size_t pending = 0;
    for (bool at_end = false; !at_end;) {
        const long got = source(buffer + pending, piece_size);
        if (got < 0) return LoadStatus::read_failed;
        at_end = got == 0;
        const std::size_t size = pending + static_cast<std::size_t>(got);
        std::size_t position = 0;
        if (!take_complete_reads(buffer, size, at_end, consumer, position)) return LoadStatus::too_many_features;
        pending = size - position;
        std::memmove(buffer, buffer + position, pending);
    }
    return LoadStatus::loaded;
}

LoadStatus take_feature_records_in(std::span<char> bytes, RecordConsumer consumer) {
    std::size_t position = 0;
    return take_complete_reads(bytes.data(), bytes.size(), true, consumer, position) ? LoadStatus::loaded
                                                                                      : LoadStatus::too_many_features;
}

namespace {

// Where the words of the name's bytes begin: the last one overlaps the one
// before, to end at NAME_WIDTH.
constexpr std::array<std::size_t, 5> NAME_WORD_OFFSETS = {0, 8, 16, 24, NAME_WIDTH - 8};

}  // namespace

namespace detail {

std::string_view name_text_portable(std::string_view record) {
    std::size_t length = std::min(record.size(), NAME_WIDTH);
    while (length > 0 && record[length - 1] == ' ') --length;
    return record.substr(0, length);
}

std::string_view name_text_words(std::string_view record) {
    if (record.size() < NAME_WIDTH) return name_text_portable(record);
    // The name ends after the last byte that is not a blank, in the last
    // word that has one: chosen without branches, since names are of any
    // length.
    std::size_t length = 0;
    for (const std::size_t offset : NAME_WORD_OFFSETS) {
        const std::uint64_t flags = nonzero_bytes(little_endian_word(record.data() + offset) ^ (EVERY_BYTE * ' '));
        const std::size_t last = static_cast<std::size_t>(63 - std::countl_zero(flags | 1)) / 8;
        length = flags != 0 ? offset + last + 1 : length;
    }
    return record.substr(0, length);
}

#if GAZCONV_SSE2
// The blanks of the name's 36 bytes from three loads, the last overlapping
// the one before, as one 64-bit mask; the name ends after the highest bit
// that is not a blank.
std::string_view name_text_sse2(std::string_view record) {
    if (record.size() < NAME_WIDTH) return name_text_portable(record);
    constexpr std::size_t LAST_LOAD = NAME_WIDTH - 16;
    const __m128i blanks = _mm_set1_epi8(' ');
    const auto not_blank = [&](std::size_t offset) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record.data() + offset));
        return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, blanks))) ^ 0xFFFFu}
               << offset;
    };
    const std::uint64_t text = not_blank(0) | not_blank(16) | not_blank(LAST_LOAD);
    return record.substr(0, static_cast<std::size_t>(std::bit_width(text)));
}
#endif

}  // namespace detail

std::string_view name_text(std::string_view record) {
#if GAZCONV_SSE2
    return detail::name_text_sse2(record);
#else
    return detail::name_text_words(record);
#endif
}

namespace {

// The sign and the number of the field at `column`; false when the field
// has no digit, which reads as +0.0.
bool scan_field(std::string_view record, std::size_t column, bool& negative, ScannedNumber& number) {
    if (record.size() <= column) return false;
    std::size_t position = skip_white_space(record, column);
    negative = skip_sign(record, position);
    return scan_number(record, position, number);
}

}  // namespace

double read_real_field(std::string_view record, std::size_t column) {
    // Each way gives the double nearest to the field, the first that decides:
    // the plain reading of the usual fields, one exact operation on the
    // scanned digits, from_chars on them.
    PlainNumber plain;
    if (read_plain_field(record, column, plain)) return plain_value(plain);
    bool negative = false;
    ScannedNumber number;
    if (!scan_field(record, column, negative, number)) return 0.0;
    double magnitude = 0.0;
    if (number.significant_digits != 0 && !exact_magnitude(number, magnitude)) magnitude = general_magnitude(number);
    return negative ? -magnitude : magnitude;
}

std::int32_t read_integer_field(std::string_view record, std::size_t column) {
    if (record.size() <= column) return 0;
    std::size_t position = skip_white_space(record, column);
    const bool negative = skip_sign(record, position);
    std::uint32_t value = 0;  // unsigned arithmetic wraps modulo 2^32
    for (; position < record.size() && is_digit(record[position]); ++position) {
        value = value * 10u + static_cast<std::uint32_t>(record[position] - '0');
    }
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

}  // namespace gazconv
