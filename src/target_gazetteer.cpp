#include "target_gazetteer.h"

#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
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

// Whether the 17-significant-digit form of `magnitude`, rounded half up as
// write_fixed rounds it, is at least `halfway`: a decimal in units of 10^-9,
// in [0.005, 2^17), no power of ten, and less than 2^-28 away from
// `magnitude`. nullopt for a magnitude outside [2^-8, 2^17).
//   2.675:  held as 2.67499999999999982236..., 17 digits 2.6749999999999998  -> false
//   12.315: held as 12.31499999999999950262..., 17 digits 12.315000000000000 -> true
//   1.005:  held as 1.00499999999999989342..., 17 digits 1.0049999999999999  -> false
//   0.125:  held exactly                                                     -> true
std::optional<bool> seventeen_digits_reach(double magnitude, std::uint64_t halfway) {
    if (!(magnitude >= 0x1p-8 && magnitude < 0x1p17)) return std::nullopt;
    // A normal double: its 52 stored bits below the implicit one, and its
    // biased exponent above them (the same layout on every byte order).
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const std::uint64_t significand = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const int shift = 1075 - static_cast<int>(bits >> 52);  // magnitude = significand / 2^shift, shift in [36, 60]
    // (halfway - magnitude) x 10^9 x 2^shift is an integer below 2^-28 x 2^30
    // x 2^60 in size: taken modulo 2^64, its two's complement gives it.
    const std::uint64_t gap = (halfway << shift) - significand * NANOS_PER_UNIT;
    if (gap == 0 || (gap >> 63) != 0) return true;  // magnitude at or above halfway
    // Below it: the 17-digit form reaches it when the gap is at most half a
    // unit of the 17th digit, 10^(E-16) for 10^E <= halfway < 10^(E+1), which
    // bounds magnitude too: gap x 2 x 10^(7-E) <= 2^shift. With `point` =
    // E + 9 the places of halfway's leading digit, 7 - E is 16 - point.
    // halfway < 2^17 x 10^9 < 10^15 keeps point at most 14; the bound holds it there.
    std::size_t point = 0;
    while (point < 15 && halfway >= INTEGER_POWERS_OF_TEN[point + 1]) ++point;
    return gap <= (std::uint64_t{1} << shift) / (2 * INTEGER_POWERS_OF_TEN[16 - point]);
}

// The fast path of write_fixed covers every magnitude below
// FAST_RENDER_LIMIT: value x 10^decimals is computed with one rounding, and
// that product rounded to an integer gives the units of the exact double
// rounding, unless the product is exactly a half unit, where
// seventeen_digits_reach weighs the value against the halfway point h.
// Why no margin around the half unit is needed: rounding is monotonic and
// h x 10^decimals (an integer and a half, below 2^24) is a double, so the
// product lies on the value's side of it, or on it. Only a value below h
// whose 17-digit form reaches h could mislead; it lies within half a unit
// of the 17th digit of h, at most 0.5 x 10^-16 x value, and scaled, that is
// less than half a unit in the last place of the product (more than
// 2^-54 x product), so the product rounds to the half unit itself.
constexpr double FAST_RENDER_LIMIT = 1e5;

// The units of 10^-decimals of the magnitude, rounded as write_fixed
// rounds; false when the magnitude is too large.
bool fast_fixed_units(double magnitude, int decimals, std::uint32_t& units) {
    if (!(magnitude < FAST_RENDER_LIMIT)) return false;
    const double scaled = magnitude * (decimals == 1 ? 10.0 : 100.0);
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;  // exact
    units = static_cast<std::uint32_t>(whole);
    if (fraction == 0.5) {
        // The halfway point (whole + 1/2) / 10^decimals in units of 10^-9.
        const std::uint32_t nanos_per_unit = decimals == 1 ? NANOS_PER_UNIT / 10 : NANOS_PER_UNIT / 100;
        const std::uint64_t halfway = std::uint64_t{units} * nanos_per_unit + nanos_per_unit / 2;
        const std::optional<bool> up = seventeen_digits_reach(magnitude, halfway);
        if (!up) return false;
        if (*up) ++units;
        return true;
    }
    if (fraction > 0.5) ++units;
    return true;
}

