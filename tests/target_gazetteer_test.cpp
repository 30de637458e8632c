// The lines of the target gazetteer as the program writes them: records
// written in a given order (headers, crater tags, comment marks), blocks
// and a failing sink, the longitude's conversion, the crater tag, and every
// tier of the line numbers on worked texts.
#include "target_gazetteer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "piece_source.h"
#include "record_builder.h"
#include "rendered_records.h"
#include "source_gazetteer.h"

namespace gazconv {
namespace {

using namespace testing;

// The records of `lines` loaded as the program loads them, their order the
// lines' order.
struct LoadedLines {
    RenderedRecords records;
    std::vector<std::uint32_t> order;

    explicit LoadedLines(const std::vector<std::string>& lines) {
        PieceSource source{crlf_lines(lines), SOURCE_PIECE_SIZE};
        EXPECT_EQ(load_rendered_records(piece_reader(source), records), LoadStatus::loaded);
        order.resize(records.count());
        std::iota(order.begin(), order.end(), 0u);
    }
};

// The target that the program writes for the records in the lines' order.
std::string write_lines(const std::vector<std::string>& lines) {
    const LoadedLines loaded(lines);
    std::string target;
    EXPECT_TRUE(write_rendered_gazetteer(loaded.records, loaded.order, [&](const char* bytes, std::size_t size) {
        target.append(bytes, size);
        return true;
    }));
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
                          "# Start of :", "  0.00   0.00 Name's \xE9"}));
}

// A sink that keeps each block apart, and can refuse from a given block on.
struct BlockSink {
    std::vector<std::string> blocks;
    std::size_t refuse_from = SIZE_MAX;

    bool operator()(const char* bytes, std::size_t size) {
        if (blocks.size() == refuse_from) return false;
        blocks.emplace_back(bytes, size);
        return true;
    }
};

TEST(WriteTargetGazetteer, FullTablesInBlocks) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < MAX_FEATURES; ++i) {
        lines.push_back(make_line("Name" + std::to_string(i), "1", "2", "3", i % 100 == 0 ? "Rima" : "Mare"));
    }
    const LoadedLines loaded(lines);
    BlockSink blocks;
    ASSERT_TRUE(write_rendered_gazetteer(loaded.records, loaded.order, std::ref(blocks)));
    std::string joined;
    for (const std::string& block : blocks.blocks) {
        EXPECT_LE(block.size(), TARGET_BLOCK_SIZE);
        joined += block;
    }
    EXPECT_EQ(joined, write_lines(lines));
    EXPECT_GT(blocks.blocks.size(), 2u);
}

TEST(WriteTargetGazetteer, StopsWhereTheSinkFails) {
    const LoadedLines loaded(std::vector<std::string>(MAX_FEATURES, make_line("N", "1", "2", "3", "Mare")));
    for (std::size_t refuse_from : {0u, 1u}) {
        BlockSink blocks;
        blocks.refuse_from = refuse_from;
        EXPECT_FALSE(write_rendered_gazetteer(loaded.records, loaded.order, std::ref(blocks)));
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
        char text[LINE_NUMBER_CAPACITY];
        const std::size_t length =
            write_exact_number(make_line("X", "", c.field, "", ""), FeatureNumber::longitude, text);
        EXPECT_EQ(std::string(text, length), c.text) << "longitude field " << c.field;
    }
    EXPECT_TRUE(std::signbit(convert_longitude(0.0)));
    EXPECT_FALSE(std::signbit(convert_longitude(-0.0)));
}

struct TagCase {
    double size;
    const char* tag;
};

TEST(WriteCraterTag, IntegerAboveThresholdDecimalOtherwise) {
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
    char text[CRATER_TAG_CAPACITY];
    for (const auto& c : cases) EXPECT_EQ(std::string(text, write_crater_tag(text, c.size)), c.tag) << "size " << c.size;
    const std::string largest(text, write_crater_tag(text, 1.7976931348623157e308));
    EXPECT_EQ(largest.size(), 1 + 309 + 1u);
    EXPECT_EQ(largest.substr(0, 18), "C17976931348623157");
}

struct FeatureNumberCase {
    const char* field;
    FeatureNumber number;
    const char* text;
    bool decided;  // by the plain tier
};

// The ladder, and each tier that it stands on: the plain tier where it
// decides, and the exact path, give the same text for the field at its column.
template <FeatureNumber number>
void expect_every_tier(const std::string& record, const FeatureNumberCase& c) {
    char text[LINE_NUMBER_CAPACITY];
    EXPECT_EQ(std::string(text, write_line_number<number>(record, nullptr, text)), c.text) << c.field;
    EXPECT_EQ(std::string(text, write_exact_number(record, number, text)), c.text) << c.field;
    PlainNumber plain;
    const std::size_t length = read_plain_field(record, column_of(number), plain) ? write_plain_number<number>(plain, text) : 0;
    EXPECT_EQ(length != 0, c.decided) << c.field;
    if (length != 0) {
        EXPECT_EQ(std::string(text, length), c.text) << c.field;
    }
}

// Each line number by every tier. 99999.995 is held as 99999.994999999995...;
// 360 minus the double of 359.995 is 0.0049999999999954525..., and that of
// 360.005 gives -0.0049999999999954525...; 9.96 is above 9.9, so its tag
// shows its integer part.
TEST(WriteLineNumber, EveryTierGivesTheTexts) {
    constexpr FeatureNumber LATITUDE = FeatureNumber::latitude;
    constexpr FeatureNumber LONGITUDE = FeatureNumber::longitude;
    constexpr FeatureNumber CRATER = FeatureNumber::crater_tag;
    const FeatureNumberCase cases[] = {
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
        std::string record(column_of(c.number), 'n');
        record += c.field;
        switch (c.number) {
            case LATITUDE: expect_every_tier<LATITUDE>(record, c); break;
            case LONGITUDE: expect_every_tier<LONGITUDE>(record, c); break;
            case CRATER: expect_every_tier<CRATER>(record, c); break;
        }
    }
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
