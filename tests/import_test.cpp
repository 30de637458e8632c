// The readers, the field conversion and the layout of gazconv-import, over
// byte strings: tables of cases, every bad export with its message, the
// excerpts of the real downloads and the two real downloads themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "file_bytes.h"
#include "gazetteer.h"
#include "import_bad_inputs.h"
#include "import_conversion.h"
#include "import_dbase.h"
#include "import_decimal.h"
#include "import_delimited.h"
#include "import_export.h"
#include "import_text.h"
#include "import_zip.h"
#include "source_gazetteer.h"

namespace {

using namespace gazconv;
using namespace gazconv::import;
using namespace gazconv::testing;

// Feeds byte strings to the parts of the importer and to import_export, which joins them, and
// compares the results with tables, data files or a second way to the same answer. Random texts go
// through the fast and the exact reading of decimals, through read_delimited and reference_split,
// and through both of the reader's roads, and must come out alike. The generators start from fixed
// seeds, so a failure comes back on the next run. The last tests read the converted real downloads
// with gazconv's own field readers and compare the downloads with each other.
const std::string DATA = GAZCONV_TEST_DATA;

std::string data_file(const std::string& name) { return read_file(DATA + "/" + name); }

TEST(ImportDecimal, RoundsHalfAwayFromZeroFromTheText) {
    struct Case {
        std::string_view text;
        unsigned decimals;
        DecimalStatus status;
        // The value as a whole number of its last decimal: -11.22 with 4 decimals is -112200.
        // Looked at only when the status is done; the other rows just hold 0.
        std::int64_t units;
    };
    // Rounding looks at the digits, not at a double: 2.00005 with 4 decimals is a tie and gives
    // 20001, while 119.174999999999997 with 2 stays below the tie and gives 11917. A bad character
    // counts before size: 12345678901x is not_decimal, though its digits alone would be too_large.
    const Case cases[] = {
        {"-11.22", 4, DecimalStatus::done, -112200},
        {"348.78", 4, DecimalStatus::done, 3487800},
        {"2.00005", 4, DecimalStatus::done, 20001},
        {"-2.00005", 4, DecimalStatus::done, -20001},
        {"2.000049999999", 4, DecimalStatus::done, 20000},
        {"0.125", 2, DecimalStatus::done, 13},   // a tie: away from zero
        {"2.675", 2, DecimalStatus::done, 268},  // which a double (2.67499...) would round down
        {"-0.00004", 4, DecimalStatus::done, 0},
        {"-0.00", 2, DecimalStatus::done, 0},
        {"  7 ", 2, DecimalStatus::done, 700},
        {"+.5", 2, DecimalStatus::done, 50},
        {"5.", 2, DecimalStatus::done, 500},
        {"119.174999999999997", 2, DecimalStatus::done, 11917},
        {"000000000000000012.5", 2, DecimalStatus::done, 1250},
        {"1234567890", 2, DecimalStatus::too_large, 0},
        {"-12345678901.25", 2, DecimalStatus::too_large, 0},
        {"12345678901x", 2, DecimalStatus::not_decimal, 0},
        {"7.", 0, DecimalStatus::done, 7},
        {"7.5", 0, DecimalStatus::done, 8},
        {"", 2, DecimalStatus::empty, 0},
        {"   ", 2, DecimalStatus::empty, 0},
        {".", 2, DecimalStatus::not_decimal, 0},
        {"-", 2, DecimalStatus::not_decimal, 0},
        {"1e5", 2, DecimalStatus::not_decimal, 0},
        {"1,5", 2, DecimalStatus::not_decimal, 0},
        {"1.2.3", 2, DecimalStatus::not_decimal, 0},
        {"- 1", 2, DecimalStatus::not_decimal, 0},
        {"0x10", 2, DecimalStatus::not_decimal, 0},
        {"nan", 2, DecimalStatus::not_decimal, 0},
    };
    for (const Case& c : cases) {
        // No case expects -1, so a reading that reports done without setting units fails.
        std::int64_t units = -1;
        EXPECT_EQ(read_decimal(c.text, c.decimals, units), c.status) << c.text;
        if (c.status == DecimalStatus::done) {
            EXPECT_EQ(units, c.units) << c.text;
        }
    }
}

TEST(ImportDecimal, WritesRightAlignedWithEveryDecimal) {
    struct Case {
        std::int64_t units;
        unsigned decimals;
        std::size_t width;
        std::string_view text;
    };
    // The width is a minimum: 123 in a width of 2 is written whole. Small units get their zeros,
    // as in 5 with 4 decimals, 0.0005. INT64_MIN is here because its magnitude does not fit in the
    // signed type, and 25 decimals because they are more than the digits of any 64-bit number.
    const Case cases[] = {
        {-112200, 4, 11, "   -11.2200"}, {3487800, 4, 9, " 348.7800"}, {0, 2, 8, "    0.00"},
        {5, 4, 9, "   0.0005"},          {-5, 4, 9, "  -0.0005"},    {9999999, 2, 8, "99999.99"},
        {-3600000, 4, 9, "-360.0000"},   {123, 0, 2, "123"},
        {0, 0, 0, "0"},                  {7, 1, 0, "0.7"},
        {INT64_MIN, 2, 0, "-92233720368547758.08"},
        {5, 25, 0, "0.0000000000000000000000005"},
    };
    for (const Case& c : cases) {
        // Starts non-empty to show that the text is appended; the comparison then drops the x.
        std::string out = "x";
        append_decimal(out, c.units, c.decimals, c.width);
        EXPECT_EQ(std::string_view(out).substr(1), c.text) << c.units;
    }
}

TEST(ImportDecimal, TheShortcutReadsAsTheFullReading) {
    // Texts of signs, digits, points and blanks around the shortcut's limits
    // (six whole digits, the field's decimals): the same status and units.
    std::uint32_t state = 31;
    // The comma operator first steps the state and then returns bits 16 to 30, a number from 0 to
    // 32767. The lowest bits of such a generator repeat after few steps and are left out.
    const auto next = [&] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7FFF; };
    const std::string bytes = "0123456789012345678901234567890123456789..-+ e";
    for (int round = 0; round < 200000; ++round) {
        std::string text;
        // Up to 13 bytes. The first 40 of the 46 bytes are digits, and three draws in four stay
        // among them, so that texts are often numbers or close to one; the fourth may also bring a
        // point, a sign, a blank or an e.
        for (std::size_t i = next() % 14; i > 0; --i) text += bytes[next() % (next() % 4 == 0 ? bytes.size() : 40)];
        // One text in three gets a point at any place, its end included, and one in three a
        // leading sign, independently of each other.
        if (next() % 3 == 0) text.insert(next() % (text.size() + 1), 1, '.');
        if (next() % 3 == 0) text.insert(0, 1, next() % 2 ? '-' : '+');
        for (const unsigned decimals : {0u, 2u, 4u, 6u, 7u}) {
            std::int64_t fast = 0, exact = 0;
            const DecimalStatus fast_status = read_decimal(text, decimals, fast);
            const DecimalStatus exact_status = read_decimal_exact(text, decimals, exact);
            ASSERT_EQ(fast_status, exact_status) << text << " " << decimals;
            // Compared whatever the status. Both start from 0, so a shortcut that left a partial
            // value behind in a failed reading would show up here.
            ASSERT_EQ(fast, exact) << text << " " << decimals;
        }
    }
}

