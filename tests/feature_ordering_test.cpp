// The order of the records: the type ranks, the order that the program
// gives the records that it loaded, held against the fixed sort with the
// plain comparison of the rules, the fixed sort's own steps, and its scans.
#include "feature_ordering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "../bench/make_gazetteer.h"
#include "piece_source.h"
#include "rank_scans.h"
#include "record_builder.h"
#include "reference_gazetteer.h"
#include "rendered_records.h"
#include "source_gazetteer.h"

namespace gazconv {
namespace {

using testing::make_line;

std::string feature(const std::string& name, const std::string& type, const std::string& size) {
    return make_line(name, "1", "2", size, type);
}

using reference::sort_entries;

// The numbers of the records of `lines` (one a line) in the order that the
// program gives them: loaded, then sorted by their keys.
std::vector<std::uint32_t> program_order(const std::vector<std::string>& lines) {
    static RenderedRecords records;  // its memory kept from call to call
    testing::PieceSource source{testing::crlf_lines(lines), SOURCE_PIECE_SIZE};
    EXPECT_EQ(load_rendered_records(testing::piece_reader(source), records), LoadStatus::loaded);
    EXPECT_EQ(records.count(), lines.size());
    std::vector<std::uint32_t> order(records.count());
    sort_rendered_records(records, order);
    return order;
}

// The same by the fixed sort with the plain comparison of the rules, on the
// record numbers; `peak` is given the most ranges that waited at once.
std::vector<std::uint32_t> reference_order(const std::vector<std::string>& lines, std::size_t* peak = nullptr) {
    std::vector<std::uint32_t> order(lines.size());
    std::iota(order.begin(), order.end(), 0u);
    const std::size_t waited = sort_entries(order.data(), order.size(), [&](std::uint32_t a, std::uint32_t b) {
        return reference::compare_features(lines[a], lines[b]);
    });
    if (peak != nullptr) *peak = waited;
    return order;
}

std::vector<std::string> sorted_names(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    for (const std::uint32_t number : program_order(lines)) names.emplace_back(name_text(lines[number]));
    return names;
}

TEST(TypeRank, WholeTextsOfTheTableIgnoringCase) {
    const std::pair<const char*, int> cases[] = {
        {"Mare", 0},         {"crater", 1},      {"CRATER", 1},      {"Mons", 2},
        {"Montes", 3},       {"Landing", 4},     {"Landing site", 5}, {"LANDING SITE", 5},
        {"Lacus", 6},        {"Dorsum", 9},      {"Dorsa", 10},      {"Rimae", 13},
        {"Rima", 14},        {"Sinus", 20},      {"", 50},           {"Crater rim", 50},
        {" Crater", 50},     {"Crater\t", 50},   {"Craters", 50},    {"Mon", 50},
        {"Albedo", 50},
    };
    for (const auto& [text, rank] : cases) EXPECT_EQ(type_rank(text), rank) << text;
}

TEST(SortRenderedRecords, WorkedExample) {
    const std::vector<std::string> lines = {
        feature("F1", "Crater", "12"),   feature("F2", "Mare", "300"),      feature("F3", "crater", "40"),
        feature("F4", "albedo", "5"),    feature("F5", "Lacus", "20"),      feature("F6", "CRATER", "12"),
        feature("F7", "Rima", "100"),    feature("F8", "Rimae", "80"),      feature("F9", "", "3"),
        feature("F10", "Mons", "9"),     feature("F11", "Montes", "150"),   feature("F12", "Basin", "7"),
        feature("F13", "Landing site", "1"), feature("F14", "Landing", "2"),
    };
    std::vector<std::string> names = sorted_names(lines);
    // F1 and F6 tie in every key; the fixed sort puts them in one order, always.
    EXPECT_EQ(names, (std::vector<std::string>{"F2", "F3", "F1", "F6", "F10", "F11", "F14", "F13", "F5", "F8", "F7",
                                               "F9", "F4", "F12"}));
}

TEST(SortRenderedRecords, UnlistedTypesByFoldedBytes) {
    EXPECT_EQ(sorted_names({feature("high", "\xE9tang", "1"), feature("letter", "basin", "1"),
                            feature("under", "_x", "1"), feature("digit", "9x", "1"), feature("blank", " Crater", "1"),
                            feature("empty", "", "1"), feature("prefix", "Basins", "1"), feature("mare", "Mare", "1")}),
              (std::vector<std::string>{"mare", "empty", "blank", "digit", "under", "letter", "prefix", "high"}));
}

TEST(SortRenderedRecords, SizesLargerFirstOverTheWholeIntRange) {
    EXPECT_EQ(sorted_names({feature("zero", "Crater", ""), feature("neg", "Crater", "-1"),
                            feature("big", "Crater", "99999999"), feature("low", "Crater", "-9999999"),
                            feature("one", "CRATER", "1.9")}),
              (std::vector<std::string>{"big", "one", "zero", "neg", "low"}));
    // A ten-digit size reaches into the type's columns; these four share the type text "47".
    EXPECT_EQ(sorted_names({feature("small", "", "0000000047"), feature("max", "", "2147483647"),
                            feature("wrapped", "", "3000000047"),
                            feature("minus49", "", "4294967247")}),
              (std::vector<std::string>{"max", "small", "minus49", "wrapped"}));
}

TEST(SortRenderedRecords, FixedTieOrder) {
    EXPECT_EQ(sorted_names({feature("1", "Mare", "5"), feature("2", "MARE", "5.5")}),
              (std::vector<std::string>{"2", "1"}));
    EXPECT_EQ(sorted_names({feature("1", "Mare", "5"), feature("2", "Mare", "5"), feature("3", "mare", "5")}),
              (std::vector<std::string>{"2", "3", "1"}));
}

TEST(SortEntries, FewerThanTwoEntriesMakeNoComparison) {
    int comparisons = 0;
    auto counting = [&](int a, int b) {
        ++comparisons;
        return a - b;
    };
    int one[] = {7};
    EXPECT_EQ(sort_entries(one, 0, counting), 0u);
    EXPECT_EQ(sort_entries(one, 1, counting), 0u);
    EXPECT_EQ(comparisons, 0);
    EXPECT_EQ(one[0], 7);
}

// The order that the fixed sort gives forty entries of four values, ties
// included: a fault in a partition or in the pending list moves some of them.
TEST(SortEntries, KnownOrderOfTies) {
    const int values[] = {0, 2, 0, 0, 3, 0, 2, 3, 1, 3, 1, 0, 3, 2, 2, 0, 1, 0, 1, 2,
                          3, 3, 2, 2, 3, 3, 3, 0, 3, 3, 2, 2, 3, 1, 2, 2, 0, 2, 3, 1};
    struct Entry {
        int value;
        int id;
    };
    std::vector<Entry> entries;
    for (int id = 0; id < static_cast<int>(std::size(values)); ++id) entries.push_back({values[id], id});
    sort_entries(entries.data(), entries.size(), [](Entry a, Entry b) { return a.value - b.value; });
    std::vector<int> ids;
    for (const Entry& entry : entries) ids.push_back(entry.id);
    EXPECT_EQ(ids, (std::vector<int>{27, 17, 2,  3,  36, 5,  0,  15, 11, 39, 8,  33, 10, 16, 18, 1,  6,  14, 13, 19,
                                     35, 34, 22, 23, 30, 37, 31, 21, 24, 26, 25, 12, 32, 7,  9,  28, 4,  29, 38, 20}));
}

// Random tables with few types and sizes, so that ties abound.
std::vector<std::string> random_table(std::mt19937& random, std::size_t count) {
    static const char* const types[] = {"Mare", "mare", "Crater", "CRATER", "Lacus", "Rima", "Rimae", "",
                                        "albedo", "Basin", "Mons", "Montes", "_", "\xFF"};
    static const char* const sizes[] = {"1", "2", "-1", "0", "", "99999999", "-9999999", "3.5", "3.7", "1e3"};
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
        lines.push_back(feature(std::to_string(i), types[random() % std::size(types)],
                                sizes[random() % std::size(sizes)]));
    }
    return lines;
}

// A size field as the gazetteer writes it: hundredths, right-aligned in seven columns.
//   1234 -> "  12.34"
std::string gazetteer_size(std::uint32_t hundredths) {
    const std::string text = std::to_string(hundredths / 100) + "." + std::to_string(100 + hundredths % 100).substr(1);
    return std::string(text.size() < 7 ? 7 - text.size() : 0, ' ') + text;
}

// Tables that lead the sort by ranks down each of its roads: groups whose
// sizes fit a rank per integer or not, type texts that repeat, differ in case
// only, share their last eight bytes, or are too many to be known.
struct TableKind {
    const char* name;
    std::function<std::vector<std::string>(std::mt19937&, std::size_t)> make;
};

const TableKind TABLE_KINDS[] = {
    {"few types and sizes", random_table},
    {"gazetteer sizes",
     [](std::mt19937& random, std::size_t count) {
         static const char* const types[] = {"Crater", "Crater", "Crater", "crater", "Mare", "Rima", "Rimae",
                                             "LANDING SITE", "Landing site", "Landing", "", "Albedo", "albedo",
                                             "Planitia", " Crater", "xLANDING SITE", "Crater rim", "North Basin",
                                             "South Basin"};
         std::vector<std::string> lines;
         for (std::size_t i = 0; i < count; ++i) {
             const auto hundredths = static_cast<std::uint32_t>(random() % 4 == 0 ? random() % 300000 : random() % 4000);
             lines.push_back(feature(std::to_string(i), types[random() % std::size(types)], gazetteer_size(hundredths)));
         }
         return lines;
     }},
    {"spans near the rank limit",
     [](std::mt19937& random, std::size_t count) {
         // Two groups spanning about 2^15 integers together, just below or above.
         const std::int32_t span = 16384 + static_cast<std::int32_t>(random() % 3) - 1;
         std::vector<std::string> lines;
         for (std::size_t i = 0; i < count; ++i) {
             const bool mare = random() % 2 == 0;
             const std::int32_t size = random() % 4 == 0 ? (random() % 2 == 0 ? 0 : span - 1)
                                                         : static_cast<std::int32_t>(random() % 5) * (span / 4);
             lines.push_back(feature(std::to_string(i), mare ? "Mare" : "Basin", std::to_string(size - 8000)));
         }
         return lines;
     }},
    {"sizes about 2^15 from the first of their type",
     [](std::mt19937& random, std::size_t count) {
         static const std::int32_t sizes[] = {0, 32767, 32768, -32768, -32769, 5, -5};
         std::vector<std::string> lines;
         for (std::size_t i = 0; i < count; ++i) {
             const std::int32_t size = i == 0 ? 0 : sizes[random() % std::size(sizes)];
             lines.push_back(feature(std::to_string(i), i % 3 == 0 ? "Crater" : "Palus", std::to_string(size)));
         }
         return lines;
     }},
    {"many unlisted texts",
     [](std::mt19937& random, std::size_t count) {
         std::vector<std::string> lines;
         for (std::size_t i = 0; i < count; ++i) {
             std::string type;
             for (std::size_t length = random() % 12; type.size() < length;) {
                 type += "aAbB_ \xE9"[random() % 7];
             }
             lines.push_back(feature(std::to_string(i), type, std::to_string(random() % 5)));
         }
         return lines;
     }},
};

// Ranks computed once must leave every record where the fixed sort driven
// by the plain comparison leaves it.
TEST(SortRenderedRecords, RandomTablesLikeTheDirectSort) {
    std::mt19937 random(42);
    for (const TableKind& kind : TABLE_KINDS) {
        for (int round = 0; round < 60; ++round) {
            const std::size_t count = round < 20 ? static_cast<std::size_t>(round) : random() % 3000;
            const std::vector<std::string> lines = kind.make(random, count);
            std::size_t peak = 0;
            const std::vector<std::uint32_t> direct = reference_order(lines, &peak);
            const std::vector<std::uint32_t> fast = program_order(lines);
            if (count >= 2) {
                EXPECT_LT(std::size_t{1} << peak, count);  // fewer than log2(count) ranges waited
            }
            ASSERT_EQ(fast.size(), direct.size());
            for (std::size_t i = 0; i < fast.size(); ++i) {
                ASSERT_EQ(fast[i], direct[i]) << kind.name << ", " << count << " records, at " << i;
            }
            for (std::size_t i = 1; i < fast.size(); ++i) {
                ASSERT_LE(reference::compare_features(lines[fast[i - 1]], lines[fast[i]]), 0) << i;
            }
        }
    }
}

// Every form of the partition scans finds what a scan rank by rank finds,
// at every start and end of short ranges and at random ones in long ranges,
// with ranks in the padding that must never be taken.
TEST(RankScans, EveryFormFindsThePositionsOfTheScanRankByRank) {
    using detail::Rank;
    std::mt19937 random(5);
    const auto first_above = [](const Rank* ranks, std::size_t from, std::size_t end, Rank bound) {
        while (from < end && ranks[from] <= bound) ++from;
        return from;
    };
    const auto last_below = [](const Rank* ranks, std::size_t floor, std::size_t end, Rank bound) {
        do --end;
        while (end > floor && ranks[end] >= bound);
        return end;
    };
    for (int round = 0; round < 400; ++round) {
        const std::size_t count = round < 200 ? static_cast<std::size_t>(round % 50 + 1) : random() % 2000 + 1;
        const Rank distinct = round / 50 % 2 == 0 ? 3 : static_cast<Rank>(detail::RANK_LIMIT - 1);
        std::vector<Rank> padded(detail::RANK_PADDING + count + detail::RANK_PADDING);
        for (Rank& rank : padded) rank = static_cast<Rank>(random() % (distinct + 1u));
        const Rank* ranks = padded.data() + detail::RANK_PADDING;
        const std::size_t ranges = count <= 50 ? count * (count + 1) : 2000;
        for (std::size_t range = 0; range < ranges; ++range) {
            std::size_t low = random() % (count + 1);
            std::size_t high = random() % (count + 1);
            if (count <= 50) {
                low = range / (count + 1);
                high = range % (count + 1);
            }
            if (low > high) std::swap(low, high);
            const Rank bound = random() % 8 == 0 ? static_cast<Rank>(random() % 2 == 0 ? 0 : distinct)
                                                 : ranks[random() % count];
            for (const detail::RankScans& scans : detail::rank_scans()) {
                ASSERT_EQ(scans.first_above(ranks, low, high, bound), first_above(ranks, low, high, bound))
                    << scans.name << " first_above [" << low << ", " << high << ") of " << count;
                if (high > low) {
                    ASSERT_EQ(scans.last_below(ranks, low, high, bound), last_below(ranks, low, high, bound))
                        << scans.name << " last_below (" << low << ", " << high << ") of " << count;
                }
            }
        }
    }
}

// Empty ranges, also those whose ends cross, read no rank: every form gives
// the range's end (first_above) or its floor (last_below).
TEST(RankScans, EmptyRangesReadNothing) {
    using detail::Rank;
    // No padding around the ranks: a form that read outside them would be
    // caught by the address sanitizer.
    const std::vector<Rank> ranks = {4, 4, 7, 4, 2};
    for (const detail::RankScans& scans : detail::rank_scans()) {
        SCOPED_TRACE(scans.name);
        EXPECT_EQ(scans.first_above(ranks.data(), 5, 5, 4), 5u);
        EXPECT_EQ(scans.first_above(ranks.data(), 5, 3, 4), 3u);
        EXPECT_EQ(scans.last_below(ranks.data(), 0, 1, 9), 0u);
        EXPECT_EQ(scans.last_below(ranks.data(), 0, 0, 9), 0u);
        EXPECT_EQ(scans.last_below(ranks.data(), 4, 2, 9), 4u);
    }
}

// The partition in blocks makes the swaps and ends at the stops of the
// partition loop of the scans, rank by rank, in every form: ranges of every
// length around the block's, ties of few ranks and many, anywhere in the
// ranks, with other ranges' ranks and the padding around them.
TEST(PartitionInBlocks, SameSwapsAndStopsAsTheLoopOfTheScans) {
    using detail::Rank;
    using Swaps = std::vector<std::pair<std::size_t, std::size_t>>;
    std::mt19937 random(8);
    const auto by_loop = [](std::vector<Rank> ranks, std::size_t first, std::size_t last, Swaps& swaps) {
        std::size_t left = first;
        std::size_t right = last + 1;
        for (;;) {
            left = detail::first_above_portable(ranks.data(), left + 1, last + 1, ranks[first]);
            right = detail::last_below_portable(ranks.data(), first, right, ranks[first]);
            if (right < left) break;
            std::swap(ranks[left], ranks[right]);
            swaps.emplace_back(left, right);
        }
        return std::pair{left, right};
    };
    using Partition = void (*)(const Rank*, std::size_t, std::size_t, const std::function<void(std::size_t, std::size_t)>&,
                               std::size_t&, std::size_t&);
    const std::pair<const char*, Partition> forms[] = {
        {"portable", detail::partition_in_blocks_with<detail::block_hits_portable, detail::block_has_any_portable>},
#if GAZCONV_SSE2
        {"SSE2", detail::partition_in_blocks_with<detail::block_hits_sse2, detail::block_has_any_sse2>},
#endif
    };
    for (int round = 0; round < 3000; ++round) {
        const std::size_t length = round < 1000 ? static_cast<std::size_t>(round % 200 + 2) : random() % 3000 + 2;
        const std::size_t before = random() % 3 == 0 ? 0 : random() % 100;
        const std::size_t count = before + length + random() % 100;
        const Rank distinct = static_cast<Rank>(round % 3 == 0 ? 1 : round % 3 == 1 ? 4 : detail::RANK_LIMIT - 1);
        std::vector<Rank> padded(detail::RANK_PADDING + count + detail::RANK_PADDING);
        for (Rank& rank : padded) rank = static_cast<Rank>(random() % (distinct + 1u));
        const std::size_t first = detail::RANK_PADDING + before;
        const std::size_t last = first + length - 1;
        Swaps expected_swaps;
        const auto expected = by_loop(padded, first, last, expected_swaps);
        for (const auto& [name, partition] : forms) {
            std::vector<Rank> ranks = padded;
            Swaps swaps;
            std::size_t left = 0, right = 0;
            partition(ranks.data(), first, last, [&](std::size_t i, std::size_t j) {
                std::swap(ranks[i], ranks[j]);
                swaps.emplace_back(i, j);
            }, left, right);
            ASSERT_EQ(swaps, expected_swaps) << name << " round " << round;
            ASSERT_EQ(std::pair(left, right), expected) << name << " round " << round;
        }
    }
}

long differential_cases() {
    const char* setting = std::getenv("GAZCONV_DIFFERENTIAL_CASES");
    return setting ? std::strtol(setting, nullptr, 10) : 1000000;
}

// The quick reading of the size field gives what read_integer_field gives,
// on fields of the usual shape and of every other: signs, tabs, no digits,
// digits up to and beyond the type's column, records that end within it.
TEST(ReadSizeField, LikeReadIntegerField) {
    std::mt19937 random(11);
    static const char BYTES[] = " 0123456789.+-\tE\xB9";
    const long cases = differential_cases();
    for (long i = 0; i < cases; ++i) {
        std::string record(SIZE_COLUMN, 'x');
        const std::size_t blanks = random() % 9;
        const std::size_t digits = random() % 10;
        record.append(blanks, ' ');
        for (std::size_t k = 0; k < digits; ++k) record += static_cast<char>('0' + random() % 10);
        for (std::size_t k = random() % 12; k > 0; --k) record += BYTES[random() % (sizeof BYTES - 1)];
        if (random() % 8 == 0) record.resize(SIZE_COLUMN + random() % 12);
        ASSERT_EQ(read_size_field(record), read_integer_field(record, SIZE_COLUMN)) << '"' << record << '"';
    }
}

// A full table, with sizes over the whole int range as well as small ones:
// too wide a spread for a rank per integer.
TEST(SortRenderedRecords, FullTablesWithManySizesLikeTheDirectSort) {
    std::mt19937 random(7);
    static const char* const types[] = {"Crater", "crater", "Mare", "Rima", "Basin", ""};
    for (std::size_t count : {MAX_FEATURES - 1, MAX_FEATURES}) {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < count; ++i) {
            const std::int32_t size = (i % 3 == 0) ? static_cast<std::int32_t>(random())
                                                   : static_cast<std::int32_t>(random() % 300);
            lines.push_back(feature(std::to_string(i), types[random() % std::size(types)], std::to_string(size)));
        }
        EXPECT_EQ(program_order(lines), reference_order(lines)) << count;
    }
}

