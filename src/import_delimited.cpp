// Splitting CSV and TSV text into rows and fields.
#include "import_delimited.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "fast_paths.h"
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

// The fast road: a record's bytes taken 64 at a time as three bit masks
// (delimiters, line feeds, quote marks), the quoted parts found by a prefix
// XOR of the quote marks, the fields cut at the delimiters and line feeds
// outside them. It decides a record only where every quote mark opens a
// field or closes one right before a delimiter or a line end and the record
// ends within whole blocks of 64 bytes; anything else (a doubled quote, a
// stray quote, the text's last bytes) it leaves to read_record, which gives
// the same fields or the failure.

// Bit k for each byte k of the word that equals `byte`.
std::uint64_t byte_bits(std::uint64_t word, char byte) {
    const std::uint64_t equal = ~nonzero_bytes(word ^ (static_cast<unsigned char>(byte) * EVERY_BYTE)) & HIGH_BITS;
    return (equal * 0x0002040810204081u) >> 56;  // the high bit of byte k to bit k
}

}  // namespace

BlockMasks block_masks_portable(const char* bytes, char delimiter, char quote) {
    BlockMasks masks;
    for (std::size_t k = 0; k < BLOCK / WORD; ++k) {
        const std::uint64_t word = little_endian_word(bytes + k * WORD);
        masks.delimiters |= byte_bits(word, delimiter) << (k * WORD);
        masks.line_feeds |= byte_bits(word, '\n') << (k * WORD);
        masks.quotes |= byte_bits(word, quote) << (k * WORD);
    }
    return masks;
}

BlockMasks block_masks(const char* bytes, char delimiter, char quote) {
#if GAZCONV_SSE2
    const __m128i delimiters = _mm_set1_epi8(delimiter);
    const __m128i line_feeds = _mm_set1_epi8('\n');
    const __m128i quotes = _mm_set1_epi8(quote);
    BlockMasks masks;
    for (std::size_t k = 0; k < BLOCK / 16; ++k) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
        const auto bits = [&](__m128i byte) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, byte))))
                   << (16 * k);
        };
        masks.delimiters |= bits(delimiters);
        masks.line_feeds |= bits(line_feeds);
        masks.quotes |= bits(quotes);
    }
    return masks;
#else
    return block_masks_portable(bytes, delimiter, quote);
#endif
}