// Writes `units` of 10^-decimals (0, 1 or 2 decimals, no point for none) as
// fixed-point text; gives its length. Divisions by constants of 32-bit
// numbers, which compile to multiplications on 32-bit processors too.
//   (1234, 2) -> "12.34";  (5, 1) -> "0.5";  (42, 0) -> "42"
std::size_t write_fixed_units(std::uint32_t units, int decimals, char* text) {
    std::size_t integer_digits = 1;
    const std::uint32_t integer = decimals == 2 ? units / 100 : (decimals == 1 ? units / 10 : units);
    for (std::uint32_t rest = integer; rest >= 10; rest /= 10) ++integer_digits;
    const std::size_t length = integer_digits + (decimals == 0 ? 0 : 1 + static_cast<std::size_t>(decimals));
    char* digit = text + length;
    for (int i = 0; i < decimals; ++i, units /= 10) *--digit = static_cast<char>('0' + units % 10);
    if (decimals != 0) *--digit = '.';
    do *--digit = static_cast<char>('0' + units % 10);
    while ((units /= 10) != 0);
    return length;
}

}  // namespace

std::size_t write_fixed(double value, int decimals, char* text) {
    assert(decimals == 1 || decimals == 2);
    decimals = decimals <= 1 ? 1 : 2;
    if (std::isnan(value)) return write_text(text, "nan");
    if (value == 0.0) return write_text(text, decimals == 1 ? "0.0" : "0.00");
    std::size_t length = 0;
    if (std::signbit(value)) text[length++] = '-';
    if (std::isinf(value)) return length + write_text(text + length, "inf");

    const double magnitude = std::fabs(value);
    std::uint32_t units = 0;
    if (fast_fixed_units(magnitude, decimals, units)) {
        return length + write_fixed_units(units, decimals, text + length);
    }

    // The fast path decides every magnitude below FAST_RENDER_LIMIT (its
    // halfway test is asked only from 0.005 on, where it decides), so the
    // exact expansion starts far above 2^-8.
    assert(magnitude >= FAST_RENDER_LIMIT);
    static_assert(FAST_RENDER_LIMIT >= 0x1p-8, "the exact expansion needs no more than EXACT_FRACTION_DIGITS");
    Decimal decimal;
    expand_magnitude(magnitude, decimal);
    round_half_up(decimal, SIGNIFICANT_DIGITS);
    round_half_up(decimal, decimal.point + decimals);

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

// Writes the name text at `out`: the whole first NAME_WIDTH bytes of the
// record where it has them (one copy of a fixed size, which needs no call),
// of which the name text's length counts.
std::size_t write_name_text(char* out, std::string_view record) {
    const std::string_view name = name_text(record);
    if (record.size() >= NAME_WIDTH) {
        std::memcpy(out, record.data(), NAME_WIDTH);
        return name.size();
    }
    return write_text(out, name);
}

template <LineNumber number>
std::size_t shortcut_length_of(std::string_view record, std::size_t column, char* out);

template <LineNumber number>
std::size_t shortcut_of_plain(const PlainNumber& plain, char* out);

// write_line_number of one kind of number, the shortcut taken in.
template <LineNumber number>
std::size_t write_number(std::string_view record, std::size_t column, char* out) {
    const std::size_t length = shortcut_length_of<number>(record, column, out);
    return length != 0 ? length : write_line_number_from_double(record, column, number, out);
}

// write_number of a usual field that the word texts left: the shortcut from
// its plain number, which weighs a halfway point, the exact path behind it.
template <LineNumber number>
[[gnu::noinline]] std::size_t write_usual_number(std::string_view record, std::size_t column, const FieldDigits& field,
                                                 char* out) {
    const std::size_t length = shortcut_of_plain<number>(plain_number(field), out);
    return length != 0 ? length : write_line_number_from_double(record, column, number, out);
}

// The texts of the usual line numbers from the digits of their fields
// (read_usual_record_numbers), each built in a word and stored at once. As
// the shortcut, they follow from the text's exact value, rounded half away
// from zero; they leave the halfway points, where the double decides, and
// the rare long texts to write_number. A word stored may reach two or three
// bytes past the text, into room that the record's lines have anyway.

// "%3d" of 0 to 999 and a point after it, as the word of those four bytes.
//   5 -> "  5.",  42 -> " 42.",  123 -> "123."
constexpr std::uint32_t USUAL_INTEGER_LIMIT = 1000;
constexpr auto INTEGER_POINT_WORDS = [] {
    std::array<std::uint32_t, USUAL_INTEGER_LIMIT> words{};
    for (std::uint32_t i = 0; i < USUAL_INTEGER_LIMIT; ++i) {
        const std::uint32_t hundreds = i >= 100 ? '0' + i / 100 : ' ';
        const std::uint32_t tens = i >= 10 ? '0' + i / 10 % 10 : ' ';
        words[i] = hundreds | tens << 8 | ('0' + i % 10) << 16 | std::uint32_t{'.'} << 24;
    }
    return words;
}();

// "00" to "99" as the word of the two bytes.
constexpr auto PAIR_WORDS = [] {
    std::array<std::uint16_t, 100> words{};
    for (std::uint32_t i = 0; i < 100; ++i) words[i] = static_cast<std::uint16_t>(('0' + i / 10) | ('0' + i % 10) << 8);
    return words;
}();

// '-' is a blank with these bits added.
constexpr std::uint64_t MINUS_OVER_BLANK = '-' ^ ' ';
static_assert(('-' & ' ') == ' ');

// The units of a usual field in units of 10^-keep, rounded half away from
// zero; false at a halfway point. Divisions by constants, without a branch
// on the number of decimals that the field had, and the rounding by
// arithmetic: whether a number goes up is anyone's guess.
template <unsigned keep>
bool round_units(std::uint64_t units, std::uint32_t& rounded) {
    constexpr std::uint64_t UNIT = INTEGER_POWERS_OF_TEN[USUAL_DECIMALS - keep];
    const std::uint64_t kept = units / UNIT;
    const std::uint64_t twice_rest = 2 * (units - kept * UNIT);  // below 2 x UNIT
    rounded = static_cast<std::uint32_t>(kept + ((UNIT - twice_rest) >> 63));  // one more above the half
    return twice_rest != UNIT;
}

// "%6.2lf" of the latitude, or of the converted longitude, of a usual field;
// 0 where write_number must take it. The sign by arithmetic too.
//   -43.31 -> "-43.31";  longitude 20.5 -> "339.50";  longitude 0 -> "  0.00"
std::size_t write_usual_coordinate(const FieldDigits& field, bool longitude, char* out) {
    std::uint64_t units = field.units;
    bool negative = field.negative;
    if (longitude) {
        // -v, or 360 - v where v is above zero; exact in the field's units.
        constexpr std::uint64_t FULL_TURN = 360 * USUAL_UNITS_PER_ONE;
        const bool positive = !negative && units != 0;
        negative = positive && units > FULL_TURN;
        units = !positive ? units : (negative ? units - FULL_TURN : FULL_TURN - units);
    }
    const std::uint32_t minus = (negative && units != 0) ? 1 : 0;  // a zero is shown without its sign
    std::uint32_t hundredths = 0;
    if (!round_units<COORDINATE_DECIMALS>(units, hundredths)) return 0;
    const std::uint32_t integer = hundredths / 100;
    // Three digits before the point, or two after a minus sign.
    if (integer >= USUAL_INTEGER_LIMIT - minus * (USUAL_INTEGER_LIMIT - 100)) return 0;
    const std::uint64_t sign = (MINUS_OVER_BLANK << (integer < 10 ? 8 : 0)) & (0 - std::uint64_t{minus});
    const std::uint64_t word = INTEGER_POINT_WORDS[integer] | std::uint64_t{PAIR_WORDS[hundredths % 100]} << 32 | sign;
    store_little_endian_word(out, word);
    return COORDINATE_WIDTH;
}

// The crater tag of a usual size field, blank included; 0 where
// write_number must take it. Both forms are built, and the size chooses.
//   9.95 -> "C  9 ";  9.9 -> "C9.9 ";  0.25 -> "C0.3 "
std::size_t write_usual_crater_tag(const FieldDigits& field, char* out) {
    constexpr std::size_t TAG_LENGTH = 1 + TAG_NUMBER_WIDTH + 1;
    constexpr std::uint64_t THRESHOLD_UNITS = 99 * USUAL_UNITS_PER_ONE / 10;  // 9.9, exactly
    if (field.negative && field.units != 0) return 0;
    // Above 9.9 by the text's exact value; its integer part is the double's
    // truncation too.
    const bool above = field.units > THRESHOLD_UNITS;
    const auto integer = static_cast<std::uint32_t>(field.units / USUAL_UNITS_PER_ONE);
    std::uint32_t tenths = 0;  // at most 99 where the decimal form is taken
    const bool decided = round_units<TAG_DECIMALS>(field.units, tenths);
    if (above ? integer >= USUAL_INTEGER_LIMIT : !decided) return 0;
    const std::uint64_t integer_form = std::uint64_t{INTEGER_POINT_WORDS[integer % USUAL_INTEGER_LIMIT] & 0xFFFFFF} << 8;
    const std::uint64_t decimal_form = std::uint64_t{'0' + tenths / 10 % 10} << 8 | std::uint64_t{'.'} << 16 |
                                       std::uint64_t{'0' + tenths % 10} << 24;
    store_little_endian_word(out, (above ? integer_form : decimal_form) | 'C' | std::uint64_t{' '} << 32);
    return TAG_LENGTH;
}

// Writes the lines of the next record (its header included) at `out`, which
// has room for record_text_capacity of its type; gives their length.
std::size_t write_record(char* out, std::string_view record, TargetProgress& progress) {
    const std::string_view type = field_text(record, TYPE_COLUMN);

    std::size_t length = 0;
    // A type of the same bytes as the one before is the same type; only a
    // different text needs the comparisons ignoring case.
    if (!progress.started || type != progress.previous_type) {
        if (progress.started && compare_ignoring_case(type, progress.previous_type) != 0) {
            length += write_header_line(out + length, type);
        }
        if (compare_ignoring_case(type, "Lacus") == 0) progress.commenting = true;
        progress.crater = compare_ignoring_case(type, "Crater") == 0;
    }
    FeatureLine line;
    length += write_feature_line(out + length, record, progress.crater, progress.commenting, line);
    progress.previous_type = type;
    progress.started = true;
    return length;
}

bool append_to_string(void* context, const char* bytes, std::size_t size) {
    static_cast<std::string*>(context)->append(bytes, size);
    return true;
}

}  // namespace

