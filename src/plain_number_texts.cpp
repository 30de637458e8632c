// The line numbers from a plain field's exact decimal value.
#include "plain_number_texts.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "crater_tag.h"
#include "fixed_text.h"

namespace gazconv {

namespace {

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
    constexpr std::uint32_t THRESHOLD_WHOLE = CRATER_THRESHOLD_TENTHS / 10;
    constexpr std::uint32_t THRESHOLD_NANOS = CRATER_THRESHOLD_TENTHS % 10 * (NANOS_PER_UNIT / 10);
    return !size.negative &&
           (size.whole > THRESHOLD_WHOLE || (size.whole == THRESHOLD_WHOLE && size.nanos > THRESHOLD_NANOS));
}

// Writes `units` of 10^-decimals with a minus sign in front when
// `negative`, blanks in front up to `width`; gives its length.
//   (false, 1234, 2, 6) -> " 12.34";  (true, 5, 1, 3) -> "-0.5";  (false, 9, 0, 3) -> "  9"
std::size_t write_units(char* out, bool negative, std::uint32_t units, int decimals, std::size_t width) {
    std::size_t length = 0;
    if (negative) out[length++] = '-';
    length += write_fixed_units(units, decimals, out + length);
    return pad_front(out, length, width);
}

}  // namespace

template <FeatureNumber number>
std::size_t write_plain_number(const PlainNumber& plain, char* out) {
    ShownDecimal shown{plain.negative, plain.whole, plain.nanos};
    if constexpr (number == FeatureNumber::longitude) shown = converted_longitude(plain);
    // Above 9.9 the integer part, the truncation of the double too: a plain
    // size is an integer or at least 10^-9 below the next one.
    const bool integer_form = number == FeatureNumber::crater_tag && above_crater_size_threshold(plain);
    const int decimals =
        number == FeatureNumber::crater_tag ? (integer_form ? 0 : TAG_DECIMALS) : COORDINATE_DECIMALS;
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
            if constexpr (number == FeatureNumber::longitude) value = convert_longitude(value);
            const std::uint64_t halfway = std::uint64_t{shown.whole} * NANOS_PER_UNIT + shown.nanos;
            const std::optional<bool> up = seventeen_digits_reach(std::fabs(value), halfway);
            if (!up) return 0;
            if (*up) ++fraction_units;
        }
    }
    const bool zero = shown.whole == 0 && shown.nanos == 0;  // shown unsigned
    const bool negative = shown.negative && !zero;
    const std::uint32_t units = shown.whole * scale + fraction_units;  // below 10^7
    if constexpr (number == FeatureNumber::crater_tag) {
        // The usual tags from the digit table: an integer below 1000, or a
        // size of one digit before the point.
        if (!negative && (integer_form ? units < USUAL_INTEGER_LIMIT : units < 100)) {
            return store_usual_crater_tag(out, integer_form, units, units);
        }
        out[0] = 'C';
        std::size_t length = 1 + write_units(out + 1, negative, units, decimals, TAG_NUMBER_WIDTH);
        out[length++] = ' ';
        return length;
    } else {
        const std::uint32_t minus = negative ? 1 : 0;
        if (usual_coordinate_fits(units / 100, minus)) return store_usual_coordinate(out, minus, units);
        return write_units(out, negative, units, decimals, COORDINATE_WIDTH);
    }
}

template std::size_t write_plain_number<FeatureNumber::latitude>(const PlainNumber&, char*);
template std::size_t write_plain_number<FeatureNumber::longitude>(const PlainNumber&, char*);
template std::size_t write_plain_number<FeatureNumber::crater_tag>(const PlainNumber&, char*);

}  // namespace gazconv