namespace {

// Bit k set where an odd number of the bits 0 to k are.
std::uint64_t prefix_xor(std::uint64_t bits) {
    bits ^= bits << 1;
    bits ^= bits << 2;
    bits ^= bits << 4;
    bits ^= bits << 8;
    bits ^= bits << 16;
    bits ^= bits << 32;
    return bits;
}

// The block that the fast road read last, kept for the record that follows
// in it.
struct Blocks {
    std::size_t base = 0;       // the block's first byte
    std::size_t next = 0;       // where the record after the last decided one starts
    bool valid = false;
    std::uint64_t separators = 0;  // delimiters and line feeds outside quotes
    std::uint64_t line_feeds = 0;
    std::uint64_t quotes = 0;
    std::uint64_t inside = 0;   // the bytes after an opening quote, up to its closing one
    std::vector<std::size_t> stops;    // the delimiter or line feed after each field of the record
    std::vector<std::size_t> columns;  // the fields that the rows hand on: only they are cut out
};

void load_block(const Scan& scan, Blocks& blocks, std::size_t base, std::uint64_t carry) {
    const BlockMasks masks =
        block_masks(scan.text.data() + base, scan.delimiter, scan.quoting ? '"' : scan.delimiter);
    blocks.base = base;
    blocks.quotes = scan.quoting ? masks.quotes : 0;
    blocks.inside = prefix_xor(blocks.quotes) ^ carry;
    blocks.line_feeds = masks.line_feeds;
    blocks.separators = (masks.delimiters | masks.line_feeds) & ~blocks.inside;
}

// One record from scan.at as read_record reads it, or false, with the scan
// untouched, where the fast road does not decide it.
bool read_record_fast(Scan& scan, Blocks& blocks) {
    const char* const data = scan.text.data();
    const std::size_t size = scan.text.size();
    const char delimiter = scan.delimiter;
    const std::size_t record = scan.at;
    if (!blocks.valid || blocks.next != record || record - blocks.base >= BLOCK) {
        if (size - record < BLOCK) return false;
        load_block(scan, blocks, record, 0);
    }
    std::string_view* const fields = scan.fields.data();
    std::size_t* const stops = blocks.stops.data();
    const std::size_t limit = scan.limit;
    std::size_t count = 0;
    std::size_t lines = 0;
    std::size_t field_start = record;
    std::uint64_t from = ~std::uint64_t{0} << (record - blocks.base);
    for (;;) {
        const std::size_t base = blocks.base;
        const std::uint64_t ends = blocks.separators & blocks.line_feeds & from;
        // The bits of this record in the block: up to its line end.
        const std::uint64_t upto =
            ends == 0 ? ~std::uint64_t{0} : ~std::uint64_t{0} >> (63 - std::countr_zero(ends));
        const std::uint64_t mine = from & upto;
        for (std::uint64_t quotes = blocks.quotes & mine; quotes != 0; quotes &= quotes - 1) {
            const int bit = std::countr_zero(quotes);
            const std::size_t at = base + static_cast<std::size_t>(bit);
            if ((blocks.inside >> bit) & 1) {
                if (at != record && data[at - 1] != delimiter) return false;  // not at a field's start
            } else {
                // A closing quote: a delimiter, a line feed or CR LF after it.
                if (size - at < 3) return false;
                const char after = data[at + 1];
                if (after != delimiter && after != '\n' && !(after == '\r' && data[at + 2] == '\n')) return false;
            }
        }
        // The line feeds of the record: its end, and any inside its quoted fields.
        if (ends != 0) ++lines;
        if (const std::uint64_t quoted_lines = blocks.line_feeds & blocks.inside & mine; quoted_lines != 0) {
            lines += static_cast<std::size_t>(std::popcount(quoted_lines));
        }
        for (std::uint64_t separators = blocks.separators & mine; separators != 0; separators &= separators - 1) {
            const std::size_t stop = base + static_cast<std::size_t>(std::countr_zero(separators));
            if (count < limit) stops[count] = stop;
            ++count;
            field_start = stop + 1;
        }
        if (ends != 0) break;
        if (size - base < 2 * BLOCK) return false;
        load_block(scan, blocks, base + BLOCK, (blocks.inside >> 63) != 0 ? ~std::uint64_t{0} : 0);
        from = ~std::uint64_t{0};
    }
    for (const std::size_t column : blocks.columns) {
        if (column >= count || column >= limit) break;
        std::size_t start = column == 0 ? record : stops[column - 1] + 1;
        const std::size_t stop = stops[column];
        std::size_t end = stop;
        if (scan.quoting && data[start] == '"') {
            ++start;
            end -= data[end - 1] == '"' ? 1 : 2;  // the closing quote, or it and a CR
        } else if (data[stop] == '\n' && end > start && data[end - 1] == '\r') {
            --end;
        }
        fields[column] = std::string_view(data + start, end - start);
    }
    blocks.valid = true;
    blocks.next = field_start;
    scan.at = field_start;
    scan.line += lines;
    scan.count = count;
    return true;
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

std::string read_delimited(std::string_view text, Delimiter delimiter, RowSink sink, SplitRoad road) {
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
    Blocks blocks;
    blocks.stops.assign(expected, 0);
    for (const std::size_t column : column_of) {
        if (column != NOT_READ) blocks.columns.push_back(column);
    }
    std::sort(blocks.columns.begin(), blocks.columns.end());
    while (scan.at < text.size()) {
        // An empty line, or one of a CR alone: no row.
        if (text[scan.at] == '\n' || (text[scan.at] == '\r' && (scan.at + 1 == text.size() || text[scan.at + 1] == '\n'))) {
            scan.at += text[scan.at] == '\r' ? 2u : 1u;
            ++scan.line;
            continue;
        }
        row.position = scan.line;
        if (road == SplitRoad::exact || !read_record_fast(scan, blocks)) {
            blocks.valid = false;
            if (std::string failure = read_record(scan); !failure.empty()) return failure;
        }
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
