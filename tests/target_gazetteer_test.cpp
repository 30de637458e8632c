#include "target_gazetteer.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "record_builder.h"
#include "source_gazetteer.h"

namespace gazconv {
namespace {

using testing::make_line;

std::string write_lines(const std::vector<std::string>& lines) {
    std::vector<std::string_view> records(lines.begin(), lines.end());
    std::string target;
    write_target_gazetteer(target, records);
    return target;
}

std::string crlf_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

const std::string MARE = make_line("Mare Example", "15.5", "-30.25", "300", "Mare");
const std::string ALPHA = make_line("Alpha", "-5.25", "20.5", "12.7", "Crater");
const std::string BETA = make_line("Beta", "0.125", "0", "0.75", "Crater");
const std::string LACUS = make_line("Lacus Gamma", "40", "-1", "20", "Lacus");
const std::string VALLIS = make_line("Vallis Delta", "-12.315", "359", "150", "Vallis");
const std::string EPSILON = make_line("Epsilon", "-0.001", "0.001", "9.95", "CRATER");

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
