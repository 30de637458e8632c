// The text exports of the gazetteer's search page: the CSV of today (RFC 4180
// quoting) and the older tab-separated download (no quoting at all), both
// with a heading line that names the columns.
#pragma once

#include <cstddef>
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
std::string read_delimited(std::string_view text, Delimiter delimiter, RowSink sink);

}  // namespace gazconv::import
