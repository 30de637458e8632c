// The records rendered at loading against the exact road: loaded in pieces
// of any size, ordered by their keys and written as finished lines, they
// give the bytes of the exact conversion, ties and headers and comment marks
// included.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "feature_ordering.h"
#include "reference_gazetteer.h"
#include "piece_source.h"
#include "record_builder.h"
#include "rendered_records.h"
#include "source_gazetteer.h"
#include "target_gazetteer.h"

namespace gazconv {
namespace {

using testing::make_line;

using testing::PieceSource;
using testing::piece_reader;

// The target by the exact road.
std::string by_records(const std::string& source) {
    const std::optional<std::string> target = reference::conversion(source);
    EXPECT_TRUE(target.has_value());
    return target.value_or("");
}

// A sink that appends to `target`.
auto appending_to(std::string& target) {
    return [&target](const char* bytes, std::size_t size) {
        target.append(bytes, size);
        return true;
    };
}

// The target by the rendered records, the source read in pieces of `limit`.
std::string by_rendering(const std::string& source, std::size_t limit, RenderedRecords& records) {
    reserve_rendered_records(records);
    PieceSource pieces{source, limit};
    EXPECT_EQ(load_rendered_records(piece_reader(pieces), records), LoadStatus::loaded);
    const std::span<std::uint32_t> order = records.order();
    sort_rendered_records(records, order);
    std::string target;
    EXPECT_TRUE(write_rendered_gazetteer(records, order, appending_to(target)));
    return target;
}

// Type texts of every kind: listed ones in any case, the two that tag and
// comment, neighbours of listed ones, unlisted ones that fold alike, empty;
// texts of 8, 9, 16 and 17 bytes and ones that differ from them in their
// first or last byte only, as a record's text is held against the one
// before by words of eight bytes.
const char* const TYPES[] = {"Crater", "CRATER", "crater", "Lacus", "LACUS", "Mare", "Mons", "Montes", "Rima",
                             "Rimae",  "Sinus",  "albedo", "Albedo", "Basin", "",     " Crater", "Crater rim",
                             "LANDING SITE", "Landing site", "_x", "\x93z", "Planitia", "planitiA", "Planitiae",
                             "Planitiax", "Oceanus Procella", "oceanus Procella", "Oceanus ProcellA",
                             "Oceanus Procellar", "Oceanus Procellax", "xceanus Procellar", "A", "B"};
const char* const NUMBERS[] = {"12.5", "-43.31", "0", "-0", "9.9", "9.95", "2.675", "12.315", "360", "400.25",
                               "1.5e2", "1e300", "-1e300", "2D2", "  7", "", "x", "0.001", "99999.999", "123456789"};

// Lines of the first `types` type texts.
std::string random_source(std::mt19937& random, std::size_t lines, std::size_t types = std::size(TYPES)) {
    const auto pick = [&](const auto& table) { return table[random() % std::size(table)]; };
    std::string source;
    const char* type = TYPES[0];
    for (std::size_t i = 0; i < lines; ++i) {
        if (random() % 3 != 0) type = TYPES[random() % types];  // else the type of the line before, as in a real list
        std::string line = make_line("Name " + std::to_string(random() % 50), pick(NUMBERS), pick(NUMBERS),
                                     pick(NUMBERS), type);
        switch (random() % 8) {
            case 0: line.insert(line.begin() + static_cast<std::ptrdiff_t>(random() % (line.size() + 1)), '\x92'); break;
            case 1: line += "   \r"; break;
            case 2: line.resize(random() % (line.size() + 1)); break;
            case 3: line += std::string(500, 'L'); break;  // more than one read
            default: break;
        }
        source += line;
        if (i + 1 < lines || random() % 2 == 0) source += '\n';
    }
    return source;
}

TEST(RenderedRecords, SameBytesAsTheRecordsSortedAndWritten) {
    std::mt19937 random(18);
    RenderedRecords records;
    // Memory asked for in huge pages, as for a large source: where the
    // system gives them, the writer's block is the room beyond the records.
    RenderedRecords in_huge_pages;
    reserve_rendered_records(in_huge_pages, RenderedRecords::HUGE_PAGES_FROM);
    for (int i = 0; i < 200; ++i) {
        const std::string source = random_source(random, random() % 300);
        const std::string expected = by_records(source);
        for (const std::size_t limit : {std::size_t{1}, std::size_t{7}, std::size_t{399}, SOURCE_PIECE_SIZE}) {
            ASSERT_EQ(by_rendering(source, limit, records), expected) << i << " in pieces of " << limit;
        }
        ASSERT_EQ(by_rendering(source, SOURCE_PIECE_SIZE, in_huge_pages), expected) << i << " in huge pages";
    }
}

// Lines far longer than their fields (numbers of 300 digits) outgrow the
// first room for lines, and ties of a full table keep the fixed sort's order.
TEST(RenderedRecords, LongLinesAndAFullTable) {
    std::string wide;
    for (std::size_t i = 0; i < MAX_FEATURES; ++i) {
        wide += make_line("Wide " + std::to_string(i % 7), "1e300", "-1e300", i % 3 == 0 ? "1e300" : "5", "Crater");
        wide += '\n';
    }
    const std::string expected = by_records(wide);
    RenderedRecords records;
    EXPECT_EQ(by_rendering(wide, SOURCE_PIECE_SIZE, records), expected);
    EXPECT_TRUE(records.lines_moved());
    RenderedRecords in_huge_pages;
    reserve_rendered_records(in_huge_pages, RenderedRecords::HUGE_PAGES_FROM);
    EXPECT_EQ(by_rendering(wide, SOURCE_PIECE_SIZE, in_huge_pages), expected);
}

TEST(RenderedRecords, TooManyReadsAndAFailedRead) {
    std::string source;
    for (std::size_t i = 0; i < MAX_FEATURES; ++i) source += "x\n";
    RenderedRecords records;  // reserved by the first load
    PieceSource exact{source, 4096};
    EXPECT_EQ(load_rendered_records(piece_reader(exact), records), LoadStatus::loaded);
    EXPECT_EQ(records.count(), MAX_FEATURES);
    PieceSource longer{source + "y", 4096};
    EXPECT_EQ(load_rendered_records(piece_reader(longer), records), LoadStatus::too_many_features);
    EXPECT_EQ(records.count(), MAX_FEATURES);
    PieceSource failing{source, 4096, 0, 3};
    EXPECT_EQ(load_rendered_records(piece_reader(failing), records), LoadStatus::read_failed);
}

// The records of a loading as one text: each record's keys, its type text
// and its line.
std::string records_text(const RenderedRecords& records) {
    std::string text;
    for (std::size_t i = 0; i < records.count(); ++i) {
        const RenderedRecord& record = records.record(i);
        text += std::to_string(record.size) + ' ' + std::to_string(record.type) + ' ' + std::to_string(record.mark) +
                ' ' + std::string(records.type(record.type).text()) + '|' + std::string(records.line(i)) + '\n';
    }
    return text;
}

// A source read as a large one is: memory in huge pages and the helper
// thread had first, then the source in reads of `limit`; loaded by two
// threads from `two_threads_from` bytes on.
LoadStatus load_large(const std::string& source, RenderedRecords& records, std::size_t two_threads_from,
                      std::size_t limit = SIZE_MAX, int failing = -1) {
    reserve_rendered_records(records, std::max<std::uint64_t>(source.size(), RenderedRecords::TWO_THREADS_FROM));
    PieceSource pieces{source, limit, 0, failing};
    return load_rendered_records(piece_reader(pieces), records, two_threads_from);
}

// Two threads load what one pass loads: the random lines above (right
// quotes, CRs, lines cut short, lines of several reads) of a few type texts,
// as a real list has them, and of every one, more than a part's table
// holds; right quotes just after line feeds, where chunks would begin; a
// type text of its own on every line, which every part declines.
TEST(RenderedRecords, TwoThreadsLoadWhatOnePassLoads) {
    std::mt19937 random(20270103);
    for (int i = 0; i < 16; ++i) {
        std::string source = random_source(random, 1500 + random() % 2500, i % 4 == 3 ? std::size(TYPES) : 6);
        if (i % 4 == 1) {
            for (std::size_t at = source.find('\n'); at != std::string::npos; at = source.find('\n', at + 2)) {
                if (random() % 8 == 0) source.insert(at + 1, "\x92");
            }
        }
        if (i % 4 == 2) {
            source.clear();
            for (int line = 0; line < 3000; ++line) {
                source += make_line("Name", "1.5", "-2.25", "30", "Type " + std::to_string(line)) + "\n";
            }
        }
        RenderedRecords two, one;
        const LoadStatus by_two = load_large(source, two, 1);
        ASSERT_EQ(by_two, load_large(source, one, SIZE_MAX)) << i;
        ASSERT_EQ(two.type_count(), one.type_count()) << i;
        EXPECT_EQ(records_text(two), records_text(one)) << i;
        const std::span<std::uint32_t> order = two.order();
        sort_rendered_records(two, order);
        std::string target;
        EXPECT_TRUE(write_rendered_gazetteer(two, order, appending_to(target)));
        EXPECT_EQ(target, by_records(source)) << i;
    }
}

// Where the helper gets no processor until the run's thread has taken every
// chunk, that thread loads them all: the records, their order and the
// gazetteer are one pass's. The helper is held, not timed, and the sort
// meanwhile finds no helper waiting for a job.
std::atomic<bool> helper_released{false};
std::atomic<int> helper_holds{0};

TEST(RenderedRecords, TwoThreadsWithTheHelperHeldBackLoadAsOnePass) {
    std::mt19937 random(20270104);
    const std::string source = random_source(random, 3000, 6);
    RenderedRecords one;
    ASSERT_EQ(load_large(source, one, SIZE_MAX), LoadStatus::loaded);
    const std::span<std::uint32_t> one_order = one.order();
    sort_rendered_records(one, one_order);
    std::vector<std::uint32_t> held_order;
    bool chunked = false;
    {
        RenderedRecords held;
        helper_released = false;
        helper_holds = 0;
        loading_helper_hold = [] {
            ++helper_holds;
            helper_released.wait(false);
        };
        // Released before the helper is joined, whatever the checks find;
        // the hold stays set until then, so that a helper that comes to it
        // only now is counted too.
        const struct Release {
            ~Release() {
                helper_released = true;
                helper_released.notify_all();
            }
        } release;
        EXPECT_EQ(load_large(source, held, 1), LoadStatus::loaded);
        chunked = !held.mapped_room().empty();
        EXPECT_EQ(records_text(held), records_text(one));
        const std::span<std::uint32_t> order = held.order();
        sort_rendered_records(held, order);
        held_order.assign(order.begin(), order.end());
        std::string target;
        EXPECT_TRUE(write_rendered_gazetteer(held, order, appending_to(target)));
        EXPECT_EQ(target, by_records(source));
    }
    loading_helper_hold = nullptr;
    EXPECT_EQ(held_order, std::vector<std::uint32_t>(one_order.begin(), one_order.end()));
    // Where the source could be cut into chunks (a huge page holds it), the
    // helper was handed them, and held.
    if (chunked) {
        EXPECT_EQ(helper_holds.load(), 1);
    }
}

// The table is counted over every chunk: a record more, in the last one, is
// one too many. A source read in pieces, one that fails and an empty one
// take the road of one pass through the same memory.
TEST(RenderedRecords, TwoThreadsCountEveryChunkAndTakeNoOtherSource) {
    std::string full;
    for (std::size_t i = 0; i < MAX_FEATURES; ++i) {
        full += make_line("Name " + std::to_string(i % 97), "1.5", "2.5", "3", i % 3 != 0 ? "Crater" : "Mare") + "\n";
    }
    RenderedRecords records;
    EXPECT_EQ(load_large(full, records, 1), LoadStatus::loaded);
    EXPECT_EQ(records.count(), MAX_FEATURES);
    EXPECT_EQ(load_large(full + "y\n", records, 1), LoadStatus::too_many_features);
    EXPECT_EQ(load_large("y\n" + full, records, 1), LoadStatus::too_many_features);
    RenderedRecords in_pieces, whole;
    EXPECT_EQ(load_large(full, in_pieces, 1, 4096), LoadStatus::loaded);
    EXPECT_EQ(load_large(full, whole, SIZE_MAX), LoadStatus::loaded);
    EXPECT_EQ(records_text(in_pieces), records_text(whole));
    EXPECT_EQ(load_large(full, records, 1, 4096, 3), LoadStatus::read_failed);
    EXPECT_EQ(load_large(full, records, 1, SIZE_MAX, 0), LoadStatus::read_failed);
    EXPECT_EQ(load_large(full, records, 1, SIZE_MAX, 1), LoadStatus::read_failed);
    EXPECT_EQ(load_large("", records, 1), LoadStatus::loaded);
    EXPECT_EQ(records.count(), 0u);
    // A helper that is never handed a source ends with its records.
    RenderedRecords unused;
    reserve_rendered_records(unused, RenderedRecords::TWO_THREADS_FROM);
}

// A chunk ends just after a line feed, and never where a right quote lies
// within CUT_GUARD bytes after it.
TEST(RenderedRecords, ChunksEndAfterALineFeedWithNoRightQuoteClose) {
    const std::string after(CUT_GUARD, 'x');
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t from;
        std::size_t end;
    };
    const Case cases[] = {
        {"the first line feed", "ab\ncd\n" + after, 0, 3},
        {"from the line feed itself", "ab\ncd\n" + after, 2, 3},
        {"from just after it", "ab\ncd\n" + after, 3, 6},
        {"a right quote just after it", "ab\n\x92" "cd\n" + after, 0, 7},
        {"a right quote at the guard's last byte", "ab\n" + std::string(CUT_GUARD - 1, 'x') + "\x92\n" + after, 0,
         3 + CUT_GUARD + 1},
        {"a right quote just past the guard", "ab\n" + after + "\x92", 0, 3},
        {"no line feed", "abc", 0, 0},
        {"a line feed that ends the bytes", "ab\n", 0, 0},
        {"from the end", "ab\n", 3, 0},
    };
    for (const Case& one : cases) {
        EXPECT_EQ(chunk_end(one.bytes, one.from), one.end) << one.name;
    }
}

// Numbers beyond the records are passed over; a sink that fails stops it.
TEST(RenderedRecords, WritingTakesOnlyItsRecords) {
    const std::string source = make_line("Alpha", "1", "2", "30", "Crater") + "\n" +
                               make_line("Beta", "3", "4", "5", "Lacus") + "\n";
    RenderedRecords records;
    const std::string expected = by_rendering(source, SOURCE_PIECE_SIZE, records);
    const std::uint32_t order[] = {0, 7, 1, MAX_FEATURES, UINT32_MAX};
    std::string target;
    EXPECT_TRUE(write_rendered_gazetteer(records, order, appending_to(target)));
    EXPECT_EQ(target, expected);
    EXPECT_EQ(target, "C 30 358.00   1.00 Alpha\r\n# Start of Lacus:\r\n#356.00   3.00 Beta\r\n");
    // An order that is not the sort's, a crater after the first "Lacus":
    // its comment mark after its crater tag.
    const std::uint32_t lacus_first[] = {1, 0};
    target.clear();
    EXPECT_TRUE(write_rendered_gazetteer(records, lacus_first, appending_to(target)));
    EXPECT_EQ(target, "#356.00   3.00 Beta\r\n# Start of Crater:\r\nC 30 #358.00   1.00 Alpha\r\n");
    EXPECT_FALSE(write_rendered_gazetteer(records, order, [](const char*, std::size_t) { return false; }));
}

}  // namespace
}  // namespace gazconv
