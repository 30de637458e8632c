#include "target_gazetteer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "gazetteer.h"
#include "source_gazetteer.h"

namespace gazconv {

namespace {

constexpr std::string_view LINE_END = "\r\n";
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

std::size_t write_text(char* text, std::string_view piece) {
    if (!piece.empty()) std::memcpy(text, piece.data(), piece.size());  // an empty view may hold no pointer
    return piece.size();
}

// Moves the `length` bytes at `text` right to end at `width`, blanks in
// front; gives the new length.
std::size_t pad_front(char* text, std::size_t length, std::size_t width) {
    if (length >= width) return length;
    const std::size_t blanks = width - length;
    for (std::size_t i = length; i-- > 0;) text[i + blanks] = text[i];  // a few bytes: no library call
    for (std::size_t i = 0; i < blanks; ++i) text[i] = ' ';
    return width;
}

// Widths and decimals of the numbers in a feature line.
constexpr std::size_t COORDINATE_WIDTH = 6;
constexpr int COORDINATE_DECIMALS = 2;
constexpr std::size_t TAG_NUMBER_WIDTH = 3;
constexpr int TAG_DECIMALS = 1;

// The longest number text of a feature line, padding included: padding only
// fills a width, and the longest fixed-point text exceeds every width.
constexpr std::size_t NUMBER_TEXT_CAPACITY = FIXED_TEXT_CAPACITY;
static_assert(NUMBER_TEXT_CAPACITY >= COORDINATE_WIDTH && NUMBER_TEXT_CAPACITY >= TAG_NUMBER_WIDTH);

// The fast path of write_fixed covers magnitudes below FAST_RENDER_LIMIT.
// There the 17-digit form differs from the value by less than 0.5e-10 units
// of the last decimal, and value x 100 is computed to within 1.2e-9 units:
// unless it lies within FAST_RENDER_MARGIN of a half unit, rounding the
// computed product once gives the same units as the exact double rounding.
constexpr double FAST_RENDER_LIMIT = 1e5;
constexpr double FAST_RENDER_MARGIN = 1e-8;

// The units of 10^-decimals of the magnitude, rounded as write_fixed
// rounds; false when the magnitude is too large or too near a half unit.
bool fast_fixed_units(double magnitude, int decimals, std::uint64_t& units) {
    if (!(magnitude < FAST_RENDER_LIMIT)) return false;
    const double scaled = magnitude * (decimals == 1 ? 10.0 : 100.0);
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;  // exact
    if (std::fabs(fraction - 0.5) <= FAST_RENDER_MARGIN) return false;
    units = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
    return true;
}

// Writes `units` of 10^-decimals as fixed-point text; gives its length.
std::size_t write_fixed_units(std::uint64_t units, int decimals, char* text) {
    std::size_t integer_digits = 1;
    for (std::uint64_t rest = units / (decimals == 1 ? 10 : 100); rest >= 10; rest /= 10) ++integer_digits;
    const std::size_t length = integer_digits + 1 + static_cast<std::size_t>(decimals);
    char* digit = text + length;
    for (int i = 0; i < decimals; ++i, units /= 10) *--digit = static_cast<char>('0' + units % 10);
    *--digit = '.';
    do *--digit = static_cast<char>('0' + units % 10);
    while ((units /= 10) != 0);
    return length;
}

}  // namespace

std::size_t write_fixed(double value, int decimals, char* text) {
    decimals = decimals <= 1 ? 1 : 2;
    if (std::isnan(value)) return write_text(text, "nan");
    if (value == 0.0) return write_text(text, decimals == 1 ? "0.0" : "0.00");
    std::size_t length = 0;
    if (std::signbit(value)) text[length++] = '-';
    if (std::isinf(value)) return length + write_text(text + length, "inf");

    const double magnitude = std::fabs(value);
    std::uint64_t units = 0;
    if (fast_fixed_units(magnitude, decimals, units)) {
        return length + write_fixed_units(units, decimals, text + length);
    }

    Decimal decimal;
    // Below 0.049 (one decimal) or 0.0049 (two), even the 17-digit form lies
    // below half of the last decimal: the text is all zeros.
    if (magnitude >= (decimals == 1 ? 0.049 : 0.0049)) {
        static_assert(0.0049 >= 0x1p-8, "the exact expansion needs no more than EXACT_FRACTION_DIGITS");
        expand_magnitude(magnitude, decimal);
        round_half_up(decimal, SIGNIFICANT_DIGITS);
        round_half_up(decimal, decimal.point + decimals);
    }

    if (decimal.point <= 0 || decimal.count == 0) {
        text[length++] = '0';
    } else {
        for (int i = 0; i < decimal.point; ++i) text[length++] = digit_at(decimal, i);
    }
    text[length++] = '.';
    for (int i = 0; i < decimals; ++i) text[length++] = digit_at(decimal, decimal.point + i);
    return length;
}

namespace {

std::size_t write_padded_fixed(char* out, double value, int decimals, std::size_t width) {
    return pad_front(out, write_fixed(value, decimals, out), width);
}

std::size_t write_padded_integer(char* out, std::int32_t value, std::size_t width) {
    const std::size_t length = static_cast<std::size_t>(std::to_chars(out, out + NUMBER_TEXT_CAPACITY, value).ptr - out);
    return pad_front(out, length, width);
}

// Sizes from here on do not fit the int of the integer form of the tag.
constexpr double INT32_LIMIT = 2147483648.0;
static_assert(INT32_LIMIT - 1 == static_cast<double>(std::numeric_limits<std::int32_t>::max()));

constexpr std::size_t CRATER_TAG_CAPACITY = 1 + NUMBER_TEXT_CAPACITY + 1;

std::size_t write_crater_tag(char* out, double real_size) {
    std::size_t length = 0;
    out[length++] = 'C';
    if (!(real_size > CRATER_SIZE_THRESHOLD)) {
        length += write_padded_fixed(out + length, real_size, TAG_DECIMALS, TAG_NUMBER_WIDTH);
    } else if (real_size < INT32_LIMIT) {
        // The conversion truncates toward zero.
        length += write_padded_integer(out + length, static_cast<std::int32_t>(real_size), TAG_NUMBER_WIDTH);
    } else if (std::isinf(real_size)) {
        length += write_text(out + length, "inf");
    } else {
        // Too large for an int: the exact integer part, written in full.
        const char* const end = std::to_chars(out + length, out + length + NUMBER_TEXT_CAPACITY,
                                              std::trunc(real_size), std::chars_format::fixed, 0)
                                    .ptr;
        length = static_cast<std::size_t>(end - out);
    }
    out[length++] = ' ';
    return length;
}

constexpr std::string_view HEADER_START = "# Start of ";

// The longest text of one record's lines for a type text of `type_size`
// bytes: a header, the crater tag, the comment mark, two numbers with their
// blanks, the name and the line ends.
constexpr std::size_t record_text_capacity(std::size_t type_size) {
    return HEADER_START.size() + type_size + 1 + LINE_END.size() + CRATER_TAG_CAPACITY + 1 +
           2 * (NUMBER_TEXT_CAPACITY + 1) + NAME_WIDTH + LINE_END.size();
}

// How far the writing has come: what the next record's lines depend on.
struct TargetProgress {
    bool started = false;
    bool commenting = false;
    bool crater = false;  // the previous type is "Crater"
    std::string_view previous_type;
};

// Writes the lines of the next record (its header included) at `out`, which
// has room for record_text_capacity of its type; gives their length.
std::size_t write_record(char* out, std::string_view record, TargetProgress& progress) {
    const double longitude = convert_longitude(read_real_field(record, LONGITUDE_COLUMN));
    const double latitude = read_real_field(record, LATITUDE_COLUMN);
    const std::string_view type = field_text(record, TYPE_COLUMN);

    std::size_t length = 0;
    // A type of the same bytes as the one before is the same type; only a
    // different text needs the comparisons ignoring case.
    if (!progress.started || type != progress.previous_type) {
        if (progress.started && compare_ignoring_case(type, progress.previous_type) != 0) {
            length += write_text(out + length, HEADER_START);
            length += write_text(out + length, type);
            out[length++] = ':';
            length += write_text(out + length, LINE_END);
        }
        if (compare_ignoring_case(type, "Lacus") == 0) progress.commenting = true;
        progress.crater = compare_ignoring_case(type, "Crater") == 0;
    }
    if (progress.crater) length += write_crater_tag(out + length, read_real_field(record, SIZE_COLUMN));
    if (progress.commenting) out[length++] = '#';
    length += write_padded_fixed(out + length, longitude, COORDINATE_DECIMALS, COORDINATE_WIDTH);
    out[length++] = ' ';
    length += write_padded_fixed(out + length, latitude, COORDINATE_DECIMALS, COORDINATE_WIDTH);
    out[length++] = ' ';
    length += write_text(out + length, name_text(record));
    length += write_text(out + length, LINE_END);
    progress.previous_type = type;
    progress.started = true;
    return length;
}

bool append_to_string(void* context, const char* bytes, std::size_t size) {
    static_cast<std::string*>(context)->append(bytes, size);
    return true;
}

}  // namespace

void append_fixed(std::string& out, double value, int decimals, std::size_t width) {
    char text[NUMBER_TEXT_CAPACITY];
    out.append(text, write_padded_fixed(text, value, decimals, width));
}

void append_integer(std::string& out, std::int32_t value, std::size_t width) {
    char text[NUMBER_TEXT_CAPACITY];
    out.append(text, write_padded_integer(text, value, width));
}

void append_crater_tag(std::string& out, double real_size) {
    char text[CRATER_TAG_CAPACITY];
    out.append(text, write_crater_tag(text, real_size));
}

double convert_longitude(double longitude) {
    double converted = -longitude;
    if (converted < 0.0) converted += 360.0;  // strict: a zero of either sign stays
    return converted;
}

TargetSink string_sink(std::string& target) { return {&target, append_to_string}; }

bool write_target_gazetteer(std::span<const std::string_view> records, const TargetSink& sink) {
    static_assert(record_text_capacity(MAX_RECORD_LENGTH) <= TARGET_BLOCK_SIZE);
    std::vector<char> block(TARGET_BLOCK_SIZE);
    std::size_t used = 0;
    TargetProgress progress;
    for (const std::string_view record : records) {
        const std::size_t needed = record_text_capacity(field_text(record, TYPE_COLUMN).size());
        if (TARGET_BLOCK_SIZE - used < needed) {
            if (used != 0 && !sink.write(sink.context, block.data(), used)) return false;
            used = 0;
        }
        if (needed <= TARGET_BLOCK_SIZE) {
            used += write_record(block.data() + used, record, progress);
        } else {
            // A type text longer than any record from loading: its lines on their own.
            std::vector<char> lines(needed);
            if (!sink.write(sink.context, lines.data(), write_record(lines.data(), record, progress))) return false;
        }
    }
    return used == 0 || sink.write(sink.context, block.data(), used);
}

}  // namespace gazconv
