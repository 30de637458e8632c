// The partition scans of the feature sort over 16-bit ranks: the portable
// ones, the SSE2 ones where the build has SSE2 (fast_paths.h), and the
// choice that the sort takes.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fast_paths.h"

namespace gazconv::detail {

// Ranks as the feature sort keeps them: below RANK_LIMIT, so that they
// compare alike as signed and as unsigned 16-bit numbers.
using Rank = std::uint16_t;
inline constexpr std::size_t RANK_LIMIT = std::size_t{1} << 15;

// A rank array for the scans below has RANK_PADDING readable ranks before its
// first entry and after its last: a scan may load them, but never takes them
// as a result.
inline constexpr std::size_t RANK_PADDING = 64;

// The partition scans over ranks, in each form that this build has: the
// portable one first, then any that the target processor guarantees. All of
// them find the same positions:
//   first_above: the first position in [from, end) whose rank is above `bound`; `end` when none is
//                (also for an empty range, from >= end, where no rank is read).
//   last_below:  the last position in (floor, end) whose rank is below `bound`; `floor` when none is
//                (also for an empty range, end <= floor + 1, where no rank is read).
// For ranks {4, 4, 7, 4, 2} at positions 0 to 4: first_above(from 0, end 5, bound 4) is 2,
// first_above(3, 5, 4) is 5, last_below(floor 0, end 5, bound 4) is 4, last_below(0, 4, 4) is 0.
struct RankScans {
    const char* name;
    std::size_t (*first_above)(const Rank* ranks, std::size_t from, std::size_t end, Rank bound);
    std::size_t (*last_below)(const Rank* ranks, std::size_t floor, std::size_t end, Rank bound);
};

// The portable partition scans (contracts at RankScans): the rank
// next to the start alone first, as most scans of a table full of ties stop
// there, then blocks of PORTABLE_BLOCK ranks tested branch-free, which the
// compiler turns into vector compares, then rank by rank within the block
// that holds the end.
inline constexpr std::size_t PORTABLE_BLOCK = 32;
inline constexpr Rank RANK_SIGN = Rank{1} << 15;

// Ranks lie below RANK_LIMIT, so the 16-bit difference `bound - rank` has
// its top bit set exactly when the rank is above the bound.
inline bool any_above(const Rank* ranks, Rank bound) {
    Rank signs = 0;
    for (std::size_t i = 0; i < PORTABLE_BLOCK; ++i) signs = static_cast<Rank>(signs | static_cast<Rank>(bound - ranks[i]));
    return (signs & RANK_SIGN) != 0;
}

inline bool any_below(const Rank* ranks, Rank bound) {
    Rank signs = 0;
    for (std::size_t i = 0; i < PORTABLE_BLOCK; ++i) signs = static_cast<Rank>(signs | static_cast<Rank>(ranks[i] - bound));
    return (signs & RANK_SIGN) != 0;
}

inline std::size_t first_above_portable(const Rank* ranks, std::size_t from, std::size_t end, Rank bound) {
    if (from >= end) return end;
    if (ranks[from] > bound) return from;
    ++from;
    while (end - from >= PORTABLE_BLOCK && !any_above(ranks + from, bound)) from += PORTABLE_BLOCK;
    while (from < end && ranks[from] <= bound) ++from;
    return from;
}

inline std::size_t last_below_portable(const Rank* ranks, std::size_t floor, std::size_t end, Rank bound) {
    if (end <= floor || end - floor == 1) return floor;  // an empty range
    --end;
    if (end <= floor || ranks[end] < bound) return end;
    while (end - floor > PORTABLE_BLOCK && !any_below(ranks + end - PORTABLE_BLOCK, bound)) end -= PORTABLE_BLOCK;
    do --end;
    while (end > floor && ranks[end] >= bound);
    return end;
}

#if GAZCONV_SSE2
// The scans with SSE2, which every x86-64 processor has and the i686 build
// requires: the next SSE2_WINDOW ranks are compared at once and the first
// (or last) hit is taken from the bits of the comparison, without a branch
// per rank. Past the first windows, blocks of SSE2_BLOCK ranks are tested
// for any hit before the windows go on. A window may load up to
// SSE2_WINDOW - 1 ranks beyond the range, from the padding or from other
// ranges; the mask drops them.
inline constexpr std::size_t SSE2_LANES = 8;
inline constexpr std::size_t SSE2_WINDOW = 2 * SSE2_LANES;
inline constexpr std::size_t SSE2_BLOCK = 64;
static_assert(SSE2_BLOCK <= RANK_PADDING, "a block loaded at the end of a range stays in the padding");

inline __m128i load_ranks(const Rank* ranks) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(ranks)); }

