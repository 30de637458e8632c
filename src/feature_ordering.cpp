#include "feature_ordering.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "gazetteer.h"
#include "source_gazetteer.h"

namespace gazconv {

namespace {

int compare_sizes_larger_first(std::int32_t first, std::int32_t second) {
    if (first == second) return 0;
    return first > second ? -1 : 1;
}

// A record's place in the order as one number: its type group in the upper
// half and its size, larger first, in the lower, so that comparing two keys
// gives the sign of compare_features.
constexpr std::uint32_t INT32_SIGN_BIT = std::uint32_t{1} << 31;

std::uint64_t sort_key(std::uint32_t group, std::int32_t size) {
    const std::uint32_t ascending = static_cast<std::uint32_t>(size) ^ INT32_SIGN_BIT;  // int order as unsigned
    const std::uint32_t descending = UINT32_MAX - ascending;
    return (std::uint64_t{group} << 32) | descending;
}

// Record tables are sorted as 32-bit words: the dense rank of the record's
// key above INDEX_BITS, its index below, and the top bit clear. The fixed
// sort on them compares ranks only, so it leaves every entry where
// sort_entries with the keys would. Its partition scans (PackedSteps) test
// SCAN_BLOCK words at a time, branch-free, which the compiler turns into
// vector compares (GCC 12 unrolls a block of 16 into scalar code instead):
// long scans are what the worst case is made of.
using PackedWord = std::uint32_t;
constexpr unsigned INDEX_BITS = 16;
constexpr unsigned RANK_BITS = std::numeric_limits<PackedWord>::digits - INDEX_BITS - 1;
constexpr PackedWord INDEX_MASK = (PackedWord{1} << INDEX_BITS) - 1;
constexpr PackedWord TOP_BIT = PackedWord{1} << (INDEX_BITS + RANK_BITS);

// A table of PACKED_LIMIT records has fewer than 2^RANK_BITS distinct keys
// and indices below 2^INDEX_BITS.
constexpr std::size_t PACKED_LIMIT = std::size_t{1} << RANK_BITS;
static_assert(PACKED_LIMIT - 1 <= INDEX_MASK, "every index of a packed table fits below the rank");
static_assert(MAX_FEATURES <= PACKED_LIMIT, "a full record table is sorted as packed words");

constexpr std::size_t SCAN_BLOCK = 32;

std::uint32_t rank_of(PackedWord word) { return word >> INDEX_BITS; }

// Words stay below TOP_BIT, so the difference `bound - word` has its top bit
// set exactly when the word is above the bound.
bool any_above(const PackedWord* words, PackedWord bound) {
    std::uint32_t signs = 0;
    for (std::size_t i = 0; i < SCAN_BLOCK; ++i) signs |= bound - words[i];
    return (signs & TOP_BIT) != 0;
}

bool any_below(const PackedWord* words, PackedWord bound) {
    std::uint32_t signs = 0;
    for (std::size_t i = 0; i < SCAN_BLOCK; ++i) signs |= words[i] - bound;
    return (signs & TOP_BIT) != 0;
}

// The first position in [position, end) whose word is above `bound`; `end` when none is.
std::size_t first_above(const PackedWord* words, std::size_t position, std::size_t end, PackedWord bound) {
    while (end - position >= SCAN_BLOCK && !any_above(words + position, bound)) position += SCAN_BLOCK;
    while (position < end && words[position] <= bound) ++position;
    return position;
}

// The last position in (floor, end) whose word is below `bound`; `floor` when none is.
std::size_t last_below(const PackedWord* words, std::size_t floor, std::size_t end, PackedWord bound) {
    while (end - floor > SCAN_BLOCK && !any_below(words + end - SCAN_BLOCK, bound)) end -= SCAN_BLOCK;
    do --end;
    while (end > floor && words[end] >= bound);
    return end;
}

// The steps of the fixed sort on packed words: compared by rank, and
// scanned a block at a time for the same positions as a scan word by word.
struct PackedSteps {
    static int compare(PackedWord first, PackedWord second) {
        if (rank_of(first) == rank_of(second)) return 0;
        return rank_of(first) < rank_of(second) ? -1 : 1;
    }
    // Rank above the pivot's: a word above the pivot with its index bits all set.
    static std::size_t first_greater(const PackedWord* words, std::size_t from, std::size_t end, PackedWord pivot) {
        return first_above(words, from, end, pivot | INDEX_MASK);
    }
    // Rank below the pivot's: a word below the pivot with its index bits all clear.
    static std::size_t last_less(const PackedWord* words, std::size_t floor, std::size_t end, PackedWord pivot) {
        return last_below(words, floor, end, pivot & ~INDEX_MASK);
    }
};

// The packed word of each record: the dense rank of its key (equal keys
// equal ranks, smaller keys smaller ones) and its index. The indices are
// ordered by a least-significant-digit radix sort on the bytes in which the
// keys differ at all.
std::vector<PackedWord> packed_words(const std::vector<std::uint64_t>& keys) {
    const std::size_t count = keys.size();
    std::uint64_t varying = 0;
    for (const std::uint64_t key : keys) varying |= key ^ keys[0];
    std::vector<std::uint32_t> order(count), scratch(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::uint32_t>(i);
    for (int shift = 0; shift < 64; shift += 8) {
        if (((varying >> shift) & 0xFF) == 0) continue;
        std::size_t starts[257] = {};
        for (const std::uint64_t key : keys) ++starts[((key >> shift) & 0xFF) + 1];
        for (std::size_t digit = 1; digit < 257; ++digit) starts[digit] += starts[digit - 1];
        for (const std::uint32_t index : order) scratch[starts[(keys[index] >> shift) & 0xFF]++] = index;
        order.swap(scratch);
    }
    std::vector<PackedWord> words(count);
    PackedWord rank = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && keys[order[i]] != keys[order[i - 1]]) ++rank;
        words[order[i]] = rank << INDEX_BITS | order[i];
    }
    return words;
}

// Puts the records in the order of the sorted words, following each cycle of
// the permutation; the words' top bit, never set by packing, marks those done.
void permute_records(std::span<std::string_view> records, std::vector<PackedWord>& words) {
    constexpr PackedWord DONE = TOP_BIT;
    for (std::size_t start = 0; start < records.size(); ++start) {
        if ((words[start] & DONE) != 0) continue;
        const std::string_view first_record = records[start];
        std::size_t place = start;
        for (;;) {
            const std::size_t from = words[place] & INDEX_MASK;
            words[place] |= DONE;
            if (from == start) {
                records[place] = first_record;
                break;
            }
            records[place] = records[from];
            place = from;
        }
    }
}

// The type text with A to Z folded: two texts are equal ignoring case exactly
// when their folded forms are equal, and folded forms compared as unsigned
// bytes are ordered as compare_ignoring_case orders the texts.
void append_folded(std::string& out, std::string_view text) {
    for (char byte : text) out += static_cast<char>(fold_ascii_letter(static_cast<unsigned char>(byte)));
}

// Numbers the distinct types (texts equal ignoring case) in the order of rank,
// then folded text, and gives each record the number of its type. A record
// whose type has the bytes of the one before has its number without a look-up.
std::vector<std::uint32_t> type_groups(std::span<const std::string_view> records) {
    std::unordered_map<std::string, std::uint32_t> type_of_text;  // folded text -> type
    std::vector<std::string_view> distinct;                        // folded texts, in the map's keys
    std::vector<std::uint32_t> record_type(records.size());
    std::string folded;
    std::string_view previous_text;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string_view text = field_text(records[i], TYPE_COLUMN);
        if (i > 0 && text == previous_text) {
            record_type[i] = record_type[i - 1];
            continue;
        }
        folded.clear();
        append_folded(folded, text);
        const auto [place, inserted] = type_of_text.try_emplace(folded, static_cast<std::uint32_t>(distinct.size()));
        if (inserted) distinct.push_back(place->first);
        record_type[i] = place->second;
        previous_text = text;
    }

