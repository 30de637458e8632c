// What every part of gazconv shares: the column layout of a feature record,
// the record table and the ASCII-only case-insensitive comparison.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace gazconv {

// A feature record is the cleaned text of one read of the source gazetteer.
inline constexpr std::size_t MAX_RECORD_LENGTH = 82;
inline constexpr std::size_t LINE_BUFFER_SIZE = 400;  // a read takes at most one less
inline constexpr std::size_t MAX_READ_LENGTH = LINE_BUFFER_SIZE - 1;
inline constexpr std::size_t MAX_FEATURES = 10000;

// 0-based columns of the fields of a record.
inline constexpr std::size_t NAME_WIDTH = 36;
inline constexpr std::size_t LATITUDE_COLUMN = 37;
inline constexpr std::size_t LONGITUDE_COLUMN = 48;
inline constexpr std::size_t SIZE_COLUMN = 57;
inline constexpr std::size_t TYPE_COLUMN = 65;

// The record table: each entry views one feature record in the source
// bytes, which loading cleans in place and whose owner keeps them for as long
// as the table is used. Ordering permutes the entries only, so the bytes
// never move.
struct RecordTable {
    std::vector<std::string_view> records;
};

// Three-way comparison of two byte strings with A to Z folded to a to z and
// every other byte taken as an unsigned value; a proper prefix sorts first.
// Gives -1, 0 or +1.
//   compare_ignoring_case("Crater", "CRATER") == 0
//   compare_ignoring_case("_x", "a") < 0     ('_' is 0x5F, below 'a')
//   compare_ignoring_case("Mons", "Montes") < 0
inline int fold_ascii_letter(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') ? byte + ('a' - 'A') : byte;
}

inline int compare_ignoring_case(std::string_view first, std::string_view second) {
    const std::size_t common = first.size() < second.size() ? first.size() : second.size();
    for (std::size_t i = 0; i < common; ++i) {
        const int a = fold_ascii_letter(static_cast<unsigned char>(first[i]));
        const int b = fold_ascii_letter(static_cast<unsigned char>(second[i]));
        if (a != b) return a < b ? -1 : 1;
    }
    if (first.size() == second.size()) return 0;
    return first.size() < second.size() ? -1 : 1;
}

}  // namespace gazconv