// The blanks in front go straight into `out`, so that any width is taken.
void append_fixed(std::string& out, double value, int decimals, std::size_t width) {
    char text[NUMBER_TEXT_CAPACITY];
    const std::size_t length = write_fixed(value, decimals, text);
    if (length < width) out.append(width - length, ' ');
    out.append(text, length);
}

void append_integer(std::string& out, std::int32_t value, std::size_t width) {
    char text[NUMBER_TEXT_CAPACITY];
    const std::size_t length = write_padded_integer(text, value, 0);
    if (length < width) out.append(width - length, ' ');
    out.append(text, length);
}

void append_crater_tag(std::string& out, double real_size) {
    char text[CRATER_TAG_CAPACITY];
    out.append(text, write_crater_tag(text, real_size));
}

namespace {

// "00" to "99".
constexpr auto DIGIT_PAIRS = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// The integers below 1000 as three characters, blanks in front, and in the
// fourth byte the place of the blank in front of the digits where a minus
// sign goes (0 for three digits, which leave none): one load gives the
// whole text of the usual integer part.
//   5 -> "  5" 1;  42 -> " 42" 0;  123 -> "123" 0
constexpr std::size_t SMALL_INTEGER_LIMIT = 1000;
constexpr auto SMALL_INTEGER_TEXTS = [] {
    std::array<std::array<char, 4>, SMALL_INTEGER_LIMIT> texts{};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        texts[i] = {' ', ' ', static_cast<char>('0' + i % 10), 0};
        if (i >= 10) texts[i][1] = static_cast<char>('0' + i / 10 % 10);
        if (i >= 100) texts[i][0] = static_cast<char>('0' + i / 100);
        texts[i][3] = i >= 10 ? 0 : 1;
    }
    return texts;
}();

