// The feature line and the header line, each assembled from its parts.
#include "target_gazetteer.h"

#include <cstring>

#include "fixed_text.h"
#include "number_field.h"
#include "source_gazetteer.h"

namespace gazconv {

namespace {

constexpr std::string_view LINE_END = "\r\n";
constexpr std::string_view HEADER_START = "# Start of ";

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

}  // namespace

std::size_t write_header_line(char* out, std::string_view type) {
    static_assert(HEADER_LINE_EXTRA == HEADER_START.size() + 1 + LINE_END.size());
    std::size_t length = write_text(out, HEADER_START);
    length += write_text(out + length, type);
    out[length++] = ':';
    return length + write_text(out + length, LINE_END);
}

std::size_t write_feature_line(char* out, std::string_view record, bool crater, bool commented, FeatureLine& line) {
    std::size_t length = 0;
    RecordNumbers numbers;
    // The published layout first, then the usual one: where either decides,
    // its digits are the plain reading's.
    const bool usual = read_published_record_numbers(record, numbers) || read_usual_record_numbers(record, numbers);
    // The ladder is taken in twice: with the usual digits, and without.
    const auto write_numbers = [&](const RecordNumbers* digits) __attribute__((always_inline)) {
        if (crater) {
            length += write_line_number<FeatureNumber::crater_tag>(record, digits ? &digits->size : nullptr, out + length);
        }
        line.mark_at = length;
        if (commented) out[length++] = '#';
        length += write_line_number<FeatureNumber::longitude>(record, digits ? &digits->longitude : nullptr, out + length);
        out[length++] = ' ';
        length += write_line_number<FeatureNumber::latitude>(record, digits ? &digits->latitude : nullptr, out + length);
    };
    line.size_read = usual;
    if (usual) {
        // A plain size's integer part: the digits that read_integer_field takes, with its sign.
        const auto whole = static_cast<std::int32_t>(numbers.size.units / USUAL_UNITS_PER_ONE);
        static_assert(PLAIN_WHOLE_LIMIT <= INT32_MAX);
        line.integer_size = numbers.size.negative ? -whole : whole;
        write_numbers(&numbers);
    } else {
        write_numbers(nullptr);
    }
    out[length++] = ' ';
    length += write_name_text(out + length, record);
    return length + write_text(out + length, LINE_END);
}

}  // namespace gazconv
