#include "source_gazetteer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "piece_source.h"
#include "record_builder.h"
#include "special_bytes.h"

namespace gazconv {
namespace {

using testing::make_line;

std::vector<std::string> load(std::string source) {
    RecordTable table;
    EXPECT_EQ(load_feature_records(source, table), LoadStatus::loaded);
    return std::vector<std::string>(table.records.begin(), table.records.end());
}

std::string clean(std::string read) { return std::string(clean_line(read)); }

TEST(CleanRead, CutsAtLineEndsNulAndLengthThenTrimsBlanks) {
    const std::pair<std::string, std::string> cases[] = {
        {"Aitken   \r\n", "Aitken"},
        {"Tab\t\n", "Tab\t"},
        {"a\rb c\n", "a"},
        {std::string("ab  \0cd\n", 8), "ab"},
        {"O\x92Neil\n", "O'Neil"},
        {"\x1A\x80\xFF\n", "\x1A\x80\xFF"},
        {"   \n", ""},
        {"\n", ""},
        {std::string(80, 'x') + "  " + "yyyy\n", std::string(80, 'x')},
        {std::string(82, 'z') + "tail", std::string(82, 'z')},
    };
    for (const auto& [read, record] : cases) EXPECT_EQ(clean(read), record) << read;
}

// The cleaning rules byte by byte, against reads of every length with the
// bytes that matter at every position.
TEST(CleanRead, AgreesWithTheRulesByteByByteOnRandomReads) {
    std::mt19937 random(3);
    const char rare[] = {'\r', '\n', '\0', '\x92', '\xE9', '\t', '\x1F', '\x80', '\x7F', ' '};
    for (int i = 0; i < 100000; ++i) {
        std::string read(random() % 100, 'a');
        for (char& byte : read) {
            const auto pick = static_cast<unsigned>(random() % 40);
            byte = pick < std::size(rare) ? rare[pick] : (pick < 30 ? 'a' : ' ');
        }
        std::string expected;
        for (std::size_t k = 0; k < read.size() && k < MAX_RECORD_LENGTH; ++k) {
            if (read[k] == '\r' || read[k] == '\n' || read[k] == '\0') break;
            expected += read[k] == '\x92' ? '\'' : read[k];
        }
        while (!expected.empty() && expected.back() == ' ') expected.pop_back();
        ASSERT_EQ(clean(read), expected) << i;
    }
}

// Both scans for the bytes that end or change a record, from every start to
// every end, in buffers where those bytes and their near neighbours are
// frequent.
TEST(FindSpecialByte, SimdAndPortableScansAgree) {
    std::mt19937 random(11);
    const char rare[] = {'\r', '\n', '\0', '\x92', '\x93', '\x12', '\x8D', '\x8A', '\x80', '\xFF'};
    for (int i = 0; i < 20000; ++i) {
        std::string bytes(static_cast<std::size_t>(random() % 120), 'a');
        const auto density = static_cast<unsigned>(1 + random() % 200);
        for (char& byte : bytes) {
            const auto pick = static_cast<unsigned>(random() % density);
            if (pick < std::size(rare)) byte = rare[pick];
        }
        const auto limit = static_cast<std::size_t>(random() % (bytes.size() + 1));
        const auto position = static_cast<std::size_t>(random() % (limit + 1));
        std::size_t expected = position;
        while (expected < limit && std::string_view("\r\n\0\x92", 4).find(bytes[expected]) == std::string_view::npos) {
            ++expected;
        }
        ASSERT_EQ(find_special_byte_portable(bytes.data(), position, limit), expected) << i;
        ASSERT_EQ(find_special_byte(bytes.data(), position, limit), expected) << i;
    }
}

// A position at or past the limit reads nothing and gives the limit.
TEST(FindSpecialByte, PositionPastTheLimitReadsNothing) {
    const std::string bytes = "ab\r";
    for (const auto scan : {find_special_byte_portable, find_special_byte}) {
        EXPECT_EQ(scan(bytes.data(), 3, 3), 3u);
        EXPECT_EQ(scan(bytes.data(), 40, 3), 3u);
        EXPECT_EQ(scan(bytes.data(), 3, 0), 0u);
    }
}

// Loading against the rules read by read: up to and including an LF, at
// most 399 bytes, each read cleaned on its own.
TEST(LoadFeatureRecords, AgreesWithReadsAndCleaningOnRandomSources) {
    std::mt19937 random(5);
    const char rare[] = {'\r', '\n', '\0', '\x92', ' '};
    for (int i = 0; i < 2000; ++i) {
        std::string source;
        const auto lines = random() % 8;
        for (unsigned long line = 0; line < lines; ++line) {
            std::string text(random() % 3 == 0 ? random() % 900 : random() % 90, 'x');
            for (char& byte : text) {
                const auto pick = static_cast<unsigned>(random() % 60);
                if (pick < std::size(rare)) byte = rare[pick];
            }
            source += text + (random() % 4 == 0 ? "\r\n" : "\n");
        }
        if (random() % 2 == 0 && !source.empty()) source.pop_back();
        std::vector<std::string> expected;
        for (std::size_t position = 0; position < source.size();) {
            std::size_t length = std::min(source.size() - position, MAX_READ_LENGTH);
            const std::size_t line_feed = source.find('\n', position);
            if (line_feed != std::string::npos && line_feed - position < length) length = line_feed - position + 1;
            expected.push_back(clean(source.substr(position, length)));
            position += length;
        }
        if (expected.size() > MAX_FEATURES) continue;
        ASSERT_EQ(load(source), expected) << i;
    }
}

TEST(LoadFeatureRecords, OneRecordPerRead) {
    EXPECT_TRUE(load("").empty());
    EXPECT_EQ(load("a\nb"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(load("a\n"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(load("\n\r\n  \nlast  "), (std::vector<std::string>{"", "", "", "last"}));
    // A CR alone ends no line: the whole read gives one record.
    EXPECT_EQ(load("one\rtwo\rthree\n"), (std::vector<std::string>{"one"}));
}

TEST(LoadFeatureRecords, LongLinesAreTakenIn399ByteReads) {
    EXPECT_EQ(load(std::string(397, 'a') + "\r\n").size(), 1u);
    EXPECT_EQ(load(std::string(398, 'a') + "\r\n"), (std::vector<std::string>{std::string(82, 'a'), ""}));

    std::string line;
    for (int i = 0; i < 1000; ++i) line += static_cast<char>('A' + i % 26);
    const auto records = load(line + "\n");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], line.substr(399, 82));
    EXPECT_EQ(records[2], line.substr(798, 82));
}

TEST(LoadFeatureRecords, StopsAtTheFirstReadBeyondTheTable) {
    std::string source;
    for (std::size_t i = 0; i < MAX_FEATURES; ++i) source += "x\n";
    RecordTable table;
    EXPECT_EQ(load_feature_records(source, table), LoadStatus::loaded);
    EXPECT_EQ(table.records.size(), MAX_FEATURES);
    std::string longer = source + "y";
    EXPECT_EQ(load_feature_records(longer, table), LoadStatus::too_many_features);
    EXPECT_EQ(table.records.size(), MAX_FEATURES);
    EXPECT_EQ(table.records.back(), "x");
}

TEST(FieldText, FromColumnToEnd) {
    const std::string record = make_line("Name", "1", "2", "3", "LANDING SITE");
    EXPECT_EQ(field_text(record, TYPE_COLUMN), "LANDING SITE");
    EXPECT_EQ(field_text(std::string(65, 'x'), TYPE_COLUMN), "");
    EXPECT_EQ(field_text(std::string(66, 'x'), TYPE_COLUMN), "x");
    EXPECT_EQ(field_text(make_line("N", "", "", "", " Crater"), TYPE_COLUMN), " Crater");
}

TEST(NameText, FirstThirtySixBytesWithoutTrailingBlanks) {
    EXPECT_EQ(name_text(make_line("Mare Imbrium", "1", "2", "3", "Mare")), "Mare Imbrium");
    EXPECT_EQ(name_text(std::string(40, 'n')), std::string(36, 'n'));
    EXPECT_EQ(name_text(" lead"), " lead");
    EXPECT_EQ(name_text(""), "");
}

#define HALFWAY_BELOW_OVERFLOW "17976931348623158079372897140530341507993413271003782693617377898044496829276475094664901797758720709633028641669288791094655554785194040263065748867150582068190890200070838367627385484581771153176447573027006985557136695962284291481986083493647529271907416844436551070434271155969950809304288017790417449779"

struct RealCase {
    std::string text;
    std::size_t column;
    double value;
};

// A line whose latitude field is blank up to the digits in columns 46 and 47,
// which join those of the longitude in column 48.
std::string joined_digits_line() {
    std::string line = make_line("N", "", "", "", "");
    testing::put_at(line, 46, "12");
    testing::put_at(line, 48, "34");
    return line;
}

TEST(ReadRealField, ReadsByTheRules) {
    const RealCase cases[] = {
        {"12.5", 0, 12.5},       {"  -7.25", 0, -7.25},   {"\t\v+3", 0, 3.0},     {"5.", 0, 5.0},
        {".5", 0, 0.5},          {".", 0, 0.0},           {"-", 0, 0.0},           {"-.", 0, 0.0},
        {"- 5", 0, 0.0},         {"abc", 0, 0.0},         {"1,5", 0, 1.0},         {"0x1A", 0, 0.0},
        {"1.5E2", 0, 150.0},     {"2D2", 0, 200.0},       {"2d-1", 0, 0.2},        {"1e+3", 0, 1000.0},
        {"3E", 0, 3.0},          {"3e+", 0, 3.0},         {"3e+x", 0, 3.0},        {"12.5Dorsum", 0, 12.5},
        {"4Ejecta", 0, 4.0},     {"1.2.3", 0, 1.2},       {"7-3", 0, 7.0},         {"inf", 0, 0.0},
        {"nan", 0, 0.0},         {"9.9", 0, 9.9},         {"9.90", 0, 9.9},        {"1e400", 0, HUGE_VAL},
        {"-1e400", 0, -HUGE_VAL}, {"0.000000000000000000000000000000000000001e-285", 0, 0.0},
        {"00000000000000000000000000000000000000000000000000000000000000000000000000000001", 0, 1.0},
        {"1e99999999999999999999", 0, HUGE_VAL}, {"0e99999", 0, 0.0},
        {"2.4703282292062328e-324", 0, 4.9406564584124654e-324},
        // Just below and just above the halfway point between the largest double and 2^1024.
        {HALFWAY_BELOW_OVERFLOW "1.9999", 0, 1.7976931348623157e308},
        {HALFWAY_BELOW_OVERFLOW "2.0001", 0, HUGE_VAL},
        // Signed zeros; a field at or beyond the end of the record is +0.
        {"-0.00", 0, -0.0},      {"-1e-400", 0, -0.0},    {"short", SIZE_COLUMN, 0.0},
        {std::string(57, ' '), SIZE_COLUMN, 0.0},
        // Fields run together: a blank latitude takes the longitude's number.
        {make_line("N", "", "-12.5", "3", "Mare"), LATITUDE_COLUMN, -12.5},
        {joined_digits_line(), LATITUDE_COLUMN, 1234.0},
        {make_line("N", "1", "2", "    12.5", "Dorsum"), SIZE_COLUMN, 12.5},
        // The record's end ends the number.
        {"123", 0, 123.0},       {"123", 1, 23.0},        {"1e", 0, 1.0},
    };
    for (const auto& c : cases) {
        const double value = read_real_field(c.text, c.column);
        EXPECT_EQ(value, c.value) << c.text << " at " << c.column;
        EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << c.text << " at " << c.column;
    }
    const std::string dorsum = make_line("N", "1", "2", "    12.5", "Dorsum");
    EXPECT_EQ(read_integer_field(dorsum, SIZE_COLUMN), 12);
    EXPECT_EQ(field_text(dorsum, TYPE_COLUMN), "Dorsum");
    // A view that ends before the bytes do is read only to its end.
    const std::string text = "12345678";
    EXPECT_EQ(read_real_field(std::string_view(text).substr(0, 3), 0), 123.0);
    EXPECT_EQ(read_real_field(std::string_view("1e5", 2), 0), 1.0);
}

// Against the C library's correctly rounded strtod over random number texts.
TEST(ReadRealField, AgreesWithStrtodOnRandomTexts) {
    std::mt19937_64 random(7);
    const char exponent_letters[] = {'E', 'e', 'D', 'd'};
    for (int i = 0; i < 200000; ++i) {
        std::string text = (random() % 3 == 0) ? "-" : "";
        const int integer_digits = static_cast<int>(random() % 25);
        const int fraction_digits = static_cast<int>(random() % 25);
        for (int d = 0; d < integer_digits; ++d) text += static_cast<char>('0' + random() % 10);
        if (fraction_digits > 0 || integer_digits == 0) text += '.';
        for (int d = 0; d < fraction_digits || (integer_digits == 0 && d == 0); ++d)
            text += static_cast<char>('0' + random() % 10);
        std::string reference = text;
        if (random() % 2) {
            const char letter = exponent_letters[random() % 4];
            const std::string exponent = std::to_string(static_cast<int>(random() % 700) - 350);
            text += letter + exponent;
            reference += 'e' + exponent;
        }
        const double expected = std::strtod(reference.c_str(), nullptr);
        const double value = read_real_field(text, 0);
        ASSERT_EQ(value, expected) << text;
        ASSERT_EQ(std::signbit(value), std::signbit(expected)) << text;
    }
}

TEST(ReadIntegerField, ReadsDigitsAndWraps) {
    const std::pair<const char*, std::int32_t> cases[] = {
        {"12.9", 12},          {"-0.5", 0},           {"1.5E2", 1},          {"2D2", 2},
        {"  +42x", 42},        {"-7", -7},            {"- 7", 0},            {"+", 0},
        {"", 0},               {"abc", 0},            {"2147483647", 2147483647},
        {"2147483648", -2147483647 - 1},              {"4294967297", 1},     {"-2147483648", -2147483647 - 1},
        {"-4294967296", 0},    {"99999999999999999999999999", static_cast<std::int32_t>(3825205247u)},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(read_integer_field(text, 0), value) << text;
    EXPECT_EQ(read_integer_field("12", 5), 0);
}

}  // namespace
}  // namespace gazconv

namespace gazconv {
namespace {

using testing::PieceSource;
using testing::piece_reader;
using testing::take_records;

// Read in pieces of any size, a source gives the records that it gives whole,
// and they stay as they were when the read buffer is reused.
TEST(TakeFeatureRecords, SameRecordsAsTheWholeSource) {
    std::mt19937 random(17);
    const char bytes[] = {'a', 'b', ' ', ' ', '\n', '\r', '\0', '\x92', '1', '.'};
    for (int i = 0; i < 300; ++i) {
        std::string source(random() % 3000, 'a');
        for (char& byte : source) byte = bytes[random() % std::size(bytes)];
        // Long lines now and then: a read of 399 bytes split over pieces.
        if (i % 3 == 0) source.insert(random() % (source.size() + 1), std::string(900, 'L'));
        const std::vector<std::string> expected = load(source);
        for (const std::size_t limit : {std::size_t{1}, std::size_t{5}, std::size_t{398}, std::size_t{399},
                                        std::size_t{400}, SOURCE_PIECE_SIZE}) {
            PieceSource pieces{source, limit};
            std::vector<std::string> records;
            ASSERT_EQ(take_records(piece_reader(pieces), records), LoadStatus::loaded);
            ASSERT_EQ(records, expected) << i << " in pieces of " << limit;
        }
        // A buffer of another size asks for pieces of another size.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{398}, std::size_t{400}, 4 * SOURCE_PIECE_SIZE}) {
            PieceSource whole{source, source.size() + 1};
            std::vector<std::string> records;
            ASSERT_EQ(take_records(piece_reader(whole), records, piece), LoadStatus::loaded);
            ASSERT_EQ(records, expected) << i << " through a buffer for pieces of " << piece;
        }
    }
}

TEST(TakeFeatureRecords, TooManyReadsAndAFailedRead) {
    std::string source;
    for (std::size_t i = 0; i < MAX_FEATURES; ++i) source += "x\n";
    std::vector<std::string> records;
    PieceSource exact{source, 4096};
    EXPECT_EQ(take_records(piece_reader(exact), records), LoadStatus::loaded);
    EXPECT_EQ(records.size(), MAX_FEATURES);
    PieceSource longer{source + "y", 4096};
    EXPECT_EQ(take_records(piece_reader(longer), records), LoadStatus::too_many_features);
    EXPECT_EQ(records.size(), MAX_FEATURES);
    PieceSource failing{source, 4096, 0, 3};
    EXPECT_EQ(take_records(piece_reader(failing), records), LoadStatus::read_failed);
}

}  // namespace
}  // namespace gazconv
