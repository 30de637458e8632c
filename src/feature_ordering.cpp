#include "feature_ordering.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gazetteer.h"
#include "source_gazetteer.h"

namespace gazconv {

namespace {

using detail::Rank;
using detail::RANK_LIMIT;
using detail::RANK_PADDING;

int compare_sizes_larger_first(std::int32_t first, std::int32_t second) {
    if (first == second) return 0;
    return first > second ? -1 : 1;
}

// The portable partition scans (contracts at detail::RankScans): the rank
// next to the start alone first, as most scans of a table full of ties stop
// there, then blocks of PORTABLE_BLOCK ranks tested branch-free, which the
// compiler turns into vector compares, then rank by rank within the block
// that holds the end.
constexpr std::size_t PORTABLE_BLOCK = 32;
constexpr Rank RANK_SIGN = Rank{1} << 15;

// Ranks lie below RANK_LIMIT, so the 16-bit difference `bound - rank` has
// its top bit set exactly when the rank is above the bound.
bool any_above(const Rank* ranks, Rank bound) {
    Rank signs = 0;
    for (std::size_t i = 0; i < PORTABLE_BLOCK; ++i) signs = static_cast<Rank>(signs | static_cast<Rank>(bound - ranks[i]));
    return (signs & RANK_SIGN) != 0;
}

bool any_below(const Rank* ranks, Rank bound) {
    Rank signs = 0;
    for (std::size_t i = 0; i < PORTABLE_BLOCK; ++i) signs = static_cast<Rank>(signs | static_cast<Rank>(ranks[i] - bound));
    return (signs & RANK_SIGN) != 0;
}

std::size_t first_above_portable(const Rank* ranks, std::size_t from, std::size_t end, Rank bound) {
    if (from >= end || ranks[from] > bound) return from;
    ++from;
    while (end - from >= PORTABLE_BLOCK && !any_above(ranks + from, bound)) from += PORTABLE_BLOCK;
    while (from < end && ranks[from] <= bound) ++from;
    return from;
}

std::size_t last_below_portable(const Rank* ranks, std::size_t floor, std::size_t end, Rank bound) {
    --end;
    if (end <= floor || ranks[end] < bound) return end;
    while (end - floor > PORTABLE_BLOCK && !any_below(ranks + end - PORTABLE_BLOCK, bound)) end -= PORTABLE_BLOCK;
    do --end;
    while (end > floor && ranks[end] >= bound);
    return end;
}

#if defined(__SSE2__)
// The scans with SSE2, which every x86-64 processor has and the i686 build
// requires: the next SSE2_WINDOW ranks are compared at once and the first
// (or last) hit is taken from the bits of the comparison, without a branch
// per rank. Past the first windows, blocks of SSE2_BLOCK ranks are tested
// for any hit before the windows go on. A window may load up to
// SSE2_WINDOW - 1 ranks beyond the range, from the padding or from other
// ranges; the mask drops them.
constexpr std::size_t SSE2_LANES = 8;
constexpr std::size_t SSE2_WINDOW = 2 * SSE2_LANES;
constexpr std::size_t SSE2_BLOCK = 64;
static_assert(SSE2_BLOCK <= RANK_PADDING, "a block loaded at the end of a range stays in the padding");

__m128i load_ranks(const Rank* ranks) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(ranks)); }

// Bit k set when ranks[k] is above the bound (below it, for `above` false), for k < SSE2_WINDOW.
std::uint32_t window_hits(const Rank* ranks, __m128i bound, bool above) {
    const __m128i low = load_ranks(ranks);
    const __m128i high = load_ranks(ranks + SSE2_LANES);
    const __m128i hits = above ? _mm_packs_epi16(_mm_cmpgt_epi16(low, bound), _mm_cmpgt_epi16(high, bound))
                               : _mm_packs_epi16(_mm_cmplt_epi16(low, bound), _mm_cmplt_epi16(high, bound));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(hits));
}

bool block_has_hit(const Rank* ranks, __m128i bound, bool above) {
    __m128i hits = _mm_setzero_si128();
    for (std::size_t i = 0; i < SSE2_BLOCK; i += SSE2_LANES) {
        const __m128i lanes = load_ranks(ranks + i);
        hits = _mm_or_si128(hits, above ? _mm_cmpgt_epi16(lanes, bound) : _mm_cmplt_epi16(lanes, bound));
    }
    return _mm_movemask_epi8(hits) != 0;
}

