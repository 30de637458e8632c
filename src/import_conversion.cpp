// Rows to lines: the choice of rows, the fields and the layout.
#include "import_conversion.h"

#include <cstring>

#include "gazetteer.h"
#include "import_decimal.h"
#include "import_text.h"

namespace gazconv::import {

namespace {

// An empty `plural` means that the type has none. `type` must hold no comma, as it is compared
// with the part of the Feature Type before one.
struct TypeEntry {
    std::string_view code;
    std::string_view type;     // the Feature Type's words before its comma
    std::string_view text;     // the type text in lushgaz.txt
    std::string_view plural;   // the text when the name's first word is it
};

// Searched from the top, the first match winning. LF stands twice to catch both Feature Type
// wordings when a row has no code; its two texts must stay equal, because a search by code stops
// at the first. Every code must have two bytes, which type_text_of reads without checking.
constexpr TypeEntry TYPES[] = {
    {"AA", "Crater", "Crater", ""},
    {"SF", "Satellite Feature", "Crater", ""},
    {"ME", "Mare", "Mare", ""},
    {"MO", "Mons", "Mons", "Montes"},
    {"DO", "Dorsum", "Dorsum", "Dorsa"},
    {"RI", "Rima", "Rima", "Rimae"},
    {"LC", "Lacus", "Lacus", ""},
    {"VA", "Vallis", "Vallis", ""},
    {"PR", "Promontorium", "Promon", ""},
    {"CA", "Catena", "Catena", ""},
    {"OC", "Oceanus", "Oceanus", ""},
    {"PA", "Palus", "Palus", ""},
    {"RU", "Rupes", "Rupes", ""},
    {"SI", "Sinus", "Sinus", ""},
    {"FO", "Fossa", "Fossa", ""},
    {"LF", "Landing site name", "Landing site", ""},
    {"LF", "Astronaut-named features", "Landing site", ""},
    {"ST", "Statio", "Landing site", ""},
    {"PL", "Planitia", "Planitia", ""},
    {"AL", "Albedo Feature", "Albedo", ""},
};

constexpr std::string_view MOON = "Moon";
// convert_row compares with these two by index, so a further entry needs a further comparison
// there.
constexpr std::string_view APPROVED[] = {"Approved", "Adopted by IAU"};
// Looked for anywhere within the coordinate system field; a row that holds it gets its longitude
// negated.
constexpr std::string_view WEST_POSITIVE = "+West";

// Removes blanks only, not tabs, and gives a view into the same bytes, valid as long as they are.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// Without a comma, find gives npos and substr keeps the whole text: "Mons, montes" and "Mons" both
// give "Mons".
std::string_view before_comma(std::string_view type) { return trimmed(type.substr(0, type.find(','))); }

bool same_ignoring_case(std::string_view first, std::string_view second) {
    return compare_ignoring_case(first, second) == 0;
}

std::string_view first_word(std::string_view name) { return name.substr(0, name.find(' ')); }

// With the entry for Mons, "Montes Alpes" gives "Montes" and "Mons Hadley" gives "Mons". The
// comparison with the plural heeds case.
std::string_view text_of(const TypeEntry& entry, std::string_view name) {
    if (!entry.plural.empty() && first_word(name) == entry.plural) return entry.plural;
    return entry.text;
}

// Gives false in every case, so that a caller can record the failure and leave with one return
// statement. The message reads "where: unit position: what".
bool fail(Conversion& conversion, const ExportRow& row, std::string_view what) {
    conversion.failure = conversion.where + ": " + std::string(conversion.unit) + " " + std::to_string(row.position) + ": " +
                         std::string(what);
    return false;
}

std::string quoted(std::string_view text) {
    std::string result(1, '"');
    result.append(text);
    result.push_back('"');
    return result;
}

// A number field: its units, or the failure's text.
std::string read_number(std::string_view field, std::string_view what, unsigned decimals, std::int64_t limit,
                        bool may_be_negative, bool may_be_empty, std::int64_t& units) {
    const std::string_view text = trimmed(field);
    // An empty result string means success throughout; any other is the message, which convert_row
    // completes with the row's position through fail.
    switch (read_decimal(text, decimals, units)) {
        case DecimalStatus::done: break;
        case DecimalStatus::empty:
            // An empty field is success only where the caller allows it, as it does for the
            // diameter.
            if (may_be_empty) return {};
            return "no " + std::string(what);
        case DecimalStatus::not_decimal:
            return "the " + std::string(what) + " " + quoted(text) + " is not a decimal number";
        // One past the limit is sure to fail the range check below, so a number too large to be
        // held gets the same message as one just out of range.
        case DecimalStatus::too_large: units = limit + 1; break;
    }
    if (units > limit || units < (may_be_negative ? -limit : 0)) {
        // The bounds are written from the same limit and decimals as the check uses, so the
        // message cannot drift away from it.
        std::string range;
        append_decimal(range, may_be_negative ? -limit : 0, decimals, 0);
        range += " to ";
        append_decimal(range, limit, decimals, 0);
        return "the " + std::string(what) + " " + quoted(text) + " is out of range (" + range + ")";
    }
    return {};
}

// The type text of the row, with a warning for a code that the table lacks.
bool find_type_text(Conversion& conversion, const ExportRow& row, std::string_view name, std::string& text) {
    const std::string_view code = trimmed(row.field(Role::code));
    const std::string_view type = trimmed(row.field(Role::type));
    std::string_view known;
    // A type in the table ends the search here without a warning. What follows builds a text from
    // the row's own Feature Type words.
    if (type_text_of(code, type, name, known)) {
        text = known;
        return true;
    }
    const std::string_view words = before_comma(type);
    std::string_view bad;
    const TextStatus status = to_windows_1252(words, text, bad);
    // A folded text is accepted and goes on; only a control character or one without a
    // Windows-1252 form stops the conversion.
    if (status == TextStatus::control || status == TextStatus::not_windows) {
        return fail(conversion, row, "the feature type " + quoted(type) + " holds " + quoted(bad) +
                                         ", which Windows-1252 lacks");
    }
    const std::string described = code.empty() ? "feature type " + quoted(type)
                                               : "feature type code " + quoted(code) + " (" + quoted(type) + ")";
    if (text.empty()) return fail(conversion, row, "the unknown " + described + " gives no type text");
    // The 17 in the message is typed out and must follow MAX_TYPE_TEXT if that changes.
    if (text.size() > MAX_TYPE_TEXT) {
        return fail(conversion, row, "the type text " + quoted(words) + " of the unknown " + described + " is " +
                                         std::to_string(text.size()) + " bytes, over the 17 of lushgaz.txt");
    }
    // Warnings are given once per code, or once per whole Feature Type when the code is empty, so
    // an export with a thousand rows of one unknown code gives one warning.
    const std::string key = code.empty() ? std::string(type) : std::string(code);
    for (const std::string& warned : conversion.unknown_types) {
        // The type text has already been set above; only the repeated warning is left out.
        if (warned == key) return true;
    }
    conversion.unknown_types.push_back(key);
    conversion.warnings.push_back(conversion.where + ": " + std::string(conversion.unit) + " " + std::to_string(row.position) +
                                  ": unknown " + described + ", written as the type " + quoted(words));
    return true;
}

}  // namespace

// A code that is present decides alone, and exactly by case; the Feature Type is asked only when
// the code is empty, and then without regard to case. When nothing matches, `text` is left as it
// was.
bool type_text_of(std::string_view code, std::string_view type, std::string_view name, std::string_view& text) {
    // A code of two letters, the usual one, by its two bytes.
    if (code.size() == 2) {
        for (const TypeEntry& entry : TYPES) {
            if (entry.code[0] == code[0] && entry.code[1] == code[1]) {
                text = text_of(entry, name);
                return true;
            }
        }
        // An unknown code is not rescued by a known Feature Type: find_type_text then warns and
        // uses the type's words.
        return false;
    }
    // With an empty code, "crater, craters" finds the entry for Crater. An empty type is turned
    // away before any comparison.
    for (const TypeEntry& entry : TYPES) {
        const bool found = code.empty() ? !type.empty() && same_ignoring_case(entry.type, before_comma(type))
                                        : entry.code == code;
        if (found) {
            text = text_of(entry, name);
            return true;
        }
    }
    return false;
}

// Checks everything first and then writes, so a false result leaves `out` untouched. The three
// numbers are integers in units of their last decimal place.
bool append_feature_line(std::string& out, std::string_view name, std::int64_t latitude_units,
                         std::int64_t longitude_units, std::int64_t size_units, std::string_view type_text) {
    // How gazconv reads the line: each number from its field's first column
    // for as long as the bytes continue it. The latitude (at most 8 of its
    // 11 columns) has a blank before it; the longitude follows it with a
    // blank or its sign, which ends the latitude; a size of at most 7 of its
    // 8 columns leaves a blank after the longitude; the size's last digit
    // stands right before the type text, which must not go on with it: no
    // digit, and no exponent (E, e, D or d, then a digit, or a sign and a
    // digit). The point is no continuation, as the size has one.
    const auto is_digit = [](char byte) { return byte >= '0' && byte <= '9'; };
    // "E5" and "d+2" count as exponents, while "Dorsum" does not, as its D is followed by a
    // letter. The size tests must stand before the indexing they guard.
    const bool exponent = type_text.size() >= 2 && std::string_view("EeDd").find(type_text[0]) != std::string_view::npos &&
                          (is_digit(type_text[1]) ||
                           ((type_text[1] == '+' || type_text[1] == '-') && type_text.size() >= 3 && is_digit(type_text[2])));
    // The order matters: the tests for emptiness come before back() and [0], which are undefined
    // on an empty view.
    const bool fits = name.size() <= NAME_WIDTH && !name.empty() && name.back() != ' ' && !type_text.empty() &&
                      type_text.size() <= MAX_RECORD_LENGTH - TYPE_COLUMN && type_text.back() != ' ' &&
                      !is_digit(type_text[0]) && !exponent && latitude_units >= -MAX_LATITUDE_UNITS &&
                      latitude_units <= MAX_LATITUDE_UNITS && longitude_units >= -MAX_LONGITUDE_UNITS &&
                      longitude_units <= MAX_LONGITUDE_UNITS && size_units >= 0 && size_units <= MAX_SIZE_UNITS;
    if (!fits) return false;
    // The line in a buffer of its own, appended at once; every number fits
    // its columns within the limits above.
    constexpr std::size_t LATITUDE_AT = NAME_WIDTH + 1;
    // Each field starts where the one before it ends. The sums have to agree with
    // LONGITUDE_COLUMN, SIZE_COLUMN and TYPE_COLUMN in gazetteer.h (48, 57 and 65), where gazconv
    // looks for the fields.
    constexpr std::size_t LONGITUDE_AT = LATITUDE_AT + LATITUDE_WIDTH;
    constexpr std::size_t DIAMETER_AT = LONGITUDE_AT + LONGITUDE_WIDTH;
    constexpr std::size_t TYPE_AT = DIAMETER_AT + DIAMETER_WIDTH;
    // Room for the longest type text, 82 - 65 = 17 bytes, and the two bytes of the line end. There
    // is no terminating zero, so the length is always given explicitly.
    char line[TYPE_AT + (MAX_RECORD_LENGTH - TYPE_COLUMN) + 2];
    std::memcpy(line, name.data(), name.size());
    // Fills the rest of the name field and the separating column after it: a name of 6 bytes is
    // followed by 37 - 6 = 31 blanks.
    std::memset(line + name.size(), ' ', LATITUDE_AT - name.size());
    write_decimal_field(line + LATITUDE_AT, LATITUDE_WIDTH, latitude_units, LATITUDE_DECIMALS);
    write_decimal_field(line + LONGITUDE_AT, LONGITUDE_WIDTH, longitude_units, LONGITUDE_DECIMALS);
    write_decimal_field(line + DIAMETER_AT, DIAMETER_WIDTH, size_units, SIZE_DECIMALS);
    std::memcpy(line + TYPE_AT, type_text.data(), type_text.size());
    std::memcpy(line + TYPE_AT + type_text.size(), "\r\n", 2);
    out.append(line, TYPE_AT + type_text.size() + 2);
    return true;
}

// Gives true for a row that is written and for one that is skipped, and false only after fail has
// set the message. Cheap tests for body and approval come first, so a skipped row's name and
// numbers are never examined and cannot fail the conversion. The line is appended last, so a
// failing row adds nothing to `lushgaz`.
bool convert_row(Conversion& conversion, const ExportRow& row) {
    const std::string_view target = trimmed(row.field(Role::target));
    // With `one_body` set the target field is not compared at all.
    if (!conversion.one_body && target != MOON) {
        ++conversion.other_bodies;
        return true;
    }
    const std::string_view approval = trimmed(row.field(Role::approval));
    if (approval != APPROVED[0] && approval != APPROVED[1]) {
        ++conversion.not_approved;
        return true;
    }
    // The count goes up before the comparison: the 10000th feature passes and the next one fails.
    // It also rises for a row that fails further down, so it matches the lines written only while
    // no row has failed.
    if (++conversion.features > MAX_FEATURES) {
        return fail(conversion, row, "more than 10000 lunar features, which gazconv's lushgaz.txt cannot hold");
    }

    const std::string_view original = trimmed(row.field(Role::name));
    std::string& name = conversion.name;  // reused from row to row
    std::string_view bad;
    const TextStatus status = to_windows_1252(original, name, bad);
    if (status == TextStatus::control) {
        return fail(conversion, row, "the name " + quoted(original) + " holds a control character");
    }
    if (status == TextStatus::not_windows) {
        return fail(conversion, row, "the name " + quoted(original) + " holds " + quoted(bad) +
                                         ", which Windows-1252 lacks and which has no Latin base letter");
    }
    if (name.empty()) return fail(conversion, row, "an empty name");
    // Measured after the conversion, because the columns hold Windows-1252 bytes: an é counts as
    // one there, not as the two of UTF-8.
    if (name.size() > NAME_WIDTH) {
        return fail(conversion, row, "the name " + quoted(original) + " is " + std::to_string(name.size()) +
                                         " bytes in Windows-1252, over the 36 of lushgaz.txt");
    }

    std::string& type_text = conversion.type_text;
    // Gets the converted name, whose first word may choose the plural text.
    if (!find_type_text(conversion, row, name, type_text)) return false;

    std::int64_t latitude = 0, longitude = 0, size = 0;
    // The three fields are read in turn until one fails, so the message names the first bad one.
    // Latitude and longitude may be negative but not empty; the diameter may be empty but not
    // negative.
    std::string failure =
        read_number(row.field(Role::latitude), "latitude", LATITUDE_DECIMALS, MAX_LATITUDE_UNITS, true, false, latitude);
    if (failure.empty()) {
        failure = read_number(row.field(Role::longitude), "longitude", LONGITUDE_DECIMALS, MAX_LONGITUDE_UNITS, true,
                              false, longitude);
    }
    if (failure.empty()) {
        failure = read_number(row.field(Role::diameter), "diameter", SIZE_DECIMALS, MAX_SIZE_UNITS, false, true, size);
    }
    if (!failure.empty()) return fail(conversion, row, failure);
    // gazconv's longitudes thus count east as positive: 20.5 in a west-positive system becomes
    // -20.5. Negating after the range check is sound because the limits are the same on both sides
    // of zero.
    if (row.field(Role::system).find(WEST_POSITIVE) != std::string_view::npos) longitude = -longitude;

    // Lengths and ranges have been checked by now; an unknown type whose text starts like "2nd" or
    // "E5" is still refused here.
    if (!append_feature_line(conversion.lushgaz, name, latitude, longitude, size, type_text)) {
        return fail(conversion, row, "its fields would run together in lushgaz.txt's columns (a type text that goes on with the diameter's digits)");
    }
    // Recorded only once the line is in place. Both forms are copied, since `name` is overwritten
    // by the next row, and the folded one is turned back into UTF-8 for the summary.
    if (status == TextStatus::folded) {
        FoldedName folded{std::string(original), {}};
        append_utf8_of_windows_1252(folded.folded, name);
        conversion.folded.push_back(std::move(folded));
    }
    return true;
}

// For two features and one row of another body: "2 features written to lushgaz.txt; 1 row skipped
// (1 of other bodies, 0 not approved); no names folded".
std::string summary_text(const Conversion& conversion, std::string_view output_name) {
    std::string text = std::to_string(conversion.features) + (conversion.features == 1 ? " feature" : " features") +
                       " written to " + std::string(output_name) + "; ";
    // Deleted rows are part of this total even though they are named only when there are some, so
    // the parts shown still add up.
    const std::size_t skipped = conversion.other_bodies + conversion.not_approved + conversion.deleted;
    text += std::to_string(skipped) + (skipped == 1 ? " row" : " rows") + " skipped (" +
            std::to_string(conversion.other_bodies) + " of other bodies, " + std::to_string(conversion.not_approved) +
            " not approved";
    if (conversion.deleted != 0) text += ", " + std::to_string(conversion.deleted) + " deleted";
    text += "); ";
    if (conversion.folded.empty()) return text + "no names folded";
    text += std::to_string(conversion.folded.size()) + (conversion.folded.size() == 1 ? " name" : " names") +
            " folded to Windows-1252:";
    // Lists every folded name, without a limit, as "original as folded" with commas between.
    for (std::size_t i = 0; i < conversion.folded.size(); ++i) {
        text += (i == 0 ? " " : ", ") + conversion.folded[i].original + " as " + conversion.folded[i].folded;
    }
    return text;
}

}  // namespace gazconv::import
