// The lines of the target gazetteer "planet10.gaz": a feature line and a
// header line, and where their bytes go. Every line ends in CR LF on every
// platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "function_ref.h"
#include "gazetteer.h"
#include "line_numbers.h"

namespace gazconv {

// Room at `out` that write_feature_line may use: a crater tag, the comment
// mark, two numbers with their blanks, the name and the line end.
inline constexpr std::size_t FEATURE_LINE_CAPACITY =
    CRATER_TAG_CAPACITY + 1 + 2 * (FIXED_TEXT_CAPACITY + 1) + NAME_WIDTH + 2;

// What write_feature_line tells beside the line: where the comment mark
// stands, or would stand (after the crater tag), and the record's integer
// size (read_integer_field at SIZE_COLUMN) where the line's reading of the
// fields gave it on the way.
struct FeatureLine {
    std::size_t mark_at = 0;
    bool size_read = false;
    std::int32_t integer_size = 0;
};

// Writes the feature line of the record at `out`, its CR LF included: the
// crater tag when `crater`, the comment mark when `commented`, the converted
// longitude, the latitude and the name text. Gives its length.
//   "Tycho ... -43.31 -11.36 85.29 Crater", crater, commented -> "C 85 #  11.36 -43.31 Tycho\r\n", mark_at 5
std::size_t write_feature_line(char* out, std::string_view record, bool crater, bool commented, FeatureLine& line);

// Writes the header line of a group at `out`, "# Start of TYPE:" and CR LF;
// gives its length, HEADER_LINE_EXTRA more than the type text's.
inline constexpr std::size_t HEADER_LINE_EXTRA = 11 + 1 + 2;
std::size_t write_header_line(char* out, std::string_view type);

// Where the bytes of the target gazetteer go: it is handed them in blocks of
// at most TARGET_BLOCK_SIZE bytes, in order, and gives false when it could
// not take them.
using TargetSink = FunctionRef<bool(const char* bytes, std::size_t size)>;

inline constexpr std::size_t TARGET_BLOCK_SIZE = SCRATCH_BLOCK_SIZE;

}  // namespace gazconv
