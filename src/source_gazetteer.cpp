#include "source_gazetteer.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace gazconv {

namespace {

constexpr std::size_t READ_CHUNK = 64 * 1024;

bool is_white_space(unsigned char byte) { return byte == ' ' || (byte >= 0x09 && byte <= 0x0D); }

bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }

bool is_exponent_letter(char byte) { return byte == 'E' || byte == 'e' || byte == 'D' || byte == 'd'; }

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

// Asks the system to map the whole pages in [data, data + size) at once,
// where it can: one call instead of a page fault per page touched. Only a
// hint; without it the pages come one fault at a time as before.
void prefault(const void* data, std::size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr std::uintptr_t PAGE = 4096;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + PAGE - 1) & ~(PAGE - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(PAGE - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)size;
#endif
}

bool is_special_byte(char byte) {
    return byte == '\r' || byte == '\n' || byte == '\0' || static_cast<unsigned char>(byte) == 0x92;
}

// Position of the first CR, LF, NUL or 0x92 in [position, limit) of
// `bytes`, `limit` when there is none. Where the first byte of a word is its
// lowest, eight bytes are tested at once for one below 0x20 or from 0x80 on
// (the lowest flag in the word is exact: borrows only go upward); such a
// byte is rarely anything but the CR before the line end.
std::size_t find_special_byte(const char* bytes, std::size_t position, std::size_t limit) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101u;
        while (limit - position >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes + position, 8);
            const std::uint64_t flags = ((word - EVERY_BYTE * 0x20) | word) & (EVERY_BYTE * 0x80);
            if (flags == 0) {
                position += 8;
                continue;
            }
            position += static_cast<std::size_t>(std::countr_zero(flags)) / 8;
            if (is_special_byte(bytes[position])) return position;
            ++position;
        }
    }
    while (position < limit && !is_special_byte(bytes[position])) ++position;
    return position;
}

// An exponent this large already puts any mantissa of a record far beyond the
// range of a double, so larger ones are held at it.
constexpr long EXPONENT_LIMIT = 100000;

// A record holds at most 82 digits; longer texts keep this many and stand for
// the rest by one sticky digit, which leaves the rounding unchanged because
// no halfway point between doubles needs more than 767 significant digits.
constexpr std::size_t KEPT_DIGITS = 800;

// Up to 15 digits make an exact double, and so does 10^22; one division of
// the two then rounds as from_chars rounds the text (in double arithmetic
// without extra precision).
constexpr std::size_t EXACT_DIGITS = 15;
constexpr std::size_t EXACT_SCALE = 22;
constexpr double POWERS_OF_TEN[EXACT_SCALE + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr bool EXACT_DOUBLE_ARITHMETIC = FLT_EVAL_METHOD == 0;

// The usual number, read from `position` on (after the sign): digits with at
// most one '.', at most EXACT_DIGITS of them significant and at most
// EXACT_SCALE after the point, and no exponent letter after them. Gives
// false for any other text, which the general reading then takes.
bool read_plain_magnitude(std::string_view text, std::size_t position, double& magnitude) {
    // A digit more once the digits reach 10^(EXACT_DIGITS - 1) would be one too many.
    constexpr std::uint64_t FULL = [] {
        std::uint64_t power = 1;
        for (std::size_t i = 1; i < EXACT_DIGITS; ++i) power *= 10;
        return power;
    }();
    const std::size_t size = text.size();
    std::uint64_t digits = 0;  // leading zeros leave it zero
    const std::size_t start = position;
    for (; position < size && is_digit(text[position]); ++position) {
        if (digits >= FULL) return false;
        digits = digits * 10 + static_cast<std::uint64_t>(text[position] - '0');
    }
    std::size_t scale = 0;  // digits after the point
    if (position < size && text[position] == '.') {
        for (++position; position < size && is_digit(text[position]); ++position, ++scale) {
            if (digits >= FULL) return false;
            digits = digits * 10 + static_cast<std::uint64_t>(text[position] - '0');
        }
        if (position == start + 1) return false;  // no digit
    } else if (position == start) {
        return false;
    }
    if (scale > EXACT_SCALE) return false;
    if (position < size && is_exponent_letter(text[position])) return false;
    magnitude = static_cast<double>(digits) / POWERS_OF_TEN[scale];
    return true;
}

}  // namespace

SourceReadStatus read_source_bytes(std::FILE* source, std::vector<char>& bytes) {
    bytes.clear();
    bytes.reserve(SOURCE_BYTE_LIMIT);  // address space only: no copying as it fills
    while (bytes.size() < SOURCE_BYTE_LIMIT) {
        const std::size_t old_size = bytes.size();
        const std::size_t wanted = std::min(READ_CHUNK, SOURCE_BYTE_LIMIT - old_size);
        prefault(bytes.data() + old_size, wanted);
        bytes.resize(old_size + wanted);
        const std::size_t got = std::fread(bytes.data() + old_size, 1, wanted, source);
        bytes.resize(old_size + got);
        if (got < wanted) {
            if (std::ferror(source)) return SourceReadStatus::failed;
            break;
        }
    }
    return SourceReadStatus::complete;
}