// The offset from `from` of the first hit in the window there, or of `end`
// when that comes first; SSE2_WINDOW when neither lies in the window. A mark
// at the end's offset stands for the end.
std::size_t first_hit_in_window(const Rank* ranks, std::size_t from, std::size_t end, __m128i bounds) {
    const std::uint32_t end_mark = std::uint32_t{1} << std::min(end - from, SSE2_WINDOW);
    return static_cast<std::size_t>(std::countr_zero(window_hits(ranks + from, bounds, true) | end_mark));
}

// The offset from end - SSE2_WINDOW - 1 of the last hit in the window below
// `end`, or of `floor` when that comes first; 0 when neither lies in the
// window. The window's bits go one place up, below them a mark stands for
// the floor.
std::size_t last_hit_in_window(const Rank* ranks, std::size_t floor, std::size_t end, __m128i bounds) {
    const std::size_t candidates = end - floor - 1;
    const std::uint32_t floor_mark = std::uint32_t{1} << (SSE2_WINDOW - std::min(candidates, SSE2_WINDOW));
    const std::uint32_t hits = window_hits(ranks + end - SSE2_WINDOW, bounds, false) << 1 | floor_mark;
    return static_cast<std::size_t>(std::bit_width(hits)) - 1;
}

[[gnu::always_inline]] inline std::size_t first_above_sse2(const Rank* ranks, std::size_t from, std::size_t end,
                                                           Rank bound) {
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

// The scans that the sort takes: SSE2 where the build is sure to have it.
#if defined(__SSE2__)
constexpr auto* scan_first_above = first_above_sse2;
constexpr auto* scan_last_below = last_below_sse2;
#else
constexpr auto* scan_first_above = first_above_portable;
constexpr auto* scan_last_below = last_below_portable;
#endif
constexpr detail::RankScans RANK_SCANS[] = {
    {"portable", first_above_portable, last_below_portable},
#if defined(__SSE2__)
    {"SSE2", first_above_sse2, last_below_sse2},
#endif
};

// The steps of the fixed sort on the records with their ranks beside them:
// compared by rank, scanned by rank, and each exchange moves both.
struct RankedRecordSteps {
    Rank* ranks;
    std::string_view* records;

    int compare(std::size_t first, std::size_t second) const { return int{ranks[first]} - int{ranks[second]}; }
    void swap(std::size_t first, std::size_t second) {
        std::swap(ranks[first], ranks[second]);
        std::swap(records[first], records[second]);
    }
    std::size_t first_greater(std::size_t from, std::size_t end, std::size_t pivot) const {
        return scan_first_above(ranks, from, end, ranks[pivot]);
    }
    std::size_t last_less(std::size_t floor, std::size_t end, std::size_t pivot) const {
        return scan_last_below(ranks, floor, end, ranks[pivot]);
    }
};

// The records of one type text, or of several texts that fold alike. Slot r
// below LISTED_TYPES holds the records of rank r; each later slot holds
// records of one unlisted text, and several slots may hold the same text.
constexpr std::size_t LISTED_TYPES = FEATURE_TYPE_ORDER.size();

struct TypeSlot {
    std::string_view text;          // the type text of the slot's first record
    bool seen = false;
    std::int32_t reference = 0;     // the size of the slot's first record
    std::int32_t smallest = 0;
    std::int32_t largest = 0;
    std::uint32_t group = 0;        // the slot's place among the groups, in the order of the sort
    std::int64_t rank_offset = 0;   // a record's rank is rank_offset - (size - reference)
};

// A type text as it is compared for equal bytes: its length, and the last
// eight bytes of its record with those before the text cleared. A text of at
// most eight bytes is equal to another exactly when both are equal; a longer
// one needs its other bytes compared as well. A text that is not empty has
// TYPE_COLUMN bytes of its record before it, so the eight bytes can be read.
//   "...  12.34 Crater" -> length 6, the bytes "\0\0Crater"
struct TypeText {
    std::string_view text;
    std::uint64_t tail = 0;
};

constexpr std::size_t TAIL_BYTES = sizeof(std::uint64_t);

TypeText type_text_of(std::string_view record) {
    static_assert(TYPE_COLUMN >= TAIL_BYTES, "the last eight bytes of a record with a type text are its own");
    // Bytes k of a tail are kept for k >= TAIL_BYTES - length: the same in either byte order.
    static constexpr unsigned char KEPT_BYTES[2 * TAIL_BYTES] = {0,    0,    0,    0,    0,    0,    0,    0,
                                                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    TypeText type;
    if (record.size() <= TYPE_COLUMN) return type;  // the empty text, as field_text gives it
    type.text = record.substr(TYPE_COLUMN);
    std::uint64_t kept = 0;
    std::memcpy(&kept, KEPT_BYTES + std::min(type.text.size(), TAIL_BYTES), TAIL_BYTES);
    std::memcpy(&type.tail, record.data() + record.size() - TAIL_BYTES, TAIL_BYTES);
    type.tail &= kept;
    return type;
}

bool same_bytes(const TypeText& first, const TypeText& second) {
    if (first.text.size() != second.text.size() || first.tail != second.tail) return false;
    const std::size_t length = first.text.size();
    return length <= TAIL_BYTES || std::memcmp(first.text.data(), second.text.data(), length - TAIL_BYTES) == 0;
}

// The type texts met so far, by their bytes, in a table with open
// addressing: a text found there has its slot without a rank look-up. The
// table takes KNOWN_TYPE_LIMIT texts at most, leaving places empty so that
// every search ends; a text beyond those is looked up each time it comes.
constexpr unsigned KNOWN_TYPE_BITS = 6;
constexpr std::size_t KNOWN_TYPE_PLACES = std::size_t{1} << KNOWN_TYPE_BITS;
constexpr std::size_t KNOWN_TYPE_LIMIT = KNOWN_TYPE_PLACES * 3 / 4;
constexpr std::uint32_t NO_SLOT = std::numeric_limits<std::uint32_t>::max();

struct KnownType {
    TypeText type;
    std::uint32_t slot = NO_SLOT;
};

struct KnownTypes {
    std::array<KnownType, KNOWN_TYPE_PLACES> places{};
    std::size_t count = 0;
};

std::size_t known_type_place(const TypeText& type) {
    const std::uint64_t hash = (type.tail ^ type.text.size()) * 0x9E3779B97F4A7C15u;
    return static_cast<std::size_t>(hash >> (64 - KNOWN_TYPE_BITS));
}

// The slot of the type text: the one of its rank when it is listed, else one
// of its own, opened now unless the text is known.
std::uint32_t slot_of_type(const TypeText& type, KnownTypes& known, std::vector<TypeSlot>& slots) {
    std::size_t place = known_type_place(type);
    for (; known.places[place].slot != NO_SLOT; place = (place + 1) % KNOWN_TYPE_PLACES) {
        if (same_bytes(known.places[place].type, type)) return known.places[place].slot;
    }
    const int rank = type_rank(type.text);
    std::uint32_t slot = static_cast<std::uint32_t>(rank);
    if (rank == UNKNOWN_TYPE_RANK) {
        slot = static_cast<std::uint32_t>(slots.size());
        slots.push_back(TypeSlot{});
        slots.back().text = type.text;
    }
    if (known.count < KNOWN_TYPE_LIMIT) {
        known.places[place] = {type, slot};
        ++known.count;
    }
    return slot;
}

// The number of eight digit bytes (each 0 to 9, the first digit in byte 0),
// by pairs, then fours, then all eight.
std::uint32_t eight_digit_value(std::uint64_t digits) {
    digits = (digits & 0x000F000F000F000Fu) * 10 + ((digits & 0x0F000F000F000F00u) >> 8);
    digits = (digits & 0x000000FF000000FFu) * 100 + ((digits & 0x00FF000000FF0000u) >> 16);
    digits = (digits & 0x000000000000FFFFu) * 10000 + ((digits & 0x0000FFFF00000000u) >> 32);
    return static_cast<std::uint32_t>(digits);
}

// read_integer_field of the record at SIZE_COLUMN. The usual size field,
// blanks and then digits up to a byte that is not one, all within the eight
// bytes from SIZE_COLUMN, is read here from one word without a branch per
// byte; any other goes to read_integer_field.
//   "   6.67 Crater" and "2600.00 Mare" are read here: 6 and 2600
//   "  -5", "\t5", "12345678" and a record that ends before TYPE_COLUMN go to read_integer_field
[[gnu::always_inline]] inline std::int32_t size_field(std::string_view record) {
    constexpr std::size_t WINDOW = sizeof(std::uint64_t);
    static_assert(SIZE_COLUMN + WINDOW <= TYPE_COLUMN, "the window lies within the size field");
    if (record.size() < SIZE_COLUMN + WINDOW) return read_integer_field(record, SIZE_COLUMN);
    const std::uint64_t window = little_endian_word(record.data() + SIZE_COLUMN);
    const std::uint64_t not_blank = nonzero_bytes(window ^ (' ' * EVERY_BYTE));
    const std::uint64_t not_digit = nonzero_bytes((window & (0xF0 * EVERY_BYTE)) ^ ('0' * EVERY_BYTE)) |
                                    ((((window & (0x0F * EVERY_BYTE)) + 6 * EVERY_BYTE) << 3) & HIGH_BITS);
    if (not_blank == 0) return read_integer_field(record, SIZE_COLUMN);
    const unsigned first = static_cast<unsigned>(std::countr_zero(not_blank)) / 8;  // the first digit, if any
    const std::uint64_t from_first = ~std::uint64_t{0} << (8 * first);
    const std::uint64_t stops = not_digit & from_first;
    if (stops == 0) return read_integer_field(record, SIZE_COLUMN);
    const unsigned end = static_cast<unsigned>(std::countr_zero(stops)) / 8;  // after the last digit, below WINDOW
    if (end == first) return read_integer_field(record, SIZE_COLUMN);  // a sign, a tab, a point, ...
    const std::uint64_t before_end = (std::uint64_t{1} << (8 * end)) - 1;
    const std::uint64_t digits = ((window ^ ('0' * EVERY_BYTE)) & from_first & before_end) << (8 * (WINDOW - end));
    return static_cast<std::int32_t>(eight_digit_value(digits));
}

// The integer size as a 32-bit word ordered as the sizes are, larger first.
std::uint32_t descending_size(std::int32_t size) {
    constexpr std::uint32_t INT32_SIGN_BIT = std::uint32_t{1} << 31;
    const std::uint32_t ascending = static_cast<std::uint32_t>(size) ^ INT32_SIGN_BIT;  // int order as unsigned
    return UINT32_MAX - ascending;
}

// The dense rank of each key (equal keys equal ranks, smaller keys smaller
// ones): the indices are ordered by a least-significant-digit radix sort on
// the bytes in which the keys differ at all, then numbered.
//   keys {7, 3, 7, 9} -> ranks {1, 0, 1, 2}
void dense_ranks(const std::vector<std::uint64_t>& keys, Rank* ranks) {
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
    Rank rank = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && keys[order[i]] != keys[order[i - 1]]) ++rank;
        ranks[order[i]] = rank;
    }
}

