// The order of the target gazetteer: by the rank of the feature type in a
// fixed table, then by type text ignoring case, then by integer size, the
// larger first. Ties come out in the order of one fixed in-place sort, the
// same with every compiler, library and platform.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>

#include "feature_types.h"
#include "rendered_records.h"

namespace gazconv {

// Orders the records of loading as the rules order the records that they
// were rendered from (by type rank, then type text ignoring case, then
// integer size, larger first): `order` (room for records.count() entries) is
// given the record numbers in the order of the fixed sort below with that
// three-way comparison, ties included. The keys are the records' type
// numbers and integer sizes, brought to one 16-bit rank per record, so a
// comparison costs one integer compare.
void sort_rendered_records(const RenderedRecords& records, std::span<std::uint32_t> order);

// Of the two parts of a range the larger waits on the pending list and the
// smaller, at most half of the range, is sorted next. So while k ranges wait,
// the range being sorted holds at most count / 2^k entries, and the k-th
// waiting range, set aside beside it, at most count / 2^(k-1) - 1. As a
// waiting range holds at least two entries, fewer than log2(count) ranges
// ever wait: with one place for each bit of a count the list never fills.
inline constexpr std::size_t PENDING_CAPACITY = std::numeric_limits<std::size_t>::digits;
inline constexpr std::size_t SELECTION_LIMIT = 8;

namespace detail {

// Steps may find the greatest entry of a range themselves, by
// `greatest(first, last)`, which gives the same position as the scan below.
template <typename Steps>
void select_greatest_to_end(std::size_t first, std::size_t last, Steps& steps) {
    while (last > first) {
        std::size_t greatest = first;  // the first of several equal greatest entries wins
        if constexpr (requires { steps.greatest(first, last); }) {
            greatest = steps.greatest(first, last);
        } else {
            for (std::size_t i = first + 1; i <= last; ++i) {
                if (steps.compare(i, greatest) > 0) greatest = i;
            }
        }
        steps.swap(greatest, last);
        --last;
    }
}

}  // namespace detail

// The fixed sort of the entries at positions [0, count). Ranges of at most
// SELECTION_LIMIT entries are sorted by selection; a longer range is
// partitioned around its middle entry, and of the two parts the larger waits
// on a last-in-first-out pending list while the smaller is sorted next, so
// the list holds fewer than log2(count) ranges (PENDING_CAPACITY). The
// entries are reached only through `steps`: the
// three-way `compare(i, j)` of the entries at positions i and j, used only by
// its sign, `swap(i, j)`, and the partition's two scans `first_greater` and
// `last_less` against the pivot's position; a faster form of the scans must
// find the same positions. Steps may take a waiting range away by
// `hand_over(first, size)` giving true, and then sort its entries as this
// sort would, by themselves: no other range's steps touch them, so when they
// are sorted changes nothing. Gives the most ranges that waited on the list
// at once: 2^peak < count whenever count >= 2.
template <typename Steps>
std::size_t sort_entries_with(std::size_t count, Steps& steps) {
    if (count < 2) return 0;
    struct Range {
        std::size_t first;
        std::size_t last;
    };
    Range pending[PENDING_CAPACITY];
    std::size_t pending_count = 0;
    std::size_t peak = 0;
    std::size_t first = 0;
    std::size_t last = count - 1;
    for (;;) {
        bool has_next = false;
        if (last - first + 1 <= SELECTION_LIMIT) {
            detail::select_greatest_to_end(first, last, steps);
        } else {
            steps.swap(first, first + (last - first + 1) / 2);  // the pivot
            std::size_t left = first;
            std::size_t right = last + 1;
            if constexpr (requires { steps.partition(first, last, left, right); }) {
                steps.partition(first, last, left, right);  // the same swaps and stops as the loop
            } else {
                for (;;) {
                    left = steps.first_greater(left + 1, last + 1, first);
                    right = steps.last_less(first, right, first);
                    if (right < left) break;
                    steps.swap(left, right);
                }
            }
            steps.swap(first, right);

            // Left part [first, right - 1], right part [left, last]; the larger waits.
            struct Part {
                std::size_t first;
                std::size_t size;
            };
            Part wait{first, right - first};
            Part next{left, last + 1 - left};
            if (wait.size < next.size) std::swap(wait, next);
            bool handed = false;
            if constexpr (requires { steps.hand_over(wait.first, wait.size); }) {
                handed = wait.size >= 2 && steps.hand_over(wait.first, wait.size);
            }
            if (wait.size >= 2 && !handed) {
                assert(pending_count < PENDING_CAPACITY);  // never full, as above
                pending[pending_count++] = {wait.first, wait.first + wait.size - 1};
                if (pending_count > peak) peak = pending_count;
            }
            if (next.size >= 2) {
                first = next.first;
                last = next.first + next.size - 1;
                has_next = true;
            }
        }
        if (!has_next) {
            if (pending_count == 0) return peak;
            --pending_count;
            first = pending[pending_count].first;
            last = pending[pending_count].last;
        }
    }
}

}  // namespace gazconv