// Writes `units` of 10^-decimals with a minus sign in front when
// `negative`, blanks in front up to `width`; gives its length.
//   (false, 1234, 2, 6) -> " 12.34";  (true, 5, 1, 3) -> "-0.5";  (false, 9, 0, 3) -> "  9"
std::size_t write_units(char* out, bool negative, std::uint32_t units, int decimals, std::size_t width) {
    std::size_t length = 0;
    if (negative) out[length++] = '-';
    length += write_fixed_units(units, decimals, out + length);
    return pad_front(out, length, width);
}

// A line number as the text shows it: its sign and its magnitude, whole +
// nanos / 10^9, exactly.
struct ShownDecimal {
    bool negative = false;
    std::uint32_t whole = 0;
    std::uint32_t nanos = 0;
};

// The converted longitude of a plain field value v, exactly: -v, or 360 - v
// where v is above zero. Its sign is that of convert_longitude's double,
// zero aside, which the exact renderer shows unsigned.
//   -12.5 -> 12.5;  20.5 -> 339.5;  0.001 -> 359.999;  400.25 -> -40.25;  360 -> 0
ShownDecimal converted_longitude(const PlainNumber& longitude) {
    const bool positive = !longitude.negative && (longitude.whole != 0 || longitude.nanos != 0);
    if (positive && longitude.whole >= 360) return {true, longitude.whole - 360, longitude.nanos};
    // Selections rather than branches: the sign of a longitude is anyone's guess.
    const bool borrow = longitude.nanos != 0;
    const std::uint32_t whole = 360 - longitude.whole - (borrow ? 1 : 0);
    const std::uint32_t nanos = borrow ? NANOS_PER_UNIT - longitude.nanos : 0;
    return {false, positive ? whole : longitude.whole, positive ? nanos : longitude.nanos};
}

