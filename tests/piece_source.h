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

    long operator()(char* buffer, std::size_t size) {
        if (pieces++ == failing) return -1;
        const std::size_t count = std::min({size, limit, bytes.size() - position});
        bytes.copy(buffer, count, position);
        position += count;
        return static_cast<long>(count);
    }
};

inline SourceReader piece_reader(PieceSource& source) { return SourceReader(source); }

// The records that take_feature_records hands on from `source`, each copied
// out of the read buffer as it comes, at most MAX_FEATURES of them.
inline LoadStatus take_records(SourceReader source, std::vector<std::string>& records,
                               std::size_t piece_size = SOURCE_PIECE_SIZE) {
    records.clear();
    const std::size_t buffer_size = SOURCE_BUFFER_SIZE - SOURCE_PIECE_SIZE + piece_size;
    const auto buffer = std::make_unique_for_overwrite<char[]>(buffer_size);
    const auto keep = [&](std::string_view record) {
        if (records.size() == MAX_FEATURES) return false;
        records.emplace_back(record);
        return true;
    };
    if (piece_size == SOURCE_PIECE_SIZE) return take_feature_records(source, buffer.get(), keep);
    return take_feature_records_through(source, std::span<char>(buffer.get(), buffer_size), keep);
}

}  // namespace gazconv::testing