std::string_view clean_line(std::span<char> read) {
    const std::size_t limit = std::min(read.size(), MAX_RECORD_LENGTH);
    std::size_t length = find_special_byte(read.data(), 0, limit);
    while (length < limit && static_cast<unsigned char>(read[length]) == 0x92) {
        read[length] = '\'';
        length = find_special_byte(read.data(), length + 1, limit);
    }
    while (length > 0 && read[length - 1] == ' ') --length;
    return std::string_view(read.data(), length);
}

LoadStatus load_feature_records(std::vector<char> source, RecordTable& table) {
    table.records.clear();
    table.storage = std::move(source);
    char* const bytes = table.storage.data();
    const std::size_t size = table.storage.size();
    table.records.reserve(std::min(size, MAX_FEATURES));  // every read has a byte at least
    std::size_t position = 0;
    while (position < size) {
        if (table.records.size() == MAX_FEATURES) return LoadStatus::too_many_features;
        const std::size_t available = std::min(size - position, MAX_READ_LENGTH);
        const void* line_feed = std::memchr(bytes + position, '\n', available);
        const std::size_t length =
            line_feed ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - (bytes + position)) + 1
                      : available;
        table.records.push_back(clean_line(std::span<char>(bytes + position, length)));
        position += length;
    }
    return LoadStatus::loaded;
}

std::string_view field_text(std::string_view record, std::size_t column) {
    if (record.size() <= column) return {};
    return record.substr(column);
}

std::string_view name_text(std::string_view record) {
    std::size_t length = std::min(record.size(), NAME_WIDTH);
    static constexpr char BLANKS[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    while (length >= 8 && std::memcmp(record.data() + length - 8, BLANKS, 8) == 0) length -= 8;
    while (length > 0 && record[length - 1] == ' ') --length;
    return record.substr(0, length);
}

// The scan keeps only the significant digits (leading zeros dropped) and a
// decimal exponent, and hands "DIGITSeEXP" to from_chars, which rounds
// correctly and knows no locale. Its out-of-range result is told apart by
// the magnitude: overflow needs a large exponent, underflow a small one.
double read_real_field(std::string_view record, std::size_t column) {
    if (record.size() <= column) return 0.0;
    std::size_t position = skip_white_space(record, column);
    const bool negative = skip_sign(record, position);
    double plain = 0.0;
    if (EXACT_DOUBLE_ARITHMETIC && read_plain_magnitude(record, position, plain)) return negative ? -plain : plain;

    // The kept digits, a sticky digit, "e", a sign and a bounded exponent.
    char digits[KEPT_DIGITS + 16];
    std::size_t digit_count = 0;
    long scale = 0;  // value = digits * 10^scale
    bool any_digit = false;
    bool seen_point = false;
    bool dropped_nonzero = false;
    for (; position < record.size(); ++position) {
        const char byte = record[position];
        if (is_digit(byte)) {
            any_digit = true;
            if (digit_count == KEPT_DIGITS) {
                dropped_nonzero = dropped_nonzero || byte != '0';
                if (!seen_point) ++scale;
            } else {
                if (seen_point) --scale;
                if (digit_count > 0 || byte != '0') digits[digit_count++] = byte;
            }
        } else if (byte == '.' && !seen_point) {
            seen_point = true;
        } else {
            break;
        }
    }
    if (!any_digit) return 0.0;

    if (position < record.size() && is_exponent_letter(record[position])) {
        std::size_t exponent_position = position + 1;
        const bool exponent_negative = skip_sign(record, exponent_position);
        if (exponent_position < record.size() && is_digit(record[exponent_position])) {
            long exponent = 0;
            while (exponent_position < record.size() && is_digit(record[exponent_position])) {
                if (exponent < EXPONENT_LIMIT) exponent = exponent * 10 + (record[exponent_position] - '0');
                ++exponent_position;
            }
            scale += exponent_negative ? -exponent : exponent;
        }
    }

    const double signed_zero = negative ? -0.0 : 0.0;
    if (digit_count == 0) return signed_zero;

    if (dropped_nonzero) {
        digits[digit_count++] = '1';
        --scale;
    }
    std::size_t text_length = digit_count;
    digits[text_length++] = 'e';
    const auto written = std::to_chars(digits + text_length, digits + sizeof digits, scale);
    text_length = static_cast<std::size_t>(written.ptr - digits);

    double magnitude = 0.0;
    const auto result = std::from_chars(digits, digits + text_length, magnitude);
    if (result.ec == std::errc::result_out_of_range) {
        const long leading_exponent = scale + static_cast<long>(digit_count) - 1;
        magnitude = leading_exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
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
