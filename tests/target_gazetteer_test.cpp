#include "target_gazetteer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include <string>
#include <vector>

#include "record_builder.h"
#include "source_gazetteer.h"

namespace gazconv {
namespace {

using namespace testing;

std::string write_lines(const std::vector<std::string>& lines) {
    std::vector<std::string_view> records(lines.begin(), lines.end());
    std::string target;
    EXPECT_TRUE(write_target_gazetteer(records, string_sink(target)));
    return target;
}

TEST(WriteTargetGazetteer, WorkedExampleInSortedOrder) {
    EXPECT_EQ(write_lines({MARE, ALPHA, BETA, LACUS, VALLIS}),
              crlf_lines({" 30.25  15.50 Mare Example", "# Start of Crater:", "C 12 339.50  -5.25 Alpha",
                          "C0.8   0.00   0.13 Beta", "# Start of Lacus:", "#  1.00  40.00 Lacus Gamma",
                          "# Start of Vallis:", "#  1.00 -12.32 Vallis Delta"}));
}

TEST(WriteTargetGazetteer, WorkedExampleInSourceOrder) {
    EXPECT_EQ(write_lines({LACUS, ALPHA, MARE, BETA, EPSILON}),
              crlf_lines({"#  1.00  40.00 Lacus Gamma", "# Start of Crater:", "C 12 #339.50  -5.25 Alpha",
                          "# Start of Mare:", "# 30.25  15.50 Mare Example", "# Start of Crater:",
                          "C0.8 #  0.00   0.13 Beta", "C  9 #360.00  -0.00 Epsilon"}));
}

TEST(WriteTargetGazetteer, EmptyTableWritesNothing) { EXPECT_EQ(write_lines({}), ""); }

TEST(WriteTargetGazetteer, FirstRecordNeverGetsAHeader) {
    EXPECT_EQ(write_lines({make_line("Solo", "1", "1", "1", "Vallis")}), "359.00   1.00 Solo\r\n");
}

TEST(WriteTargetGazetteer, HeadersFollowChangesOfTypeIgnoringCase) {
    const std::string target = write_lines({
        make_line("A", "0", "0", "1", "Rima"),
        make_line("B", "0", "0", "1", "RIMA"),    // same type: no header
        make_line("C", "0", "0", "1", ""),        // empty type gets a header of its own
        make_line("D", "0", "0", "1", "rima"),    // a returning type gets one again
    });
    EXPECT_EQ(target, crlf_lines({"  0.00   0.00 A", "  0.00   0.00 B", "# Start of :", "  0.00   0.00 C",
                                  "# Start of rima:", "  0.00   0.00 D"}));
}

TEST(WriteTargetGazetteer, CommentMarkAndCraterTagMatchWholeTypesOnly) {
    const std::string target = write_lines({
        make_line("Rim", "0", "0", "50", "Crater rim"),  // no tag
        make_line("Many", "0", "0", "50", "Craters"),    // no tag
        make_line("L2", "0", "0", "5", "Lacus 2"),       // no comment
        make_line("Big", "0", "0", "50", "crater"),
        make_line("Lake", "0", "0", "5", "LACUS"),
        make_line("Late", "0", "0", "5", "Mare"),
    });
    EXPECT_EQ(target, crlf_lines({"  0.00   0.00 Rim", "# Start of Craters:", "  0.00   0.00 Many",
                                  "# Start of Lacus 2:", "  0.00   0.00 L2", "# Start of crater:",
                                  "C 50   0.00   0.00 Big", "# Start of LACUS:", "#  0.00   0.00 Lake",
                                  "# Start of Mare:", "#  0.00   0.00 Late"}));
}

TEST(WriteTargetGazetteer, ShortAndEmptyRecordsStillGetALine) {
    // An empty name leaves the line ending in a blank; long numbers push the line right.
    EXPECT_EQ(write_lines({"", make_line("", "1234.5", "1000", "", "Crater"),
                           std::string("Name\x92s \xE9")}),
              crlf_lines({"  0.00   0.00 ", "# Start of Crater:", "C0.0 -640.00 1234.50 ",
                          "# Start of :", "  0.00   0.00 Name\x92s \xE9"}));
}

// A sink that keeps each block apart, and can refuse from a given block on.
struct BlockSink {
    std::vector<std::string> blocks;
    std::size_t refuse_from = SIZE_MAX;
};

bool take_block(void* context, const char* bytes, std::size_t size) {
    auto& sink = *static_cast<BlockSink*>(context);
    if (sink.blocks.size() == sink.refuse_from) return false;
    sink.blocks.emplace_back(bytes, size);
    return true;
}

TEST(WriteTargetGazetteer, RecordsOfAnyLengthInBlocks) {
    // Type texts far longer than loading makes, one beyond a whole block.
    const std::string long_type(3000, 't');
    const std::string longer_type(TARGET_BLOCK_SIZE + 100, 'u');
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) lines.push_back(make_line("Name" + std::to_string(i), "1", "2", "3", "Mare"));
    lines.push_back(make_line("Long", "1", "2", "3", long_type));
    lines.push_back(make_line("Longer", "1", "2", "3", longer_type));
    lines.push_back(make_line("Last", "1", "2", "3", "Mare"));
    const std::vector<std::string_view> records(lines.begin(), lines.end());