    struct RankedType {
        int rank;
        std::string_view folded;
        std::uint32_t type;
    };
    std::vector<RankedType> ranked;
    ranked.reserve(distinct.size());
    for (std::uint32_t type = 0; type < distinct.size(); ++type) {
        ranked.push_back({type_rank(distinct[type]), distinct[type], type});
    }
    std::sort(ranked.begin(), ranked.end(), [](const RankedType& a, const RankedType& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.folded < b.folded;
    });
    std::vector<std::uint32_t> group_of_type(distinct.size());
    for (std::uint32_t position = 0; position < ranked.size(); ++position) {
        group_of_type[ranked[position].type] = position;
    }
    for (auto& type : record_type) type = group_of_type[type];
    return record_type;
}

}  // namespace

int type_rank(std::string_view type_text) {
    int rank = UNKNOWN_TYPE_RANK;
    for (std::size_t position = 0; position < FEATURE_TYPE_ORDER.size(); ++position) {
        if (compare_ignoring_case(FEATURE_TYPE_ORDER[position], type_text) == 0) rank = static_cast<int>(position);
    }
    return rank;
}

int compare_features(std::string_view first, std::string_view second) {
    const std::string_view first_type = field_text(first, TYPE_COLUMN);
    const std::string_view second_type = field_text(second, TYPE_COLUMN);
    const int by_text = compare_ignoring_case(first_type, second_type);
    if (by_text != 0) {
        const int first_rank = type_rank(first_type);
        const int second_rank = type_rank(second_type);
        if (first_rank != second_rank) return first_rank < second_rank ? -1 : 1;
        return by_text;  // both unlisted
    }
    return compare_sizes_larger_first(read_integer_field(first, SIZE_COLUMN), read_integer_field(second, SIZE_COLUMN));
}

void sort_feature_records(std::span<std::string_view> records) {
    if (records.size() < 2) return;
    if (records.size() > PACKED_LIMIT) {
        // Longer than any record table (MAX_FEATURES): the fixed sort on the records themselves.
        sort_entries(records.data(), records.size(), compare_features);
        return;
    }
    const std::vector<std::uint32_t> groups = type_groups(records);
    std::vector<std::uint64_t> keys(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        keys[i] = sort_key(groups[i], read_integer_field(records[i], SIZE_COLUMN));
    }
    std::vector<PackedWord> words = packed_words(keys);
    PackedSteps steps;
    sort_entries_with(words.data(), words.size(), steps);
    permute_records(records, words);
}

}  // namespace gazconv