TEST(ImportDecimal, TheFieldWriterWritesAsAppendDecimal) {
    // Every field's limits and random units of every size, in widths from too
    // narrow to wide: the same text, or false where it does not fit.
    std::uint64_t state = 99;
    const auto next = [&] { return state = state * 6364136223846793005u + 1442695040888963407u, state >> 11; };
    std::vector<std::int64_t> values = {0, 1, -1, 5, -5, 999999, -3600000, 3600000, 900000, -900000, INT64_MIN, INT64_MAX};
    for (int i = 0; i < 3000; ++i) {
        const std::uint64_t digits = next() % 19;
        std::int64_t value = static_cast<std::int64_t>(next() % 1000000000000000000u);
        // Spreads the values over many magnitudes: digits of 18 keeps the draw whole, 10 divides
        // it by ten eight times, and 0 divides it eighteen times.
        for (std::uint64_t k = digits; k < 18; ++k) value /= 10;
        values.push_back(next() % 2 ? value : -value);
    }
    for (const std::int64_t units : values) {
        for (const unsigned decimals : {0u, 2u, 4u, 6u}) {
            for (const std::size_t width : {0u, 1u, 5u, 8u, 9u, 11u, 25u}) {
                std::string expected;
                append_decimal(expected, units, decimals, width);
                // Must hold the widest field tried, 25 characters.
                char field[32];
                const bool fits = write_decimal_field(field, width, units, decimals);
                // append_decimal pads up to the width but never cuts, so its text has exactly that
                // length if the value fits and is longer if not. For -5 with 2 decimals, "-0.05"
                // fits a width of 5 but not of 1.
                EXPECT_EQ(fits, expected.size() == width) << units << " " << decimals << " " << width;
                if (fits) {
                    EXPECT_EQ(std::string_view(field, width), expected) << units << " " << decimals;
                }
            }
        }
    }
}

TEST(ImportText, FindsTheFirstByteThatIsNotUtf8) {
    // The offset is that of the first byte of the bad sequence, or the text's length when all is
    // well. Covered are overlong forms (C0 80, E0 80 80), a surrogate (ED A0 80), a value above
    // U+10FFFF (F4 90 80 80), a stray continuation byte and sequences cut short: in "ab\xE2\x82"
    // the answer is 2, where the cut character begins.
    const std::pair<std::string_view, std::size_t> cases[] = {
        {"Abbe", 4},          {"And\xC4\x9Bl", 6},      {"\xC4", 0},          {"a\xC0\x80", 1},
        {"a\xE0\x80\x80", 1}, {"a\xED\xA0\x80", 1},    {"\xF4\x90\x80\x80", 0}, {"\xF0\x9F\x8C\x95!", 5},
        {"a\x80", 1},         {"ab\xE2\x82", 2},        {"\xFF", 0},
        // Past the eight and sixteen ASCII bytes taken at a time.
        {"0123456789abcdef", 16}, {"0123456789abcdef\xC3", 16}, {"0123456789abcdefgh\x80", 18},
        {"01234567\xC3\xA9", 10}, {"01234567\xC3", 8},
        {"0123456789abcdef0123456789abcdef\xC3", 32}, {"0123456789abcdef0123456789abcdef01234567\x80", 40},
    };
    for (const auto& [text, offset] : cases) EXPECT_EQ(find_bad_utf8(text), offset) << text;
}

