// The exact road of a whole conversion, which the tests, the fuzzers and the
// benchmarks hold the program against: the source split into reads and
// cleaned byte by byte, every number read by from_chars and rendered by the
// big-integer reference, the records ordered by the fixed sort with the plain
// comparison of the rules, and the lines assembled one by one. Slow and plain
// on purpose; it shares with the program only the fixed sort's shape, the
// type table and the field rule of the integer size.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "exact_reference.h"
#include "feature_ordering.h"
#include "gazetteer.h"
#include "source_gazetteer.h"

namespace gazconv::reference {

// The records of a source, each viewing the bytes that loading cleaned in
// place; the owner of the bytes keeps them while the table is used.
struct RecordTable {
    std::vector<std::string_view> records;
};

enum class Loaded { loaded, too_many_features };

// The reads of the source (up to and including the next LF, at most
// MAX_READ_LENGTH bytes), each cleaned in place into its record: the text
// ends at the first CR, LF or NUL and after MAX_RECORD_LENGTH bytes, 0x92
// before it becomes an apostrophe, and trailing blanks go.
inline Loaded load_records(std::span<char> source, RecordTable& table) {
    table.records.clear();
    std::size_t position = 0;
    while (position < source.size()) {
        if (table.records.size() == MAX_FEATURES) return Loaded::too_many_features;
        std::size_t length = 0;
        while (position + length < source.size() && length < MAX_READ_LENGTH) {
            if (source[position + length++] == '\n') break;
        }
        char* const read = source.data() + position;
        std::size_t end = 0;
        while (end < length && end < MAX_RECORD_LENGTH && read[end] != '\r' && read[end] != '\n' && read[end] != '\0') {
            if (static_cast<unsigned char>(read[end]) == 0x92) read[end] = '\'';
            ++end;
        }
        while (end > 0 && read[end - 1] == ' ') --end;
        table.records.emplace_back(read, end);
        position += length;
    }
    return Loaded::loaded;
}

// The field rule of a real number, by from_chars on its text: white space,
// a sign, digits with at most one point, an exponent after E, e, D or d
// where a digit follows it (after a sign or not). Overflow is an infinity,
// underflow a zero, no digit +0.0.
inline double real_field(std::string_view record, std::size_t column) {
    if (record.size() <= column) return 0.0;
    std::size_t at = column;
    const auto white = [](char byte) { return byte == ' ' || (byte >= 0x09 && byte <= 0x0D); };
    const auto digit = [](char byte) { return byte >= '0' && byte <= '9'; };
    while (at < record.size() && white(record[at])) ++at;
    bool negative = false;
    if (at < record.size() && (record[at] == '+' || record[at] == '-')) negative = record[at++] == '-';
    std::string text;
    bool any_digit = false;
    bool nonzero = false;
    while (at < record.size() && digit(record[at])) {
        nonzero = nonzero || record[at] != '0';
        text += record[at++];
        any_digit = true;
    }
    if (at < record.size() && record[at] == '.') {
        text += record[at++];
        while (at < record.size() && digit(record[at])) {
            nonzero = nonzero || record[at] != '0';
            text += record[at++];
            any_digit = true;
        }
    }
    if (!any_digit) return 0.0;
    long long exponent = 0;
    if (at + 1 < record.size() && (record[at] == 'E' || record[at] == 'e' || record[at] == 'D' || record[at] == 'd')) {
        std::size_t next = at + 1;
        bool exponent_negative = false;
        if (record[next] == '+' || record[next] == '-') exponent_negative = record[next++] == '-';
        for (; next < record.size() && digit(record[next]); ++next) {
            if (exponent < 1000000) exponent = exponent * 10 + (record[next] - '0');
        }
        if (exponent_negative) exponent = -exponent;
    }
    if (text.front() == '.') text.insert(text.begin(), '0');
    text += 'e';
    text += std::to_string(exponent);
    double magnitude = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (result.ec == std::errc::result_out_of_range) {
        magnitude = nonzero && exponent > 0 ? HUGE_VAL : 0.0;
    }
    return negative ? -magnitude : magnitude;
}

inline std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

// "%6.2lf" of a coordinate.
inline std::string coordinate_text(double value) { return padded(reference_fixed(value, 2), 6); }

// The longitude as the target holds it: negated, then up by 360 below zero.
inline double target_longitude(double longitude) {
    double converted = -longitude;
    if (converted < 0.0) converted += 360.0;
    return converted;
}

// A crater's tag, blank included: "C%3d " of the size truncated toward zero
// above 9.9 (the double nearest to it), else "C%3.1lf "; sizes of 2^31 or
// more show their exact integer part in full.
inline std::string crater_tag_text(double size) {
    std::string number;
    if (std::isnan(size)) {
        number = "nan";  // no field reads as NaN; a rendered double may be one
    } else if (!(size > 9.9)) {
        number = reference_fixed(size, 1);
    } else if (std::isinf(size)) {
        number = "inf";
    } else if (size < 2147483648.0) {
        number = std::to_string(static_cast<std::int32_t>(size));
    } else {
        const auto [m, e, field] = binary_parts(size);
        BigInt mantissa{static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(m >> 32)};
        trim(mantissa);
        for (int i = 0; i < e; ++i) multiply_small(mantissa, 2);
        number = e >= 0 ? to_decimal(mantissa) : scaled(mantissa, -e, 0, false);
    }
    std::string tag = "C";
    tag += padded(number, 3);
    return tag += ' ';
}

inline std::string_view name_text_of(std::string_view record) {
    std::string_view name = record.substr(0, std::min(record.size(), NAME_WIDTH));
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return name;
}

inline std::string_view type_text_of(std::string_view record) {
    return record.size() <= TYPE_COLUMN ? std::string_view{} : record.substr(TYPE_COLUMN);
}

// The feature line of a record, CR LF included.
inline std::string feature_line(std::string_view record, bool crater, bool commented) {
    std::string line;
    if (crater) line += crater_tag_text(real_field(record, SIZE_COLUMN));
    if (commented) line += '#';
    line += coordinate_text(target_longitude(real_field(record, LONGITUDE_COLUMN)));
    line += ' ';
    line += coordinate_text(real_field(record, LATITUDE_COLUMN));
    line += ' ';
    line += name_text_of(record);
    return line + "\r\n";
}

// The order of the rules: type rank, then type text ignoring case, then the
// integer size, larger first.
inline int compare_features(std::string_view first, std::string_view second) {
    const std::string_view first_type = type_text_of(first);
    const std::string_view second_type = type_text_of(second);
    const int by_text = compare_ignoring_case(first_type, second_type);
    if (by_text == 0) {
        const std::int32_t a = read_integer_field(first, SIZE_COLUMN);
        const std::int32_t b = read_integer_field(second, SIZE_COLUMN);
        return a == b ? 0 : (a > b ? -1 : 1);
    }
    const int first_rank = type_rank(first_type);
    const int second_rank = type_rank(second_type);
    if (first_rank != second_rank) return first_rank < second_rank ? -1 : 1;
    return by_text;
}

// The steps of the fixed sort (sort_entries_with) on an array of entries,
// by a three-way `compare`.
template <typename Entry, typename Compare>
struct EntrySteps {
    Entry* entries;
    Compare compare_entries;

