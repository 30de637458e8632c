// Decimal text to whole units and back, digit by digit.
#include "import_decimal.h"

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

}  // namespace

DecimalStatus read_decimal(std::string_view text, unsigned decimals, std::int64_t& units) {
    units = 0;
    if (decimals > MAX_DECIMALS) return DecimalStatus::not_decimal;
    text = without_blanks(text);
    if (text.empty()) return DecimalStatus::empty;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    if (whole.empty() && fraction.empty()) return DecimalStatus::not_decimal;
    for (const char byte : whole) {
        if (!is_digit(byte)) return DecimalStatus::not_decimal;
    }
    for (const char byte : fraction) {
        if (!is_digit(byte)) return DecimalStatus::not_decimal;
    }
    std::size_t first = 0;
    while (first < whole.size() && whole[first] == '0') ++first;
    if (whole.size() - first > MAX_INTEGER_DIGITS) return DecimalStatus::too_large;
    std::int64_t value = 0;
    for (std::size_t i = first; i < whole.size(); ++i) value = value * 10 + (whole[i] - '0');
    for (unsigned i = 0; i < decimals; ++i) value = value * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    if (fraction.size() > decimals && fraction[decimals] >= '5') ++value;
    units = negative ? -value : value;
    return DecimalStatus::done;
}

void append_decimal(std::string& out, std::int64_t units, unsigned decimals, std::size_t width) {
    char digits[32];
    std::size_t count = 0;
    const bool negative = units < 0;
    // The magnitude as unsigned, which also holds that of the lowest value.
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0 || count <= decimals);
    const std::size_t length = count + (decimals > 0 ? 1 : 0) + (negative ? 1 : 0);
    if (length < width) out.append(width - length, ' ');
    if (negative) out.push_back('-');
    for (std::size_t i = count; i-- > 0;) {
        out.push_back(digits[i]);
        if (i == decimals && decimals > 0) out.push_back('.');
    }
}

}  // namespace gazconv::import
