// The exact path of the line numbers, behind both fast tiers.
#include "line_numbers.h"

#include "fixed_text.h"
#include "source_gazetteer.h"

namespace gazconv {

std::size_t write_exact_number(std::string_view record, FeatureNumber number, char* out) {
    const double value = read_real_field(record, column_of(number));
    switch (number) {
        case FeatureNumber::latitude: break;
        case FeatureNumber::longitude:
            return pad_front(out, write_fixed(convert_longitude(value), COORDINATE_DECIMALS, out), COORDINATE_WIDTH);
        case FeatureNumber::crater_tag: return write_crater_tag(out, value);
    }
    return pad_front(out, write_fixed(value, COORDINATE_DECIMALS, out), COORDINATE_WIDTH);
}

}  // namespace gazconv
