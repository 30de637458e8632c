// The bad exports, each with the message that gazconv-import gives for it
// when it is named "export": for the unit tests of the conversion and for
// the end-to-end tests of the program, which also check its exit status and
// that the old output stays as it was.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gazconv::testing {

// Builds, wholly in memory, small malformed gazetteer exports and pairs each with the exact error
// text expected for it. bad_exports() assembles the list: CSV cases join a heading, usually one
// good row and then a broken row, while package cases come from dbase_table() and stored_zip(),
// which can be nested to put a table inside an archive. The builders write well-formed structures,
// and a case then spoils one thing by an odd argument, a dropped field or a cut. Messages quote
// line numbers, record numbers, field counts and byte counts, so a change to a builder or to a
// case's bytes can make its message wrong.
struct BadExport {
    const char* what;
    std::string bytes;
    std::string message;  // after "gazconv-import: "
};

// The heading of the search page's CSV and a good lunar row, from which the
// bad ones are made.
inline constexpr std::string_view CSV_HEADING =
    "Feature ID,Feature Name,Clean Feature Name,Target,Diameter,Center Latitude,Center Longitude,"
    "Northernmost Latitude,Southernmost Latitude,Easternmost Longitude,Westernmost Longitude,Coordinate System,"
    "Continent Ethnicity,Feature Type,Feature Type Code,Quad,Approval Status,Approval Date,Reference,Origin,"
    "Additional Info,Last Updated\n";

// A CSV row of the Moon with these fields.
inline std::string csv_row(std::string_view name, std::string_view diameter, std::string_view latitude,
                           std::string_view longitude, std::string_view code = "AA",
                           std::string_view type = "\"Crater, craters\"", std::string_view status = "Approved",
                           std::string_view target = "Moon") {
    // The arguments go in as they are, without quoting or escaping, so a value that holds a comma
    // must bring its own quotes, as the default type does. That also lets a case pass broken
    // quoting straight through. With plain arguments the row has 22 fields, matching CSV_HEADING.
    std::string row = "1," + std::string(name) + ",x," + std::string(target) + "," + std::string(diameter) + "," +
                      std::string(latitude) + "," + std::string(longitude) +
                      ",0,0,0,0,\"Planetographic, +East, -180 - 180\",x," + std::string(type) + "," +
                      std::string(code) + ",LAC-1," + std::string(status) + ",2006,[1],x,,\"Oct 18, 2010\"\n";
    return row;
}

inline std::string good_csv() { return std::string(CSV_HEADING) + csv_row("Abbe", "63.98", "-57.58", "174.77"); }

