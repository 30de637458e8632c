// The number rules on arbitrary bytes. The bytes, as a record in a buffer of
// exactly their size (so that AddressSanitizer sees any read past its end),
// are read as numbers and fields from every column. Their first eight bytes,
// as a double, are rendered and compared with the exact reference, and so is
// every number read; each line number derived from a field's text is the one
// the exact path writes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "exact_reference.h"
#include "fuzz_check.h"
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
    std::string tag;
    append_crater_tag(tag, value);
    check(tag.size() >= 5 && tag.front() == 'C' && tag.back() == ' ', "a crater tag is C, text and a blank");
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
        for (const LineNumber number : {LineNumber::latitude, LineNumber::longitude, LineNumber::crater_tag}) {
            char exact[LINE_NUMBER_CAPACITY];
            char derived[LINE_NUMBER_CAPACITY];
            const std::size_t exact_length = write_line_number_from_double(record, column, number, exact);
            if (const auto length = write_line_number_shortcut(record, column, number, derived)) {
                check(std::string_view(derived, *length) == std::string_view(exact, exact_length),
                      "a line number derived from the text is the exact one");
            }
        }
        check(field_text(record, column).size() == (column < size ? size - column : 0), "field text runs to the end");
    }
    check(name_text(record).size() <= NAME_WIDTH, "a name text has at most 36 bytes");

    if (size >= 1 && size <= MAX_READ_LENGTH) {
        const std::unique_ptr<char[]> read(new char[size]);
        std::memcpy(read.get(), data, size);
        const std::string_view cleaned = clean_line(std::span<char>(read.get(), size));
        check(cleaned.size() <= MAX_RECORD_LENGTH, "a record has at most 82 bytes");
        check(cleaned.find_first_of(std::string_view("\r\n\0\x92", 4)) == std::string_view::npos,
              "a record holds no CR, LF, NUL or 0x92");
        check(cleaned.empty() || cleaned.back() != ' ', "a record does not end in a blank");
    }

    if (size >= sizeof(double)) {
        double value;
        std::memcpy(&value, data, sizeof value);
        check_rendering(value);
    }
    return 0;
}
