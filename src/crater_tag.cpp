// The crater tag from a real size, by the exact renderer.
#include "crater_tag.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "number_words.h"

namespace gazconv {

namespace {

// Sizes from here on do not fit the int of the integer form of the tag.
constexpr double INT32_LIMIT = 2147483648.0;
static_assert(INT32_LIMIT - 1 == static_cast<double>(std::numeric_limits<std::int32_t>::max()));

}  // namespace

std::size_t write_crater_tag(char* out, double real_size) {
    std::size_t length = 0;
    out[length++] = 'C';
    char* const number = out + length;
    if (!(real_size > CRATER_SIZE_THRESHOLD)) {
        length += pad_front(number, write_fixed(real_size, TAG_DECIMALS, number), TAG_NUMBER_WIDTH);
    } else if (real_size < INT32_LIMIT) {
        // The conversion truncates toward zero.
        const char* const end = std::to_chars(number, number + FIXED_TEXT_CAPACITY, static_cast<std::int32_t>(real_size)).ptr;
        length += pad_front(number, static_cast<std::size_t>(end - number), TAG_NUMBER_WIDTH);
    } else if (std::isinf(real_size)) {
        length += write_text(number, "inf");
    } else {
        // Too large for an int: the exact integer part, written in full.
        const char* const end =
            std::to_chars(number, number + FIXED_TEXT_CAPACITY, std::trunc(real_size), std::chars_format::fixed, 0).ptr;
        length = static_cast<std::size_t>(end - out);
    }
    out[length++] = ' ';
    return length;
}

}  // namespace gazconv
