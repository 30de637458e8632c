#include "source_gazetteer.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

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

// An exponent this large already puts any mantissa of a record far beyond the
// range of a double, so larger ones are held at it.
constexpr long EXPONENT_LIMIT = 100000;

// A record holds at most 82 digits; longer texts keep this many and stand for
// the rest by one sticky digit, which leaves the rounding unchanged because
// no halfway point between doubles needs more than 767 significant digits.
constexpr std::size_t KEPT_DIGITS = 800;

// Up to 15 digits make an exact double, and so does 10^22; one multiplication
// or division of the two then rounds as from_chars rounds the text (in
// double arithmetic without extra precision).
constexpr std::size_t EXACT_DIGITS = 15;
constexpr long EXACT_SCALE = 22;
constexpr double POWERS_OF_TEN[EXACT_SCALE + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr bool EXACT_DOUBLE_ARITHMETIC = FLT_EVAL_METHOD == 0;

}  // namespace

SourceReadStatus read_source_bytes(std::FILE* source, std::vector<char>& bytes) {
    bytes.clear();
    bytes.reserve(SOURCE_BYTE_LIMIT);  // address space only: no copying as it fills
    while (bytes.size() < SOURCE_BYTE_LIMIT) {
        const std::size_t old_size = bytes.size();
        const std::size_t wanted = std::min(READ_CHUNK, SOURCE_BYTE_LIMIT - old_size);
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
    std::size_t length = 0;
    const std::size_t limit = std::min(read.size(), MAX_RECORD_LENGTH);
    while (length < limit) {
        const char byte = read[length];
        if (byte == '\r' || byte == '\n' || byte == '\0') break;
        if (static_cast<unsigned char>(byte) == 0x92) read[length] = '\'';
        ++length;
    }
    while (length > 0 && read[length - 1] == ' ') --length;
    return std::string_view(read.data(), length);
}

LoadStatus load_feature_records(std::vector<char> source, RecordTable& table) {
    table.records.clear();
    table.storage = std::move(source);
    char* const bytes = table.storage.data();
    const std::size_t size = table.storage.size();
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
    std::string_view name = record.substr(0, std::min(record.size(), NAME_WIDTH));
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return name;
}

// The scan keeps only the significant digits (leading zeros dropped) and a
// decimal exponent, and hands "DIGITSeEXP" to from_chars, which rounds
// correctly and knows no locale. Its out-of-range result is told apart by
// the magnitude: overflow needs a large exponent, underflow a small one.
double read_real_field(std::string_view record, std::size_t column) {
    if (record.size() <= column) return 0.0;
    std::size_t position = skip_white_space(record, column);
    bool negative = false;
    if (position < record.size() && (record[position] == '+' || record[position] == '-')) {
        negative = record[position] == '-';
        ++position;
    }

    // The kept digits, a sticky digit, "e", a sign and a bounded exponent.
    char digits[KEPT_DIGITS + 16];
    std::size_t digit_count = 0;
    std::uint64_t leading_digits = 0;  // the first EXACT_DIGITS digits as a number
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
                if (digit_count > 0 || byte != '0') {
                    if (digit_count < EXACT_DIGITS) {
                        leading_digits = leading_digits * 10 + static_cast<std::uint64_t>(byte - '0');
                    }
                    digits[digit_count++] = byte;
                }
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
        bool exponent_negative = false;
        if (exponent_position < record.size() && (record[exponent_position] == '+' || record[exponent_position] == '-')) {
            exponent_negative = record[exponent_position] == '-';
            ++exponent_position;
        }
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

    if (EXACT_DOUBLE_ARITHMETIC && digit_count <= EXACT_DIGITS && scale >= -EXACT_SCALE && scale <= EXACT_SCALE) {
        const double exact = static_cast<double>(leading_digits);
        const double magnitude = scale < 0 ? exact / POWERS_OF_TEN[-scale] : exact * POWERS_OF_TEN[scale];
        return negative ? -magnitude : magnitude;
    }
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
    bool negative = false;
    if (position < record.size() && (record[position] == '+' || record[position] == '-')) {
        negative = record[position] == '-';
        ++position;
    }
    std::uint32_t value = 0;  // unsigned arithmetic wraps modulo 2^32
    for (; position < record.size() && is_digit(record[position]); ++position) {
        value = value * 10u + static_cast<std::uint32_t>(record[position] - '0');
    }
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

}  // namespace gazconv
