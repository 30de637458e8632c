// The source gazetteer "lushgaz.txt": taking it in reads, cleaning each read
// into a feature record, and the rules by which every field is read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "fast_paths.h"
#include "function_ref.h"
#include "gazetteer.h"
#include "number_field.h"

namespace gazconv {

enum class LoadStatus { loaded, too_many_features, read_failed };

// A source taken in pieces: `read` puts up to `size` bytes into `buffer` and
// gives how many, 0 at the end of the source, or -1 when reading fails.
// Pieces may be of any size, each read of the source split across them.
using SourceReader = FunctionRef<long(char* buffer, std::size_t size)>;

// The reused buffer through which a SourceReader is read: the start of a
// read left over from the piece before, the next piece, and room that a
// scan may load beyond the bytes of a record.
inline constexpr std::size_t SOURCE_PIECE_SIZE = 64 * 1024;
inline constexpr std::size_t SOURCE_BUFFER_SIZE = MAX_READ_LENGTH + SOURCE_PIECE_SIZE + 64;

// Where the records of a source go as they are read: `take` is handed each
// feature record, in source order, viewed in the read buffer only for the
// call, and gives false when it has no room for it.
using RecordConsumer = FunctionRef<bool(std::string_view record)>;

// Reads the source in pieces of at most SOURCE_PIECE_SIZE bytes through
// `buffer` (SOURCE_BUFFER_SIZE bytes), splits the bytes into reads (up to
// and including the next LF, at most MAX_READ_LENGTH bytes), cleans each
// where it lies as below and hands its record to `consumer`. A failed read
// gives read_failed; a record that the consumer
// refuses, too_many_features.
// Cleaning makes a read its feature record, a prefix of it: the text ends
// before the first CR, LF or NUL and after at most 82 bytes, 0x92 becomes an
// apostrophe, and trailing blanks (0x20 only) are dropped.
//   "Aitken   \r\n"  -> "Aitken"
//   "Tab\t\n"        -> "Tab\t"
//   "a\rb\n"         -> "a"
LoadStatus take_feature_records(SourceReader source, char* buffer, RecordConsumer consumer);

// take_feature_records through `buffer` of any size above SOURCE_BUFFER_SIZE
// less SOURCE_PIECE_SIZE, already mapped: in pieces of all but that part.
// A larger buffer takes the source in fewer reads.
LoadStatus take_feature_records_through(SourceReader source, std::span<char> buffer, RecordConsumer consumer);

// The records of the source bytes `bytes`, which hold its reads from one
// read's start to the source's end or to just after a line feed (which
// always ends a read), cleaned where they lie and handed to `consumer`: the
// records that take_feature_records finds there. Scans may load up to 64
// bytes beyond them, never change them.
LoadStatus take_feature_records_in(std::span<char> bytes, RecordConsumer consumer);

// The record's bytes from `column` to its end; empty when the record is no
// longer than `column`.
inline std::string_view field_text(std::string_view record, std::size_t column) {
    if (record.size() <= column) return {};
    return record.substr(column);
}

// The first NAME_WIDTH bytes of the record without their trailing blanks.
std::string_view name_text(std::string_view record);

// Reads a real number starting at `column`: white space (0x09-0x0D, 0x20), an
// optional sign, digits with at most one '.', at least one digit, and an
// optional exponent after E, e, D or d. Gives the double nearest to it with
// its sign; no digits give +0.0; overflow gives an infinity, underflow a zero.
//   "  12.5Dorsum" -> 12.5    (D without a digit after it is no exponent)
//   "-0.00"        -> -0.0
//   "2D2"          -> 200.0
//   "- 5"          -> +0.0
double read_real_field(std::string_view record, std::size_t column);

// Reads a signed decimal integer starting at `column`, as read_real_field
// would skip and sign it, stopping at the first non-digit. The value wraps
// modulo 2^32 into the int32 range; no digit gives 0.
//   "12.9" -> 12,  "1.5E2" -> 1,  "2147483648" -> -2147483648
std::int32_t read_integer_field(std::string_view record, std::size_t column);

// read_integer_field of the record at SIZE_COLUMN. The usual size field,
// blanks and then digits up to a byte that is not one, all within the eight
// bytes from SIZE_COLUMN, is read here from one word without a branch per
// byte; any other goes to read_integer_field.
//   "   6.67 Crater" and "2600.00 Mare" are read here: 6 and 2600
//   "  -5", "\t5", "12345678" and a record that ends before TYPE_COLUMN go to read_integer_field
[[gnu::always_inline]] inline std::int32_t read_size_field(std::string_view record) {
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

namespace detail {

// name_text in each form that this build has, all giving the same view:
// byte by byte, eight bytes at a time, and (GAZCONV_SSE2) sixteen at a time.
// name_text takes the fastest of them.
std::string_view name_text_portable(std::string_view record);
std::string_view name_text_words(std::string_view record);
#if GAZCONV_SSE2
std::string_view name_text_sse2(std::string_view record);
#endif

}  // namespace detail

}  // namespace gazconv
