// The second tier of the line numbers: the texts derived from a plain field
// (read_plain_field) by exact decimal arithmetic, a halfway point weighed by
// the double's 17-digit form.
#pragma once

#include <cstddef>

#include "number_field.h"
#include "number_words.h"

namespace gazconv {

// The text of a line number, padding included, from the plain number of its
// field: the same bytes as the exact path, or 0 where it cannot decide (a
// halfway point whose double lies outside [2^-8, 2^17)). The text's value
// rounded half away from zero gives the shown decimals: the double, and its
// 17-digit form, lie within 10^-10 of the text's value (a value below 2^17
// is held to within 2^-37, and the longitude's subtraction from 360 adds as
// much again), while a text of at most 9 decimals that is no halfway point
// of the shown decimals lies at least 10^-9 from one. At a halfway point
// the double decides after all, by whether its 17-digit form reaches the
// point. The crater tag's test "above 9.9" and its truncation follow from
// the text too, which is 9.9 exactly or at least 10^-9 away from it, and an
// integer or at least 10^-9 below the next one. A word stored may reach up
// to three bytes past the text.
//   -32.928, latitude  -> "-32.93"
//   12.315,  latitude  -> " 12.32"  (12.314999999999999502..., 17 digits 12.315000000000000)
//   2.675,   latitude  -> "  2.67"  (2.67499999999999982236..., 17 digits 2.6749999999999998)
//   0.001, longitude -> "360.00";  360 -> "  0.00";  400 -> "-40.00";  -0 -> "  0.00"
//   9.95, crater tag -> "C  9 ";   9.9 -> "C9.9 ";   0.25 -> "C0.3 "
template <FeatureNumber number>
std::size_t write_plain_number(const PlainNumber& plain, char* out);

extern template std::size_t write_plain_number<FeatureNumber::latitude>(const PlainNumber&, char*);
extern template std::size_t write_plain_number<FeatureNumber::longitude>(const PlainNumber&, char*);
extern template std::size_t write_plain_number<FeatureNumber::crater_tag>(const PlainNumber&, char*);

}  // namespace gazconv
