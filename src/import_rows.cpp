// Column headings to roles.
#include "import_rows.h"

namespace gazconv::import {

namespace {

struct HeadingRole {
    std::string_view heading;  // in small letters, without blanks and underscores
    Role role;
};

// Several spellings lead to one role: "Center Latitude" folds to "centerlatitude" and "center_lat"
// to "centerlat". A new entry must be written in folded form, or no heading will ever match it.
constexpr HeadingRole HEADINGS[] = {
    {"featurename", Role::name},          {"name", Role::name},
    {"target", Role::target},             {"diameter", Role::diameter},
    {"centerlatitude", Role::latitude},   {"centerlat", Role::latitude},
    {"centerlongitude", Role::longitude}, {"centerlon", Role::longitude},
    {"coordinatesystem", Role::system},   {"featuretype", Role::type},
    {"type", Role::type},                 {"featuretypecode", Role::code},
    {"code", Role::code},                 {"approvalstatus", Role::approval},
    {"approval", Role::approval},
};

// The role's numeric value is its index in `present`.
bool present_role(const RolePresence& present, Role role) { return present[static_cast<std::size_t>(role)]; }

}  // namespace

// Folds the heading into a fixed buffer and looks for an exact match. `role` is set only on
// success; an empty heading matches nothing.
bool role_of_heading(std::string_view heading, Role& role) {
    constexpr std::size_t LONGEST = 24;
    char folded[LONGEST];
    std::size_t length = 0;
    for (const char byte : heading) {
        if (byte == ' ' || byte == '_') continue;
        // Tested before the byte is stored, so 24 kept bytes fit and a 25th ends the search.
        // Blanks and underscores do not count, and the longest entry has 16 letters.
        if (length == LONGEST) return false;
        folded[length++] = (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte + ('a' - 'A')) : byte;
    }
    const std::string_view key(folded, length);
    for (const HeadingRole& entry : HEADINGS) {
        if (entry.heading == key) {
            role = entry.role;
            return true;
        }
    }
    return false;
}

// Gives the missing names joined by commas, such as "Target, Diameter", or an empty text when
// nothing is missing. The names are those of the export's own kind, so that the user can find them
// there. The coordinate system is never demanded.
std::string missing_columns(const RolePresence& present, bool dbase_names) {
    struct Needed {
        Role role;
        std::string_view csv;
        std::string_view dbase;
    };
    constexpr Needed NEEDED[] = {
        {Role::name, "Feature Name", "name"},
        {Role::target, "Target", ""},  // a shapefile package holds one body
        {Role::diameter, "Diameter", "diameter"},
        {Role::latitude, "Center Latitude", "center_lat"},
        {Role::longitude, "Center Longitude", "center_lon"},
        {Role::approval, "Approval Status", "approval"},
    };
    std::string names;
    const auto add = [&](std::string_view name) {
        if (!names.empty()) names += ", ";
        names += name;
    };
    for (const Needed& needed : NEEDED) {
        const std::string_view name = dbase_names ? needed.dbase : needed.csv;
        // An empty name marks a column that this kind of export need not have.
        if (!name.empty() && !present_role(present, needed.role)) add(name);
    }
    // Either of the two columns is enough, so they stand outside the table and are reported as one
    // item, only when both are missing.
    if (!present_role(present, Role::code) && !present_role(present, Role::type)) {
        add(dbase_names ? "code (or type)" : "Feature Type Code (or Feature Type)");
    }
    return names;
}

}  // namespace gazconv::import
