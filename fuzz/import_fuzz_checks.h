// What every import fuzz target checks of a conversion's outcome: a failure
// is one line naming the export; a success holds only complete lines of
// lushgaz.txt that read back through gazconv's field readers as written.
#pragma once

#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "gazetteer.h"
#include "import_conversion.h"
#include "import_decimal.h"
#include "source_gazetteer.h"

namespace gazconv::fuzzing {

inline double value_of(std::string_view record, std::size_t column, std::size_t width, unsigned decimals) {
    std::int64_t units = 0;
    check(import::read_decimal(record.substr(column, width), decimals, units) == import::DecimalStatus::done,
          "a number field holds a decimal");
    double scale = 1;
    for (unsigned i = 0; i < decimals; ++i) scale *= 10;
    return static_cast<double>(units) / scale;
}

inline void check_outcome(const import::Conversion& conversion) {
    if (!conversion.failure.empty()) {
        check(conversion.failure.rfind(conversion.where, 0) == 0, "a failure names the export");
        return;
    }
    check(conversion.features > 0 && conversion.features <= MAX_FEATURES, "a success has 1 to 10000 features");
    std::string_view rest = conversion.lushgaz;
    std::size_t lines = 0;
    while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        check(end != std::string_view::npos, "every line ends in CR LF");
        const std::string_view record = rest.substr(0, end);
        rest.remove_prefix(end + 2);
        ++lines;
        check(record.size() > TYPE_COLUMN && record.size() <= MAX_RECORD_LENGTH, "a line fits the record");
        check(record.find_first_of(std::string_view("\r\n\0\x92", 4)) == std::string_view::npos,
              "no byte that the cleaning would change");
        check(record.back() != ' ', "no trailing blank");
        check(read_real_field(record, LATITUDE_COLUMN) == value_of(record, LATITUDE_COLUMN, 11, 4), "latitude");
        check(read_real_field(record, LONGITUDE_COLUMN) == value_of(record, LONGITUDE_COLUMN, 9, 4), "longitude");
        check(read_real_field(record, SIZE_COLUMN) == value_of(record, SIZE_COLUMN, 8, 2), "size");
        check(!name_text(record).empty(), "a name");
    }
    check(lines == conversion.features, "one line for each feature");
}

}  // namespace gazconv::fuzzing
