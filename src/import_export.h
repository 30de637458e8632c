// An export of the gazetteer, whatever its kind, recognised by its content
// and converted into the text of lushgaz.txt.
#pragma once

#include <string_view>

#include "import_conversion.h"

namespace gazconv::import {

enum class ExportKind { csv, tsv, dbase, zip, utf16, unknown };

// The kind of export that `bytes` hold, by their content alone: a zip
// archive, a dBase III table, UTF-16 text (a byte order mark, or a NUL in
// one of the first two bytes), or text whose heading line (after at most
// five blank lines, a UTF-8 BOM skipped) is split by tabs (TSV) or by
// commas (CSV).
ExportKind recognise_export(std::string_view bytes);

// Converts the export `bytes`, named `file_name` in its messages. The
// outcome holds the text of lushgaz.txt, the counts and the warnings, or
// the failure ("FILE: line N: what"); an export with no lunar feature left
// is one.
Conversion import_export(std::string_view file_name, std::string_view bytes);

}  // namespace gazconv::import
