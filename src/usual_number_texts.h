// The first tier of the line numbers: the usual texts straight from the
// digits of a usual record's fields (read_usual_record_numbers), each built
// in a word by the digit table and stored at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crater_tag.h"
#include "number_field.h"
#include "number_words.h"

namespace gazconv {

// As every tier, the texts follow from the field text's exact value rounded
// half away from zero: a usual field is at least 10^-7 from a halfway point
// that it is not, far more than its double strays. This tier declines (gives
// 0) at a halfway point, where the double decides, and where the text is
// longer than the usual one.

namespace detail {

// The units of a usual field in units of 10^-keep, rounded half away from
// zero; false at a halfway point. Divisions by constants, without a branch
// on the number of decimals that the field had, and the rounding by
// arithmetic: whether a number goes up is anyone's guess.
template <unsigned keep>
bool round_usual_units(std::uint64_t units, std::uint32_t& rounded) {
    constexpr std::uint64_t UNIT = INTEGER_POWERS_OF_TEN[USUAL_DECIMALS - keep];
    const std::uint64_t kept = units / UNIT;
    const std::uint64_t twice_rest = 2 * (units - kept * UNIT);  // below 2 x UNIT
    rounded = static_cast<std::uint32_t>(kept + ((UNIT - twice_rest) >> 63));  // one more above the half
    return twice_rest != UNIT;
}

// "%6.2lf" of the latitude, or of the converted longitude, of a usual field.
//   -43.31 -> "-43.31";  longitude 20.5 -> "339.50";  longitude 0 -> "  0.00"
inline std::size_t write_usual_coordinate(const FieldDigits& field, bool longitude, char* out) {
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
    if (!round_usual_units<COORDINATE_DECIMALS>(units, hundredths)) return 0;
    if (!usual_coordinate_fits(hundredths / 100, minus)) return 0;
    return store_usual_coordinate(out, minus, hundredths);
}

// The crater tag of a usual size field, blank included.
//   9.95 -> "C  9 ";  9.9 -> "C9.9 ";  0.25 -> "C0.3 "
inline std::size_t write_usual_crater_tag(const FieldDigits& field, char* out) {
    constexpr std::uint64_t THRESHOLD_UNITS = CRATER_THRESHOLD_TENTHS * USUAL_UNITS_PER_ONE / 10;
    if (field.negative && field.units != 0) return 0;
    // Above 9.9 by the text's exact value; its integer part is the double's
    // truncation too.
    const bool above = field.units > THRESHOLD_UNITS;
    const auto integer = static_cast<std::uint32_t>(field.units / USUAL_UNITS_PER_ONE);
    std::uint32_t tenths = 0;  // at most 99 where the decimal form is taken
    const bool decided = round_usual_units<TAG_DECIMALS>(field.units, tenths);
    if (above ? integer >= USUAL_INTEGER_LIMIT : !decided) return 0;
    return store_usual_crater_tag(out, above, integer, tenths);
}

}  // namespace detail

// The text of a line number from its usual field's digits, padding
// included (a word stored reaches up to three bytes past it); 0 where it
// does not decide.
template <FeatureNumber number>
std::size_t write_usual_number(const FieldDigits& field, char* out) {
    if constexpr (number == FeatureNumber::crater_tag) {
        return detail::write_usual_crater_tag(field, out);
    } else {
        return detail::write_usual_coordinate(field, number == FeatureNumber::longitude, out);
    }
}

}  // namespace gazconv