TEST(ImportText, FoldsLatinExtendedAAndKeepsWindows1252) {
    struct Case {
        std::string_view utf8;
        TextStatus status;
        std::string_view windows;
    };
    // Only letters that Windows-1252 lacks are folded: in Bečvář the č and ř lose their marks
    // while á stays as E1, and Š keeps its own byte 8A. Some literals are split in two because a
    // hex escape takes in every hex digit that follows: "\x8Aafar" would read on through "afa".
    const Case cases[] = {
        {"Anděl", TextStatus::folded, "Andel"},
        {"Bečvář", TextStatus::folded, "Becv\xE1r"},
        {"Šafařík", TextStatus::folded, "\x8A" "afar\xEDk"},
        {"Mohorovičić", TextStatus::folded, "Mohorovicic"},
        {"Milanković", TextStatus::folded, "Milankovic"},
        {"Armiński", TextStatus::folded, "Arminski"},
        {"Purkyně", TextStatus::folded, "Purkyne"},
        {"Łódź Ĳssel ſ", TextStatus::folded, "L\xF3" "dz IJssel s"},
        {"Hédervári", TextStatus::done, "H\xE9" "derv\xE1ri"},
        {"Œuvre € Ÿ", TextStatus::done, "\x8Cuvre \x80 \x9F"},
        {"Anders' Earthrise", TextStatus::done, "Anders' Earthrise"},
        {"Anders\xE2\x80\x99 Earthrise", TextStatus::folded, "Anders' Earthrise"},  // 0x92 would read as '
        {"α", TextStatus::not_windows, ""},
        {"Ǎ", TextStatus::not_windows, ""},
        {"a\tb", TextStatus::control, ""},
        {"Ab\xC4", TextStatus::not_windows, ""},  // cut UTF-8 is no character
        {"\xE2\x82", TextStatus::not_windows, ""},
        {"a\xC2\x85", TextStatus::control, ""},
    };
    for (const Case& c : cases) {
        std::string out;
        std::string_view bad;
        EXPECT_EQ(to_windows_1252(c.utf8, out, bad), c.status) << c.utf8;
        if (c.status == TextStatus::done || c.status == TextStatus::folded) {
            EXPECT_EQ(out, c.windows) << c.utf8;
            std::string back;
            // Converting the result back to UTF-8 and through again must give done, not folded,
            // and the same bytes: what was written needs no second folding.
            append_utf8_of_windows_1252(back, out);
            std::string again;
            EXPECT_EQ(to_windows_1252(back, again, bad), TextStatus::done);
            EXPECT_EQ(again, out);
        } else {
            // On failure the caller is told which part of the text was at fault, so the view must
            // not be empty.
            EXPECT_FALSE(bad.empty());
        }
    }
}

TEST(ImportTypes, EveryCodeHasItsTypeText) {
    struct Case {
        std::string_view code, type, name, text;
    };
    // Where a code covers singular and plural, the first word of the name decides: Montes Agricola
    // gives Montes, and so does Montes alone. It has to be the whole word, so Montesx falls back
    // to Mons.
    const Case cases[] = {
        {"AA", "", "Abbe", "Crater"},           {"SF", "", "Abbe H", "Crater"},
        {"ME", "", "Mare Anguis", "Mare"},      {"MO", "", "Mons Agnes", "Mons"},
        {"MO", "", "Montes Agricola", "Montes"}, {"MO", "", "Montes", "Montes"},
        {"MO", "", "Montesx", "Mons"},          {"DO", "", "Dorsum Arduino", "Dorsum"},
        {"DO", "", "Dorsa Aldrovandi", "Dorsa"}, {"RI", "", "Rima Agatharchides", "Rima"},
        {"RI", "", "Rimae Alphonsus", "Rimae"}, {"LC", "", "Lacus Aestatis", "Lacus"},
        {"VA", "", "Vallis Alpes", "Vallis"},   {"PR", "", "Promontorium Agarum", "Promon"},
        {"CA", "", "Catena Abulfeda", "Catena"}, {"OC", "", "Oceanus Procellarum", "Oceanus"},
        {"PA", "", "Palus Epidemiarum", "Palus"}, {"RU", "", "Rupes Altai", "Rupes"},
        {"SI", "", "Sinus Aestuum", "Sinus"},   {"FO", "", "Fossa X", "Fossa"},
        {"LF", "", "Apennine Front", "Landing site"}, {"ST", "", "Statio Tranquillitatis", "Landing site"},
        {"PL", "", "Planitia Descensus", "Planitia"}, {"AL", "", "Reiner Gamma", "Albedo"},
        // Without a code, the Feature Type's words before its comma.
        {"", "Mons, montes", "Montes Recti", "Montes"}, {"", "Satellite Feature", "Abbe H", "Crater"},
        {"", "crater, craters", "Abbe", "Crater"},
    };
    for (const Case& c : cases) {
        std::string_view text;
        ASSERT_TRUE(type_text_of(c.code, c.type, c.name, text)) << c.code << c.type;
        EXPECT_EQ(text, c.text) << c.code << " " << c.name;
    }
    std::string_view text;
    EXPECT_FALSE(type_text_of("XX", "Crater, craters", "Abbe", text));  // a code decides, when there is one
    // False does not lose the row: import_export then writes the words of the Feature Type with a
    // warning, as WarnsOnceOfEachUnknownCode shows.
    EXPECT_FALSE(type_text_of("", "Tholus, tholi", "Abbe", text));
    EXPECT_FALSE(type_text_of("", "", "Abbe", text));
}