// Whether a plain size's double is above CRATER_SIZE_THRESHOLD, the double
// nearest to 9.9: a plain size is 9.9 exactly or at least 10^-9 away from
// it, far more than the spacing of doubles there, so its text decides.
//   9.9, 9.900 -> false;  9.900000001, 9.95 -> true;  -12 -> false
bool above_crater_size_threshold(const PlainNumber& size) {
    constexpr std::uint32_t THRESHOLD_WHOLE = 9;
    constexpr std::uint32_t THRESHOLD_NANOS = 900000000;
    return !size.negative &&
           (size.whole > THRESHOLD_WHOLE || (size.whole == THRESHOLD_WHOLE && size.nanos > THRESHOLD_NANOS));
}

// write_line_number_shortcut with 0 for nullopt. (A length rather than an
// optional: an optional comes back through memory, a byte stored and a word
// loaded, and the load waits.) One call of write_units, which the compiler
// then takes in.
template <LineNumber number>
[[gnu::always_inline]] inline std::size_t shortcut_of_plain(const PlainNumber& plain, char* out) {
    ShownDecimal shown{plain.negative, plain.whole, plain.nanos};
    int decimals = COORDINATE_DECIMALS;
    std::size_t width = COORDINATE_WIDTH;
    std::size_t length = 0;
    if (number == LineNumber::longitude) shown = converted_longitude(plain);
    if (number == LineNumber::crater_tag) {
        out[length++] = 'C';
        // Above 9.9 the integer part, the truncation of the double too: a
        // plain size is an integer or at least 10^-9 below the next one.
        decimals = above_crater_size_threshold(plain) ? 0 : TAG_DECIMALS;
        width = TAG_NUMBER_WIDTH;
    }
    // The shown decimals, rounded: from 0 to 10^decimals, the top one a carry.
    std::uint32_t fraction_units = 0;
    std::uint32_t scale = 1;
    if (decimals != 0) {
        // nanos = kept x unit + rest: the kept decimals, and what lies beyond
        // them. Divisions by constants, which compile to multiplications.
        constexpr std::uint32_t HUNDREDTH = NANOS_PER_UNIT / 100;
        constexpr std::uint32_t TENTH = NANOS_PER_UNIT / 10;
        scale = decimals == 2 ? 100 : 10;
        const std::uint32_t unit = decimals == 2 ? HUNDREDTH : TENTH;
        const std::uint32_t kept = decimals == 2 ? shown.nanos / HUNDREDTH : shown.nanos / TENTH;
        const std::uint32_t rest = shown.nanos - kept * unit;
        fraction_units = kept + (rest > unit / 2 ? 1 : 0);
        if (rest == unit / 2) {
            // The double that the exact path renders, and its 17-digit form.
            double value = plain_value(plain);
            if (number == LineNumber::longitude) value = convert_longitude(value);
            const std::uint64_t halfway = std::uint64_t{shown.whole} * NANOS_PER_UNIT + shown.nanos;
            const std::optional<bool> up = seventeen_digits_reach(std::fabs(value), halfway);
            if (!up) return 0;
            if (*up) ++fraction_units;
        }
    }
    const bool zero = shown.whole == 0 && shown.nanos == 0;  // shown unsigned
    const bool negative = shown.negative && !zero;
    // The usual texts, which fill their field exactly, from the tables:
    // a coordinate of up to three characters before the point, a tag's
    // integer below 1000 or a tag's size of one digit before the point.
    if (fraction_units < scale && shown.whole < SMALL_INTEGER_LIMIT) {
        const std::array<char, 4>& integer_text = SMALL_INTEGER_TEXTS[shown.whole];
        if (decimals == COORDINATE_DECIMALS && (!negative || shown.whole < 100)) {
            const auto sign_at = static_cast<std::size_t>(integer_text[3]);
            std::memcpy(out, integer_text.data(), 4);
            out[sign_at] = negative ? '-' : integer_text[sign_at];
            out[3] = '.';
            std::memcpy(out + 4, &DIGIT_PAIRS[2 * fraction_units], 2);
            return COORDINATE_WIDTH;
        }
        if (decimals == 0) {
            std::memcpy(out + length, integer_text.data(), 4);
            out[length + TAG_NUMBER_WIDTH] = ' ';
            return length + TAG_NUMBER_WIDTH + 1;
        }
        if (decimals == TAG_DECIMALS && !negative && shown.whole < 10) {
            out[length] = integer_text[2];
            out[length + 1] = '.';
            out[length + 2] = static_cast<char>('0' + fraction_units);
            out[length + TAG_NUMBER_WIDTH] = ' ';
            return length + TAG_NUMBER_WIDTH + 1;
        }
    }
    const std::uint32_t units = shown.whole * scale + fraction_units;  // below 10^7
    length += write_units(out + length, negative, units, decimals, width);
    if (number == LineNumber::crater_tag) out[length++] = ' ';
    return length;
}

