#include "feature_ordering.h"

#include <algorithm>
#include <cstdint>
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
// half and its size, reversed, in the lower, so that comparing two keys
// gives the sign of compare_features.
struct SortEntry {
    std::uint64_t key;
    std::string_view record;
};

std::uint64_t sort_key(std::uint32_t group, std::int32_t size) {
    const std::uint32_t ascending = static_cast<std::uint32_t>(size) ^ 0x80000000u;  // int order as unsigned
    return (static_cast<std::uint64_t>(group) << 32) | (0xFFFFFFFFu - ascending);
}

int compare_keys(const SortEntry& first, const SortEntry& second) {
    if (first.key == second.key) return 0;
    return first.key < second.key ? -1 : 1;
}

// The type text with A to Z folded: two texts are equal ignoring case exactly
// when their folded forms are equal, and folded forms compared as unsigned
// bytes are ordered as compare_ignoring_case orders the texts.
void append_folded(std::string& out, std::string_view text) {
    for (char byte : text) out += static_cast<char>(fold_ascii_letter(static_cast<unsigned char>(byte)));
}

// Numbers the distinct types (texts equal ignoring case) in the order of rank,
// then folded text, and gives each record the number of its type.
std::vector<std::uint32_t> type_groups(std::span<const std::string_view> records) {
    std::string folded;
    std::vector<std::size_t> folded_end(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        append_folded(folded, field_text(records[i], TYPE_COLUMN));
        folded_end[i] = folded.size();
    }
    std::unordered_map<std::string_view, std::uint32_t> type_of_text;
    std::vector<std::string_view> distinct;
    std::vector<std::uint32_t> record_type(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::size_t begin = i == 0 ? 0 : folded_end[i - 1];
        const std::string_view text(folded.data() + begin, folded_end[i] - begin);
        const auto [place, inserted] = type_of_text.try_emplace(text, static_cast<std::uint32_t>(distinct.size()));
        if (inserted) distinct.push_back(text);
        record_type[i] = place->second;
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
    const std::vector<std::uint32_t> groups = type_groups(records);
    std::vector<SortEntry> entries(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        entries[i] = {sort_key(groups[i], read_integer_field(records[i], SIZE_COLUMN)), records[i]};
    }
    sort_entries(entries.data(), entries.size(), compare_keys);
    for (std::size_t i = 0; i < records.size(); ++i) records[i] = entries[i].record;
}

}  // namespace gazconv
