// The text exports of the gazetteer's search page: the CSV of today (RFC 4180
// quoting) and the older tab-separated download (no quoting at all), both
// with a heading line that names the columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "import_rows.h"

namespace gazconv::import {

enum class Delimiter { comma, tab };

// Blank lines that may stand before the heading of the tab-separated download.
inline constexpr std::size_t MAX_BLANK_LINES_BEFORE_HEADING = 5;

// The heading line of a text export: after at most five blank lines (empty,
// or blanks and a CR), the first line. Gives its 1-based line number and
// its text (without the line end), or 0 when the text has only blank lines
// there.
std::size_t find_heading(std::string_view text, std::string_view& heading);

// Reads the well-formed UTF-8 `text` (its BOM removed) as a CSV export
// (comma) or a TSV export (tab) and hands every row after the heading to
// `sink`, with the line on which it begins. Columns are found by their
// headings; blank lines are skipped. Gives the failure as "line N: what"
// (a heading that names no column of an export, missing columns, a wrong
// count of fields, broken quoting), or an empty text once every row is read
// or the sink stopped the reading.
// The bytes of a block of 64 as bit masks, bit k for byte k: the delimiters,
// the line feeds and the quote marks (`quote`). block_masks_portable is plain
// C++, eight bytes at a time; block_masks is the one that the reader takes,
// sixteen bytes at a time where the build has SSE2 (fast_paths.h). The two
// agree.
inline constexpr std::size_t BLOCK = 64;
struct BlockMasks {
    std::uint64_t delimiters = 0;
    std::uint64_t line_feeds = 0;
    std::uint64_t quotes = 0;
};
BlockMasks block_masks_portable(const char* bytes, char delimiter, char quote);
BlockMasks block_masks(const char* bytes, char delimiter, char quote);

// The road that splits the rows: the fast one of 64-byte bit masks, with the
// exact one of read_record behind it wherever it does not decide, or the
// exact one alone (for the tests that hold the two to each other).
enum class SplitRoad { fast, exact };
std::string read_delimited(std::string_view text, Delimiter delimiter, RowSink sink,
                           SplitRoad road = SplitRoad::fast);

}  // namespace gazconv::import
