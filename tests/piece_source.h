// A source read in pieces, as a file is: at most `limit` bytes a read, and
// a failed read at read number `failing`; and the records taken from any
// reader as the program takes them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "source_gazetteer.h"

namespace gazconv::testing {

struct PieceSource {
    std::string bytes;
    std::size_t limit;
    std::size_t position = 0;
    int failing = -1;
    int pieces = 0;
};

inline long read_piece(void* context, char* buffer, std::size_t size) {
    auto& source = *static_cast<PieceSource*>(context);
    if (source.pieces++ == source.failing) return -1;
    const std::size_t count = std::min({size, source.limit, source.bytes.size() - source.position});
    source.bytes.copy(buffer, count, source.position);
    source.position += count;
    return static_cast<long>(count);
}

inline SourceReader piece_reader(PieceSource& source) { return {&source, read_piece}; }

// The records that take_feature_records hands on from `source`, each copied
// out of the read buffer as it comes, at most MAX_FEATURES of them.
inline LoadStatus take_records(const SourceReader& source, std::vector<std::string>& records,
                               std::size_t piece_size = SOURCE_PIECE_SIZE) {
    records.clear();
    const std::size_t buffer_size = SOURCE_BUFFER_SIZE - SOURCE_PIECE_SIZE + piece_size;
    const auto buffer = std::make_unique_for_overwrite<char[]>(buffer_size);
    const auto keep = [](void* context, std::string_view record) {
        auto& kept = *static_cast<std::vector<std::string>*>(context);
        if (kept.size() == MAX_FEATURES) return false;
        kept.emplace_back(record);
        return true;
    };
    if (piece_size == SOURCE_PIECE_SIZE) return take_feature_records(source, buffer.get(), {&records, keep});
    return take_feature_records_through(source, std::span<char>(buffer.get(), buffer_size), {&records, keep});
}

}  // namespace gazconv::testing