// Bit k set when ranks[k] is above the bound (below it, for `above` false), for k < SSE2_WINDOW.
inline std::uint32_t window_hits(const Rank* ranks, __m128i bound, bool above) {
    const __m128i low = load_ranks(ranks);
    const __m128i high = load_ranks(ranks + SSE2_LANES);
    const __m128i hits = above ? _mm_packs_epi16(_mm_cmpgt_epi16(low, bound), _mm_cmpgt_epi16(high, bound))
                               : _mm_packs_epi16(_mm_cmplt_epi16(low, bound), _mm_cmplt_epi16(high, bound));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(hits));
}

// The block's greatest (or least) rank in each lane, compared once: one
// operation per eight ranks. Ranks below RANK_LIMIT compare alike as signed.
inline bool block_has_hit(const Rank* ranks, __m128i bound, bool above) {
    __m128i extreme = load_ranks(ranks);
    for (std::size_t i = SSE2_LANES; i < SSE2_BLOCK; i += SSE2_LANES) {
        const __m128i lanes = load_ranks(ranks + i);
        extreme = above ? _mm_max_epi16(extreme, lanes) : _mm_min_epi16(extreme, lanes);
    }
    const __m128i hits = above ? _mm_cmpgt_epi16(extreme, bound) : _mm_cmplt_epi16(extreme, bound);
    return _mm_movemask_epi8(hits) != 0;
}

// The offset from `from` of the first hit in the window there, or of `end`
// when that comes first; SSE2_WINDOW when neither lies in the window. A mark
// at the end's offset stands for the end.
inline std::size_t first_hit_in_window(const Rank* ranks, std::size_t from, std::size_t end, __m128i bounds) {
    const std::uint32_t end_mark = std::uint32_t{1} << std::min(end - from, SSE2_WINDOW);
    return static_cast<std::size_t>(std::countr_zero(window_hits(ranks + from, bounds, true) | end_mark));
}

// The offset from end - SSE2_WINDOW - 1 of the last hit in the window below
// `end`, or of `floor` when that comes first; 0 when neither lies in the
// window. The window's bits go one place up, below them a mark stands for
// the floor.
inline std::size_t last_hit_in_window(const Rank* ranks, std::size_t floor, std::size_t end, __m128i bounds) {
    const std::size_t candidates = end - floor - 1;
    const std::uint32_t floor_mark = std::uint32_t{1} << (SSE2_WINDOW - std::min(candidates, SSE2_WINDOW));
    const std::uint32_t hits = window_hits(ranks + end - SSE2_WINDOW, bounds, false) << 1 | floor_mark;
    return static_cast<std::size_t>(std::bit_width(hits)) - 1;
}

[[gnu::always_inline]] inline std::size_t first_above_sse2(const Rank* ranks, std::size_t from, std::size_t end,
                                                           Rank bound) {
    if (from >= end) return end;
    const __m128i bounds = _mm_set1_epi16(static_cast<short>(bound));
    std::size_t offset = first_hit_in_window(ranks, from, end, bounds);
    if (offset < SSE2_WINDOW) return from + offset;
    from += SSE2_WINDOW;
    while (end - from >= SSE2_BLOCK && !block_has_hit(ranks + from, bounds, true)) from += SSE2_BLOCK;
    for (;;) {
        offset = first_hit_in_window(ranks, from, end, bounds);
        if (offset < SSE2_WINDOW) return from + offset;
        from += SSE2_WINDOW;
    }
}