// A zip archive of one stored entry named `name`, holding `bytes`.
inline std::string stored_zip(std::string_view name, std::string_view bytes) {
    // Appends the low `size` bytes of the value, least significant first, as zip headers need: 20
    // in 2 bytes becomes 0x14 0x00. The size must not exceed 4, since shifting a 32-bit value by
    // 32 or more is undefined.
    const auto number = [](std::string& out, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    // The entry is stored without compression, so this one size serves as both the compressed and
    // the uncompressed size in both headers.
    const auto size = static_cast<std::uint32_t>(bytes.size());
    const auto name_size = static_cast<std::uint32_t>(name.size());
    std::string zip = "PK\x03\x04";
    number(zip, 20, 2), number(zip, 0, 2), number(zip, 0, 2), number(zip, 0, 4);
    number(zip, crc, 4), number(zip, size, 4), number(zip, size, 4), number(zip, name_size, 2), number(zip, 0, 2);
    zip += name;
    zip += bytes;
    // The offset where the central directory starts, taken before its signature is added. With the
    // name "MOON.dbf" and the 8 bytes "no table" it is 30 + 8 + 8 = 46.
    const auto directory = static_cast<std::uint32_t>(zip.size());
    zip += "PK\x01\x02";
    number(zip, 20, 2), number(zip, 20, 2), number(zip, 0, 2), number(zip, 0, 2), number(zip, 0, 4);
    number(zip, crc, 4), number(zip, size, 4), number(zip, size, 4), number(zip, name_size, 2);
    number(zip, 0, 2), number(zip, 0, 2), number(zip, 0, 2), number(zip, 0, 2), number(zip, 0, 4), number(zip, 0, 4);
    zip += name;
    // Must be taken before the end record is appended, so that it covers only the directory: 46
    // fixed bytes plus the name, or 54 for "MOON.dbf".
    const auto directory_size = static_cast<std::uint32_t>(zip.size()) - directory;
    zip += "PK\x05\x06";
    // The end record lets a reader find the directory. It gives one entry, on this disk and in
    // total, then the directory's size and offset, and a comment length of zero.
    number(zip, 0, 2), number(zip, 0, 2), number(zip, 1, 2), number(zip, 1, 2);
    number(zip, directory_size, 4), number(zip, directory, 4), number(zip, 0, 2);
    return zip;
}

// A dBase III table of text fields (name, size) and records (each the
// deletion mark and the fields' bytes, padded with blanks).
struct DbaseField {
    std::string_view name;
    std::size_t size;
};

// Lays out a 32-byte header, one 32-byte descriptor per field, a terminator byte and then
// fixed-width records. The one mark is put before every record; a blank means a live record.
inline std::string dbase_table(const std::vector<DbaseField>& fields, const std::vector<std::vector<std::string>>& records,
                               char mark = ' ') {
    // Starts at 1 for the mark byte that precedes the fields. The package fields give 1 + 40 + 24
    // + 24 + 24 + 40 + 4 + 20 = 177.
    std::size_t record_size = 1;
    for (const DbaseField& field : fields) record_size += field.size;
    // The last 1 is the 0x0D that closes the descriptors. Seven fields give 32 + 224 + 1 = 257,
    // which needs both bytes of the header's little-endian size.
    const std::size_t header_size = 32 + 32 * fields.size() + 1;
    std::string table(32, '\0');
    table[0] = '\x03', table[1] = 115, table[2] = 9, table[3] = 22;
    for (std::size_t i = 0; i < 4; ++i) table[4 + i] = static_cast<char>((records.size() >> (8 * i)) & 0xFF);
    table[8] = static_cast<char>(header_size & 0xFF), table[9] = static_cast<char>(header_size >> 8);
    table[10] = static_cast<char>(record_size & 0xFF), table[11] = static_cast<char>(record_size >> 8);
    for (const DbaseField& field : fields) {
        std::string descriptor(32, '\0');
        // Replaces as many bytes as the name has, so the descriptor stays 32 bytes long and the
        // rest of the name area stays zero. A name must end before offset 11, where the type
        // letter goes; "center_lon", with 10 bytes, still leaves a zero after it.
        descriptor.replace(0, field.name.size(), field.name);
        descriptor[11] = 'C';
        // The width is a single byte, so a field can be at most 255 bytes wide.
        descriptor[16] = static_cast<char>(field.size);
        table += descriptor;
    }
    table += '\x0D';
    for (const std::vector<std::string>& record : records) {
        table += mark;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // A record with fewer values than fields gets blank fields for the rest, and values
            // beyond the last field are ignored.
            std::string value = i < record.size() ? record[i] : std::string();
            // Pads a short value with blanks but also silently cuts a long one to the field's
            // width, which keeps each record at record_size bytes.
            value.resize(fields[i].size, ' ');
            table += value;
        }
    }
    return table;
}

// The list is built once and shared by reference, so a case that needs other fields must copy it
// first. Longitude comes before latitude here, the reverse of csv_row(), and the values of a
// record must follow this order.
inline const std::vector<DbaseField>& package_fields() {
    static const std::vector<DbaseField> fields = {{"name", 40},       {"diameter", 24}, {"center_lon", 24},
                                                   {"center_lat", 24}, {"type", 40},     {"code", 4},
                                                   {"approval", 20}};
    return fields;
}

