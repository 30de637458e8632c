// Recognising an export and running its reader into the conversion.
#include "import_export.h"

#include <algorithm>
#include <string>

#include "gazetteer.h"
#include "memory_pages.h"

#include "import_dbase.h"
#include "import_delimited.h"
#include "import_text.h"
#include "import_zip.h"

namespace gazconv::import {

namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
// The longest line of a feature that a lushgaz.txt holds, for its memory.
constexpr std::size_t LINE_SIZE = 84;

// Only a view is moved, so the result still points into the caller's bytes. Text shorter than
// three bytes compares unequal and comes back whole.
std::string_view without_bom(std::string_view bytes) {
    if (bytes.substr(0, UTF8_BOM.size()) == UTF8_BOM) bytes.remove_prefix(UTF8_BOM.size());
    return bytes;
}

// The upper four bits pick the first digit and the lower four the second: 233 splits into 14 and 9
// and gives "0xE9". The unsigned parameter keeps both indexes within 0 to 15.
std::string hex_byte(unsigned char byte) {
    constexpr char DIGITS[] = "0123456789ABCDEF";
    return std::string("0x") + DIGITS[byte >> 4] + DIGITS[byte & 0x0F];
}

void read_table(Conversion& conversion, std::string_view table) {
    // These are set before the reader starts, because convert_row gets the conversion with the
    // first row already. A dBase export is not asked for a target column, so its rows count as one
    // body.
    conversion.unit = "record";
    conversion.one_body = true;
    const auto sink = [&](const ExportRow& row) { return convert_row(conversion, row); };
    const std::string failure = read_dbase(table, sink, conversion.deleted);
    if (!failure.empty()) conversion.failure = conversion.where + ": " + failure;
}

void read_text(Conversion& conversion, std::string_view text, Delimiter delimiter) {
    // The whole text is checked before any row is converted, since read_delimited expects
    // well-formed UTF-8. An offset equal to the size means that no bad byte was found.
    const std::size_t bad = find_bad_utf8(text);
    if (bad != text.size()) {
        std::size_t line = 1;
        for (std::size_t i = 0; i < bad; ++i) line += text[i] == '\n';
        conversion.failure = conversion.where + ": line " + std::to_string(line) + ": bad UTF-8 (the byte " +
                             hex_byte(static_cast<unsigned char>(text[bad])) + ")";
        return;
    }
    const auto sink = [&](const ExportRow& row) { return convert_row(conversion, row); };
    const std::string failure = read_delimited(text, delimiter, sink);
    // An empty text also comes back when the sink stopped the reading, so whatever the conversion
    // holds by then is left as it is.
    if (!failure.empty()) conversion.failure = conversion.where + ": " + failure;
}

}  // namespace

// The binary kinds are tried before the text ones, so that a heading is sought only in bytes that
// are neither an archive, a table nor UTF-16.
ExportKind recognise_export(std::string_view bytes) {
    if (looks_like_zip(bytes)) return ExportKind::zip;
    if (looks_like_dbase(bytes)) return ExportKind::dbase;
    if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") return ExportKind::utf16;
    // Exactly one NUL in the first pair marks an ASCII character in UTF-16 without a byte order
    // mark: "N" is 4E 00 or 00 4E. Two NULs do not count.
    if (bytes.size() >= 2 && ((bytes[0] == '\0') != (bytes[1] == '\0'))) return ExportKind::utf16;
    std::string_view heading;
    if (find_heading(without_bom(bytes), heading) == 0) return ExportKind::unknown;
    // Only the heading is checked here. A bad byte further down still leaves the kind known, and
    // read_text then reports its line.
    if (find_bad_utf8(heading) != heading.size()) return ExportKind::unknown;
    // Tabs are looked for first, so a tab-separated heading with a comma inside a column name is
    // still TSV.
    if (heading.find('\t') != std::string_view::npos) return ExportKind::tsv;
    if (heading.find(',') != std::string_view::npos) return ExportKind::csv;
    return ExportKind::unknown;
}

Conversion import_export(std::string_view file_name, std::string_view bytes) {
    Conversion conversion;
    conversion.where = file_name;
    // The size of the input serves as the estimate, capped at MAX_FEATURES lines so that a huge
    // input does not reserve its own size. The pages are populated after this, as the capacity is
    // settled only now.
    conversion.lushgaz.reserve(std::min(bytes.size(), MAX_FEATURES * LINE_SIZE));
    populate_pages(conversion.lushgaz.data(), conversion.lushgaz.capacity());
    switch (recognise_export(bytes)) {
        case ExportKind::zip: {
            std::string table, name;
            const std::string failure = read_zip_table(bytes, table, name);
            if (!failure.empty()) {
                conversion.failure = conversion.where + ": " + failure;
                return conversion;
            }
            // From here on the messages name both the archive and its member, as in "moon.zip:
            // moon.dbf: ...".
            conversion.where += ": " + name;
            // recognise_export saw only the archive's own bytes, so the unpacked member needs its
            // own check.
            if (!looks_like_dbase(table)) {
                conversion.failure = conversion.where + ": not a dBase III table";
                return conversion;
            }
            read_table(conversion, table);
            break;
        }
        case ExportKind::dbase: read_table(conversion, bytes); break;
        case ExportKind::utf16:
            conversion.failure = conversion.where + ": line 1: UTF-16 text: save the export as UTF-8";
            return conversion;
        case ExportKind::tsv: read_text(conversion, without_bom(bytes), Delimiter::tab); break;
        case ExportKind::csv: read_text(conversion, without_bom(bytes), Delimiter::comma); break;
        case ExportKind::unknown:
            conversion.failure = conversion.where +
                                 ": line 1: neither a CSV nor a TSV export of the gazetteer, nor its shapefile's "
                                 "dBase table (.dbf) or package (.zip)";
            return conversion;
    }
    // A failure from the reader comes first and is kept. This one is for an export that was read
    // without complaint but left no feature, and the two counts tell where the rows went.
    if (conversion.failure.empty() && conversion.features == 0) {
        conversion.failure = conversion.where + ": no lunar feature: " + std::to_string(conversion.other_bodies) +
                             " rows of other bodies, " + std::to_string(conversion.not_approved) + " not approved";
    }
    return conversion;
}

}  // namespace gazconv::import
