// Source gazetteers for the benchmarks: a realistic one, and one that drives
// the fixed sort to its worst case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gazconv::bench {

inline constexpr std::size_t BENCH_FEATURES = 10000;

// `count` CR LF lines laid out as lushgaz.txt lays them: mostly craters with
// sizes like "  12.34", the other types in smaller numbers, a few unlisted
// or differently cased, coordinates with three decimals. The same bytes for
// the same `seed` everywhere.
std::string make_realistic_gazetteer(std::size_t count, std::uint32_t seed);

// Values for entries 0 to count - 1 that make sort_entries on the indices do
// about count^2/2 comparisons: McIlroy's adversary, played against that very
// sort, freezes each value only when the sort first needs it.
std::vector<std::size_t> adversary_values(std::size_t count);

// `count` craters whose integer sizes realise adversary_values (the order is
// the larger size first, so a value v becomes the size BIG - v).
std::string make_worst_case_gazetteer(std::size_t count);

// The comparisons that sort_entries makes with compare_features on the
// records of `source`.
std::uint64_t count_sort_comparisons(std::string source);

}  // namespace gazconv::bench
