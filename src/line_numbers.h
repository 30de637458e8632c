// The numbers of a feature line, each written by the one fallback ladder:
// the usual texts from the field's digits, then the texts derived from a
// plain field, then the exact path from the field's double.
#pragma once

#include <cstddef>
#include <string_view>

#include "crater_tag.h"
#include "number_field.h"
#include "number_words.h"
#include "plain_number_texts.h"
#include "usual_number_texts.h"

namespace gazconv {

// The column of the field that a line number is read from.
constexpr std::size_t column_of(FeatureNumber number) {
    switch (number) {
        case FeatureNumber::latitude: return LATITUDE_COLUMN;
        case FeatureNumber::longitude: return LONGITUDE_COLUMN;
        case FeatureNumber::crater_tag: break;
    }
    return SIZE_COLUMN;
}

// Room at `out` that write_line_number and each of its tiers may use.
inline constexpr std::size_t LINE_NUMBER_CAPACITY = CRATER_TAG_CAPACITY;

// The exact path, which decides every field: read_real_field, then
// convert_longitude for the longitude, then write_fixed padded to its width
// or the crater tag. Gives the text's length.
std::size_t write_exact_number(std::string_view record, FeatureNumber number, char* out);

// The text of a line number of the record, padding included; gives its
// length. `usual` is the field's digits where read_usual_record_numbers read
// the record, else null. Each tier gives 0 where it does not decide, and the
// next tier runs only then: the usual texts from the digits, the texts of
// the plain number (from the digits, or read_plain_field), the exact path.
template <FeatureNumber number>
[[gnu::always_inline]] inline std::size_t write_line_number(std::string_view record, const FieldDigits* usual,
                                                           char* out) {
    std::size_t length = usual != nullptr ? write_usual_number<number>(*usual, out) : 0;
    if (length == 0) {
        PlainNumber plain;
        const bool is_plain = usual != nullptr ? (plain = plain_number(*usual), true)
                                               : read_plain_field(record, column_of(number), plain);
        if (is_plain) length = write_plain_number<number>(plain, out);
    }
    if (length == 0) length = write_exact_number(record, number, out);
    return length;
}

}  // namespace gazconv
