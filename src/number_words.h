// The numbers of a feature line, their widths, and the one digit table from
// which both fast tiers of the renderer build the usual texts in a word.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "gazetteer.h"

namespace gazconv {

// The numbers of a feature line, each read from one field of its record.
enum class FeatureNumber {
    latitude,    // at LATITUDE_COLUMN, as "%6.2lf"
    longitude,   // at LONGITUDE_COLUMN, converted, as "%6.2lf"
    crater_tag,  // at SIZE_COLUMN, the crater tag, blank included
};

// The longitude as the target gazetteer holds it: negated, then moved up by
// 360 when that leaves it below zero. 20.5 -> 339.5, -1 -> 1, 0 -> -0.0.
inline double convert_longitude(double longitude) {
    double converted = -longitude;
    if (converted < 0.0) converted += 360.0;  // strict: a zero of either sign stays
    return converted;
}

// Widths and decimals of the numbers in a feature line.
inline constexpr std::size_t COORDINATE_WIDTH = 6;
inline constexpr int COORDINATE_DECIMALS = 2;
inline constexpr std::size_t TAG_NUMBER_WIDTH = 3;
inline constexpr int TAG_DECIMALS = 1;
inline constexpr std::size_t USUAL_TAG_LENGTH = 1 + TAG_NUMBER_WIDTH + 1;  // "C", three characters, a blank

// "%3d" of 0 to 999 and a point after it, as the word of those four bytes
// (byte k of the text in bits 8k up): the one digit table. The pair of
// digits "00" to "99" is bytes 1 and 2 of the entry 100 above it.
//   5 -> "  5.",  42 -> " 42.",  123 -> "123."
inline constexpr std::uint32_t USUAL_INTEGER_LIMIT = 1000;
inline constexpr auto INTEGER_POINT_WORDS = [] {
    std::array<std::uint32_t, USUAL_INTEGER_LIMIT> words{};
    for (std::uint32_t i = 0; i < USUAL_INTEGER_LIMIT; ++i) {
        const std::uint32_t hundreds = i >= 100 ? '0' + i / 100 : ' ';
        const std::uint32_t tens = i >= 10 ? '0' + i / 10 % 10 : ' ';
        words[i] = hundreds | tens << 8 | ('0' + i % 10) << 16 | std::uint32_t{'.'} << 24;
    }
    return words;
}();

// "00" to "99" as the word of the two bytes.
inline std::uint64_t digit_pair_word(std::uint32_t pair) { return (INTEGER_POINT_WORDS[100 + pair] >> 8) & 0xFFFF; }

// '-' is a blank with these bits added.
inline constexpr std::uint64_t MINUS_OVER_BLANK = '-' ^ ' ';
static_assert(('-' & ' ') == ' ');

// Whether "%6.2lf" of hundredths / 100 fits the usual text: three digits
// before the point, or two after a minus sign.
inline bool usual_coordinate_fits(std::uint32_t integer, std::uint32_t minus) {
    return integer < USUAL_INTEGER_LIMIT - minus * (USUAL_INTEGER_LIMIT - 100);
}

// Stores "%6.2lf" of (minus ? -1 : 1) x hundredths / 100, where
// usual_coordinate_fits; eight bytes are stored, two past the text. The sign
// by arithmetic: whether a number is negative is anyone's guess.
//   (0, 433) -> "  4.33";  (1, 4331) -> "-43.31";  (0, 35950) -> "359.50"
inline std::size_t store_usual_coordinate(char* out, std::uint32_t minus, std::uint32_t hundredths) {
    const std::uint32_t integer = hundredths / 100;
    const std::uint64_t sign = (MINUS_OVER_BLANK << (integer < 10 ? 8 : 0)) & (0 - std::uint64_t{minus});
    store_little_endian_word(out, INTEGER_POINT_WORDS[integer] | digit_pair_word(hundredths % 100) << 32 | sign);
    return COORDINATE_WIDTH;
}

// Stores the crater tag "C%3d " of an integer below USUAL_INTEGER_LIMIT when
// `integer_form`, else "Cd.d " of tenths below 100; eight bytes are stored,
// three past the tag. Both forms are built, and the caller's choice takes one.
//   (true, 9, _) -> "C  9 ";  (false, _, 99) -> "C9.9 ";  (false, _, 3) -> "C0.3 "
inline std::size_t store_usual_crater_tag(char* out, bool integer_form, std::uint32_t integer, std::uint32_t tenths) {
    const std::uint64_t integer_text = std::uint64_t{INTEGER_POINT_WORDS[integer % USUAL_INTEGER_LIMIT] & 0xFFFFFF} << 8;
    const std::uint64_t decimal_text = std::uint64_t{'0' + tenths / 10 % 10} << 8 | std::uint64_t{'.'} << 16 |
                                       std::uint64_t{'0' + tenths % 10} << 24;
    store_little_endian_word(out, (integer_form ? integer_text : decimal_text) | 'C' | std::uint64_t{' '} << 32);
    return USUAL_TAG_LENGTH;
}

}  // namespace gazconv