[[gnu::always_inline]] inline std::size_t last_below_sse2(const Rank* ranks, std::size_t floor, std::size_t end,
                                                          Rank bound) {
    if (end <= floor || end - floor == 1) return floor;  // an empty range
    const __m128i bounds = _mm_set1_epi16(static_cast<short>(bound));
    std::size_t offset = last_hit_in_window(ranks, floor, end, bounds);
    if (offset != 0) return end - SSE2_WINDOW - 1 + offset;
    end -= SSE2_WINDOW;
    while (end - floor > SSE2_BLOCK && !block_has_hit(ranks + end - SSE2_BLOCK, bounds, false)) end -= SSE2_BLOCK;
    for (;;) {
        offset = last_hit_in_window(ranks, floor, end, bounds);
        if (offset != 0) return end - SSE2_WINDOW - 1 + offset;
        end -= SSE2_WINDOW;
    }
}

#endif

// The partition of the fixed sort in blocks: the ranks of PARTITION_BLOCK
// positions compared with the pivot at once, as bits, and the positions of
// the scans' stops taken from the bits, without a branch for each stop.
inline constexpr std::size_t PARTITION_BLOCK = 64;
static_assert(PARTITION_BLOCK <= RANK_PADDING, "a block loaded at either end of a range stays in the padding");

// Bit i set where ranks[i] is above `bound` (below it, for `above` false), for i < PARTITION_BLOCK.
inline std::uint64_t block_hits_portable(const Rank* ranks, Rank bound, bool above) {
    std::uint64_t hits = 0;
    for (std::size_t i = 0; i < PARTITION_BLOCK; ++i) {
        const bool hit = above ? ranks[i] > bound : ranks[i] < bound;
        hits |= std::uint64_t{hit} << i;
    }
    return hits;
}

// Whether any of PARTITION_BLOCK ranks is above `bound` (below it, for
// `above` false): the quick test for a scan's long runs without a stop.
inline bool block_has_any_portable(const Rank* ranks, Rank bound, bool above) {
    static_assert(PARTITION_BLOCK == 2 * PORTABLE_BLOCK);
    return above ? any_above(ranks, bound) || any_above(ranks + PORTABLE_BLOCK, bound)
                 : any_below(ranks, bound) || any_below(ranks + PORTABLE_BLOCK, bound);
}

#if GAZCONV_SSE2
inline std::uint64_t block_hits_sse2(const Rank* ranks, Rank bound, bool above) {
    const __m128i bounds = _mm_set1_epi16(static_cast<short>(bound));
    std::uint64_t hits = 0;
    for (std::size_t i = 0; i < PARTITION_BLOCK; i += SSE2_WINDOW) {
        hits |= std::uint64_t{window_hits(ranks + i, bounds, above)} << i;
    }
    return hits;
}
inline bool block_has_any_sse2(const Rank* ranks, Rank bound, bool above) {
    static_assert(PARTITION_BLOCK == SSE2_BLOCK);
    return block_has_hit(ranks, _mm_set1_epi16(static_cast<short>(bound)), above);
}
inline constexpr auto* block_hits = block_hits_sse2;
inline constexpr auto* block_has_any = block_has_any_sse2;
#else
inline constexpr auto* block_hits = block_hits_portable;
inline constexpr auto* block_has_any = block_has_any_portable;
#endif

