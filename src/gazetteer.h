// What every part of gazconv shares: the column layout of a feature record,
// the record table and the ASCII-only case-insensitive comparison.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace gazconv {

// A feature record is the cleaned text of one read of the source gazetteer.
inline constexpr std::size_t MAX_RECORD_LENGTH = 82;
inline constexpr std::size_t LINE_BUFFER_SIZE = 400;  // a read takes at most one less
inline constexpr std::size_t MAX_READ_LENGTH = LINE_BUFFER_SIZE - 1;
inline constexpr std::size_t MAX_FEATURES = 10000;

// The size of the sort's scratch memory and of the writer's output block,
// which follow each other in the same memory.
inline constexpr std::size_t SCRATCH_BLOCK_SIZE = 64 * 1024;

// 0-based columns of the fields of a record.
inline constexpr std::size_t NAME_WIDTH = 36;
inline constexpr std::size_t LATITUDE_COLUMN = 37;
inline constexpr std::size_t LONGITUDE_COLUMN = 48;
inline constexpr std::size_t SIZE_COLUMN = 57;
inline constexpr std::size_t TYPE_COLUMN = 65;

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

// Eight bytes at a time: a word whose byte k, counted from its low end, is
// the k-th byte of the text, on either byte order.
inline constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101u;
inline constexpr std::uint64_t HIGH_BITS = 0x80 * EVERY_BYTE;

// The eight bytes from `bytes` on as such a word.
//   "12345678" -> 0x3837363534333231
inline std::uint64_t little_endian_word(const char* bytes) {
    static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        std::uint64_t reversed = 0;
        for (int k = 0; k < 8; ++k) reversed = reversed << 8 | ((word >> (8 * k)) & 0xFF);
        word = reversed;
    }
    return word;
}

// 0x80 in each byte of the word that is not zero, exactly: no carry crosses a byte.
//   0x0000FF0100000000 -> 0x0000808000000000
inline std::uint64_t nonzero_bytes(std::uint64_t word) {
    constexpr std::uint64_t LOW_BITS = 0x7F * EVERY_BYTE;
    return (((word & LOW_BITS) + LOW_BITS) | word) & HIGH_BITS;
}

// The number of eight digit values (each 0 to 9, the first digit in the
// word's byte 0, the last in byte 7), by pairs, then fours, then all eight.
//   little_endian_word("12345678") ^ ('0' * EVERY_BYTE) -> 12345678
inline std::uint32_t eight_digit_value(std::uint64_t digits) {
    digits = (digits & 0x000F000F000F000Fu) * 10 + ((digits & 0x0F000F000F000F00u) >> 8);
    digits = (digits & 0x000000FF000000FFu) * 100 + ((digits & 0x00FF000000FF0000u) >> 16);
    digits = (digits & 0x000000000000FFFFu) * 10000 + ((digits & 0x0000FFFF00000000u) >> 32);
    return static_cast<std::uint32_t>(digits);
}

// Stores the word at `bytes` with its low byte first, on either byte order.
inline void store_little_endian_word(char* bytes, std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::big) {
        std::uint64_t reversed = 0;
        for (int k = 0; k < 8; ++k) reversed = reversed << 8 | ((word >> (8 * k)) & 0xFF);
        word = reversed;
    }
    std::memcpy(bytes, &word, sizeof word);
}

}  // namespace gazconv