template <LineNumber number>
[[gnu::always_inline]] inline std::size_t shortcut_length_of(std::string_view record, std::size_t column, char* out) {
    PlainNumber plain;
    if (!read_plain_field(record, column, plain)) return 0;
    return shortcut_of_plain<number>(plain, out);
}

std::size_t shortcut_length(std::string_view record, std::size_t column, LineNumber number, char* out) {
    switch (number) {
        case LineNumber::latitude: return shortcut_length_of<LineNumber::latitude>(record, column, out);
        case LineNumber::longitude: return shortcut_length_of<LineNumber::longitude>(record, column, out);
        case LineNumber::crater_tag: break;
    }
    return shortcut_length_of<LineNumber::crater_tag>(record, column, out);
}

}  // namespace

std::size_t write_header_line(char* out, std::string_view type) {
    static_assert(HEADER_LINE_EXTRA == HEADER_START.size() + 1 + LINE_END.size());
    std::size_t length = write_text(out, HEADER_START);
    length += write_text(out + length, type);
    out[length++] = ':';
    return length + write_text(out + length, LINE_END);
}

std::size_t write_feature_line(char* out, std::string_view record, bool crater, bool commented, FeatureLine& line) {
    static_assert(FEATURE_LINE_CAPACITY >= CRATER_TAG_CAPACITY + 1 + 2 * (NUMBER_TEXT_CAPACITY + 1) + NAME_WIDTH +
                                               LINE_END.size());
    std::size_t length = 0;
    RecordNumbers numbers;
    if (read_usual_record_numbers(record, numbers)) {
        // A plain size's integer part: the digits that read_integer_field takes, with its sign.
        const auto whole = static_cast<std::int32_t>(numbers.size.units / USUAL_UNITS_PER_ONE);
        static_assert(PLAIN_WHOLE_LIMIT <= INT32_MAX);
        line.integer_size = numbers.size.negative ? -whole : whole;
        line.size_read = true;
        if (crater) {
            const std::size_t tag = write_usual_crater_tag(numbers.size, out + length);
            length += tag != 0 ? tag
                               : write_usual_number<LineNumber::crater_tag>(record, SIZE_COLUMN, numbers.size, out + length);
        }
        line.mark_at = length;
        if (commented) out[length++] = '#';
        const std::size_t longitude = write_usual_coordinate(numbers.longitude, true, out + length);
        length += longitude != 0 ? longitude
                                 : write_usual_number<LineNumber::longitude>(record, LONGITUDE_COLUMN, numbers.longitude,
                                                                             out + length);
        out[length++] = ' ';
        const std::size_t latitude = write_usual_coordinate(numbers.latitude, false, out + length);
        length += latitude != 0 ? latitude
                                : write_usual_number<LineNumber::latitude>(record, LATITUDE_COLUMN, numbers.latitude,
                                                                           out + length);
    } else {
        line.size_read = false;
        if (crater) length += write_number<LineNumber::crater_tag>(record, SIZE_COLUMN, out + length);
        line.mark_at = length;
        if (commented) out[length++] = '#';
        length += write_number<LineNumber::longitude>(record, LONGITUDE_COLUMN, out + length);
        out[length++] = ' ';
        length += write_number<LineNumber::latitude>(record, LATITUDE_COLUMN, out + length);
    }
    out[length++] = ' ';
    length += write_name_text(out + length, record);
    return length + write_text(out + length, LINE_END);
}

