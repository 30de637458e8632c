// The source gazetteer "lushgaz.txt": taking it in reads, cleaning each read
// into a feature record, and the rules by which every field is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

#include "gazetteer.h"

namespace gazconv {

enum class SourceReadStatus { complete, failed };

// Reads the whole open file into `bytes`, but never more than
// SOURCE_BYTE_LIMIT bytes: a file longer than that holds more reads than the
// record table has room for, which loading then reports.
inline constexpr std::size_t SOURCE_BYTE_LIMIT = MAX_FEATURES * MAX_READ_LENGTH + 1;
SourceReadStatus read_source_bytes(std::FILE* source, std::vector<char>& bytes);

enum class LoadStatus { loaded, too_many_features };

// Splits `source` into reads (up to and including the next LF, at most 399
// bytes), cleans each in place into a record and stores its view in `table`,
// in source order. Stops with too_many_features at the read that would be
// record MAX_FEATURES + 1; the records stored so far stay in the table.
LoadStatus load_feature_records(std::span<char> source, RecordTable& table);

// Cleans one read in place and gives the feature record, a prefix of it: the
// text ends before the first CR, LF or NUL and after at most 82 bytes, 0x92
// becomes an apostrophe, and trailing blanks (0x20 only) are dropped.
//   "Aitken   \r\n"  -> "Aitken"
//   "Tab\t\n"        -> "Tab\t"
//   "a\rb\n"         -> "a"
std::string_view clean_read(std::span<char> read);

// The record's bytes from `column` to its end; empty when the record is no
// longer than `column`.
std::string_view field_text(std::string_view record, std::size_t column);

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

namespace detail {

// Position of the first CR, LF, NUL or 0x92 in [position, limit) of `bytes`
// (position <= limit), `limit` when there is none: where cleaning stops or
// changes a byte. `portable` is plain C++; `simd` takes sixteen bytes at a
// time where the processor is sure to have SSE2 (x86-64, and the i686
// builds, which require it) and is `portable` elsewhere. The two agree.
//   "ab\rc\n", 0, 5 -> 2;   "ab\rc\n", 3, 5 -> 4;   "abc", 0, 3 -> 3
std::size_t find_special_byte_portable(const char* bytes, std::size_t position, std::size_t limit);
std::size_t find_special_byte_simd(const char* bytes, std::size_t position, std::size_t limit);

}  // namespace detail

}  // namespace gazconv
