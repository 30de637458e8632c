#include "target_gazetteer.h"

#include <cmath>
#include <cstring>

#include "gazetteer.h"
#include "source_gazetteer.h"

namespace gazconv {

namespace {

constexpr std::string_view LINE_END = "\r\n";
constexpr int SIGNIFICANT_DIGITS = 17;

// A positive magnitude as decimal digits: 0.d[0]d[1]...d[count-1] x 10^point,
// with d[0] nonzero; digits past `count` are zeros. count == 0 is zero.
struct Decimal {
    char digits[FIXED_TEXT_CAPACITY];
    int count = 0;
    int point = 0;
};

// A finite nonzero magnitude as mantissa x 2^exponent, mantissa < 2^53.
struct Binary {
    std::uint64_t mantissa;
    int exponent;
};

Binary decompose(double magnitude) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const int field = static_cast<int>((bits >> 52) & 0x7FF);
    if (field == 0) return {fraction, -1074};
    return {fraction | (std::uint64_t{1} << 52), field - 1075};
}

// Decimal digits of n > 0 without leading zeros; gives their count (at most 20).
int write_uint64_digits(std::uint64_t n, char* out) {
    char reversed[20];
    int count = 0;
    while (n != 0) {
        reversed[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    for (int i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
    return count;
}

// All decimal digits of mantissa x 2^exponent, exponent >= 0, mantissa > 0;
// gives their count (at most 309). Beyond 64 bits the integer is held in
// base 10^9 limbs and shifted up 32 bits at a time: a limb below 10^9 times
// 2^32 plus its carry stays below 2^63.
int write_integer_digits(std::uint64_t mantissa, int exponent, char* out) {
    if (exponent <= 11) return write_uint64_digits(mantissa << exponent, out);
    constexpr std::uint32_t LIMB_BASE = 1000000000;
    std::uint32_t limbs[40];  // 2^1024 < 10^309 needs 35
    int used = 0;
    for (std::uint64_t rest = mantissa; rest != 0; rest /= LIMB_BASE) {
        limbs[used++] = static_cast<std::uint32_t>(rest % LIMB_BASE);
    }
    while (exponent > 0) {
        const int shift = exponent < 32 ? exponent : 32;
        std::uint64_t carry = 0;
        for (int i = 0; i < used; ++i) {
            const std::uint64_t product = (static_cast<std::uint64_t>(limbs[i]) << shift) + carry;
            limbs[i] = static_cast<std::uint32_t>(product % LIMB_BASE);
            carry = product / LIMB_BASE;
        }
        for (; carry != 0; carry /= LIMB_BASE) limbs[used++] = static_cast<std::uint32_t>(carry % LIMB_BASE);
        exponent -= shift;
    }
    int count = write_uint64_digits(limbs[used - 1], out);
    for (int i = used - 2; i >= 0; --i) {
        std::uint32_t limb = limbs[i];
        for (int j = 8; j >= 0; --j) {
            out[count + j] = static_cast<char>('0' + limb % 10);
            limb /= 10;
        }
        count += 9;
    }
    return count;
}

// The exact leading digits of a finite magnitude of at least 2^-8: all of
// them for an integer, otherwise the integer part and as many fraction
// digits as make 18 significant ones (fewer when the fraction ends first).
// The digits are exact, not rounded, so the 18th decides a half-up rounding
// at the 17th. A fraction of at most 60 bits times 10 stays below 2^64.
void expand_magnitude(double magnitude, Decimal& decimal) {
    const Binary binary = decompose(magnitude);
    if (binary.exponent >= 0) {
        decimal.count = write_integer_digits(binary.mantissa, binary.exponent, decimal.digits);
        decimal.point = decimal.count;
        return;
    }
    const int shift = -binary.exponent;  // at most 60 for a magnitude of 2^-8 or more
    const std::uint64_t mask = (std::uint64_t{1} << shift) - 1;
    const std::uint64_t integer_part = binary.mantissa >> shift;
    std::uint64_t fraction = binary.mantissa & mask;
    decimal.count = integer_part != 0 ? write_uint64_digits(integer_part, decimal.digits) : 0;
    decimal.point = decimal.count;
    while (decimal.count <= SIGNIFICANT_DIGITS && fraction != 0) {
        fraction *= 10;
        const char digit = static_cast<char>('0' + (fraction >> shift));
        fraction &= mask;
        if (decimal.count == 0 && digit == '0') {
            --decimal.point;  // a leading zero of the fraction is not significant
        } else {
            decimal.digits[decimal.count++] = digit;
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

// The longest fixed-point or integer text that a put function writes, padding included.
constexpr std::size_t NUMBER_TEXT_CAPACITY = FIXED_TEXT_CAPACITY + 8;

std::size_t put_fixed(char* out, double value, int decimals, std::size_t width) {
    return pad_front(out, render_fixed(value, decimals, out), width);
}

std::size_t put_integer(char* out, std::int32_t value, std::size_t width) {
    std::size_t length = 0;
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    if (value < 0) {
        out[length++] = '-';
        magnitude = 0u - magnitude;
    }
    if (magnitude == 0) {
        out[length++] = '0';
    } else {
        length += static_cast<std::size_t>(write_uint64_digits(magnitude, out + length));
    }
    return pad_front(out, length, width);
}

constexpr std::size_t CRATER_TAG_CAPACITY = 1 + NUMBER_TEXT_CAPACITY + 1;

std::size_t put_crater_tag(char* out, double real_size) {
    std::size_t length = 0;
    out[length++] = 'C';
    if (!(real_size > CRATER_SIZE_THRESHOLD)) {
        length += put_fixed(out + length, real_size, 1, 3);
    } else if (real_size < 2147483648.0) {
        length += put_integer(out + length, static_cast<std::int32_t>(real_size), 3);  // truncates toward zero
    } else if (std::isinf(real_size)) {
        length += write_text(out + length, "inf");
    } else {
        // Too large for an int: the exact integer part, written in full.
        const Binary binary = decompose(real_size);
        const int count = binary.exponent >= 0
                              ? write_integer_digits(binary.mantissa, binary.exponent, out + length)
                              : write_uint64_digits(binary.mantissa >> -binary.exponent, out + length);
        length += static_cast<std::size_t>(count);
    }
    out[length++] = ' ';
    return length;
}

constexpr std::string_view HEADER_START = "# Start of ";

// The longest text of one record: a header with the longest type, the
// crater tag, the comment mark, two numbers with their blanks, the name
// and the line ends.
constexpr std::size_t RECORD_TEXT_CAPACITY = HEADER_START.size() + MAX_RECORD_LENGTH + 1 + LINE_END.size() +
                                             CRATER_TAG_CAPACITY + 1 + 2 * (NUMBER_TEXT_CAPACITY + 1) +
                                             NAME_WIDTH + LINE_END.size();

// The fast path of render_fixed covers magnitudes below FAST_RENDER_LIMIT.
// There the 17-digit form differs from the value by less than 0.5e-10 units
// of the last decimal, and value x 100 is computed to within 1.2e-9 units:
// unless it lies within FAST_RENDER_MARGIN of a half unit, rounding the
// computed product once gives the same units as the exact double rounding.
constexpr double FAST_RENDER_LIMIT = 1e5;
constexpr double FAST_RENDER_MARGIN = 1e-8;

// The units of 10^-decimals of the magnitude, rounded as render_fixed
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

std::size_t render_fixed(double value, int decimals, char* text) {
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

void append_fixed(std::string& out, double value, int decimals, std::size_t width) {
    char text[NUMBER_TEXT_CAPACITY];
    out.append(text, put_fixed(text, value, decimals, width));
}

void append_integer(std::string& out, std::int32_t value, std::size_t width) {
    char text[NUMBER_TEXT_CAPACITY];
    out.append(text, put_integer(text, value, width));
}

void append_crater_tag(std::string& out, double real_size) {
    char text[CRATER_TAG_CAPACITY];
    out.append(text, put_crater_tag(text, real_size));
}

double convert_longitude(double longitude) {
    double converted = -longitude;
    if (converted < 0.0) converted += 360.0;  // strict: a zero of either sign stays
    return converted;
}

void write_target_record(std::string& target, std::string_view record, TargetProgress& progress) {
    const double longitude = convert_longitude(read_real_field(record, LONGITUDE_COLUMN));
    const double latitude = read_real_field(record, LATITUDE_COLUMN);
    const std::string_view type = field_text(record, TYPE_COLUMN);

    // The record's lines are put together here and appended at once.
    char text[RECORD_TEXT_CAPACITY];
    std::size_t length = 0;
    // A type of the same bytes as the one before is the same type; only a
    // different text needs the comparisons ignoring case.
    if (!progress.started || type != progress.previous_type) {
        if (progress.started && compare_ignoring_case(type, progress.previous_type) != 0) {
            length += write_text(text + length, HEADER_START);
            length += write_text(text + length, type);
            text[length++] = ':';
            length += write_text(text + length, LINE_END);
        }
        if (compare_ignoring_case(type, "Lacus") == 0) progress.commenting = true;
        progress.crater = compare_ignoring_case(type, "Crater") == 0;
    }
    if (progress.crater) length += put_crater_tag(text + length, read_real_field(record, SIZE_COLUMN));
    if (progress.commenting) text[length++] = '#';
    length += put_fixed(text + length, longitude, 2, 6);
    text[length++] = ' ';
    length += put_fixed(text + length, latitude, 2, 6);
    text[length++] = ' ';
    length += write_text(text + length, name_text(record));
    length += write_text(text + length, LINE_END);
    target.append(text, length);
    progress.previous_type = type;
    progress.started = true;
}

void write_target_gazetteer(std::string& target, std::span<const std::string_view> records) {
    TargetProgress progress;
    for (const std::string_view record : records) write_target_record(target, record, progress);
}

}  // namespace gazconv
