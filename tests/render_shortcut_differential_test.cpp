// Compares the line numbers that the shortcut derives from a field's text
// against the exact path (read_real_field, then the exact renderer) over
// random record fields, weighted toward the texts where a shortcut breaks:
// halfway tails, 17-digit boundaries, zeros of either sign, longitudes near
// 0, 180, 360 and -360, sizes near 9.9, 9.95 and 2^31, white space and signs,
// many decimals, and bytes after the number that might continue it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "gazetteer.h"
#include "source_gazetteer.h"
#include "target_gazetteer.h"

namespace gazconv {
namespace {

long case_count() {
    const char* setting = std::getenv("GAZCONV_DIFFERENTIAL_CASES");
    return 3 * (setting ? std::strtol(setting, nullptr, 10) : 1000000);
}

// A random number below `limit`, as a size on every platform.
std::size_t below(std::mt19937_64& random, std::size_t limit) { return static_cast<std::size_t>(random() % limit); }

std::string random_digits(std::mt19937_64& random, std::size_t count) {
    std::string digits;
    for (std::size_t i = 0; i < count; ++i) digits += static_cast<char>('0' + below(random, 10));
    return digits;
}

// Decimals that end at or next to a halfway point of one or two shown
// decimals: ...5, ...50000, ...49999, ...50001.
std::string halfway_decimals(std::mt19937_64& random) {
    std::string decimals = random_digits(random, 1 + below(random, 2));
    switch (below(random, 4)) {
        case 0: decimals += '5'; break;
        case 1: decimals.append(1, '5').append(below(random, 7), '0'); break;
        case 2: decimals.append(1, '4').append(1 + below(random, 7), '9'); break;
        default: decimals.append(1, '5').append(below(random, 6), '0').append(1, '1'); break;
    }
    return decimals;
}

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

// A record with the field at the column of its line number, now and then
// at another column, and every so often cut short.
struct FieldCase {
    std::string record;
    std::size_t column = 0;
    LineNumber number = LineNumber::latitude;
};

FieldCase random_case(std::mt19937_64& random) {
    FieldCase field;
    static constexpr LineNumber NUMBERS[] = {LineNumber::latitude, LineNumber::longitude, LineNumber::crater_tag};
    static constexpr std::size_t COLUMNS[] = {LATITUDE_COLUMN, LONGITUDE_COLUMN, SIZE_COLUMN};
    const std::size_t pick = below(random, 3);
    field.number = NUMBERS[pick];
    field.column = below(random, 16) == 0 ? below(random, 70) : COLUMNS[pick];
    field.record = std::string(field.column, 'n') + random_field(random);
    if (below(random, 2) == 0) field.record += "  " + random_field(random) + " Crater";
    if (below(random, 16) == 0) field.record.resize(below(random, field.record.size() + 1));
    return field;
}

std::string exact_text(const FieldCase& field) {
    char text[LINE_NUMBER_CAPACITY];
    return std::string(text, write_line_number_from_double(field.record, field.column, field.number, text));
}

std::uint64_t bits_of(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The plain reading gives the very double of the general scanner, and the
// shortcut's text, where it decides, is the exact path's.
void expect_agrees(const FieldCase& field, long& decided) {
    PlainNumber plain;
    if (read_plain_field(field.record, field.column, plain)) {
        ASSERT_EQ(bits_of(plain_value(plain)), bits_of(scan_real_field(field.record, field.column)))
            << "record \"" << field.record << "\" column " << field.column;
    }
    char text[LINE_NUMBER_CAPACITY];
    const std::optional<std::size_t> length =
        write_line_number_shortcut(field.record, field.column, field.number, text);
    if (!length) return;
    ++decided;
    ASSERT_EQ(std::string(text, *length), exact_text(field))
        << "record \"" << field.record << "\" column " << field.column << " number "
        << static_cast<int>(field.number);
}

TEST(RenderShortcutDifferential, RandomFieldsAgreeWithTheExactPath) {
    std::mt19937_64 random(20261223);
    const long count = case_count();
    long decided = 0;
    for (long i = 0; i < count; ++i) {
        expect_agrees(random_case(random), decided);
        if (::testing::Test::HasFatalFailure()) return;
    }
    // Both paths ran: the shortcut decided most fields and left some.
    EXPECT_GT(decided, count / 2);
    EXPECT_LT(decided, count);
}

// Every usual field, a few integer digits and up to nine decimals after
// blanks and a sign, is decided by the shortcut, halfway points included.
TEST(RenderShortcutDifferential, UsualFieldsAreAllDecided) {
    std::mt19937_64 random(20261224);
    const long count = case_count() / 10;
    for (long i = 0; i < count; ++i) {
        FieldCase field;
        static constexpr LineNumber NUMBERS[] = {LineNumber::latitude, LineNumber::longitude, LineNumber::crater_tag};
        field.number = NUMBERS[i % 3];
        field.column = LATITUDE_COLUMN;
        std::string number = random_digits(random, 1 + below(random, 5)) + "." +
                             (below(random, 2) ? random_digits(random, below(random, 10)) : halfway_decimals(random));
        if (number.size() - number.find('.') > 10) number.resize(number.find('.') + 10);
        field.record = std::string(LATITUDE_COLUMN, 'n') + std::string(below(random, 4), ' ') +
                       (below(random, 2) ? "-" : "") + number + " Crater";
        char text[LINE_NUMBER_CAPACITY];
        const std::optional<std::size_t> length =
            write_line_number_shortcut(field.record, field.column, field.number, text);
        ASSERT_TRUE(length.has_value()) << field.record;
        ASSERT_EQ(std::string(text, *length), exact_text(field)) << field.record;
    }
}

}  // namespace
}  // namespace gazconv