TEST(ImportLayout, PutsEveryFieldInItsColumnsAndReadsBack) {
    std::string out;
    // Latitude and longitude are passed in units of 0.0001 degree and the size in units of 0.01:
    // -575800 is written as -57.5800 and 6398 as 63.98.
    ASSERT_TRUE(append_feature_line(out, "Abbe", -575800, 1747700, 6398, "Crater"));
    EXPECT_EQ(out, "Abbe                                    -57.5800 174.7700   63.98Crater\r\n");
    // The latitude is right-aligned in 11 columns, so the eight characters of -57.5800 start three
    // columns in.
    EXPECT_EQ(out.find("-57.5800"), LATITUDE_COLUMN + 3);
    // The longitude ends where the size begins, with no column between them.
    EXPECT_EQ(out.find("174.7700") + 8, SIZE_COLUMN);
    EXPECT_EQ(out.find("Crater"), TYPE_COLUMN);

    // The widest fields, side by side, still read back apart.
    out.clear();
    // -360.0000 takes all nine columns of the longitude and so touches the latitude. Only the
    // column numbers tell the fields apart, not blanks.
    ASSERT_TRUE(append_feature_line(out, std::string(36, 'N'), -900000, -3600000, 999999, "Promon"));
    EXPECT_EQ(out, std::string(36, 'N') + "    -90.0000-360.0000 9999.99Promon\r\n");
    // The field readers get the record without its line end.
    const std::string_view record = std::string_view(out).substr(0, out.size() - 2);
    EXPECT_EQ(read_real_field(record, LATITUDE_COLUMN), -90.0);
    EXPECT_EQ(read_real_field(record, LONGITUDE_COLUMN), -360.0);

    // A size that fills its eight columns runs into the longitude, and a
    // type text that starts with a digit or an exponent continues the size:
    // refused, nothing appended.
    out = "kept";
    // 1234567 would be written as 12345.67, which is eight characters and leaves no blank before
    // it.
    EXPECT_FALSE(append_feature_line(out, "A", 0, -1800000, 1234567, "Crater"));
    // 12345 is written as 123.45, so "5th" behind it would read as 123.455, and "E5" below as
    // 123.45E5.
    EXPECT_FALSE(append_feature_line(out, "A", 0, 0, 12345, "5th"));
    EXPECT_FALSE(append_feature_line(out, "A", 0, 0, 12345, "E5"));
    EXPECT_FALSE(append_feature_line(out, "A", 0, 0, 12345, "d+1"));
    // One check for all the refusals above: none may leave half a line in the output.
    EXPECT_EQ(out, "kept");
    EXPECT_TRUE(append_feature_line(out, "A", 0, 1800000, 12345, "Ejecta"));  // no digit after the E
}

TEST(ImportBadInput, EachHasItsMessageNamingFileAndLine) {
    for (const BadExport& bad : bad_exports()) {
        // The name given here goes into the message, so it must be the one that the table uses.
        // The end-to-end test expects the same messages behind the program's own prefix.
        const Conversion conversion = import_export("export", bad.bytes);
        EXPECT_EQ(conversion.failure, bad.message) << bad.what;
    }
}

TEST(ImportCsv, ReadsQuotingBomLineEndsAndWestLongitudes) {
    // The mark before the heading must not become part of the first column's name. The rows bring
    // a doubled quote, a blank line, quoted commas, a line end within quotes and an empty and a
    // zero diameter. The last two are well formed but left out, one for its approval status and
    // one for its target.
    const std::string csv = "\xEF\xBB\xBF" + std::string(CSV_HEADING) +
                            csv_row("\"Anders\"\" Earthrise\"", "40.15", "-11.73", "100.47") + "\r\n" +
                            "1,Mons Agnes,x,Moon,0,\"18.66\",5.33,0,0,0,0,\"Planetographic, +West, 0 - 360\","
                            "x,\"Mons, montes\",MO,LAC-1,Approved,2006,[1],\"two\nlines\",,\"\"\r\n" +
                            csv_row("Abbe", "", "1", "2", "AA", "x", "Dropped") +
                            csv_row("Abbe", "", "1", "2", "AA", "x", "Approved", "Mars");
    const Conversion conversion = import_export("in.csv", csv);
    ASSERT_EQ(conversion.failure, "");
    // The second row counts its longitude to the west, so 5.33 is written as -5.3300.
    EXPECT_EQ(conversion.lushgaz,
              "Anders\" Earthrise                       -11.7300 100.4700   40.15Crater\r\n"
              "Mons Agnes                               18.6600  -5.3300    0.00Mons\r\n");
    EXPECT_EQ(conversion.features, 2u);
    EXPECT_EQ(conversion.not_approved, 1u);
    EXPECT_EQ(conversion.other_bodies, 1u);
    EXPECT_EQ(summary_text(conversion, "lushgaz.txt"),
              "2 features written to lushgaz.txt; 2 rows skipped (1 of other bodies, 1 not approved); no names folded");

    // Lines are counted in the file, a quoted line end among them.
    const Conversion bad = import_export("in.csv", csv + csv_row("Abel", "1", "x", "3"));
    EXPECT_EQ(bad.failure, "in.csv: line 8: the latitude \"x\" is not a decimal number");
}

// The split of CSV and TSV text byte by byte, as RFC 4180 has it: the
// exact road beside the reader's eight-bytes-at-a-time stops. Gives the
// rows' fields, or the line of the first fault.
struct ReferenceSplit {
    std::vector<std::vector<std::string>> rows;  // the heading's fields first
    std::size_t bad_line = 0;                    // of broken quoting, or of a row of another count of fields
    bool miscounted = false;
};

ReferenceSplit reference_split(std::string_view text, char delimiter, bool quoting) {
    ReferenceSplit split;
    std::size_t at = 0, line = 1;
    while (at < text.size()) {
        // Blank lines between rows are no rows, but they count as lines. A CR ends a line before a
        // line feed or as the very last byte; in the second case the step of two passes the end,
        // which the loop's condition allows for.
        if (text[at] == '\n' || (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] == '\n'))) {
            at += text[at] == '\r' ? 2u : 1u;
            ++line;
            continue;
        }
        std::vector<std::string> row;
        // Line feeds within quotes move line on while the row is read, and a wrong count of fields
        // is reported at the line where the row began.
        const std::size_t row_line = line;
        for (;;) {
            std::string field;
            if (quoting && at < text.size() && text[at] == '"') {
                // A quote that is never closed is reported where it opened, not at the end of the
                // text.
                const std::size_t first = line;
                ++at;
                for (;;) {
                    if (at == text.size()) return split.bad_line = first, split;
                    // Has to be tested before the single quote, or the first of a doubled pair
                    // would close the field.
                    if (text[at] == '"' && at + 1 < text.size() && text[at + 1] == '"') {
                        field += '"';
                        at += 2;
                    } else if (text[at] == '"') {
                        ++at;
                        break;
                    } else {
                        // Adds one for each line feed within the quotes, which stays part of the
                        // field.
                        line += text[at] == '\n';
                        field += text[at++];
                    }
                }
                // Only a delimiter, a line end or the end of the text may follow a closing quote,
                // so "a"x is a fault. A CR as the last byte of the text is not enough here, though
                // it is dropped after an unquoted field.
                const bool ends = at == text.size() || text[at] == delimiter || text[at] == '\n' ||
                                  (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n');
                if (!ends) return split.bad_line = line, split;
            } else {
                while (at < text.size() && text[at] != delimiter && text[at] != '\n') {
                    // With quoting on, a quote may not stand inside an unquoted field; with it
                    // off, in TSV, it is an ordinary byte.
                    if (quoting && text[at] == '"') return split.bad_line = line, split;
                    field += text[at++];
                }
                // The loop above takes a CR into the field like any other byte. It is dropped only
                // if it ends the line or the text; one in the middle stays.
                if ((at == text.size() || text[at] == '\n') && !field.empty() && field.back() == '\r') field.pop_back();
            }
            row.push_back(field);
            if (at == text.size()) break;
            if (text[at] == delimiter) {
                // Goes round again even at the end of the text, so "a," gives two fields, the
                // second one empty.
                ++at;
                continue;
            }
            // The CR is still ahead only after a quoted field; an unquoted one has already taken
            // it in, and the line feed alone is left.
            at += text[at] == '\r' ? 2u : 1u;
            ++line;
            break;
        }
        // The first row, the heading, sets the count of fields for all the others.
        if (!split.rows.empty() && row.size() != split.rows.front().size()) {
            split.bad_line = row_line;
            split.miscounted = true;
            return split;
        }
        split.rows.push_back(row);
    }
    return split;
}

