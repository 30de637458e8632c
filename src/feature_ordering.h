// The order of the target gazetteer: by the rank of the feature type in a
// fixed table, then by type text ignoring case, then by integer size, the
// larger first. Ties come out in the order of one fixed in-place sort, the
// same with every compiler, library and platform.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <span>
#include <string_view>
#include <utility>

namespace gazconv {

inline constexpr int UNKNOWN_TYPE_RANK = 50;

// A type text ranks at the position of the entry that it equals ignoring case.
inline constexpr std::array<std::string_view, 21> FEATURE_TYPE_ORDER = {
    "Mare",   "Crater", "Mons",  "Montes", "Landing", "LANDING SITE", "Lacus",
    "Vallis", "Promon", "Dorsum", "Dorsa", "Catena",  "Ejecta",       "Rimae",
    "Rima",   "Fossa",  "Impact", "Oceanus", "Palus", "Rupes",        "Sinus",
};

// Position of the type text in FEATURE_TYPE_ORDER, whole text against whole
// entry ignoring case; UNKNOWN_TYPE_RANK when it equals none.
//   "CRATER" -> 1,  "Montes" -> 3,  "Landing site" -> 5,  "Crater rim" -> 50,  "" -> 50
int type_rank(std::string_view type_text);

// Negative when the first record goes before the second, positive when after,
// zero when rank, type text (ignoring case) and integer size are all equal.
int compare_features(std::string_view first, std::string_view second);

// Orders the records by compare_features, moving only the views, in the order
// that sort_entries with compare_features gives, ties included. Each record's
// keys are computed once, so a comparison costs one integer compare.
void sort_feature_records(std::span<std::string_view> records);

// Of the two parts of a range the larger waits on the pending list and the
// smaller, at most half of the range, is sorted next. So while k ranges wait,
// the range being sorted holds at most count / 2^k entries, and the k-th
// waiting range, set aside beside it, at most count / 2^(k-1) - 1. As a
// waiting range holds at least two entries, fewer than log2(count) ranges
// ever wait: with one place for each bit of a count the list never fills.
inline constexpr std::size_t PENDING_CAPACITY = std::numeric_limits<std::size_t>::digits;
inline constexpr std::size_t SELECTION_LIMIT = 8;

namespace detail {

template <typename Entry, typename Steps>
void select_greatest_to_end(Entry* entries, std::size_t first, std::size_t last, Steps& steps) {
    while (last > first) {
        std::size_t greatest = first;  // the first of several equal greatest entries wins
        for (std::size_t i = first + 1; i <= last; ++i) {
            if (steps.compare(entries[i], entries[greatest]) > 0) greatest = i;
        }
        std::swap(entries[greatest], entries[last]);
        --last;
    }
}

// The comparisons of the fixed sort, by a three-way `compare`.
template <typename Compare>
struct ComparingSteps {
    Compare compare;

    // The first position in [from, end) whose entry compares greater than the pivot; `end` when none does.
    template <typename Entry>
    std::size_t first_greater(const Entry* entries, std::size_t from, std::size_t end, const Entry& pivot) {
        while (from < end && compare(entries[from], pivot) <= 0) ++from;
        return from;
    }

    // The last position in (floor, end) whose entry compares less than the pivot; `floor` when none does.
    template <typename Entry>
    std::size_t last_less(const Entry* entries, std::size_t floor, std::size_t end, const Entry& pivot) {
        do --end;
        while (end > floor && compare(entries[end], pivot) >= 0);
        return end;
    }
};

}  // namespace detail

// The fixed sort of entries[0, count). Ranges of at most SELECTION_LIMIT
// entries are sorted by selection; a longer range is partitioned around its
// middle entry, and of the two parts the larger waits on a last-in-first-out
// pending list while the smaller is sorted next, so the list holds fewer than
// log2(count) ranges (PENDING_CAPACITY). `steps` gives the three-way
// `compare(a, b)`, used only by its sign, and the partition's two scans,
// `first_greater` and `last_less` (as in detail::ComparingSteps); a faster
// form of the scans must find the same positions. Gives the most ranges that
// waited on the list at once: 2^peak < count whenever count >= 2.
template <typename Entry, typename Steps>
std::size_t sort_entries_with(Entry* entries, std::size_t count, Steps& steps) {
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
            detail::select_greatest_to_end(entries, first, last, steps);
        } else {
            std::swap(entries[first], entries[first + (last - first + 1) / 2]);  // the pivot
            std::size_t left = first;
            std::size_t right = last + 1;
            for (;;) {
                left = steps.first_greater(entries, left + 1, last + 1, entries[first]);
                right = steps.last_less(entries, first, right, entries[first]);
                if (right < left) break;
                std::swap(entries[left], entries[right]);
            }
            std::swap(entries[first], entries[right]);

            // Left part [first, right - 1], right part [left, last]; the larger waits.
            struct Part {
                std::size_t first;
                std::size_t size;
            };
            Part wait{first, right - first};
            Part next{left, last + 1 - left};
            if (wait.size < next.size) std::swap(wait, next);
            if (wait.size >= 2) {
                pending[pending_count++] = {wait.first, wait.first + wait.size - 1};  // never full, as above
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

// The fixed sort by a three-way `compare`, used only by its sign.
//   two equal entries [a, b]        -> [b, a]
//   three equal entries [a, b, c]   -> [b, c, a]
template <typename Entry, typename Compare>
std::size_t sort_entries(Entry* entries, std::size_t count, Compare compare) {
    detail::ComparingSteps<Compare> steps{compare};
    return sort_entries_with(entries, count, steps);
}

}  // namespace gazconv
