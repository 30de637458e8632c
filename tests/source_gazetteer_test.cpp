// The source: cleaning reads into records, taking them in pieces, the
// special bytes' scans and the rules of every field.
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
#include "reference_gazetteer.h"
#include "special_bytes.h"

namespace gazconv {
namespace {

using testing::make_line;

// The records that the program takes from the whole source at once.
std::vector<std::string> load(const std::string& source) {
    std::vector<std::string> records;
    testing::PieceSource whole{source, SOURCE_PIECE_SIZE};
    EXPECT_EQ(testing::take_records(testing::piece_reader(whole), records), LoadStatus::loaded);
    return records;
}

// The record of a source's first read.
std::string clean(const std::string& read) {
    const std::vector<std::string> records = load(read);
    return records.empty() ? std::string() : records.front();
}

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
TEST(LoadRecords, AgreesWithReadsAndCleaningOnRandomSources) {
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

TEST(LoadRecords, OneRecordPerRead) {
    EXPECT_TRUE(load("").empty());
    EXPECT_EQ(load("a\nb"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(load("a\n"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(load("\n\r\n  \nlast  "), (std::vector<std::string>{"", "", "", "last"}));
    // A CR alone ends no line: the whole read gives one record.
    EXPECT_EQ(load("one\rtwo\rthree\n"), (std::vector<std::string>{"one"}));
}

TEST(LoadRecords, LongLinesAreTakenIn399ByteReads) {
    EXPECT_EQ(load(std::string(397, 'a') + "\r\n").size(), 1u);
    EXPECT_EQ(load(std::string(398, 'a') + "\r\n"), (std::vector<std::string>{std::string(82, 'a'), ""}));

    std::string line;
    for (int i = 0; i < 1000; ++i) line += static_cast<char>('A' + i % 26);
    const auto records = load(line + "\n");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], line.substr(399, 82));
    EXPECT_EQ(records[2], line.substr(798, 82));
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
        std::vector<char> copy(source.begin(), source.end());
        reference::RecordTable table;
        ASSERT_EQ(reference::load_records(copy, table), reference::Loaded::loaded);
        const std::vector<std::string> expected(table.records.begin(), table.records.end());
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