// Puts each record's slot into `ranks` and its size less the size of its
// slot's first record into `deltas`, and notes each slot's sizes. A record
// whose type text has the bytes of the one before takes its slot at once.
void slot_records(std::span<const std::string_view> records, Rank* ranks, std::uint16_t* deltas,
                  std::vector<TypeSlot>& slots) {
    KnownTypes known;
    TypeText previous_type;
    std::uint32_t previous_slot = NO_SLOT;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const TypeText type = type_text_of(records[i]);
        const std::int32_t size = size_field(records[i]);
        if (previous_slot == NO_SLOT || !same_bytes(type, previous_type)) {
            previous_slot = slot_of_type(type, known, slots);
            previous_type = type;
            TypeSlot& first = slots[previous_slot];
            if (!first.seen) {
                first.seen = true;
                first.reference = first.smallest = first.largest = size;
            }
        }
        TypeSlot& slot = slots[previous_slot];
        slot.smallest = std::min(slot.smallest, size);
        slot.largest = std::max(slot.largest, size);
        ranks[i] = static_cast<Rank>(previous_slot);
        deltas[i] = static_cast<std::uint16_t>(std::int64_t{size} - slot.reference);
    }
}

// Numbers the groups in the order of the sort, the listed ranks first, then
// the unlisted texts by their folded bytes, and gives each group the ranks
// from the integers that the groups before it span. Gives the integers that
// all groups span together.
std::int64_t place_groups(std::vector<TypeSlot>& slots) {
    std::vector<std::uint32_t> order;
    order.reserve(slots.size());
    for (std::uint32_t slot = 0; slot < LISTED_TYPES; ++slot) {
        if (slots[slot].seen) order.push_back(slot);
    }
    const std::size_t first_unlisted = order.size();
    for (auto slot = static_cast<std::uint32_t>(LISTED_TYPES); slot < slots.size(); ++slot) order.push_back(slot);
    const auto text_of = [&](std::size_t position) { return slots[order[position]].text; };
    std::sort(order.begin() + static_cast<std::ptrdiff_t>(first_unlisted), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return compare_ignoring_case(slots[a].text, slots[b].text) < 0; });

    std::int64_t base = 0;
    std::uint32_t group = 0;
    for (std::size_t begin = 0; begin < order.size(); ++group) {
        std::size_t end = begin + 1;
        if (begin >= first_unlisted) {
            while (end < order.size() && compare_ignoring_case(text_of(begin), text_of(end)) == 0) ++end;
        }
        std::int32_t smallest = slots[order[begin]].smallest;
        std::int32_t largest = slots[order[begin]].largest;
        for (std::size_t i = begin; i < end; ++i) {
            smallest = std::min(smallest, slots[order[i]].smallest);
            largest = std::max(largest, slots[order[i]].largest);
        }
        for (std::size_t i = begin; i < end; ++i) {
            TypeSlot& slot = slots[order[i]];
            slot.group = group;
            slot.rank_offset = base + largest - slot.reference;
        }
        base += std::int64_t{largest} - smallest + 1;
        begin = end;
    }
    return base;
}

