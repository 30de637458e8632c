// The crater tag of a feature line: where its two forms part, and its text
// from the real size by the exact path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fixed_text.h"

namespace gazconv {

// The double nearest to 9.9: a crater tag shows the integer part of a real
// size above it and the size with one decimal otherwise. The fast tiers
// decide "above" from the size's text, against 9.9 exactly, in tenths.
inline constexpr double CRATER_SIZE_THRESHOLD = 9.9;
inline constexpr std::uint32_t CRATER_THRESHOLD_TENTHS = 99;

// The longest tag: "C", the longest number text, a blank.
inline constexpr std::size_t CRATER_TAG_CAPACITY = 1 + FIXED_TEXT_CAPACITY + 1;

// Writes a crater's tag for its real size at `out`, blank included: "C%3d "
// with the size truncated toward zero when it is above
// CRATER_SIZE_THRESHOLD, else "C%3.1lf ". Sizes of 2^31 or more show their
// exact integer part in full. Gives its length.
//   9.9 -> "C9.9 ",  9.95 -> "C  9 ",  1234.5 -> "C1234 ",  1e10 -> "C10000000000 "
std::size_t write_crater_tag(char* out, double real_size);

}  // namespace gazconv
