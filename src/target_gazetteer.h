// The target gazetteer "planet10.gaz": its lines, and the exact rendering of
// the numbers in them. Every line ends in CR LF on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gazetteer.h"

namespace gazconv {

// The double nearest to 9.9: a crater tag shows the integer part of a real
// size above it and the size with one decimal otherwise.
inline constexpr double CRATER_SIZE_THRESHOLD = 9.9;

// Longest text of a rendered number: a sign, the 309 integer digits of the
// largest double, a point and two decimals.
inline constexpr std::size_t FIXED_TEXT_CAPACITY = 1 + 309 + 1 + 2;

// Fixed-point text of `value` with `decimals` (1 or 2) decimals, without
// padding, into `text` (FIXED_TEXT_CAPACITY bytes at least); gives its length.
// Any other `decimals` is a caller's fault, asserted in Debug builds; a
// Release build takes 1 for less and 2 for more.
// The exact value of the double is first brought to 17 significant digits,
// then to `decimals` decimals, both times half away from zero. Zero of either
// sign is "0.00"; any other negative value keeps its sign, also when it
// rounds to zero. Infinities are "inf" and "-inf".
//   0.125, 2      -> "0.13"  (exact tie, away from zero)
//   12.315, 2     -> "12.32" (held as 12.3149999999999995..., whose 17 digits are 12.315000000000000)
//   2.675, 2      -> "2.67"  (held as 2.67499999999999982..., 17 digits 2.6749999999999998)
//   -0.001, 2     -> "-0.00"
std::size_t write_fixed(double value, int decimals, char* text);

// Appends the fixed-point text of `value`, blanks in front up to `width`.
void append_fixed(std::string& out, double value, int decimals, std::size_t width);

// Appends the decimal text of `value`, blanks in front up to `width`.
//   9 -> "  9",  1234 -> "1234",  -5 -> " -5"
void append_integer(std::string& out, std::int32_t value, std::size_t width);

// Appends a crater's tag for its real size, blank included: "C%3d " with the
// size truncated toward zero when it is above CRATER_SIZE_THRESHOLD, else
// "C%3.1lf ". Sizes of 2^31 or more show their exact integer part in full.
//   9.9 -> "C9.9 ",  9.95 -> "C  9 ",  1234.5 -> "C1234 ",  1e10 -> "C10000000000 "
void append_crater_tag(std::string& out, double real_size);

// The numbers of a feature line, each read from one field of a record.
enum class LineNumber {
    latitude,    // read_real_field, as "%6.2lf"
    longitude,   // convert_longitude of read_real_field, as "%6.2lf"
    crater_tag,  // the crater tag of read_real_field, blank included
};

// Room at `out` that write_line_number and both of its paths may use.
inline constexpr std::size_t LINE_NUMBER_CAPACITY = 1 + FIXED_TEXT_CAPACITY + 1;

// The text of a line number, padding included, from the field at `column`:
// read_real_field, then convert_longitude for the longitude, then the
// exact renderer (write_fixed) or the crater tag. Gives its length.
std::size_t write_line_number_from_double(std::string_view record, std::size_t column, LineNumber number, char* out);

// The same bytes as write_line_number_from_double, derived from the field's text
// where it is plain (read_plain_field) by exact decimal arithmetic, the
// double aside. The text's value rounded half away from zero gives the shown
// decimals: the double, and its 17-digit form, lie within 10^-10 of the
// text's value (a value below 2^17 is held to within 2^-37, and the
// longitude's subtraction from 360 adds as much again), while a text of at
// most 9 decimals that is no halfway point of the shown decimals lies at
// least 10^-9 from one. At a halfway point the double decides after all, by
// whether its 17-digit form reaches the point. The crater tag's test "above
// 9.9" and its truncation follow from the text too, which is 9.9 exactly or
// at least 10^-9 away from it, and an integer or at least 10^-9 below the
// next one. Gives nullopt where it cannot decide: a field that is not plain.
//   "  -32.928", latitude  -> "-32.93"
//   "  12.315",  latitude  -> " 12.32"  (12.314999999999999502..., 17 digits 12.315000000000000)
//   "   2.675",  latitude  -> "  2.67"  (2.67499999999999982236..., 17 digits 2.6749999999999998)
//   "0.001",     longitude -> "360.00";  "360" -> "  0.00";  "400" -> "-40.00";  "-0" -> "  0.00"
//   "9.95",      crater    -> "C  9 ";   "9.9" -> "C9.9 ";   "0.25" -> "C0.3 "
//   "1.5e2"                -> nullopt
std::optional<std::size_t> write_line_number_shortcut(std::string_view record, std::size_t column, LineNumber number,
                                                      char* out);

// The shortcut where it decides, the exact path otherwise.
std::size_t write_line_number(std::string_view record, std::size_t column, LineNumber number, char* out);

// Room at `out` that write_feature_line may use: a crater tag, the comment
// mark, two numbers with their blanks, the name and the line end.
inline constexpr std::size_t FEATURE_LINE_CAPACITY = (1 + FIXED_TEXT_CAPACITY + 1) + 1 + 2 * (FIXED_TEXT_CAPACITY + 1) +
                                                     NAME_WIDTH + 2;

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

// The longitude as the target gazetteer holds it: negated, then moved up by
// 360 when that leaves it below zero. 20.5 -> 339.5, -1 -> 1, 0 -> -0.0.
double convert_longitude(double longitude);

// Where the bytes of the target gazetteer go: `write` is handed them in
// blocks of at most TARGET_BLOCK_SIZE bytes (or one record's lines where
// they are longer), in order, and gives false when it could not take them.
struct TargetSink {
    void* context;
    bool (*write)(void* context, const char* bytes, std::size_t size);
};

inline constexpr std::size_t TARGET_BLOCK_SIZE = SCRATCH_BLOCK_SIZE;

// A sink that appends everything to `target`.
TargetSink string_sink(std::string& target);

// Writes the whole target gazetteer for the records, in the order given,
// through `sink`: a header line at each change of type text, a crater tag
// for craters, and the comment mark from the first "Lacus" record on. Any
// record is taken, however long. Gives false, having stopped, when the sink
// failed.
bool write_target_gazetteer(std::span<const std::string_view> records, const TargetSink& sink);

}  // namespace gazconv
