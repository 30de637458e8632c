// Holds the one-pass readings of a record's three numbers, in the usual
// layout and in the published one, against the plain reading of each field:
// over random records near each layout (numbers that fill their field or run
// into the next, signs and points out of place, type texts that continue a
// size or start an exponent, records cut short), and over tables of named
// records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

#include "fast_paths.h"
#include "gazetteer.h"
#include "number_field.h"
#include "record_builder.h"

namespace gazconv {
namespace {

long case_count() {
    const char* setting = std::getenv("GAZCONV_DIFFERENTIAL_CASES");
    return setting ? std::strtol(setting, nullptr, 10) : 1000000;
}

std::size_t below(std::mt19937_64& random, std::size_t limit) { return static_cast<std::size_t>(random() % limit); }

std::string random_digits(std::mt19937_64& random, std::size_t count) {
    std::string digits;
    for (std::size_t i = 0; i < count; ++i) digits += static_cast<char>('0' + below(random, 10));
    return digits;
}

// A field's text: blanks, a sign, digits and a point, mostly in the usual
// shape, now and then with a byte that the usual reading refuses.
std::string random_field(std::mt19937_64& random, std::size_t width) {
    std::string number;
    if (below(random, 3) == 0) number += '-';
    if (below(random, 40) == 0) number += '+';
    const bool long_texts = below(random, 8) == 0;
    number += random_digits(random, below(random, long_texts ? 10 : 5));
    if (below(random, 4) != 0) number += '.' + random_digits(random, below(random, long_texts ? 10 : 4));
    static const char* const ODD[] = {"e5", "E+3", "D-", "d", ".", "-", "\t", "x", "1e", "..", "+"};
    if (below(random, 16) == 0) number.insert(below(random, number.size() + 1), ODD[below(random, std::size(ODD))]);
    // Mostly within the field, with blanks before and after it; sometimes
    // filling it or running past it.
    std::string text = std::string(below(random, 1 + (width > number.size() ? width - number.size() : 0)), ' ');
    return text + number;
}

std::string random_record(std::mt19937_64& random) {
    static const char* const TYPES[] = {"Crater", "Mare", "Dorsum", "D5", "e+", "E-3", "5x", ".5", "d", "", "x", "Ejecta"};
    std::string record = testing::make_line("Name " + random_digits(random, below(random, 4)),
                                            random_field(random, LONGITUDE_COLUMN - LATITUDE_COLUMN),
                                            random_field(random, SIZE_COLUMN - LONGITUDE_COLUMN),
                                            random_field(random, TYPE_COLUMN - SIZE_COLUMN), "");
    if (below(random, 2) == 0) {
        // The fields laid over each other as they came: later ones overwrite.
        testing::put_at(record, TYPE_COLUMN, TYPES[below(random, std::size(TYPES))]);
    } else {
        record.resize(std::max(record.size(), TYPE_COLUMN), ' ');
        record += TYPES[below(random, std::size(TYPES))];
    }
    if (below(random, 10) == 0) record.resize(below(random, record.size() + 1));
    while (!record.empty() && record.back() == ' ') record.pop_back();
    return record;
}

bool same(const PlainNumber& first, const PlainNumber& second) {
    return first.negative == second.negative && first.whole == second.whole && first.nanos == second.nanos;
}

// Each field of the record, as `numbers` holds it, is plain and reads the same.
void expect_plain(const std::string& record, const RecordNumbers& numbers) {
    const FieldDigits* const read[] = {&numbers.latitude, &numbers.longitude, &numbers.size};
    const std::size_t columns[] = {LATITUDE_COLUMN, LONGITUDE_COLUMN, SIZE_COLUMN};
    for (std::size_t i = 0; i < 3; ++i) {
        PlainNumber plain;
        EXPECT_TRUE(read_plain_field(record, columns[i], plain)) << "\"" << record << "\" column " << columns[i];
        const PlainNumber fast = plain_number(*read[i]);
        EXPECT_TRUE(same(fast, plain)) << "\"" << record << "\" column " << columns[i] << ": " << fast.negative
                                           << " " << fast.whole << " " << fast.nanos << " against "
                                           << plain.negative << " " << plain.whole << " " << plain.nanos;
    }
}

// Where a one-pass reading decides, each field is plain and reads the same.
// Gives whether the usual reading decided; `published`, whether the reading
// of the published layout did.
bool expect_agrees(const std::string& record, bool& published) {
    RecordNumbers numbers;
    published = read_published_record_numbers(record, numbers);
    if (published) expect_plain(record, numbers);
    const bool usual = read_usual_record_numbers(record, numbers);
    if (usual) expect_plain(record, numbers);
    return usual;
}

bool expect_agrees(const std::string& record) {
    bool published = false;
    return expect_agrees(record, published);
}

TEST(NumberFieldDifferential, RandomRecordsAgreeWithThePlainReading) {
    std::mt19937_64 random(20261225);
    const long count = case_count();
    long decided = 0;
    for (long i = 0; i < count; ++i) {
        decided += expect_agrees(random_record(random));
        if (::testing::Test::HasFailure()) return;
    }
    if (GAZCONV_SSE2) {
        // Both outcomes were met often.
        EXPECT_GT(decided, count / 10);
        EXPECT_LT(decided, count - count / 10);
    } else {
        EXPECT_EQ(decided, 0);
    }
}

// Records in the usual layout are decided (where the build has SSE2); the
// others may be left to the plain reading, and wherever the one-pass
// reading decides, it agrees with it.
TEST(NumberFieldDifferential, NamedRecords) {
    using testing::make_line;
    struct Case {
        const char* name;
        std::string record;
        bool usual;
    };
    const Case cases[] = {
        {"numbers at their columns", make_line("Tycho", "-43.310", "-11.360", "85.29", "Crater"), true},
        {"numbers right-aligned", make_line("A", "    -43.310", "  -11.360", "   85.29", "Crater"), true},
        {"numbers filling their fields", make_line("A", "   -1234.56", " -123.45", "99999.99", "Mare"), true},
        {"no points, no type text", make_line("A", "5", "-0", "      12", ""), true},
        {"a point without decimals or integer", make_line("A", "5.", "-.5", ".25", "Rima"), true},
        {"negative zero", make_line("A", "-0.000", "0", "-0.00", "Crater"), true},
        {"eight bytes of digits and point", make_line("A", "-1.234567", "0.123456", "99999", "Mare"), true},
        {"nine bytes of digits and point", make_line("A", "1.2345678", "2", "3", "Mare"), false},
        {"size before Dorsum", make_line("A", "1", "2", "   12.5", "Dorsum"), true},
        {"size filling its field before Dorsum", make_line("A", "1", "2", "12345.50", "Dorsum"), true},
        {"a longitude filling its field", make_line("A", "1", "-116.016", "2568.00", "Crater"), true},
        {"a blank latitude", make_line("A", "", "2", "3", "Mare"), false},
        {"latitude running into the longitude", make_line("A", "    1234.567", "89", "3", "Mare"), false},
        {"longitude running into the size", make_line("A", "1", " 1234.5678", "3", "Mare"), false},
        {"size running into a digit", make_line("A", "1", "2", "12345.50", "5x"), false},
        {"size before an exponent", make_line("A", "1", "2", "12345.50", "E-3"), false},
        {"size before a point", make_line("A", "1", "2", "12345678", ".5"), false},
        {"an exponent in the field", make_line("A", "1e5", "2", "3", "Mare"), false},
        {"a plus sign", make_line("A", "+1", "2", "3", "Mare"), false},
        {"a sign apart from its digits", make_line("A", "- 1", "2", "3", "Mare"), false},
        {"two points", make_line("A", "1.2.3", "2", "3", "Mare"), false},
        {"nine decimals", make_line("A", "1.123456789", "2", "3", "Mare"), false},
        {"a whole part of 100000", make_line("A", "100000", "2", "3", "Mare"), false},
        {"a whole part of 100000 with decimals", make_line("A", "100000.1", "2", "3", "Mare"), false},
        {"a tab before the number", make_line("A", "\t5", "2", "3", "Mare"), false},
        {"a record that ends in the size field", make_line("A", "1", "2", "3", ""), false},
        {"an empty record", "", false},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        const bool decided = expect_agrees(one.record);
        EXPECT_EQ(decided, one.usual && GAZCONV_SSE2 != 0);
    }
}

// A record near the published layout: each number as "%11.4f", "%9.4f" and
// "%8.2f" print it, mostly; now and then a digit too many or too few, a sign
// or a byte out of place, a blank or a tab among the digits, a type text that
// continues the size, a record cut short.
std::string random_published_record(std::mt19937_64& random) {
    const auto number = [&](std::size_t width, std::size_t decimals) {
        std::string text;
        if (below(random, 3) == 0) text += '-';
        text += random_digits(random, 1 + below(random, below(random, 8) == 0 ? 6 : 4));
        text += '.' + random_digits(random, decimals);
        if (below(random, 12) == 0) text[below(random, text.size())] = " \t-+.e5"[below(random, 7)];
        if (below(random, 16) == 0) text.erase(below(random, text.size()), 1);
        return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
    };
    static const char* const TYPES[] = {"Crater", "Landing site", "Dorsum", "D5", "e+", "E-", "5x", ".5", "", "x"};
    std::string record = "Name " + random_digits(random, below(random, 4));
    record.resize(LATITUDE_COLUMN, ' ');
    record += number(LONGITUDE_COLUMN - LATITUDE_COLUMN, 4);
    record += number(SIZE_COLUMN - LONGITUDE_COLUMN, 4);
    record += number(TYPE_COLUMN - SIZE_COLUMN, 2);
    record += TYPES[below(random, std::size(TYPES))];
    if (below(random, 20) == 0) record.resize(below(random, record.size() + 1));
    while (!record.empty() && record.back() == ' ') record.pop_back();
    return record;
}

TEST(NumberFieldDifferential, RandomPublishedRecordsAgreeWithThePlainReading) {
    std::mt19937_64 random(20270103);
    const long count = case_count();
    long decided = 0;
    for (long i = 0; i < count; ++i) {
        bool published = false;
        expect_agrees(random_published_record(random), published);
        decided += published;
        if (::testing::Test::HasFailure()) return;
    }
    // Both outcomes were met often, on every build.
    EXPECT_GT(decided, count / 10);
    EXPECT_LT(decided, count - count / 10);
}

// Records in the published layout are decided by its reading on every
// build; their neighbours are left to the other readings.
TEST(NumberFieldDifferential, NamedPublishedRecords) {
    // The three fields at their full widths, then the type text.
    const auto published_line = [](std::string_view latitude, std::string_view longitude, std::string_view size,
                                   std::string_view type) {
        EXPECT_EQ(latitude.size() + longitude.size() + size.size(), TYPE_COLUMN - LATITUDE_COLUMN);
        std::string line = "Ryder";
        line.resize(LATITUDE_COLUMN, ' ');
        for (const std::string_view part : {latitude, longitude, size, type}) line += part;
        return line;
    };
    const std::string plain = published_line("     5.0000", "   5.0000", "    5.00", "Mare");
    struct Case {
        const char* name;
        std::string record;
        bool published;
    };
    const Case cases[] = {
        {"a line of the real list", published_line("   -43.8747", " 143.2994", "   15.55", "Crater"), true},
        {"three digits in every coordinate", published_line("   123.4567", " 999.9999", " 9999.99", "Mare"), true},
        {"a longitude's sign after the latitude", published_line("     1.0000", "-171.8500", "    0.00", ""), true},
        {"zeros with signs", published_line("    -0.0000", "  -0.0001", "   -0.00", "Mare"), true},
        {"a negative size", published_line("     5.0000", "   5.0000", "   -2.50", "Crater"), true},
        {"a blank before the type text", published_line("     5.0000", "   5.0000", "    5.00", " Crater"), true},
        {"the size before Dorsum", published_line("     5.0000", "   5.0000", "   12.50", "Dorsum"), true},
        {"the size before Ejecta", published_line("     5.0000", "   5.0000", "   12.50", "Ejecta"), true},
        {"the size before a point", published_line("     5.0000", "   5.0000", "   12.50", ".x"), true},
        {"the size before an exponent", published_line("     5.0000", "   5.0000", "   12.50", "D5"), false},
        {"the size before a signed exponent", published_line("     5.0000", "   5.0000", "   12.50", "e-"), false},
        {"the size before a digit", published_line("     5.0000", "   5.0000", "   12.50", "5x"), false},
        {"a latitude of four digits", published_line("  1234.5678", "   5.0000", "    5.00", "Mare"), false},
        {"a size of five digits", published_line("     5.0000", "   5.0000", "12345.50", "Mare"), false},
        {"three decimals", published_line("    -43.871", " 143.2994", "   15.55", "Crater"), false},
        {"a plus sign", published_line("    +4.0000", "   5.0000", "    5.00", "Mare"), false},
        {"a sign apart from its digits", published_line("   - 4.0000", "   5.0000", "    5.00", "Mare"), false},
        {"a tab before the digits", published_line("    \t4.0000", "   5.0000", "    5.00", "Mare"), false},
        {"a blank among the decimals", published_line("     4.00 0", "   5.0000", "    5.00", "Mare"), false},
        {"no digit before the point", published_line("      .0000", "   5.0000", "    5.00", "Mare"), false},
        {"a byte before the blanks", published_line("x    5.0000", "   5.0000", "    5.00", "Mare"), false},
        {"the latitude running into the longitude", published_line("     5.0000", "5555.0000", "    5.00", ""),
         false},
        {"a record that ends in the size", plain.substr(0, TYPE_COLUMN - 1), false},
        {"a record that ends with the size", plain.substr(0, TYPE_COLUMN), true},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        bool published = false;
        expect_agrees(one.record, published);
        EXPECT_EQ(published, one.published) << "\"" << one.record << "\"";
    }
}

}  // namespace
}  // namespace gazconv