    std::string expected;
    for (int i = 0; i < 3000; ++i) expected += "358.00   1.00 Name" + std::to_string(i) + "\r\n";
    expected += "# Start of " + long_type + ":\r\n358.00   1.00 Long\r\n";
    expected += "# Start of " + longer_type + ":\r\n358.00   1.00 Longer\r\n";
    expected += "# Start of Mare:\r\n358.00   1.00 Last\r\n";
    std::string whole;
    ASSERT_TRUE(write_target_gazetteer(records, string_sink(whole)));
    EXPECT_EQ(whole, expected);

    BlockSink blocks;
    ASSERT_TRUE(write_target_gazetteer(records, {&blocks, take_block}));
    std::string joined;
    for (const std::string& block : blocks.blocks) {
        EXPECT_TRUE(block.size() <= TARGET_BLOCK_SIZE || block.find(longer_type) != std::string::npos);
        joined += block;
    }
    EXPECT_EQ(joined, expected);
    EXPECT_GT(blocks.blocks.size(), 2u);
}

TEST(WriteTargetGazetteer, StopsWhereTheSinkFails) {
    std::vector<std::string> lines(5000, make_line("N", "1", "2", "3", "Mare"));
    const std::vector<std::string_view> records(lines.begin(), lines.end());
    for (std::size_t refuse_from : {0u, 1u}) {
        BlockSink blocks;
        blocks.refuse_from = refuse_from;
        EXPECT_FALSE(write_target_gazetteer(records, {&blocks, take_block}));
        EXPECT_EQ(blocks.blocks.size(), refuse_from);
    }
}

struct LongitudeCase {
    const char* field;
    const char* text;
};

TEST(ConvertLongitude, NegatesAndMovesUpOnce) {
    const LongitudeCase cases[] = {
        {"0", "  0.00"},     {"-0", "  0.00"},     {"", "  0.00"},       {"360", "  0.00"},
        {"0.001", "360.00"}, {"-0.001", "  0.00"}, {"400", "-40.00"},    {"-400", "400.00"},
        {"1000", "-640.00"}, {"20.5", "339.50"},   {"-30.25", " 30.25"}, {"1e400", "  -inf"},
        {"-1e400", "   inf"},
    };
    for (const auto& c : cases) {
        std::string text;
        append_fixed(text, convert_longitude(read_real_field(make_line("X", "", c.field, "", ""), LONGITUDE_COLUMN)),
                     2, 6);
        EXPECT_EQ(text, c.text) << "longitude field " << c.field;
    }
    EXPECT_TRUE(std::signbit(convert_longitude(0.0)));
    EXPECT_FALSE(std::signbit(convert_longitude(-0.0)));
}

struct TagCase {
    double size;
    const char* tag;
};

TEST(AppendCraterTag, IntegerAboveThresholdDecimalOtherwise) {
    const TagCase cases[] = {
        {9.9, "C9.9 "},          {9.95, "C  9 "},        {10, "C 10 "},
        {12.7, "C 12 "},         {999.9, "C999 "},       {1234.5, "C1234 "},
        {0.25, "C0.3 "},         {0.75, "C0.8 "},        {0.0, "C0.0 "},
        {-0.0, "C0.0 "},         {-0.04, "C-0.0 "},      {-5, "C-5.0 "},
        {-12.5, "C-12.5 "},      {9.9000000000000004, "C9.9 "},
        {2147483647.9, "C2147483647 "},
        {2147483648.0, "C2147483648 "},
        {1e10, "C10000000000 "}, {1e22, "C10000000000000000000000 "},
        {1e23, "C99999999999999991611392 "},
        {HUGE_VAL, "Cinf "},     {-HUGE_VAL, "C-inf "},
    };
    for (const auto& c : cases) {
        std::string tag;
        append_crater_tag(tag, c.size);
        EXPECT_EQ(tag, c.tag) << "size " << c.size;
    }
    std::string largest;
    append_crater_tag(largest, 1.7976931348623157e308);
    EXPECT_EQ(largest.size(), 1 + 309 + 1u);
    EXPECT_EQ(largest.substr(0, 18), "C17976931348623157");
}

struct LineNumberCase {
    const char* field;
    LineNumber number;
    const char* text;
    bool decided;  // by the shortcut
};

// Each line number by both paths: the shortcut, where it decides, and the
// exact path give the same text. 99999.995 is held as 99999.994999999995...;
// 360 minus the double of 359.995 is 0.0049999999999954525..., and that of
// 360.005 gives -0.0049999999999954525...; 9.96 is above 9.9, so its tag
// shows its integer part.
TEST(WriteLineNumber, BothPathsGiveTheTexts) {
    constexpr LineNumber LATITUDE = LineNumber::latitude;
    constexpr LineNumber LONGITUDE = LineNumber::longitude;
    constexpr LineNumber CRATER = LineNumber::crater_tag;
    const LineNumberCase cases[] = {
        {"  -32.928", LATITUDE, "-32.93", true},     {"  12.315", LATITUDE, " 12.32", true},
        {"   2.675", LATITUDE, "  2.67", true},      {"0.125", LATITUDE, "  0.13", true},
        {"1.005", LATITUDE, "  1.00", true},         {"-0.001", LATITUDE, " -0.00", true},
        {"-0", LATITUDE, "  0.00", true},            {"99.995", LATITUDE, "100.00", true},
        {"1234.5", LATITUDE, "1234.50", true},       {"-123.456", LATITUDE, "-123.46", true},
        {"99999.995", LATITUDE, "99999.99", true},   {"12.5Dorsum", LATITUDE, " 12.50", true},
        {"- 5", LATITUDE, "  0.00", true},           {"1.5e2", LATITUDE, "150.00", false},
        {"100000", LATITUDE, "100000.00", false},    {"0.1234567891", LATITUDE, "  0.12", false},
        {"0.001", LONGITUDE, "360.00", true},        {"360", LONGITUDE, "  0.00", true},
        {"400", LONGITUDE, "-40.00", true},          {"-400", LONGITUDE, "400.00", true},
        {"-0", LONGITUDE, "  0.00", true},           {"0", LONGITUDE, "  0.00", true},
        {"359.995", LONGITUDE, "  0.00", true},      {"360.005", LONGITUDE, " -0.00", true},
        {"20.5", LONGITUDE, "339.50", true},         {"1000", LONGITUDE, "-640.00", true},
        {"9.95", CRATER, "C  9 ", true},             {"9.9", CRATER, "C9.9 ", true},
        {"9.900", CRATER, "C9.9 ", true},            {"0.25", CRATER, "C0.3 ", true},
        {"0.15", CRATER, "C0.1 ", true},             {"9.96", CRATER, "C  9 ", true},
        {"-0.04", CRATER, "C-0.0 ", true},           {"-0", CRATER, "C0.0 ", true},
        {"-12.5", CRATER, "C-12.5 ", true},          {"1234.5", CRATER, "C1234 ", true},
        {"12.999999999", CRATER, "C 12 ", true},     {"2147483648", CRATER, "C2147483648 ", false},
    };
    for (const auto& c : cases) {
        std::string record(std::size_t{40}, 'n');
        record += c.field;
        char text[LINE_NUMBER_CAPACITY];
        EXPECT_EQ(std::string(text, write_line_number_from_double(record, 40, c.number, text)), c.text) << c.field;
        const std::optional<std::size_t> length = write_line_number_shortcut(record, 40, c.number, text);
        EXPECT_EQ(length.has_value(), c.decided) << c.field;
        if (length) {
            EXPECT_EQ(std::string(text, *length), c.text) << c.field;
        }
    }
}

TEST(AppendInteger, RightAlignedInAMinimumWidth) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "  0"}, {9, "  9"}, {12, " 12"}, {123, "123"}, {1234, "1234"},
        {-5, " -5"}, {-12, "-12"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"},
    };
    for (const auto& [value, text] : cases) {
        std::string out;
        append_integer(out, value, 3);
        EXPECT_EQ(out, text);
    }
}

}  // namespace
}  // namespace gazconv

