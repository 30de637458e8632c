// UTF-8 checking and the conversion of names to Windows-1252.
#include "import_text.h"

#include "gazetteer.h"

#include <array>
#include <cstdint>

namespace gazconv::import {

namespace {

// The characters of Windows-1252's bytes 0x80 to 0x9F; 0 where it has none.
constexpr std::array<char32_t, 32> HIGH_CONTROLS_TABLE = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// This mark has a table entry of its own, but to_windows_1252 looks for it first and writes an
// apostrophe.
constexpr char32_t RIGHT_SINGLE_QUOTATION_MARK = 0x2019;

// The base letters of U+0100 to U+017F, two to a character: a second blank
// for one letter, "IJ"/"ij" for the ligatures; "**" where Windows-1252 has
// the letter itself (Œ œ Š š Ÿ Ž ž).
constexpr std::string_view LATIN_EXTENDED_A_BASES =
    "A a A a A a C c C c C c C c D d D d E e E e E e E e E e G g G g G g G g H h H h "  // U+0100
    "I i I i I i I i I i IJijJ j K k k L l L l L l L l L l N n N n N n n N n O o O o "  // U+0128
    "O o ****R r R r R r S s S s S s ****T t T t T t U u U u U u U u U u U u W w Y y "  // U+0150
    "**Z z Z z ****s ";  // U+0178

// A pair dropped or added would shift every letter after it. The lookup takes the pair at twice
// the distance from U+0100, so 128 letters need 256 bytes.
static_assert(LATIN_EXTENDED_A_BASES.size() == 2 * 128, "two bytes for each of U+0100 to U+017F");

// Decodes the well-formed UTF-8 character at text[at], moving `at` past it.
char32_t next_character(std::string_view text, std::size_t& at) {
    // The cast passes through unsigned char because a signed char of 0xC4 would widen to a huge
    // value and spoil the comparisons and shifts below.
    const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[i])); };
    // Neither the length nor the continuation bytes are checked from here on, so the text must
    // already have passed find_bad_utf8. The lead byte alone then tells the length.
    const char32_t lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    if (lead < 0xE0) {
        // The lead gives five bits and the second byte six: ě is C4 9B, so (4 << 6) | 0x1B =
        // 0x11B.
        const char32_t value = ((lead & 0x1F) << 6) | (byte(at + 1) & 0x3F);
        at += 2;
        return value;
    }
    if (lead < 0xF0) {
        const char32_t value = ((lead & 0x0F) << 12) | ((byte(at + 1) & 0x3F) << 6) | (byte(at + 2) & 0x3F);
        at += 3;
        return value;
    }
    const char32_t value = ((lead & 0x07) << 18) | ((byte(at + 1) & 0x3F) << 12) | ((byte(at + 2) & 0x3F) << 6) |
                           (byte(at + 3) & 0x3F);
    at += 4;
    return value;
}

}  // namespace

std::size_t find_bad_utf8(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t at = 0;
    while (at < text.size()) {
        // Eight ASCII bytes at a time, the usual case of an export.
        constexpr std::size_t WORD = sizeof(std::uint64_t);
        // The words are joined by OR, so that one test of the high bits covers 32 bytes. The
        // position never passes the end, which keeps the unsigned subtraction from wrapping.
        while (text.size() - at >= 4 * WORD &&
               ((little_endian_word(text.data() + at) | little_endian_word(text.data() + at + WORD) |
                 little_endian_word(text.data() + at + 2 * WORD) | little_endian_word(text.data() + at + 3 * WORD)) &
                HIGH_BITS) == 0) {
            at += 4 * WORD;
        }
        // Here either fewer than 32 bytes remain or the next 32 hold a byte outside ASCII. Steps
        // of 16 and then 8 bytes come before the byte by byte path.
        while (text.size() - at >= 2 * WORD &&
               ((little_endian_word(text.data() + at) | little_endian_word(text.data() + at + WORD)) & HIGH_BITS) == 0) {
            at += 2 * WORD;
        }
        // The steps above may stop exactly at the end, where reading a lead byte would leave the
        // text.
        if (at == text.size()) break;
        if (text.size() - at >= WORD && (little_endian_word(text.data() + at) & HIGH_BITS) == 0) {
            at += WORD;
            continue;
        }
        const unsigned lead = byte(at);
        if (lead < 0x80) {
            ++at;
            continue;
        }
        std::size_t length = 0;
        unsigned low = 0x80, high = 0xBF;  // the range of the second byte
        // 0xC0 and 0xC1 could begin only overlong forms, 0x80 to 0xBF continue a character, and
        // 0xF5 upwards would pass U+10FFFF, so all of these reach the last branch.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // no overlong form
            if (lead == 0xED) high = 0x9F;  // no surrogate
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
        } else {
            return at;
        }
        // A character cut off by the end is reported at its lead byte, and so are the failures
        // below. For "a" followed by E0 80 80 the result is 1, since 0x80 is below the 0xA0 that a
        // lead of E0 demands.
        if (text.size() - at < length) return at;
        if (byte(at + 1) < low || byte(at + 1) > high) return at;
        // The second byte has already been held to its narrower range; the later ones need just 10
        // as their top bits.
        for (std::size_t i = 2; i < length; ++i) {
            if ((byte(at + i) & 0xC0) != 0x80) return at;
        }
        at += length;
    }
    return at;
}