    int compare(std::size_t first, std::size_t second) { return compare_entries(entries[first], entries[second]); }
    void swap(std::size_t first, std::size_t second) { std::swap(entries[first], entries[second]); }

    // The first position in [from, end) whose entry compares greater than the pivot's; `end` when none does.
    std::size_t first_greater(std::size_t from, std::size_t end, std::size_t pivot) {
        while (from < end && compare_entries(entries[from], entries[pivot]) <= 0) ++from;
        return from;
    }

    // The last position in (floor, end) whose entry compares less than the pivot's; `floor` when none does.
    std::size_t last_less(std::size_t floor, std::size_t end, std::size_t pivot) {
        do --end;
        while (end > floor && compare_entries(entries[end], entries[pivot]) >= 0);
        return end;
    }
};

// The fixed sort of the entries by a three-way `compare`, used only by its
// sign, every comparison made on the entries themselves.
//   two equal entries [a, b]        -> [b, a]
//   three equal entries [a, b, c]   -> [b, c, a]
template <typename Entry, typename Compare>
std::size_t sort_entries(Entry* entries, std::size_t count, Compare compare) {
    EntrySteps<Entry, Compare> steps{entries, compare};
    return sort_entries_with(count, steps);
}

// The records in the order of the fixed sort with compare_features.
inline void sort_records(std::vector<std::string_view>& records) {
    sort_entries(records.data(), records.size(), compare_features);
}

// The target gazetteer of the records in the order given: a header line at
// each change of type text (ignoring case), the crater tag for craters and
// the comment mark from the first "Lacus" record on.
inline std::string target_gazetteer(std::span<const std::string_view> records) {
    std::string target;
    bool commenting = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string_view type = type_text_of(records[i]);
        if (i > 0 && compare_ignoring_case(type, type_text_of(records[i - 1])) != 0) {
            target += "# Start of ";
            target += type;
            target += ":\r\n";
        }
        commenting = commenting || compare_ignoring_case(type, "Lacus") == 0;
        target += feature_line(records[i], compare_ignoring_case(type, "Crater") == 0, commenting);
    }
    return target;
}

// The whole conversion of a source's bytes; nothing when it holds more
// reads than the record table has room for.
inline std::optional<std::string> conversion(std::string_view source) {
    std::vector<char> bytes(source.begin(), source.end());
    RecordTable table;
    if (load_records(bytes, table) == Loaded::too_many_features) return std::nullopt;
    sort_records(table.records);
    return target_gazetteer(table.records);
}

}  // namespace gazconv::reference