// Fewer than log2(count) ranges wait at once, on ties, on random keys and on
// the adversary that makes every partition as lopsided as it can: there the
// larger part must be the one that waits, or the list would grow with count.
TEST(SortEntries, PendingListStaysBelowLog2OfTheCount) {
    std::mt19937 random(9);
    auto by_value = [](std::size_t a, std::size_t b) { return a < b ? -1 : (a > b ? 1 : 0); };
    struct Input {
        const char* name;
        std::vector<std::size_t> values;
    };
    std::vector<Input> inputs;
    for (std::size_t count : {9u, 100u, 10000u, 100000u}) {
        std::vector<std::size_t> few(count), many(count);
        for (auto& v : few) v = random() % 5;
        for (auto& v : many) v = random();
        inputs.push_back({"few values", std::move(few)});
        inputs.push_back({"random values", std::move(many)});
    }
    for (std::size_t count : {9u, 100u, 1000u, 10000u}) inputs.push_back({"adversary", bench::adversary_values(count)});
    for (auto& [name, values] : inputs) {
        const std::size_t peak = sort_entries(values.data(), values.size(), by_value);
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << name << " " << values.size();
        EXPECT_LT(std::size_t{1} << peak, values.size()) << name << " " << values.size();
    }
}

// The adversary's worst case as records: craters whose sizes realise its
// values, sorted by rank and directly, with the same result.
TEST(SortRenderedRecords, AdversaryLikeTheDirectSort) {
    for (std::size_t count : {9u, 100u, 4000u}) {
        const std::vector<std::size_t> values = bench::adversary_values(count);
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < count; ++i) {
            lines.push_back(feature(std::to_string(i), "Crater", std::to_string(count + 10 - values[i])));
        }
        EXPECT_EQ(program_order(lines), reference_order(lines)) << count;
    }
}

}  // namespace
}  // namespace gazconv
