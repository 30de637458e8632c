// Decimal text to whole units and back, digit by digit.
#include "import_decimal.h"

#include <cstdint>
#include <cstring>

namespace gazconv::import {

namespace {

constexpr unsigned MAX_DECIMALS = 6;
// Integer digits beyond leading zeros; any field's limit has far fewer.
constexpr std::size_t MAX_INTEGER_DIGITS = 9;

bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }

std::string_view without_blanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

constexpr std::int64_t POWERS_OF_TEN[MAX_DECIMALS + 1] = {1, 10, 100, 1000, 10000, 100000, 1000000};

// The usual field of an export, "-12.02": a sign, at most six whole digits,
// at most `decimals` decimals and nothing else, which needs no rounding and
// no check of its size; false for any other text, which the full reading
// takes.
bool read_plain_decimal(std::string_view text, unsigned decimals, std::int64_t& units) {
    constexpr std::size_t MAX_WHOLE = 6;
    const std::size_t size = text.size();
    if (size == 0) return false;
    const bool negative = text[0] == '-';
    std::size_t at = negative || text[0] == '+' ? 1 : 0;
    const std::size_t whole_start = at;
    std::int64_t value = 0;
    for (; at < size && is_digit(text[at]) && at - whole_start < MAX_WHOLE; ++at) value = value * 10 + (text[at] - '0');
    const std::size_t whole = at - whole_start;
    unsigned kept = 0;
    if (at < size && text[at] == '.') {
        ++at;
        for (; at < size && is_digit(text[at]) && kept < decimals; ++at, ++kept) value = value * 10 + (text[at] - '0');
    }
    if (at != size || whole + kept == 0) return false;
    value *= POWERS_OF_TEN[decimals - kept];
    units = negative ? -value : value;
    return true;
}

}  // namespace

DecimalStatus read_decimal_exact(std::string_view text, unsigned decimals, std::int64_t& units);

DecimalStatus read_decimal(std::string_view text, unsigned decimals, std::int64_t& units) {
    units = 0;
    if (decimals > MAX_DECIMALS) return DecimalStatus::not_decimal;
    if (read_plain_decimal(text, decimals, units)) return DecimalStatus::done;
    return read_decimal_exact(text, decimals, units);
}

DecimalStatus read_decimal_exact(std::string_view text, unsigned decimals, std::int64_t& units) {
    units = 0;
    if (decimals > MAX_DECIMALS) return DecimalStatus::not_decimal;
    text = without_blanks(text);
    if (text.empty()) return DecimalStatus::empty;
    bool negative = false;
    std::size_t at = 0;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        at = 1;
    }
    // One pass: the whole part, then the decimals kept, the first dropped
    // one (which rounds) and the rest, which must be digits too.
    std::int64_t value = 0;
    std::size_t whole_digits = 0;  // beyond leading zeros
    bool any_digit = false;
    for (; at < text.size() && is_digit(text[at]); ++at) {
        any_digit = true;
        if (value == 0 && text[at] == '0') continue;
        if (++whole_digits > MAX_INTEGER_DIGITS) {
            // Too many digits for any field, if the rest is a decimal at all.
            for (; at < text.size() && is_digit(text[at]); ++at) {}
            if (at < text.size() && text[at] == '.') ++at;
            for (; at < text.size() && is_digit(text[at]); ++at) {}
            return at == text.size() ? DecimalStatus::too_large : DecimalStatus::not_decimal;
        }
        value = value * 10 + (text[at] - '0');
    }
    unsigned kept = 0;
    bool round_up = false;
    if (at < text.size() && text[at] == '.') {
        ++at;
        for (; at < text.size() && is_digit(text[at]); ++at) {
            any_digit = true;
            if (kept < decimals) {
                value = value * 10 + (text[at] - '0');
                ++kept;
            } else if (kept == decimals) {
                round_up = text[at] >= '5';
                ++kept;
            }
        }
    }
    if (at != text.size() || !any_digit) return DecimalStatus::not_decimal;
    for (; kept < decimals; ++kept) value *= 10;
    if (round_up) ++value;
    units = negative ? -value : value;
    return DecimalStatus::done;
}

void append_decimal(std::string& out, std::int64_t units, unsigned decimals, std::size_t width) {
    // The magnitude's digits, the last first; as unsigned, the magnitude
    // also holds that of the lowest value.
    char digits[24];
    std::size_t count = 0;
    const bool negative = units < 0;
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    // Then the text: the sign, the whole part (at least a 0), the point and
    // every decimal, zeros in front of the digits where they are fewer.
    char text[48];
    std::size_t length = 0;
    if (decimals > sizeof text - 2 - sizeof digits) {  // more decimals than any field has
        const std::size_t long_length = std::size_t{negative} + 2 + decimals;
        if (long_length < width) out.append(width - long_length, ' ');
        if (negative) out.push_back('-');
        out.append("0.");
        out.append(decimals - count, '0');
        for (std::size_t i = count; i-- > 0;) out.push_back(digits[i]);
        return;
    }
    if (negative) text[length++] = '-';
    if (count <= decimals) {
        text[length++] = '0';
    } else {
        for (std::size_t i = count; i-- > decimals;) text[length++] = digits[i];
    }
    if (decimals > 0) {
        text[length++] = '.';
        for (std::size_t i = decimals; i-- > 0;) text[length++] = i < count ? digits[i] : '0';
    }
    if (length < width) out.append(width - length, ' ');
    out.append(text, length);
}

bool write_decimal_field(char* field, std::size_t width, std::int64_t units, unsigned decimals) {
    const bool negative = units < 0;
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
    std::size_t at = width;  // the byte before which the next one goes
    // Two digits at a time where two are left to write.
    const auto put_pair = [&](std::uint64_t pair) {
        field[--at] = static_cast<char>('0' + pair % 10);
        field[--at] = static_cast<char>('0' + pair / 10);
    };
    unsigned written = 0;
    for (; written + 2 <= decimals; written += 2) {
        if (at < 2) return false;
        put_pair(magnitude % 100);
        magnitude /= 100;
    }
    if (written < decimals) {
        if (at == 0) return false;
        field[--at] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    if (decimals > 0) {
        if (at == 0) return false;
        field[--at] = '.';
    }
    const std::size_t whole_end = at;
    while (magnitude >= 10) {
        if (at < 2) return false;
        put_pair(magnitude % 100);
        magnitude /= 100;
    }
    if (magnitude != 0 || at == whole_end) {
        // The first whole digit, or the 0 of a whole part that is nothing.
        if (at == 0) return false;
        field[--at] = static_cast<char>('0' + magnitude);
    }
    if (negative) {
        if (at == 0) return false;
        field[--at] = '-';
    }
    std::memset(field, ' ', at);
    return true;
}

}  // namespace gazconv::import
