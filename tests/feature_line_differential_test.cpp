// Compares the feature line that the program writes for a record with the
// exact road's (every number read by from_chars and rendered by big
// integers) over random record fields, weighted toward the texts where a
// fast tier breaks:
// halfway tails, 17-digit boundaries, zeros of either sign, longitudes near
// 0, 180, 360 and -360, sizes near 9.9, 9.95 and 2^31, white space and signs,
// many decimals, and bytes after the number that might continue it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "gazetteer.h"
#include "random_texts.h"
#include "record_builder.h"
#include "reference_gazetteer.h"
#include "source_gazetteer.h"
#include "target_gazetteer.h"

namespace gazconv {
namespace {

long case_count() {
    const char* setting = std::getenv("GAZCONV_DIFFERENTIAL_CASES");
    return (setting ? std::strtol(setting, nullptr, 10) : 1000000) / 4;
}

using testing::below;
using testing::halfway_decimals;
using testing::random_digits;

// The values at which a conversion or a test changes, as texts, some with
// their last digits nudged.
std::string boundary_number(std::mt19937_64& random) {
    static const char* const VALUES[] = {
        "0", "180", "360", "9.9", "9.95", "10", "99.995", "359.995", "360.005", "179.995", "180.005",
        "0.005", "0.05", "0.5", "0.0049999", "0.000000001", "9.949999999", "9.900000001", "359.999999999",
        "360.000000001", "2147483648", "2147483647.5", "1000", "99999", "99999.995", "99999.9999", "100000"};
    std::string text = VALUES[below(random, std::size(VALUES))];
    if (below(random, 2) == 0) {
        if (text.find('.') == std::string::npos) text += '.';
        text += below(random, 2) ? halfway_decimals(random) : random_digits(random, below(random, 10));
    }
    return text;
}

// A number as a field may hold it, without white space or sign.
std::string random_number(std::mt19937_64& random) {
    switch (below(random, 8)) {
        case 0:
        case 1: return random_digits(random, 1 + below(random, 3)) + "." + random_digits(random, 2 + below(random, 2));
        case 2: return random_digits(random, below(random, 6)) + "." + halfway_decimals(random);
        case 3: return boundary_number(random);
        case 4:  // many digits, around the 17th significant one
            return random_digits(random, below(random, 8)) + "." + random_digits(random, below(random, 14));
        case 5: {  // leading zeros, no integer part or no decimals
            std::string text = std::string(below(random, 8), '0') + random_digits(random, below(random, 3));
            if (below(random, 2)) text.append(1, '.').append(random_digits(random, below(random, 4)));
            return text;
        }
        case 6: {  // the shapes with no digit, and zeros
            static const char* const SHAPES[] = {"", ".", "0", "0.000", "00", ".0", "5.", ".5", "0.", "000.000"};
            return SHAPES[below(random, std::size(SHAPES))];
        }
        default: return random_digits(random, 1 + below(random, 5)) + "." + random_digits(random, below(random, 10));
    }
}

// What follows a number: nothing, the next field, or bytes that continue it
// or only look as if they might.
std::string random_tail(std::mt19937_64& random) {
    static const char* const TAILS[] = {"",    " Crater", "Dorsum", "e5",  "E+3", "d",   "D-",  "e-",
                                        ".5",  "..",      "x",      "-1",  "+",   "\t7", "E",   "d12",
                                        " 12.5", "Ejecta", "e+0",   "1"};
    std::string tail = TAILS[below(random, std::size(TAILS))];
    if (below(random, 4) == 0) tail += random_digits(random, 1 + below(random, 6));  // runs into the next field
    return tail;
}

std::string random_field(std::mt19937_64& random) {
    std::string text(below(random, 9), ' ');
    if (below(random, 16) == 0) text.insert(below(random, text.size() + 1), 1, "\t\v\r\f\n"[below(random, 5)]);
    switch (below(random, 8)) {
        case 0:
        case 1:
        case 2: text += '-'; break;
        case 3: text += '+'; break;
        default: break;
    }
    if (below(random, 64) == 0) text += ' ';  // a sign apart from its digits
    return text + random_number(random) + random_tail(random);
}

// A record with the field at the column of one of its line numbers, now and
// then at another column, and every so often cut short.
std::string random_record(std::mt19937_64& random) {
    static constexpr std::size_t COLUMNS[] = {LATITUDE_COLUMN, LONGITUDE_COLUMN, SIZE_COLUMN};
    const std::size_t column = below(random, 16) == 0 ? below(random, 70) : COLUMNS[below(random, 3)];
    std::string record = std::string(column, 'n') + random_field(random);
    if (below(random, 2) == 0) record += "  " + random_field(random) + " Crater";
    if (below(random, 16) == 0) record.resize(below(random, record.size() + 1));
    return record;
}

// The program's feature line of the record is the exact road's, with the
// crater tag and with the comment mark.
void expect_same_line(const std::string& record) {
    char text[FEATURE_LINE_CAPACITY];
    FeatureLine line;
    const std::size_t length = write_feature_line(text, record, true, true, line);
    ASSERT_EQ(std::string(text, length), reference::feature_line(record, true, true)) << "record \"" << record << '"';
    ASSERT_EQ(line.mark_at, reference::crater_tag_text(reference::real_field(record, SIZE_COLUMN)).size());
    if (line.size_read) {
        ASSERT_EQ(line.integer_size, read_integer_field(record, SIZE_COLUMN)) << record;
    }
}

TEST(FeatureLineDifferential, RandomFieldsAgreeWithTheExactRoad) {
    std::mt19937_64 random(20261223);
    const long count = case_count();
    for (long i = 0; i < count; ++i) {
        expect_same_line(random_record(random));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Usual fields, a few integer digits and up to nine decimals after blanks
// and a sign, halfway points among them, in every column at once.
TEST(FeatureLineDifferential, UsualFieldsAgreeWithTheExactRoad) {
    std::mt19937_64 random(20261224);
    const long count = case_count() / 4;
    const auto usual_number = [&] {
        std::string number = random_digits(random, 1 + below(random, 3)) + "." +
                             (below(random, 2) ? random_digits(random, below(random, 6)) : halfway_decimals(random));
        if (number.size() > 7) number.resize(7);
        return std::string(below(random, 2), ' ') + (below(random, 2) ? "-" : "") + number;
    };
    for (long i = 0; i < count; ++i) {
        expect_same_line(testing::make_line("Name", usual_number(), usual_number(), usual_number(), "Crater"));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Records in the layout of the published lists, each number at the end of
// its field (four decimals, two for the size), halfway points of the line's
// rounding among them, a longitude's sign now and then straight after the
// latitude's last decimal.
TEST(FeatureLineDifferential, PublishedFieldsAgreeWithTheExactRoad) {
    std::mt19937_64 random(20270103);
    const long count = case_count() / 4;
    const auto number = [&](std::size_t width, std::size_t decimals, std::size_t digits, bool sign) {
        std::string text = sign && below(random, 2) == 0 ? "-" : "";
        text += random_digits(random, 1 + below(random, digits)) + ".";
        // A halfway point of the line's decimals, or any decimals.
        text += below(random, 4) == 0 ? random_digits(random, decimals - 2) + "5" + std::string(1, '0')
                                      : random_digits(random, decimals);
        text.resize(std::min(text.size(), width));
        return std::string(width - text.size(), ' ') + text;
    };
    static const char* const TYPES[] = {"Crater", "Landing site", "Dorsum", "Mare", ""};
    for (long i = 0; i < count; ++i) {
        std::string record = "Name";
        record.resize(LATITUDE_COLUMN, ' ');
        record += number(LONGITUDE_COLUMN - LATITUDE_COLUMN, 4, 3, true);
        record += number(SIZE_COLUMN - LONGITUDE_COLUMN, 4, 3, true);
        record += number(TYPE_COLUMN - SIZE_COLUMN, 2, 4, false);
        record += TYPES[below(random, std::size(TYPES))];
        expect_same_line(record);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace gazconv