// Gives each record a rank below RANK_LIMIT that compares as
// compare_features compares the records: equal keys equal ranks, a record
// that goes first a smaller rank. Ranks are not dense where they need not
// be: each group (type texts equal ignoring case) gets the ranks from
// its base on, one for each integer from its largest size down to its
// smallest, so that a record's rank is base + largest - size.
//   Mare 300, Crater 12, crater 40, Crater 12, albedo 5, Albedo 7 -> 0, 29, 1, 29, 32, 30
//   (Mare: base 0, sizes 300 alone; Crater: base 1, sizes 40 to 12; albedo: base 30, sizes 7 to 5)
// `ranks` has room for a rank per record; `deltas` for one 16-bit word per record.
void rank_records(std::span<const std::string_view> records, Rank* ranks, std::uint16_t* deltas) {
    std::vector<TypeSlot> slots(LISTED_TYPES);
    slot_records(records, ranks, deltas, slots);
    if (place_groups(slots) <= static_cast<std::int64_t>(RANK_LIMIT)) {
        // Every delta lies within its group's span, so its 16 bits held it whole.
        for (std::size_t i = 0; i < records.size(); ++i) {
            const std::int64_t delta = static_cast<std::int16_t>(deltas[i]);
            ranks[i] = static_cast<Rank>(slots[ranks[i]].rank_offset - delta);
        }
        return;
    }
    // Sizes spread too far for a rank per integer: dense ranks of (group, size), below the count.
    std::vector<std::uint64_t> keys(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        keys[i] = std::uint64_t{slots[ranks[i]].group} << 32 | descending_size(size_field(records[i]));
    }
    dense_ranks(keys, ranks);
}

}  // namespace