TEST(ImportCsv, TheReaderSplitsAsTheBytewiseReference) {
    // Random texts of the bytes that matter, behind a heading of the nine
    // columns: every row's fields (as the roles give them back) or the
    // line of the fault agree.
    const std::string heading = "Feature Name,Target,Diameter,Center Latitude,Center Longitude,Coordinate System,"
                                "Feature Type,Feature Type Code,Approval Status\n";
    std::uint32_t state = 12345;
    const auto next = [&] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7FFF; };
    // Commas and quotes are repeated to make them likelier: 4 and 2 of the 18 bytes.
    const std::string alphabet = ",,,,\"\"\n\rabcdefghij";
    for (int round = 0; round < 3000; ++round) {
        for (const bool tabs : {false, true}) {
            std::string body;
            const std::size_t length = next() % 120;
            for (std::size_t i = 0; i < length; ++i) {
                char byte = alphabet[next() % alphabet.size()];
                // The tab takes the comma's place, so the delimiter is as frequent in TSV as in
                // CSV. The quotes stay in, where they must be read as plain bytes.
                if (tabs && byte == ',') byte = '\t';
                body += byte;
            }
            std::string head = heading;
            if (tabs) std::replace(head.begin(), head.end(), ',', '\t');
            const std::string text = head + body;
            const char delimiter = tabs ? '\t' : ',';
            const ReferenceSplit expected = reference_split(text, delimiter, !tabs);
            std::vector<std::vector<std::string>> rows;
            // Copies the fields into strings, so that nothing here depends on the row after the
            // call. They are fetched by role, in the order of the heading's columns.
            const auto sink = [&](const ExportRow& row) {
                std::vector<std::string> fields;
                for (const Role role : {Role::name, Role::target, Role::diameter, Role::latitude, Role::longitude,
                                        Role::system, Role::type, Role::code, Role::approval}) {
                    fields.emplace_back(row.field(role));
                }
                rows.push_back(fields);
                return true;
            };
            const std::string failure = read_delimited(text, tabs ? Delimiter::tab : Delimiter::comma, sink);
            SCOPED_TRACE(text);
            if (expected.bad_line != 0) {
                EXPECT_EQ(failure.rfind("line " + std::to_string(expected.bad_line) + ": ", 0), 0u) << failure;
                // Checked in both directions: broken quoting must not be reported as a wrong
                // count, nor a wrong count as broken quoting.
                EXPECT_EQ(failure.find("fields where the heading has 9") != std::string::npos, expected.miscounted);
            } else {
                EXPECT_EQ(failure, "");
            }
            // Drops the heading, which the reader does not pass to the sink. The comparison is
            // made after a fault too, so the rows before it must have been delivered, and none
            // from it on.
            const std::vector<std::vector<std::string>> whole(expected.rows.begin() + 1, expected.rows.end());
            EXPECT_EQ(rows, whole);
        }
    }
}

// Every row (each role's field and its line) and the failure of a text, split
// by one road.
struct RoadSplit {
    std::vector<std::vector<std::string>> rows;
    std::string failure;
    // Compares rows and failure together, so one ASSERT_EQ covers a whole reading.
    bool operator==(const RoadSplit&) const = default;
};

RoadSplit split_by(std::string_view text, Delimiter delimiter, SplitRoad road) {
    RoadSplit split;
    const auto sink = [&](const ExportRow& row) {
        // The row's line goes in front of its fields as text, so that a wrong line number fails
        // the comparison like a wrong field.
        std::vector<std::string> fields{std::to_string(row.position)};
        for (const std::string_view field : row.fields) fields.emplace_back(field);
        split.rows.push_back(fields);
        return true;
    };
    split.failure = read_delimited(text, delimiter, sink, road);
    return split;
}