namespace gazconv {
namespace {

// Any width is taken: the blanks go in front, however many.
TEST(AppendNumbers, WidthsBeyondTheLongestText) {
    std::string out;
    append_fixed(out, 1.0, 2, 400);
    EXPECT_EQ(out, std::string(396, ' ') + "1.00");
    out.clear();
    append_integer(out, 5, 400);
    EXPECT_EQ(out, std::string(399, ' ') + "5");
    out.clear();
    append_integer(out, -1234, 2);
    EXPECT_EQ(out, "-1234");
}

// A header between neighbours exactly when their type texts differ ignoring
// case, wherever in the text the bytes differ and whatever its length.
TEST(WriteTargetGazetteer, HeaderWhereNeighbouringTypesDiffer) {
    struct Case {
        const char* first;
        const char* second;
        bool header;
    };
    const Case cases[] = {
        {"Crater", "Crater", false},           {"Crater", "CRATER", false},
        {"Crater", "Cratex", true},            {"Crater", "Xrater", true},
        {"Mare", "Mons", true},                {"Rima", "Rimae", true},
        {"Abcdefgh", "Abcdefgh", false},       {"Abcdefgh", "Xbcdefgh", true},
        {"Abcdefghi", "Xbcdefghi", true},      {"Abcdefghi", "Abcdefghx", true},
        {"LANDING SITE", "Landing site", false}, {"LANDING SITE", "XANDING SITE", true},
        {"Abcdefghijklmnopq", "Xbcdefghijklmnopq", true}, {"Abcdefghijklmnopq", "Abcdefghxjklmnopq", true},
        {"", "", false},                       {"", "A", true},
    };
    for (const Case& one : cases) {
        const std::string first = testing::make_line("One", "1", "2", "3", one.first);
        const std::string second = testing::make_line("Two", "1", "2", "3", one.second);
        const std::string target = write_lines({first, second});
        EXPECT_EQ(target.find("# Start of") != std::string::npos, one.header) << one.first << " / " << one.second;
    }
}

}  // namespace
}  // namespace gazconv