std::span<const detail::RankScans> detail::rank_scans() { return RANK_SCANS; }

std::int32_t detail::read_size_field(std::string_view record) { return size_field(record); }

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

// Tables up to RANK_LIMIT records (MAX_FEATURES and more) are sorted by rank.
static_assert(MAX_FEATURES <= RANK_LIMIT, "a full record table is sorted by rank");

void sort_feature_records(std::span<std::string_view> records) {
    const std::size_t count = records.size();
    if (count < 2) return;
    if (count > RANK_LIMIT) {
        // Longer than any record table: the fixed sort on the records themselves.
        sort_entries(records.data(), count, compare_features);
        return;
    }
    // One allocation: the ranks with their padding, then a word per record for rank_records.
    const std::size_t padded = RANK_PADDING + count + RANK_PADDING;
    const auto scratch = std::make_unique_for_overwrite<Rank[]>(padded + count);
    std::fill_n(scratch.get(), RANK_PADDING, Rank{0});
    std::fill_n(scratch.get() + RANK_PADDING + count, RANK_PADDING, Rank{0});
    Rank* const ranks = scratch.get() + RANK_PADDING;
    rank_records(records, ranks, scratch.get() + padded);
    RankedRecordSteps steps{ranks, records.data()};
    sort_entries_with(count, steps);
}

}  // namespace gazconv