inline std::vector<BadExport> bad_exports() {
    std::vector<BadExport> cases;
    // `what` is kept as a bare pointer, so it must outlive the returned list; the string literals
    // passed below do.
    const auto add = [&](const char* what, std::string bytes, std::string message) {
        cases.push_back({what, std::move(bytes), std::move(message)});
    };
    add("neither CSV, TSV nor dBase", "Just some text\nand more\n",
        "export: line 1: neither a CSV nor a TSV export of the gazetteer, nor its shapefile's dBase table (.dbf) "
        "or package (.zip)");
    add("an empty file", "",
        "export: line 1: neither a CSV nor a TSV export of the gazetteer, nor its shapefile's dBase table (.dbf) "
        "or package (.zip)");
    add("a CSV heading that names no column", "a,b,c\n1,2,3\n",
        "export: line 1: neither a CSV nor a TSV export of the gazetteer: its first line names none of the "
        "export's columns");
    // The explicit length is needed because the text holds zero bytes, at which a plain literal
    // would end. The literal is split because \xFE followed directly by F would be read as one
    // longer hex escape.
    add("UTF-16 with its byte order mark", std::string("\xFF\xFE" "F\0e\0", 6),
        "export: line 1: UTF-16 text: save the export as UTF-8");
    add("UTF-16 without a byte order mark", std::string("F\0e\0a\0", 6),
        "export: line 1: UTF-16 text: save the export as UTF-8");
    // Some known columns are present, so this heading gets past the check of the case "a,b,c" and
    // the message lists just the absent ones.
    add("required columns missing", "Feature Name,Target,Diameter,Feature Type Code\nAbbe,Moon,63.98,AA\n",
        "export: line 1: missing column: Center Latitude, Center Longitude, Approval Status (the search page's "
        "\"Add/Remove Columns\" adds them to the export)");
    add("no type code nor type", "Feature Name,Target,Diameter,Center Latitude,Center Longitude,Approval Status\n",
        "export: line 1: missing column: Feature Type Code (or Feature Type) (the search page's "
        "\"Add/Remove Columns\" adds them to the export)");
    add("a row with a field too few", good_csv() + "1,Abel,x,Moon,137.35\n",
        "export: line 3: 5 fields where the heading has 22");
    // The extra "0," in front makes 22 + 1 = 23 fields.
    add("a row with a field too many", good_csv() + csv_row("Abel", "1", "2", "3").insert(0, "0,"),
        "export: line 3: 23 fields where the heading has 22");
    add("a quoted field that is never closed", good_csv() + "1,\"Abel,x\n",
        "export: line 3: a quoted field that is never closed (broken quoting)");
    add("text after a closing quote", good_csv() + csv_row("\"Abel\"x", "1", "2", "3"),
        "export: line 3: text after the closing quote of a field (broken quoting)");
    add("a quote inside an unquoted field", good_csv() + csv_row("Ab\"el", "1", "2", "3"),
        "export: line 3: a quote mark inside a field that is not quoted (broken quoting)");
    add("bad UTF-8", good_csv() + csv_row("Ab\xE9l", "1", "2", "3"), "export: line 3: bad UTF-8 (the byte 0xE9)");
    // ED A0 80 would decode to U+D800, a surrogate, which UTF-8 does not allow although the bytes
    // have the shape of a three-byte sequence.
    add("a surrogate in UTF-8", good_csv() + csv_row("Ab\xED\xA0\x80l", "1", "2", "3"),
        "export: line 3: bad UTF-8 (the byte 0xED)");
    // A general floating-point parser would take "2e1" as 20, which is in range, so this checks
    // that exponents are refused.
    add("a latitude that is no decimal", good_csv() + csv_row("Abel", "1", "2e1", "3"),
        "export: line 3: the latitude \"2e1\" is not a decimal number");
    // Beyond the limit by only half a unit of the fourth decimal, the last one the message shows
    // for the range.
    add("a latitude beyond 90", good_csv() + csv_row("Abel", "1", "-90.00005", "3"),
        "export: line 3: the latitude \"-90.00005\" is out of range (-90.0000 to 90.0000)");
    add("a longitude beyond 360", good_csv() + csv_row("Abel", "1", "2", "360.01"),
        "export: line 3: the longitude \"360.01\" is out of range (-360.0000 to 360.0000)");
    // Twenty digits, more than a signed 64-bit integer can hold; the answer must still be the
    // range message.
    add("a longitude of many digits", good_csv() + csv_row("Abel", "1", "2", "12345678901234567890"),
        "export: line 3: the longitude \"12345678901234567890\" is out of range (-360.0000 to 360.0000)");
    add("no latitude", good_csv() + csv_row("Abel", "1", "", "3"), "export: line 3: no latitude");
    add("a size beyond 9999.99", good_csv() + csv_row("Abel", "9999.995", "2", "3"),
        "export: line 3: the diameter \"9999.995\" is out of range (0.00 to 9999.99)");
    add("a negative size", good_csv() + csv_row("Abel", "-1", "2", "3"),
        "export: line 3: the diameter \"-1\" is out of range (0.00 to 9999.99)");
    // The quotes keep the comma inside the field. Without them the row would have 23 fields and
    // fail on the field count instead.
    add("a size with a comma", good_csv() + csv_row("Abel", "\"1,5\"", "2", "3"),
        "export: line 3: the diameter \"1,5\" is not a decimal number");
    // Three words of 10 letters, three blanks and 4 letters make 37 bytes, just one over the
    // limit.
    add("a name over 36 bytes", good_csv() + csv_row("Abcdefghij Abcdefghij Abcdefghij Abcd", "1", "2", "3"),
        "export: line 3: the name \"Abcdefghij Abcdefghij Abcdefghij Abcd\" is 37 bytes in Windows-1252, "
        "over the 36 of lushgaz.txt");
    add("an empty name", good_csv() + csv_row("  ", "1", "2", "3"), "export: line 3: an empty name");
    add("a letter that Windows-1252 lacks", good_csv() + csv_row("\xCE\xB1 Crater", "1", "2", "3"),
        "export: line 3: the name \"\xCE\xB1 Crater\" holds \"\xCE\xB1\", which Windows-1252 lacks and which has "
        "no Latin base letter");
    add("a tab in a name", good_csv() + csv_row("Ab\tel", "1", "2", "3"),
        "export: line 3: the name \"Ab\tel\" holds a control character");
    // The length counted is that of the text before the comma, "Something very long", 19 bytes,
    // while the message also quotes the whole field.
    add("an unknown type text over 17 bytes",
        good_csv() + csv_row("Abel", "1", "2", "3", "XX", "\"Something very long, plural\""),
        "export: line 3: the type text \"Something very long\" of the unknown feature type code \"XX\" "
        "(\"Something very long, plural\") is 19 bytes, over the 17 of lushgaz.txt");
    // At 8 bytes "1st kind" is well within the 17 allowed, so it is the leading digit and not the
    // length that is refused.
    add("a type text that runs into the size", good_csv() + csv_row("Abel", "1", "2", "-180", "XX", "1st kind"),
        "export: line 3: its fields would run together in lushgaz.txt's columns (a type text that goes on with "
        "the diameter's digits)");
    add("only other bodies", std::string(CSV_HEADING) + csv_row("Abbe", "1", "2", "3", "AA", "x", "Approved", "Mars"),
        "export: no lunar feature: 1 rows of other bodies, 0 not approved");
    {
        std::string many(CSV_HEADING);
        const std::string row = csv_row("Abbe", "63.98", "-57.58", "174.77");
        for (int i = 0; i < 10001; ++i) many += row;
        add("more than 10,000 lunar features", many,
            "export: line 10002: more than 10000 lunar features, which gazconv's lushgaz.txt cannot hold");
    }
    add("a zip without a .dbf", stored_zip("MOON_nomenclature.prj", "GEOGCS"),
        "export: a zip archive that holds no .dbf (the attribute table of a shapefile package)");
    add("a zip whose .dbf is no dBase table", stored_zip("MOON.dbf", "no table"),
        "export: MOON.dbf: not a dBase III table");
    // Thirty bytes are exactly the local file header, so the name, the data, the directory and the
    // end record are all gone.
    add("a zip cut short", stored_zip("MOON.dbf", "no table").substr(0, 30),
        "export: a broken zip archive: no end of its central directory");
    // The values follow package_fields(), so 174.77 is the longitude and -57.58 the latitude.
    const std::vector<std::string> record = {"Abbe", "63.98", "174.77", "-57.58", "Crater, craters", "AA",
                                             "Adopted by IAU"};
    {
        std::vector<DbaseField> fields = package_fields();
        // Drops "approval", the last field. The record still has seven values, but the table takes
        // only the first six, so it stays consistent.
        fields.pop_back();
        add("a dBase table without the approval field", dbase_table(fields, {record}),
            "export: missing field: approval");
    }
    // The whole table is 257 + 2 * 177 = 611 bytes, so a cut at 400 keeps the header intact and
    // ends inside the first record.
    add("a dBase table cut short", dbase_table(package_fields(), {record, record}).substr(0, 400),
        "export: a broken dBase table: it ends before its 2 records");
    // 0xC3 opens a two-byte sequence, but the blank that pads the field follows it, so the
    // sequence is never completed.
    add("bad UTF-8 in a dBase name", dbase_table(package_fields(), {{"Ab\xC3", "1", "2", "3", "x", "AA", "Adopted by IAU"}}),
        "export: record 1: bad UTF-8 in the field name");
    add("a dBase record with a broken mark", dbase_table(package_fields(), {record}, 'x'),
        "export: record 1: neither a record nor a deleted one");
    // The 91 is the fourth value and so the latitude; the 2 before it is the longitude.
    add("a dBase latitude beyond 90", dbase_table(package_fields(), {{"Abbe", "1", "2", "91", "x", "AA", "Adopted by IAU"}}),
        "export: record 1: the latitude \"91\" is out of range (-90.0000 to 90.0000)");
    // The first record is good, so the message must count to record 2 and also name the archive's
    // entry. The empty name reaches the table as 40 blanks.
    add("a zip whose .dbf has a bad record",
        stored_zip("MOON.dbf", dbase_table(package_fields(), {record, {"", "1", "2", "3", "x", "AA", "Adopted by IAU"}})),
        "export: MOON.dbf: record 2: an empty name");
    return cases;
}

}  // namespace gazconv::testing
