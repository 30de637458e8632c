// The bytes that cleaning a read stops at or changes, and the scans for
// them: a portable one, and the one that this build takes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fast_paths.h"
#include "gazetteer.h"

namespace gazconv {

// CR, LF, NUL and 0x92 (the right single quotation mark of Windows-1252).
inline bool is_special_byte(char byte) {
    return byte == '\r' || byte == '\n' || byte == '\0' || static_cast<unsigned char>(byte) == 0x92;
}

// Position of the first special byte in [position, limit) of `bytes`,
// `limit` when there is none (and for a position at or past the limit, where
// nothing is read). find_special_byte_portable is plain C++, eight bytes at
// a time; find_special_byte is the scan that the program takes: sixteen
// bytes at a time where the build has SSE2 (fast_paths.h), the portable scan
// elsewhere. The two agree.
//   "ab\rc\n", 0, 5 -> 2;   "ab\rc\n", 3, 5 -> 4;   "abc", 0, 3 -> 3
std::size_t find_special_byte_portable(const char* bytes, std::size_t position, std::size_t limit);
std::size_t find_special_byte(const char* bytes, std::size_t position, std::size_t limit);

// Where the first byte of a word is its lowest, eight bytes are tested at once
// for one below 0x20 or from 0x80 on (the lowest flag in the word is exact:
// borrows only go upward); such a byte is rarely anything but the CR before
// the line end.
inline std::size_t find_special_byte_portable(const char* bytes, std::size_t position, std::size_t limit) {
    if (position >= limit) return limit;  // nothing to scan, and nothing read
    if constexpr (std::endian::native == std::endian::little) {
        while (limit - position >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes + position, 8);
            const std::uint64_t flags = ((word - EVERY_BYTE * 0x20) | word) & HIGH_BITS;
            if (flags == 0) {
                position += 8;
                continue;
            }
            position += static_cast<std::size_t>(std::countr_zero(flags)) / 8;
            if (is_special_byte(bytes[position])) return position;
            ++position;
        }
    }
    while (position < limit && !is_special_byte(bytes[position])) ++position;
    return position;
}

// Sixteen bytes at a time, each compared with the four special bytes; the
// rest as the portable scan takes it.
inline std::size_t find_special_byte(const char* bytes, std::size_t position, std::size_t limit) {
    if (position >= limit) return limit;
#if GAZCONV_SSE2
    const __m128i carriage_return = _mm_set1_epi8('\r');
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i nul = _mm_setzero_si128();
    const __m128i right_quote = _mm_set1_epi8(static_cast<char>(0x92));
    while (limit - position >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + position));
        const __m128i special =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, carriage_return), _mm_cmpeq_epi8(chunk, line_feed)),
                         _mm_or_si128(_mm_cmpeq_epi8(chunk, nul), _mm_cmpeq_epi8(chunk, right_quote)));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        if (mask != 0) return position + static_cast<std::size_t>(std::countr_zero(mask));
        position += 16;
    }
#endif
    return find_special_byte_portable(bytes, position, limit);
}

}  // namespace gazconv
