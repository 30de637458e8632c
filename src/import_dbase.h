// The attribute table of the gazetteer's shapefile package: a dBase III
// file (.dbf) whose text fields hold UTF-8, as the package's .cpg says.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "import_rows.h"

namespace gazconv::import {

// Whether `bytes` start as a dBase III table: its version byte (0x03, or
// 0x83 with a memo file) and a date of update with a month and a day.
bool looks_like_dbase(std::string_view bytes);

// Reads the dBase III table `bytes` and hands each record that is not
// marked deleted to `sink`, with its 1-based record number; the count of
// deleted ones goes to `deleted`. Fields are found by name as a CSV's
// columns are; text fields lose their trailing blanks (and NUL bytes).
// Gives the failure as "what" for the table as a whole ("record N: what"
// for one record: a text field that is not UTF-8, a broken deletion mark),
// or an empty text once every record is read or the sink stopped.
std::string read_dbase(std::string_view bytes, RowSink sink, std::size_t& deleted);

}  // namespace gazconv::import