TextStatus to_windows_1252(std::string_view text, std::string& out, std::string_view& bad) {
    out.clear();
    bad = {};
    // Printable ASCII, the usual name, as it is.
    bool plain = true;
    // A byte of 0x80 or more fails one of the two comparisons whether char is signed or not. Empty
    // text stays plain and gives an empty result with the status done.
    for (const char byte : text) plain = plain && byte >= 0x20 && byte < 0x7F;
    if (plain) {
        out.assign(text);
        return TextStatus::done;
    }
    // Malformed UTF-8 is no character at all.
    if (const std::size_t broken = find_bad_utf8(text); broken != text.size()) {
        // A broken sequence has no sure length, so just its first byte is given.
        bad = text.substr(broken, 1);
        return TextStatus::not_windows;
    }
    bool folded = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = at;
        const char32_t character = next_character(text, at);
        // U+0080 to U+009F have to stop here: pushed as bytes they would turn into printable
        // Windows-1252 characters, U+0080 into the euro sign.
        if (character < 0x20 || character == 0x7F || (character >= 0x80 && character < 0xA0)) {
            bad = text.substr(start, at - start);
            return TextStatus::control;
        }
        if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) {
            // In these ranges the code point equals the byte: í is U+00ED and becomes 0xED.
            out.push_back(static_cast<char>(static_cast<unsigned char>(character)));
            continue;
        }
        // This has to come before the table search, which would find the mark and write byte 0x92.
        if (character == RIGHT_SINGLE_QUOTATION_MARK) {
            out.push_back('\'');
            folded = true;
            continue;
        }
        if (character >= 0x100 && character <= 0x17F) {
            // ě is U+011B, 27 letters in, so the pair at 54 is "e " and gives e. ĳ is U+0133, and
            // its pair at 102 gives both i and j. Š has "**" and goes on to the table, so it does
            // not count as folded.
            const std::string_view base = LATIN_EXTENDED_A_BASES.substr(2 * (character - 0x100), 2);
            if (base != "**") {
                out.push_back(base[0]);
                if (base[1] != ' ') out.push_back(base[1]);
                folded = true;
                continue;
            }
        }
        bool found = false;
        // The zeros cannot match, because what arrives here is U+0100 or above. The index plus
        // 0x80 is the byte: Œ stands at 12 and becomes 0x8C.
        for (std::size_t i = 0; i < HIGH_CONTROLS_TABLE.size(); ++i) {
            if (HIGH_CONTROLS_TABLE[i] == character) {
                out.push_back(static_cast<char>(0x80 + i));
                found = true;
                break;
            }
        }
        if (!found) {
            // The view points into the caller's text and lasts no longer than that does. The
            // output still holds what was converted before this character.
            bad = text.substr(start, at - start);
            return TextStatus::not_windows;
        }
    }
    return folded ? TextStatus::folded : TextStatus::done;
}

void append_utf8_of_windows_1252(std::string& out, std::string_view text) {
    for (const char byte : text) {
        const auto value = static_cast<unsigned char>(byte);
        char32_t character = value;
        // Outside 0x80 to 0x9F the byte's value is already its code point.
        if (value >= 0x80 && value < 0xA0) character = HIGH_CONTROLS_TABLE[value - 0x80];
        if (character < 0x80) {
            out.push_back(static_cast<char>(character));
        } else if (character < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (character >> 6)));
            out.push_back(static_cast<char>(0x80 | (character & 0x3F)));
        } else {
            // Three bytes are enough, as no table entry passes U+FFFF: byte 0x80 is U+20AC and
            // becomes E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (character >> 12)));
            out.push_back(static_cast<char>(0x80 | ((character >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (character & 0x3F)));
        }
    }
}

}  // namespace gazconv::import
