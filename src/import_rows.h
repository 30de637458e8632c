// What every reader of an export gives: rows whose fields are found by the
// role they play, whatever the export calls or orders its columns.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "function_ref.h"

namespace gazconv::import {

// The columns that the conversion reads.
enum class Role { name, target, diameter, latitude, longitude, system, type, code, approval };
inline constexpr std::size_t ROLE_COUNT = 9;

// A column's role from its heading, compared ignoring ASCII case, blanks and
// underscores: "Feature Name", "Feature_Name", " feature name" and the dBase
// field "name" are all the name. False for a column that is not read.
bool role_of_heading(std::string_view heading, Role& role);

// One row of an export: the field of each role (empty where the export has
// no such column), and where it stands: its first line, or its record
// number for dBase.
struct ExportRow {
    std::array<std::string_view, ROLE_COUNT> fields{};
    std::size_t position = 0;

    std::string_view field(Role role) const { return fields[static_cast<std::size_t>(role)]; }
};

// Which roles the export has a column for.
using RolePresence = std::array<bool, ROLE_COUNT>;

// The roles that a conversion needs, named as the search page's CSV heads
// them (or, with dbase_names, as the shapefile's table names them), for the
// message of a heading that lacks some; empty when none is missing.
std::string missing_columns(const RolePresence& present, bool dbase_names);

// Where a reader's rows go, in the export's order: false stops reading (the
// conversion has failed and says why).
using RowSink = FunctionRef<bool(const ExportRow& row)>;

}  // namespace gazconv::import
