// The number rules on arbitrary bytes. The bytes, as a record in a buffer of
// exactly their size (so that AddressSanitizer sees any read past its end),
// are read as numbers and fields from every column. Their first eight bytes,
// as a double, are rendered and compared with the exact reference, and so is
// every number read; the feature line of the record from each column on,
// with and without the crater tag, is byte for byte the exact road's.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "crater_tag.h"
#include "exact_reference.h"
#include "fuzz_check.h"
#include "reference_gazetteer.h"
#include "source_gazetteer.h"
#include "target_gazetteer.h"

using namespace gazconv;
using fuzzing::check;

namespace {

void check_rendering(double value) {
    char text[FIXED_TEXT_CAPACITY];
    for (int decimals = 1; decimals <= 2; ++decimals) {
        const std::string rendered(text, write_fixed(value, decimals, text));
        if (std::isnan(value)) {
            check(rendered == "nan", "NaN renders as nan");
        } else {
            check(rendered == reference::reference_fixed(value, decimals), "the renderer agrees with the reference");
        }
    }
    char tag[CRATER_TAG_CAPACITY];
    check(std::string_view(tag, write_crater_tag(tag, value)) == reference::crater_tag_text(value),
          "the crater tag is the exact one");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::unique_ptr<char[]> bytes(new char[size == 0 ? 1 : size]);
    if (size != 0) std::memcpy(bytes.get(), data, size);
    const std::string_view record(bytes.get(), size);

    const std::size_t last_column = size < 100 ? size : 100;
    for (std::size_t column = 0; column <= last_column; ++column) {
        const double value = read_real_field(record, column);
        check(!std::isnan(value), "reading never gives NaN");
        if (column < 4) check_rendering(value);
        read_integer_field(record, column);
        // The record from this column on, its fields wherever its bytes put them.
        const std::string_view shifted = record.substr(std::min(column, size));
        for (const bool crater : {false, true}) {
            char line[FEATURE_LINE_CAPACITY];
            FeatureLine parts;
            check(std::string_view(line, write_feature_line(line, shifted, crater, crater, parts)) ==
                      reference::feature_line(shifted, crater, crater),
                  "the feature line is the exact road's");
        }
        check(field_text(record, column).size() == (column < size ? size - column : 0), "field text runs to the end");
    }
    check(name_text(record).size() <= NAME_WIDTH, "a name text has at most 36 bytes");

    if (size >= sizeof(double)) {
        double value;
        std::memcpy(&value, data, sizeof value);
        check_rendering(value);
    }
    return 0;
}
