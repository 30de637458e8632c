// Holds the one-pass reading of a record's three numbers against the plain
// reading of each field: over random records near the usual fixed layout
// (numbers that fill their field or run into the next, signs and points out
// of place, type texts that continue a size or start an exponent, records cut
// short), and over a table of named records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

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

// Where the one-pass reading decides, each field is plain and reads the same.
bool expect_agrees(const std::string& record) {
    RecordNumbers numbers;
    if (!read_usual_record_numbers(record, numbers)) return false;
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
    return true;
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

}  // namespace
}  // namespace gazconv
