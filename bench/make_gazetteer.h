// Source gazetteers for the benchmarks: a realistic one, and one that drives
// the fixed sort to its worst case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "reference_gazetteer.h"

namespace gazconv::bench {

inline constexpr std::size_t BENCH_FEATURES = 10000;

// How a generated list prints its numbers: each at the start of its field
// (coordinates with two or three decimals), or as the published lists do,
// each at the end of its field with four decimals (two for the size) and the
// type text straight after the size: "   -43.8747 143.2994   15.55Crater".
enum class Layout { usual, published };

// `count` CR LF lines laid out as lushgaz.txt lays them: mostly craters with
// sizes like "  12.34", the other types in smaller numbers, a few unlisted
// or differently cased. The same bytes for the same `seed` and layout
// everywhere.
std::string make_realistic_gazetteer(std::size_t count, std::uint32_t seed, Layout layout = Layout::usual);

// Values for entries 0 to count - 1 that make reference::sort_entries on the indices do
// about count^2/2 comparisons: McIlroy's adversary, played against that very
// sort, freezes each value only when the sort first needs it. Defined here so
// that the unit tests can drive the sort with it too.
inline std::vector<std::size_t> adversary_values(std::size_t count) {
    // Every value starts as "gas", above all frozen ones. Comparing two gas
    // entries freezes one of them, preferring the one that is not the
    // candidate (most likely the pivot), so the pivot stays large.
    const std::size_t gas = count;
    std::vector<std::size_t> value(count, gas);
    std::size_t frozen = 0;
    std::size_t candidate = 0;
    auto compare = [&](std::size_t x, std::size_t y) {
        if (value[x] == gas && value[y] == gas) {
            if (x == candidate) {
                value[x] = frozen++;
            } else {
                value[y] = frozen++;
            }
        }
        if (value[x] == gas) {
            candidate = x;
        } else if (value[y] == gas) {
            candidate = y;
        }
        return value[x] < value[y] ? -1 : (value[x] > value[y] ? 1 : 0);
    };
    std::vector<std::size_t> entries(count);
    std::iota(entries.begin(), entries.end(), std::size_t{0});
    reference::sort_entries(entries.data(), entries.size(), compare);
    return value;  // entries still gas were never compared with each other: they may stay equal
}

// `count` craters whose integer sizes realise adversary_values (the order is
// the larger size first, so a value v becomes the size BIG - v).
std::string make_worst_case_gazetteer(std::size_t count);

// The comparisons that the fixed sort makes with reference::compare_features on the
// records of `source`.
std::uint64_t count_sort_comparisons(std::string source);

}  // namespace gazconv::bench
