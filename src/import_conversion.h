// From the rows of an export to the lines of lushgaz.txt: which rows are
// lunar features, the conversion of each field and the fixed-column layout
// that gazconv reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import_rows.h"

namespace gazconv::import {

// The limits of lushgaz.txt's fields.
inline constexpr std::size_t MAX_TYPE_TEXT = 17;
inline constexpr unsigned LATITUDE_DECIMALS = 4;
inline constexpr unsigned LONGITUDE_DECIMALS = 4;
inline constexpr unsigned SIZE_DECIMALS = 2;
inline constexpr std::int64_t MAX_LATITUDE_UNITS = 900000;    // 90.0000
inline constexpr std::int64_t MAX_LONGITUDE_UNITS = 3600000;  // 360.0000
// 9999.99: a size of five integer digits would fill its eight columns and
// run into the longitude before it.
inline constexpr std::int64_t MAX_SIZE_UNITS = 999999;
inline constexpr std::size_t LATITUDE_WIDTH = 11;
inline constexpr std::size_t LONGITUDE_WIDTH = 9;
inline constexpr std::size_t DIAMETER_WIDTH = 8;

// A name that the conversion to Windows-1252 changed: as the export has it
// (UTF-8) and as lushgaz.txt has it (Windows-1252).
struct FoldedName {
    std::string original;
    std::string folded;
};

// A conversion under way, then its outcome.
struct Conversion {
    std::string where;          // the export's name for messages: "FILE" or "FILE: TABLE.dbf"
    std::string_view unit = "line";  // "line", or "record" for a dBase table
    bool one_body = false;           // a shapefile's table: no Target, every row lunar
    std::string lushgaz;        // the lines written so far
    std::string failure;        // "where: unit N: what" once a row failed
    std::vector<std::string> warnings;
    std::vector<std::string> unknown_types;  // the codes (or types) already warned of
    std::vector<FoldedName> folded;
    std::size_t features = 0;
    std::size_t other_bodies = 0;
    std::size_t not_approved = 0;
    std::size_t deleted = 0;
    std::string name, type_text;  // the fields of the row being converted
};

// The type text of a feature from its code, its Feature Type and its name:
//   "AA" -> "Crater";  "MO" with "Montes Apenninus" -> "Montes", else "Mons"
// and, without a code, from the Feature Type's words before its comma
// ("Mons, montes" -> "Mons" rules). Gives false for a code (or a type)
// that the table lacks.
bool type_text_of(std::string_view code, std::string_view type, std::string_view name, std::string_view& text);

// Converts one row: skips and counts it when it is of another body or not
// approved, else appends its line to conversion.lushgaz. False, with
// conversion.failure set, when the row is bad.
bool convert_row(Conversion& conversion, const ExportRow& row);

// Appends the line of lushgaz.txt for the converted fields: the name padded
// to 36 bytes and a blank, the latitude right-aligned in 11 columns, the
// longitude in 9, the size in 8, then the type text and CR LF. Gives false,
// appending nothing, when the line would not read back as these fields
// through gazconv's own readers: a type text that goes on with the size's
// digits (a digit, an exponent), a field beyond its limits, a name or type
// text that cleaning would cut. The tests and the fuzz targets hold every
// line written to reading back through those readers.
bool append_feature_line(std::string& out, std::string_view name, std::int64_t latitude_units,
                         std::int64_t longitude_units, std::int64_t size_units, std::string_view type_text);

// The one line that a successful import ends with (no line end), e.g.
// "9054 features written to lushgaz.txt; 7132 rows skipped (7017 of other
// bodies, 115 not approved); 46 names folded to Windows-1252: Anděl as Andel, ...".
std::string summary_text(const Conversion& conversion, std::string_view output_name);

}  // namespace gazconv::import