TEST(ImportCsv, TheFastRoadSplitsAsTheExactOne) {
    // Rows of fields long enough to fill the fast road's blocks: plain ones,
    // quoted ones holding delimiters, line feeds and CRs, empty ones, with
    // now and then what only the exact road decides (a doubled quote, a stray
    // quote, text after a closing quote, a wrong count, a blank line), and
    // rows of random bytes; both delimiters.
    std::uint32_t state = 2024;
    const auto next = [&] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7FFF; };
    const std::string letters = "abcdefghij ,,\t\n\r\"";
    for (int round = 0; round < 4000; ++round) {
        for (const Delimiter delimiter : {Delimiter::comma, Delimiter::tab}) {
            const char separator = delimiter == Delimiter::tab ? '\t' : ',';
            std::string text = "Feature ID,Feature Name,Target,Diameter,Center Latitude,Center Longitude,"
                               "Coordinate System,Feature Type,Feature Type Code,Approval Status\n";
            if (delimiter == Delimiter::tab) std::replace(text.begin(), text.end(), ',', '\t');
            const std::size_t rows = 1 + next() % 12;
            for (std::size_t row = 0; row < rows; ++row) {
                // One row in forty is a blank line, and one in forty has nine fields where the
                // heading has ten.
                const unsigned shape = next() % 40;
                if (shape == 0) {
                    text += next() % 2 ? "\n" : "\r\n";
                    continue;
                }
                const std::size_t fields = shape == 1 ? 9 : 10;
                for (std::size_t field = 0; field < fields; ++field) {
                    if (field > 0) text += separator;
                    // One field in four may have up to 89 bytes. A block's masks have 64 bits, one
                    // for each byte, so such a field can reach beyond a whole block.
                    const std::size_t length = next() % 4 == 0 ? next() % 90 : next() % 9;
                    std::string value;
                    for (std::size_t i = 0; i < length; ++i) {
                        // The first 11 of these bytes are letters and the blank. Only one draw in
                        // eight takes from all 17 and can bring a delimiter, a line end or a
                        // quote.
                        const char byte = letters[next() % (next() % 8 == 0 ? letters.size() : 11)];
                        value += byte;
                    }
                    const bool quote = delimiter == Delimiter::comma && next() % 3 == 0;
                    if (!quote) {
                        // An unquoted field must not hold the separator or a line feed, or the row
                        // would get another shape. A quote is let through one time in fifty, as
                        // the stray one.
                        std::erase_if(value, [&](char byte) {
                            return byte == separator || byte == '\n' || (byte == '"' && next() % 50 != 0);
                        });
                        text += value;
                    } else {
                        std::string inside;
                        for (const char byte : value) {
                            inside += byte;
                            // Left single one time in thirty, which ends the quoting early.
                            if (byte == '"' && next() % 30 != 0) inside += '"';
                        }
                        text += '"' + inside + '"';
                        if (next() % 60 == 0) text += 'x';
                    }
                }
                text += next() % 5 == 0 ? "\r\n" : "\n";
            }
            if (next() % 4 == 0) {
                // A quarter of the texts end in up to 299 bytes without any order, so they may
                // stop within a field or within quotes.
                for (std::size_t i = next() % 300; i > 0; --i) text += letters[next() % letters.size()];
            }
            SCOPED_TRACE(text);
            ASSERT_EQ(split_by(text, delimiter, SplitRoad::fast), split_by(text, delimiter, SplitRoad::exact));
        }
    }
    // The real export and the excerpts.
    for (const char* name : {"nomenclature/searchresults-2024-01-29.csv", "import/excerpt.csv"}) {
        std::string text = data_file(name);
        // read_delimited is called directly here, so the byte order mark is cut off first.
        if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
        const RoadSplit fast = split_by(text, Delimiter::comma, SplitRoad::fast);
        // Two roads that failed alike, or found nothing, would also compare equal, so success and
        // a number of rows are asked for first.
        EXPECT_EQ(fast.failure, "") << name;
        EXPECT_GT(fast.rows.size(), 10u) << name;
        EXPECT_EQ(fast, split_by(text, Delimiter::comma, SplitRoad::exact)) << name;
    }
    const std::string tsv = data_file("import/excerpt.tsv");
    EXPECT_EQ(split_by(tsv, Delimiter::tab, SplitRoad::fast), split_by(tsv, Delimiter::tab, SplitRoad::exact));
}

TEST(ImportCsv, BlockMasksAgreeWithThePortableOnes) {
    std::uint32_t state = 77;
    const auto next = [&] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7FFF; };
    // Includes bytes with the top bit set, which are negative where char is signed. The z has to
    // follow \xFF: an a or b there would be read as more digits of the escape.
    const std::string bytes = ",\t\n\"\r\x80\xFFzab";
    char block[BLOCK];
    for (int round = 0; round < 2000; ++round) {
        for (char& byte : block) byte = bytes[next() % bytes.size()];
        for (const char delimiter : {',', '\t'}) {
            const BlockMasks fast = block_masks(block, delimiter, '"');
            const BlockMasks portable = block_masks_portable(block, delimiter, '"');
            std::uint64_t delimiters = 0, line_feeds = 0, quotes = 0;
            for (std::size_t k = 0; k < BLOCK; ++k) {
                // Bit k stands for byte k of the block, so a delimiter at byte 3 alone gives 8.
                // This needs a BLOCK of at most 64.
                delimiters |= std::uint64_t{block[k] == delimiter} << k;
                line_feeds |= std::uint64_t{block[k] == '\n'} << k;
                quotes |= std::uint64_t{block[k] == '"'} << k;
            }
            // Both versions are held against the plain loop, not just against each other, so a
            // mistake common to the two would still show.
            ASSERT_EQ(fast.delimiters, delimiters);
            ASSERT_EQ(fast.line_feeds, line_feeds);
            ASSERT_EQ(fast.quotes, quotes);
            ASSERT_EQ(portable.delimiters, delimiters);
            ASSERT_EQ(portable.line_feeds, line_feeds);
            ASSERT_EQ(portable.quotes, quotes);
        }
    }
}

