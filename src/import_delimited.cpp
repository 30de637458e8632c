// Splitting CSV and TSV text into rows and fields.
#include "import_delimited.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "gazetteer.h"

namespace gazconv::import {

namespace {

std::string line_failure(std::size_t line, std::string_view what) {
    return "line " + std::to_string(line) + ": " + std::string(what);
}

bool is_blank_line(std::string_view line) {
    for (const char byte : line) {
        if (byte != ' ' && byte != '\r') return false;
    }
    return true;
}

// The fields of one record and the state of the scan.
struct Scan {
    std::string_view text;
    char delimiter = ',';
    bool quoting = true;
    std::size_t at = 0;    // the next byte to read
    std::size_t line = 1;  // the line of text[at]
    std::vector<std::string_view> fields;
    std::vector<std::string> unquoted;  // the fields whose doubled quotes were made single
    std::size_t limit = 0;              // fields beyond it are counted, not kept
    std::size_t count = 0;
};

constexpr std::size_t WORD = sizeof(std::uint64_t);

std::uint64_t stops_of(const Scan& scan, std::uint64_t word) {
    const std::uint64_t delimiters = static_cast<unsigned char>(scan.delimiter) * EVERY_BYTE;
    const std::uint64_t quotes = (scan.quoting ? '"' : '\n') * EVERY_BYTE;
    return ~(nonzero_bytes(word ^ delimiters) & nonzero_bytes(word ^ ('\n' * EVERY_BYTE)) &
             nonzero_bytes(word ^ quotes)) &
           HIGH_BITS;
}


void keep_field(Scan& scan, std::string_view field) {
    if (scan.count < scan.limit) scan.fields[scan.count] = field;
    ++scan.count;
}

// A quoted field from scan.at (its opening quote): gives the failure, or
// an empty text with scan.at after the closing quote.
std::string read_quoted(Scan& scan) {
    const std::string_view text = scan.text;
    const std::size_t first_line = scan.line;
    const std::size_t start = scan.at + 1;
    std::size_t at = start;
    bool doubled = false;
    for (;;) {
        // The next quote mark, eight bytes at a time, counting the line ends before it.
        std::size_t quote = at;
        for (;;) {
            if (text.size() - quote >= WORD) {
                const std::uint64_t word = little_endian_word(text.data() + quote);
                const std::uint64_t stops =
                    ~(nonzero_bytes(word ^ ('"' * EVERY_BYTE)) & nonzero_bytes(word ^ ('\n' * EVERY_BYTE))) & HIGH_BITS;
                if (stops == 0) {
                    quote += WORD;
                    continue;
                }
                quote += static_cast<std::size_t>(std::countr_zero(stops)) / 8;
            } else {
                while (quote < text.size() && text[quote] != '"' && text[quote] != '\n') ++quote;
                if (quote == text.size()) {
                    return line_failure(first_line, "a quoted field that is never closed (broken quoting)");
                }
            }
            if (text[quote] == '"') break;
            ++scan.line;
            ++quote;
        }
        if (quote + 1 < text.size() && text[quote + 1] == '"') {
            doubled = true;
            at = quote + 2;
            continue;
        }
        const std::string_view inside = text.substr(start, quote - start);
        at = quote + 1;
        if (at < text.size() && text[at] != scan.delimiter && text[at] != '\n' &&
            !(text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')) {
            return line_failure(scan.line, "text after the closing quote of a field (broken quoting)");
        }
        if (!doubled) {
            keep_field(scan, inside);
        } else {
            std::string single;
            single.reserve(inside.size());
            for (std::size_t i = 0; i < inside.size(); ++i) {
                single.push_back(inside[i]);
                if (inside[i] == '"') ++i;
            }
            if (scan.count < scan.limit) {
                scan.unquoted[scan.count] = std::move(single);
                scan.fields[scan.count] = scan.unquoted[scan.count];
            }
            ++scan.count;
        }
        scan.at = at;
        return {};
    }
}

// One record from scan.at, which is at the start of a line that is not
// blank: its fields in scan.fields (scan.count of them), scan.at after its
// line end. Gives the failure, or an empty text.
std::string read_record(Scan& scan) {
    // The scan's state in locals, which stores of fields cannot touch.
    const std::string_view text = scan.text;
    const char* const data = text.data();
    const std::size_t size = text.size();
    const char delimiter = scan.delimiter;
    const bool quoting = scan.quoting;
    std::string_view* const fields = scan.fields.data();
    const std::size_t limit = scan.limit;
    std::size_t count = 0;
    std::size_t at = scan.at;
    // The stops of the eight bytes from stops_at, while have_stops.
    std::size_t stops_at = 0;
    std::uint64_t stops = 0;
    bool have_stops = false;
    for (;;) {
        if (quoting && at < size && data[at] == '"') {
            scan.at = at;
            scan.count = count;
            if (std::string failure = read_quoted(scan); !failure.empty()) return failure;
            at = scan.at;
            count = scan.count;
        } else {
            const std::size_t start = at;
            std::size_t stop = size;
            bool found = false;
            if (have_stops && start - stops_at < WORD) {
                const std::uint64_t ahead = stops & (~std::uint64_t{0} << (8 * (start - stops_at)));
                if (ahead != 0) {
                    stop = stops_at + static_cast<std::size_t>(std::countr_zero(ahead)) / 8;
                    found = true;
                } else {
                    stops_at += WORD;
                }
            } else {
                stops_at = start;
            }
            if (!found) {
                have_stops = false;
                while (size - stops_at >= WORD) {
                    stops = stops_of(scan, little_endian_word(data + stops_at));
                    if (stops != 0) {
                        have_stops = true;
                        stop = stops_at + static_cast<std::size_t>(std::countr_zero(stops)) / 8;
                        found = true;
                        break;
                    }
                    stops_at += WORD;
                }
                if (!found) {
                    stop = stops_at;
                    while (stop < size && data[stop] != delimiter && data[stop] != '\n' &&
                           !(quoting && data[stop] == '"')) {
                        ++stop;
                    }
                }
            }
            if (stop < size && data[stop] == '"') {
                return line_failure(scan.line, "a quote mark inside a field that is not quoted (broken quoting)");
            }
            std::size_t end = stop;
            if ((stop == size || data[stop] == '\n') && end > start && data[end - 1] == '\r') --end;
            if (count < limit) fields[count] = std::string_view(data + start, end - start);
            ++count;
            at = stop;
        }
        if (at >= size) break;
        if (data[at] == delimiter) {
            ++at;
            continue;
        }
        if (data[at] == '\r') ++at;  // the CR of a CR LF after a quoted field
        ++at;                         // the LF
        ++scan.line;
        break;
    }
    scan.at = at;
    scan.count = count;
    return {};
}

// The next line's extent from `at`: its end (before the LF, or the text's end).
std::size_t line_end(std::string_view text, std::size_t at) {
    const std::size_t end = text.find('\n', at);
    return end == std::string_view::npos ? text.size() : end;
}

}  // namespace

std::size_t find_heading(std::string_view text, std::string_view& heading) {
    std::size_t at = 0;
    for (std::size_t line = 1; line <= MAX_BLANK_LINES_BEFORE_HEADING + 1 && at < text.size(); ++line) {
        const std::size_t end = line_end(text, at);
        std::string_view found = text.substr(at, end - at);
        if (!is_blank_line(found)) {
            if (!found.empty() && found.back() == '\r') found.remove_suffix(1);
            heading = found;
            return line;
        }
        at = end + 1;
    }
    return 0;
}

std::string read_delimited(std::string_view text, Delimiter delimiter, RowSink sink) {
    Scan scan;
    scan.text = text;
    scan.delimiter = delimiter == Delimiter::tab ? '\t' : ',';
    scan.quoting = delimiter == Delimiter::comma;
    std::string_view heading_text;
    const std::size_t heading_line = find_heading(text, heading_text);
    if (heading_line == 0) return line_failure(1, "no heading line: neither a CSV nor a TSV export of the gazetteer");
    for (std::size_t line = 1; line < heading_line; ++line) scan.at = line_end(text, scan.at) + 1;
    scan.line = heading_line;

    // The heading, read as any record, with room for every field.
    scan.limit = static_cast<std::size_t>(-1);
    scan.fields.clear();
    std::vector<std::string_view> headings;
    {
        Scan heading_scan = scan;
        heading_scan.limit = 0;
        if (std::string failure = read_record(heading_scan); !failure.empty()) return failure;
        scan.limit = heading_scan.count;
        scan.fields.assign(scan.limit, {});
        scan.unquoted.assign(scan.limit, {});
        if (std::string failure = read_record(scan); !failure.empty()) return failure;
        headings = scan.fields;
    }
    constexpr std::size_t NOT_READ = static_cast<std::size_t>(-1);
    std::array<std::size_t, ROLE_COUNT> column_of{};
    column_of.fill(NOT_READ);
    RolePresence present{};
    bool any = false;
    for (std::size_t column = 0; column < headings.size(); ++column) {
        Role role;
        if (!role_of_heading(headings[column], role)) continue;
        const auto index = static_cast<std::size_t>(role);
        if (present[index]) continue;  // the first column of a heading counts
        present[index] = true;
        column_of[index] = column;
        any = true;
    }
    if (!any) {
        return line_failure(heading_line, delimiter == Delimiter::tab
                                              ? "the heading names no column of the gazetteer's export"
                                              : "neither a CSV nor a TSV export of the gazetteer: "
                                                "its first line names none of the export's columns");
    }
    if (const std::string missing = missing_columns(present, false); !missing.empty()) {
        return line_failure(heading_line, "missing column: " + missing +
                                              " (the search page's \"Add/Remove Columns\" adds them to the export)");
    }

    const std::size_t expected = scan.limit;
    ExportRow row;
    while (scan.at < text.size()) {
        // An empty line, or one of a CR alone: no row.
        if (text[scan.at] == '\n' || (text[scan.at] == '\r' && (scan.at + 1 == text.size() || text[scan.at + 1] == '\n'))) {
            scan.at += text[scan.at] == '\r' ? 2u : 1u;
            ++scan.line;
            continue;
        }
        row.position = scan.line;
        if (std::string failure = read_record(scan); !failure.empty()) return failure;
        if (scan.count != expected) {
            return line_failure(row.position, std::to_string(scan.count) + " fields where the heading has " +
                                                  std::to_string(expected));
        }
        for (std::size_t role = 0; role < ROLE_COUNT; ++role) {
            row.fields[role] = column_of[role] == NOT_READ ? std::string_view{} : scan.fields[column_of[role]];
        }
        if (!sink(row)) return {};
    }
    return {};
}

}  // namespace gazconv::import
