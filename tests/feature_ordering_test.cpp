#include "feature_ordering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "../bench/make_gazetteer.h"
#include "record_builder.h"
#include "source_gazetteer.h"

namespace gazconv {
namespace {

using testing::make_line;

std::string feature(const std::string& name, const std::string& type, const std::string& size) {
    return make_line(name, "1", "2", size, type);
}

std::vector<std::string> sorted_names(const std::vector<std::string>& lines) {
    std::vector<std::string_view> records(lines.begin(), lines.end());
    sort_feature_records(records);
    std::vector<std::string> names;
    for (auto record : records) names.emplace_back(name_text(record));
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

TEST(SortFeatureRecords, WorkedExample) {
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

TEST(SortFeatureRecords, UnlistedTypesByFoldedBytes) {
    EXPECT_EQ(sorted_names({feature("high", "\xE9tang", "1"), feature("letter", "basin", "1"),
                            feature("under", "_x", "1"), feature("digit", "9x", "1"), feature("blank", " Crater", "1"),
                            feature("empty", "", "1"), feature("prefix", "Basins", "1"), feature("mare", "Mare", "1")}),
              (std::vector<std::string>{"mare", "empty", "blank", "digit", "under", "letter", "prefix", "high"}));
}

TEST(SortFeatureRecords, SizesLargerFirstOverTheWholeIntRange) {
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

TEST(SortFeatureRecords, FixedTieOrder) {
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

TEST(SortFeatureRecords, RandomTablesAreSortedPermutationsLikeTheDirectSort) {
    std::mt19937 random(42);
    for (int round = 0; round < 300; ++round) {
        const std::size_t count = round < 20 ? static_cast<std::size_t>(round) : random() % 3000;
        const std::vector<std::string> lines = random_table(random, count);
        std::vector<std::string_view> fast(lines.begin(), lines.end());
        std::vector<std::string_view> direct = fast;
        sort_feature_records(fast);
        const std::size_t peak = sort_entries(direct.data(), direct.size(), compare_features);
        if (count >= 2) {
            EXPECT_LT(std::size_t{1} << peak, count);  // fewer than log2(count) ranges waited
        }

        // The same views in the same places: keys computed once change nothing.
        ASSERT_EQ(fast.size(), direct.size());
        for (std::size_t i = 0; i < fast.size(); ++i) ASSERT_EQ(fast[i].data(), direct[i].data()) << i;
        for (std::size_t i = 1; i < fast.size(); ++i) ASSERT_LE(compare_features(fast[i - 1], fast[i]), 0) << i;
        std::vector<const char*> before, after;
        for (const auto& line : lines) before.push_back(line.data());
        for (auto view : fast) after.push_back(view.data());
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        ASSERT_EQ(before, after);
    }
}

// Around the size from which records are no longer sorted as packed words,
// with sizes over the whole int range as well as small ones.
TEST(SortFeatureRecords, LargeTablesWithManySizesLikeTheDirectSort) {
    std::mt19937 random(7);
    static const char* const types[] = {"Crater", "crater", "Mare", "Rima", "Basin", ""};
    for (std::size_t count : {32768u, 32769u}) {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < count; ++i) {
            const std::int32_t size = (i % 3 == 0) ? static_cast<std::int32_t>(random())
                                                   : static_cast<std::int32_t>(random() % 300);
            lines.push_back(feature(std::to_string(i), types[random() % std::size(types)], std::to_string(size)));
        }
        std::vector<std::string_view> fast(lines.begin(), lines.end());
        std::vector<std::string_view> direct = fast;
        sort_feature_records(fast);
        sort_entries(direct.data(), direct.size(), compare_features);
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(fast[i].data(), direct[i].data()) << count << " " << i;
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
// values, sorted as packed words and directly, with the same result.
TEST(SortFeatureRecords, AdversaryLikeTheDirectSort) {
    for (std::size_t count : {9u, 100u, 4000u}) {
        const std::vector<std::size_t> values = bench::adversary_values(count);
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < count; ++i) {
            lines.push_back(feature(std::to_string(i), "Crater", std::to_string(count + 10 - values[i])));
        }
        std::vector<std::string_view> fast(lines.begin(), lines.end());
        std::vector<std::string_view> direct = fast;
        sort_feature_records(fast);
        sort_entries(direct.data(), direct.size(), compare_features);
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(fast[i].data(), direct[i].data()) << count << " " << i;
    }
}

}  // namespace
}  // namespace gazconv