TEST(ImportCsv, WarnsOnceOfEachUnknownCode) {
    const std::string csv = std::string(CSV_HEADING) + csv_row("Statio A", "1", "2", "3", "SX", "\"Statio, stationes\"") +
                            csv_row("Statio B", "1", "2", "3", "SX", "\"Statio, stationes\"") +
                            csv_row("Tholus C", "1", "2", "3", "TH", "Tholus");
    const Conversion conversion = import_export("in.csv", csv);
    ASSERT_EQ(conversion.failure, "");
    EXPECT_EQ(conversion.warnings,
              (std::vector<std::string>{
                  "in.csv: line 2: unknown feature type code \"SX\" (\"Statio, stationes\"), written as the type \"Statio\"",
                  "in.csv: line 4: unknown feature type code \"TH\" (\"Tholus\"), written as the type \"Tholus\""}));
    // The row after the first SX is written as well: only the repeated warning is left out, not
    // the feature.
    EXPECT_NE(conversion.lushgaz.find("3.0000    1.00Statio\r\nStatio B"), std::string::npos);
}

// The excerpts of the real downloads, chosen by rule (tests/data/README.md).
TEST(ImportExcerpts, CsvAndTsvGiveTheSameLushgaz) {
    const std::string expected = data_file("import/excerpt.lushgaz.txt");
    const Conversion csv = import_export("excerpt.csv", data_file("import/excerpt.csv"));
    const Conversion tsv = import_export("excerpt.tsv", data_file("import/excerpt.tsv"));
    ASSERT_EQ(csv.failure, "");
    ASSERT_EQ(tsv.failure, "");
    // The kind is told from the bytes alone, as no file name is passed.
    EXPECT_EQ(recognise_export(data_file("import/excerpt.tsv")), ExportKind::tsv);
    EXPECT_EQ(csv.lushgaz, expected);
    EXPECT_EQ(tsv.lushgaz, expected);
    // The five skipped rows are three of other bodies and two not approved. Becvár and Šafarík
    // keep the letters that Windows-1252 has.
    EXPECT_EQ(summary_text(csv, "lushgaz.txt"),
              "30 features written to lushgaz.txt; 5 rows skipped (3 of other bodies, 2 not approved); 7 names folded "
              "to Windows-1252: Anděl as Andel, Armiński as Arminski, Bečvář as Becvár, Milanković as Milankovic, "
              "Mohorovičić as Mohorovicic, Purkyně as Purkyne, Šafařík as Šafarík");
}

TEST(ImportExcerpts, TheDbfAndItsZipGiveTheSameLushgaz) {
    const Conversion table = import_export("excerpt.dbf", data_file("import/excerpt.dbf"));
    const Conversion zip = import_export("excerpt.zip", data_file("import/excerpt.zip"));
    ASSERT_EQ(table.failure, "");
    ASSERT_EQ(zip.failure, "");
    EXPECT_EQ(table.lushgaz, zip.lushgaz);
    EXPECT_EQ(table.features, 31u);
    EXPECT_EQ(zip.folded.size(), 7u);
    // The package's longitudes stay 0 to 360 east.
    EXPECT_NE(zip.lushgaz.find("Sinus Lunicus                            32.3641 358.1489  119.17Sinus\r\n"),
              std::string::npos);
}

TEST(ImportDbase, SkipsDeletedRecordsAndCountsThem) {
    // The values follow the order of the table's fields: name, diameter, longitude, latitude,
    // type, code and approval.
    const std::vector<std::string> record = {"Abbe", "63.98", "174.77", "-57.58", "Crater, craters", "AA",
                                             "Adopted by IAU"};
    std::string table = dbase_table(package_fields(), {record, record, {"Abel", "1", "2", "3", "x", "AA", "Proposed"}});
    // One byte for the deletion flag and then the field widths: 1 + 40 + 72 + 40 + 4 + 20 = 177.
    // It must follow package_fields if a width changes there.
    const std::size_t record_size = 1 + 40 + 24 * 3 + 40 + 4 + 20;
    // Three records back from the end is the flag of the first one, where dBASE marks a deleted
    // record with an asterisk. This relies on dbase_table putting nothing after the last record.
    table[table.size() - 3 * record_size] = '*';
    const Conversion conversion = import_export("t.dbf", table);
    ASSERT_EQ(conversion.failure, "");
    EXPECT_EQ(conversion.features, 1u);
    EXPECT_EQ(conversion.deleted, 1u);
    EXPECT_EQ(conversion.not_approved, 1u);
    // The part about deleted records appears here, while the CSV summaries above, with none
    // deleted, leave it out.
    EXPECT_EQ(summary_text(conversion, "out.txt"),
              "1 feature written to out.txt; 2 rows skipped (0 of other bodies, 1 not approved, 1 deleted); "
              "no names folded");
}