// The partition step of the fixed sort over ranks[first..last], the pivot's
// rank at `first`: the swaps, by `swap(i, j)`, and the final `left` and
// `right`, of its loop
//   left = first, right = last + 1
//   repeat: left = first_above(left + 1, last + 1); right = last_below(first, right);
//           stop when right < left; swap(left, right)
// Until the scans cross, the k-th swap exchanges the k-th rank above the
// pivot from the left with the k-th rank below it from the right, as the
// ranks were before the partition: the scans never reach a position that a
// swap has changed. So the stops come from the bits of blocks of ranks, a
// block from each end at a time. Where the scans would cross, each stops at
// the nearer of its next hit and the position of the last swap, which now
// holds a rank of the other side: that is where the loop's scans stop.
// A block read after a swap within it sees the swapped rank only beyond
// that nearer stop, so it changes neither.
// `hits` and `has_any` are a form of block_hits and block_has_any.
template <auto* hits, auto* has_any, typename Swap>
void partition_in_blocks_with(const Rank* ranks, std::size_t first, std::size_t last, Swap&& swap,
                              std::size_t& left, std::size_t& right) {
    constexpr std::size_t BLOCK = PARTITION_BLOCK;
    const Rank pivot = ranks[first];
    const std::size_t end = last + 1;
    std::size_t left_base = first + 1;  // the block of `left_hits` starts here
    std::size_t left_next = first + 1;  // and the next one here
    std::uint64_t left_hits = 0;
    std::size_t right_top = end;  // the block of `right_hits` ends below here
    std::size_t right_next = end;  // and the next one below here
    std::uint64_t right_hits = 0;
    std::size_t swapped_left = first;
    std::size_t swapped_right = end;
    for (;;) {
        // After a block without a stop, whole blocks are first tested at once.
        for (bool after_empty = false; left_hits == 0 && left_next < end; after_empty = true) {
            if (after_empty && end - left_next >= BLOCK && !has_any(ranks + left_next, pivot, true)) {
                left_next += BLOCK;
                continue;
            }
            left_base = left_next;
            left_hits = hits(ranks + left_base, pivot, true);
            if (end - left_base < BLOCK) left_hits &= (std::uint64_t{1} << (end - left_base)) - 1;
            left_next = left_base + BLOCK;
        }
        for (bool after_empty = false; right_hits == 0 && right_next > first + 1; after_empty = true) {
            if (after_empty && right_next - first - 1 >= BLOCK &&
                !has_any(ranks + right_next - BLOCK, pivot, false)) {
                right_next -= BLOCK;
                continue;
            }
            right_top = right_next;
            right_hits = hits(ranks + right_top - BLOCK, pivot, false);
            const std::size_t inside = right_top - first - 1;  // positions above `first` in the block
            if (inside < BLOCK) right_hits &= ~std::uint64_t{0} << (BLOCK - inside);
            right_next = right_top - std::min(inside, BLOCK);
        }
        const std::size_t greater =
            left_hits != 0 ? left_base + static_cast<std::size_t>(std::countr_zero(left_hits)) : end;
        const unsigned top_bit = right_hits != 0 ? static_cast<unsigned>(std::bit_width(right_hits)) - 1 : 0;
        const std::size_t less = right_hits != 0 ? right_top - (BLOCK - top_bit) : first;
        if (less < greater) {
            left = std::min(greater, swapped_right);
            right = std::max(less, swapped_left);
            return;
        }
        swap(greater, less);
        swapped_left = greater;
        swapped_right = less;
        left_hits &= left_hits - 1;
        right_hits &= ~(std::uint64_t{1} << top_bit);
    }
}

// The partition in blocks that the sort takes: SSE2 where the build is sure to have it.
template <typename Swap>
void partition_in_blocks(const Rank* ranks, std::size_t first, std::size_t last, Swap&& swap, std::size_t& left,
                         std::size_t& right) {
    partition_in_blocks_with<block_hits, block_has_any>(ranks, first, last, swap, left, right);
}

// The scans that the sort takes: SSE2 where the build is sure to have it.
#if GAZCONV_SSE2
inline constexpr auto* scan_first_above = first_above_sse2;
inline constexpr auto* scan_last_below = last_below_sse2;
#else
inline constexpr auto* scan_first_above = first_above_portable;
inline constexpr auto* scan_last_below = last_below_portable;
#endif
inline constexpr RankScans RANK_SCANS[] = {
    {"portable", first_above_portable, last_below_portable},
#if GAZCONV_SSE2
    {"SSE2", first_above_sse2, last_below_sse2},
#endif
};

// Every form that this build has, for the tests and benchmarks.
inline std::span<const RankScans> rank_scans() { return RANK_SCANS; }

}  // namespace gazconv::detail
