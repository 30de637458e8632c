// The order of the rendered records: each record brought to one 16-bit rank
// that compares as its keys do, then the fixed sort on the ranks.
#include "feature_ordering.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "fast_paths.h"
#include "gazetteer.h"
#include "memory_pages.h"
#include "rank_scans.h"
#include "source_gazetteer.h"

namespace gazconv {

namespace {

using detail::Rank;
using detail::RANK_LIMIT;
using detail::RANK_PADDING;
using detail::scan_first_above;
using detail::scan_last_below;
using detail::partition_in_blocks;

// The steps of the fixed sort on the records with their ranks beside them:
// compared by rank, scanned by rank, and each exchange moves both.
template <typename Entry>
struct RankedSteps {
    Rank* ranks;
    Entry* records;

    int compare(std::size_t first, std::size_t second) const { return int{ranks[first]} - int{ranks[second]}; }
    void swap(std::size_t first, std::size_t second) {
        std::swap(ranks[first], ranks[second]);
        std::swap(records[first], records[second]);
    }
    // The first position of the greatest rank in [first, last], by selections
    // rather than a branch per rank, whose outcome is anyone's guess.
    std::size_t greatest(std::size_t first, std::size_t last) const {
        std::size_t at = first;
        Rank top = ranks[first];
        for (std::size_t i = first + 1; i <= last; ++i) {
            const bool above = ranks[i] > top;
            at = above ? i : at;
            top = above ? ranks[i] : top;
        }
        return at;
    }
    std::size_t first_greater(std::size_t from, std::size_t end, std::size_t pivot) const {
        return scan_first_above(ranks, from, end, ranks[pivot]);
    }
    std::size_t last_less(std::size_t floor, std::size_t end, std::size_t pivot) const {
        return scan_last_below(ranks, floor, end, ranks[pivot]);
    }
    // The whole partition loop of the scans above, in blocks.
    void partition(std::size_t first, std::size_t last, std::size_t& left, std::size_t& right) {
        partition_in_blocks(ranks, first, last, [this](std::size_t i, std::size_t j) { swap(i, j); }, left, right);
    }
};

// The records of one type text, or of several texts that fold alike. Slot r
// below LISTED_TYPES holds the records of rank r; each later slot holds the
// records of one unlisted text, by its exact bytes, and slots whose texts
// fold alike share a group.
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

constexpr std::uint32_t NO_SLOT = std::numeric_limits<std::uint32_t>::max();

// The slot of a type text of this rank: the rank's own when it is listed,
// else a new one for the text.
std::uint32_t open_slot(std::string_view text, int rank, std::vector<TypeSlot>& slots) {
    if (rank != UNKNOWN_TYPE_RANK) return static_cast<std::uint32_t>(rank);
    slots.push_back(TypeSlot{});
    slots.back().text = text;
    return static_cast<std::uint32_t>(slots.size() - 1);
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
// slot's first record into `deltas`, and notes each slot's sizes.
// `slot_of(i, size)` gives the slot of record i and sets its integer size.
template <typename SlotOf>
void slot_records(std::size_t count, SlotOf&& slot_of, Rank* ranks, std::uint16_t* deltas,
                  std::vector<TypeSlot>& slots) {
    for (std::size_t i = 0; i < count; ++i) {
        std::int32_t size = 0;
        const std::uint32_t slot_number = slot_of(i, size);
        TypeSlot& slot = slots[slot_number];
        if (!slot.seen) {
            slot.seen = true;
            slot.reference = slot.smallest = slot.largest = size;
        }
        slot.smallest = std::min(slot.smallest, size);
        slot.largest = std::max(slot.largest, size);
        ranks[i] = static_cast<Rank>(slot_number);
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
// the rules compare the records: equal keys equal ranks, a record
// that goes first a smaller rank. Ranks are not dense where they need not
// be: each group (type texts equal ignoring case) gets the ranks from
// its base on, one for each integer from its largest size down to its
// smallest, so that a record's rank is base + largest - size.
//   Mare 300, Crater 12, crater 40, Crater 12, albedo 5, Albedo 7 -> 0, 29, 1, 29, 32, 30
//   (Mare: base 0, sizes 300 alone; Crater: base 1, sizes 40 to 12; albedo: base 30, sizes 7 to 5)
// `ranks` has room for a rank per record; `deltas` for one 16-bit word per
// record. `slot_of` as for slot_records, `size_of(i)` the integer size of
// record i.
template <typename SlotOf, typename SizeOf>
void rank_records(std::size_t count, SlotOf&& slot_of, SizeOf&& size_of, std::vector<TypeSlot>& slots, Rank* ranks,
                  std::uint16_t* deltas) {
    slot_records(count, slot_of, ranks, deltas, slots);
    if (place_groups(slots) <= static_cast<std::int64_t>(RANK_LIMIT)) {
        // Every delta lies within its group's span, so its 16 bits held it whole.
        for (std::size_t i = 0; i < count; ++i) {
            const std::int64_t delta = static_cast<std::int16_t>(deltas[i]);
            ranks[i] = static_cast<Rank>(slots[ranks[i]].rank_offset - delta);
        }
        return;
    }
    // Sizes spread too far for a rank per integer: dense ranks of (group, size), below the count.
    std::vector<std::uint64_t> keys(count);
    for (std::size_t i = 0; i < count; ++i) {
        keys[i] = std::uint64_t{slots[ranks[i]].group} << 32 | descending_size(size_of(i));
    }
    dense_ranks(keys, ranks);
}

// The memory of sort_by_rank for `count` entries, in ranks: the ranks with
// their padding, then a word per record for rank_records.
constexpr std::size_t sort_scratch_ranks(std::size_t count) { return RANK_PADDING + count + RANK_PADDING + count; }

// The ranks of the `count` records by rank_records in `scratch`
// (sort_scratch_ranks(count) ranks), with their padding: where they start.
template <typename SlotOf, typename SizeOf>
Rank* rank_in(Rank* scratch, std::size_t count, SlotOf&& slot_of, SizeOf&& size_of, std::vector<TypeSlot>& slots) {
    std::fill_n(scratch, RANK_PADDING, Rank{0});
    std::fill_n(scratch + RANK_PADDING + count, RANK_PADDING, Rank{0});
    Rank* const ranks = scratch + RANK_PADDING;
    rank_records(count, slot_of, size_of, slots, ranks, scratch + RANK_PADDING + count + RANK_PADDING);
    return ranks;
}

// The fixed sort of `count` entries by the ranks of their records (as
// rank_records takes them), in `scratch`: sort_scratch_ranks(count) ranks.
template <typename Entry, typename SlotOf, typename SizeOf>
void sort_by_rank_in(Rank* scratch, Entry* entries, std::size_t count, SlotOf&& slot_of, SizeOf&& size_of,
                     std::vector<TypeSlot>& slots) {
    RankedSteps<Entry> steps{rank_in(scratch, count, slot_of, size_of, slots), entries};
    sort_entries_with(count, steps);
}

// sort_by_rank_in memory of its own: one allocation of at least
// SCRATCH_BLOCK_SIZE bytes, mapped at once, so that the writer's block,
// which takes the memory next, finds it mapped.
template <typename Entry, typename SlotOf, typename SizeOf>
void sort_by_rank(Entry* entries, std::size_t count, SlotOf&& slot_of, SizeOf&& size_of,
                  std::vector<TypeSlot>& slots) {
    const std::size_t scratch_size = std::max(sort_scratch_ranks(count), SCRATCH_BLOCK_SIZE / sizeof(Rank));
    const auto scratch = std::make_unique_for_overwrite<Rank[]>(scratch_size);
    populate_pages(scratch.get(), scratch_size * sizeof(Rank));
    sort_by_rank_in(scratch.get(), entries, count, slot_of, size_of, slots);
}

// The sort's steps that hand one waiting range of about half of the
// entries to the helper thread of loading, where it waits idle: it sorts a
// copy of the range's ranks and entries in the huge page's room (idle
// between loading and writing), and this thread puts the sorted entries
// back once it has sorted the rest. Nothing else touches the range meanwhile.
constexpr std::size_t HAND_OVER_FROM = 1024;  // entries at least, or the hand-over costs more than it saves

template <typename Entry>
struct SharedRankedSteps : RankedSteps<Entry> {
    const RenderedRecords* run_records = nullptr;
    std::size_t count = 0;
    std::span<char> room;
    std::size_t handed_first = 0;
    std::size_t handed_size = 0;
    Rank* copy_ranks = nullptr;
    Entry* copy_entries = nullptr;
    // The helper's job, which lives as long as the steps.
    struct Job {
        SharedRankedSteps* steps;
        void operator()() const { steps->sort_copy(); }
    } job{nullptr};

    bool hand_over(std::size_t first, std::size_t size) {
        if (handed_size != 0 || size < HAND_OVER_FROM || 4 * size < count || 2 * size > count + count / 8) {
            return false;
        }
        const std::size_t ranks_bytes = (RANK_PADDING + size + RANK_PADDING) * sizeof(Rank);
        const std::size_t entries_at = (ranks_bytes + alignof(Entry) - 1) / alignof(Entry) * alignof(Entry);
        if (room.size() < entries_at + size * sizeof(Entry)) return false;
        copy_ranks = reinterpret_cast<Rank*>(room.data()) + RANK_PADDING;
        copy_entries = reinterpret_cast<Entry*>(room.data() + entries_at);
        handed_first = first;
        handed_size = size;
        job.steps = this;
        if (!run_records->offer_job(job)) {
            handed_size = 0;
            return false;
        }
        return true;
    }

    // On the helper thread.
    void sort_copy() {
        std::fill_n(copy_ranks - RANK_PADDING, RANK_PADDING, Rank{0});
        std::fill_n(copy_ranks + handed_size, RANK_PADDING, Rank{0});
        std::copy_n(this->ranks + handed_first, handed_size, copy_ranks);
        std::copy_n(this->records + handed_first, handed_size, copy_entries);
        RankedSteps<Entry> steps{copy_ranks, copy_entries};
        sort_entries_with(handed_size, steps);
    }

    // Once this thread has sorted the rest.
    void take_back() {
        if (handed_size == 0) return;
        run_records->await_job();
        std::copy_n(copy_entries, handed_size, this->records + handed_first);
        std::copy_n(copy_ranks, handed_size, this->ranks + handed_first);
    }
};

}  // namespace

void sort_rendered_records(const RenderedRecords& records, std::span<std::uint32_t> order) {
    const std::size_t count = std::min(order.size(), records.count());
    populate_pages(order.data(), count * sizeof(std::uint32_t));
    for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::uint32_t>(i);
    if (count < 2) return;
    static_assert(MAX_FEATURES <= RANK_LIMIT, "every record table of loading is sorted by rank");
    // The slots of the types, each opened when its first record comes: the
    // one of its rank when it is listed, else one of its own.
    std::vector<TypeSlot> slots(LISTED_TYPES);
    std::vector<std::uint32_t> type_slots(records.type_count(), NO_SLOT);
    const auto slot_of = [&](std::size_t i, std::int32_t& size) {
        const RenderedRecord& record = records.record(i);
        size = record.size;
        std::uint32_t& slot = type_slots[record.type];
        if (slot == NO_SLOT) {
            const RenderedType& type = records.type(record.type);
            slot = open_slot(type.text(), type.rank, slots);
        }
        return slot;
    };
    const auto size_of = [&](std::size_t i) { return records.record(i).size; };
    // The read buffer, idle once the records are loaded and mapped already
    // by the reads, holds the ranks: no allocation and no new pages.
    static_assert(sort_scratch_ranks(MAX_FEATURES) * sizeof(Rank) <= SOURCE_BUFFER_SIZE);
    static_assert(alignof(Rank) <= alignof(std::max_align_t));
    Rank* const scratch = reinterpret_cast<Rank*>(records.idle_buffer());
    const std::span<char> room = records.mapped_room();
    if (records.helper() == nullptr || count < 2 * HAND_OVER_FROM || room.empty()) {
        sort_by_rank_in(scratch, order.data(), count, slot_of, size_of, slots);
        return;
    }
    // As sort_by_rank_in, with a range of about half for the helper thread.
    SharedRankedSteps<std::uint32_t> steps;
    steps.ranks = rank_in(scratch, count, slot_of, size_of, slots);
    steps.records = order.data();
    steps.run_records = &records;
    steps.count = count;
    steps.room = room;
    sort_entries_with(count, steps);
    steps.take_back();
}

}  // namespace gazconv