// Every line of lushgaz.txt from both real downloads, read by gazconv's own
// field readers, gives exactly the decimals written in it.
TEST(ImportRealExports, EveryLineReadsBackThroughGazconvsReaders) {
    for (const char* name : {"nomenclature/searchresults-2024-01-29.csv", "nomenclature/MOON_nomenclature-2015.zip"}) {
        const Conversion conversion = import_export(name, data_file(name));
        ASSERT_EQ(conversion.failure, "") << name;
        std::size_t lines = 0;
        std::string_view rest = conversion.lushgaz;
        while (!rest.empty()) {
            const std::size_t end = rest.find("\r\n");
            // The last line needs its CR and line feed too, or the search fails here.
            ASSERT_NE(end, std::string_view::npos);
            const std::string_view record = rest.substr(0, end);
            rest.remove_prefix(end + 2);
            ++lines;
            ASSERT_LE(record.size(), MAX_RECORD_LENGTH);
            ASSERT_NE(record.back(), ' ');
            // Reads the columns a second way, as whole units divided by a power of ten. Both
            // numbers are exact as doubles, so the single division gives the double nearest to the
            // written decimal: -57.5800 is -575800 / 10000. That is why the comparisons below can
            // ask for equality instead of closeness.
            const auto field_value = [&](std::size_t column, std::size_t width, unsigned decimals) {
                std::int64_t units = 0;
                EXPECT_EQ(read_decimal(record.substr(column, width), decimals, units), DecimalStatus::done) << record;
                double scale = 1;
                for (unsigned i = 0; i < decimals; ++i) scale *= 10;
                return static_cast<double>(units) / scale;
            };
            // The name's field is filled up with blanks, which name_text must drop without
            // touching those between words.
            EXPECT_EQ(name_text(record), std::string_view(record.substr(0, NAME_WIDTH)).substr(
                                             0, record.substr(0, NAME_WIDTH).find_last_not_of(' ') + 1));
            // The column after the name stays blank, so that even a name of full width is set off
            // from the latitude.
            EXPECT_EQ(record[NAME_WIDTH], ' ');
            EXPECT_EQ(read_real_field(record, LATITUDE_COLUMN), field_value(LATITUDE_COLUMN, 11, 4)) << record;
            EXPECT_EQ(read_real_field(record, LONGITUDE_COLUMN), field_value(LONGITUDE_COLUMN, 9, 4)) << record;
            EXPECT_EQ(read_real_field(record, SIZE_COLUMN), field_value(SIZE_COLUMN, 8, 2)) << record;
            // The whole-number reader must cut and not round: the cast turns 63.98 into 63.
            EXPECT_EQ(read_integer_field(record, SIZE_COLUMN),
                      static_cast<std::int32_t>(field_value(SIZE_COLUMN, 8, 2))) << record;
            const std::string_view type = field_text(record, TYPE_COLUMN);
            EXPECT_TRUE(type.size() >= 4 && type.size() <= 17) << record;
        }
        // Ties the summary's count to the lines actually written.
        EXPECT_EQ(lines, conversion.features);
        EXPECT_EQ(conversion.folded.size(), 46u) << name;
    }
}

// The 2024 CSV and the 2015 package agree, feature by feature, within the
// CSV's rounding: the package's values taken to 4 decimals, the CSV's as
// written, longitudes taken to -180..180. The features that the gazetteer
// revised in between are the exceptions.
TEST(ImportRealExports, TheCsvOf2024AndThePackageOf2015Agree) {
    struct Feature {
        // All three in units of 0.0001, the size too, although lushgaz.txt gives it only two
        // decimals.
        std::int64_t latitude, longitude, size;
    };
    using Features = std::map<std::string, Feature>;
    const auto collect = [](Features& features) {
        // The sink keeps a reference to the map, so the map must outlive the reading.
        return [&features](const ExportRow& row) {
            const std::string_view target = row.field(Role::target);
            const std::string_view approval = row.field(Role::approval);
            // An empty target passes as the Moon, since a table like the one in ImportDbase has no
            // such field. Both wordings of approval are accepted: Approved in the CSV rows,
            // Adopted by IAU in the package's records.
            if (!(target.empty() || target == "Moon") || !(approval == "Approved" || approval == "Adopted by IAU")) {
                return true;
            }
            std::string name;
            std::string_view bad;
            // Both sources go through the same conversion, so that the names match as keys.
            to_windows_1252(row.field(Role::name), name, bad);
            // Set to zero first, because the statuses of the three readings below are not looked
            // at.
            Feature feature{};
            read_decimal(row.field(Role::latitude), 4, feature.latitude);
            // Brought below into the range above -180 up to 180, so that both ways of counting
            // meet: 358.1489 is read as 3581489 and becomes -18511.
            read_decimal(row.field(Role::longitude), 4, feature.longitude);
            read_decimal(row.field(Role::diameter), 4, feature.size);
            while (feature.longitude > 1800000) feature.longitude -= 3600000;
            while (feature.longitude <= -1800000) feature.longitude += 3600000;
            // Keyed by name, so a repeated name keeps its last row and the sizes checked below
            // count distinct names.
            features[name] = feature;
            return true;
        };
    };
    Features csv, package;
    {
        const std::string text = data_file("nomenclature/searchresults-2024-01-29.csv");
        auto sink = collect(csv);
        ASSERT_EQ(read_delimited(text, Delimiter::comma, sink), "");
    }
    {
        std::string table, name;
        // The table has to be unpacked first; read_dbase then works on its bytes.
        ASSERT_EQ(read_zip_table(data_file("nomenclature/MOON_nomenclature-2015.zip"), table, name), "");
        std::size_t deleted = 0;
        auto sink = collect(package);
        ASSERT_EQ(read_dbase(table, sink, deleted), "");
    }
    // The most that rounding to two decimals can move a value: 32.3641 written as 32.36 is 41
    // units off and still agrees.
    constexpr std::int64_t ROUNDING = 50;  // 0.005 in units of 0.0001
    std::size_t shared = 0;
    std::vector<std::string> revised;
    for (const auto& [name, feature] : csv) {
        const auto found = package.find(name);
        // A feature found in only one of the two is neither shared nor revised.
        if (found == package.end()) continue;
        ++shared;
        const Feature& old = found->second;
        // A plain difference without wrapping: two longitudes on either side of 180 would count as
        // far apart.
        const auto near = [](std::int64_t a, std::int64_t b) { return (a > b ? a - b : b - a) <= ROUNDING; };
        if (!near(feature.latitude, old.latitude) || !near(feature.longitude, old.longitude) ||
            !near(feature.size, old.size)) {
            revised.push_back(name);
        }
    }
    EXPECT_EQ(csv.size(), 9054u);
    EXPECT_EQ(package.size(), 9007u);
    // Leaves 9054 - 8999 = 55 names found only in the CSV and 9007 - 8999 = 8 only in the package.
    EXPECT_EQ(shared, 8999u);
    // The map is walked in the order of its keys, so this list must be sorted by name.
    EXPECT_EQ(revised, (std::vector<std::string>{
                           "Albert", "Borya", "Gena", "Grimaldi", "Igor", "Kolya", "Kostya", "Leonid", "Lev", "Middle Crescent", "Mons Agnes", "Nansen-Apollo", "Nikolya", "Slava", "Stubby", "Trap", "Valera", "Vasya", "Vitya"
                       }));
}

}  // namespace