std::size_t write_line_number_from_double(std::string_view record, std::size_t column, LineNumber number, char* out) {
    const double value = read_real_field(record, column);
    switch (number) {
        case LineNumber::latitude: return write_padded_fixed(out, value, COORDINATE_DECIMALS, COORDINATE_WIDTH);
        case LineNumber::longitude:
            return write_padded_fixed(out, convert_longitude(value), COORDINATE_DECIMALS, COORDINATE_WIDTH);
        case LineNumber::crater_tag: break;
    }
    return write_crater_tag(out, value);
}

std::optional<std::size_t> write_line_number_shortcut(std::string_view record, std::size_t column, LineNumber number,
                                                      char* out) {
    const std::size_t length = shortcut_length(record, column, number, out);
    if (length == 0) return std::nullopt;
    return length;
}

std::size_t write_line_number(std::string_view record, std::size_t column, LineNumber number, char* out) {
    const std::size_t length = shortcut_length(record, column, number, out);
    return length != 0 ? length : write_line_number_from_double(record, column, number, out);
}

double convert_longitude(double longitude) {
    double converted = -longitude;
    if (converted < 0.0) converted += 360.0;  // strict: a zero of either sign stays
    return converted;
}

TargetSink string_sink(std::string& target) { return {&target, append_to_string}; }

bool write_target_gazetteer(std::span<const std::string_view> records, const TargetSink& sink) {
    static_assert(record_text_capacity(MAX_RECORD_LENGTH) <= TARGET_BLOCK_SIZE);
    // Not cleared: only the bytes written are handed on.
    const auto block = std::make_unique_for_overwrite<char[]>(TARGET_BLOCK_SIZE);
    std::size_t used = 0;
    TargetProgress progress;
    for (const std::string_view record : records) {
        const std::size_t needed = record_text_capacity(field_text(record, TYPE_COLUMN).size());
        if (TARGET_BLOCK_SIZE - used < needed) {
            if (used != 0 && !sink.write(sink.context, block.get(), used)) return false;
            used = 0;
        }
        if (needed <= TARGET_BLOCK_SIZE) {
            used += write_record(block.get() + used, record, progress);
        } else {
            // A type text longer than any record from loading: its lines on their own.
            std::vector<char> lines(needed);
            if (!sink.write(sink.context, lines.data(), write_record(lines.data(), record, progress))) return false;
        }
    }
    return used == 0 || sink.write(sink.context, block.get(), used);
}

}  // namespace gazconv
