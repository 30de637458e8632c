// The text of an export: UTF-8 checked, and names converted to the bytes of
// Windows-1252 that lushgaz.txt holds, with the letters of Latin Extended-A
// that Windows-1252 lacks folded to their Latin base letters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gazconv::import {

// The offset of the first byte of `text` that is not part of well-formed
// UTF-8 (overlong forms, surrogates and values beyond U+10FFFF included),
// or text.size() when all of it is.
std::size_t find_bad_utf8(std::string_view text);

enum class TextStatus {
    done,
    folded,         // done, with at least one letter folded to its base letter
    not_windows,    // a character that neither Windows-1252 nor the folding holds
    control,        // a control character (a tab, a line end, ...), which no field may hold
};

// Converts well-formed UTF-8 `text` into Windows-1252 in `out` (replaced).
// Latin Extended-A letters outside Windows-1252 become their base letters
// (ě -> e, Ł -> L, ĳ -> ij); the right single quotation mark becomes the
// apostrophe, as gazconv reads its Windows-1252 byte. `bad` is set to the
// offending character's UTF-8 bytes when the status is not_windows or control.
//   "Anděl"    -> "Andel", folded
//   "Šafařík"  -> "\x8A" "afar\xEDk", folded (Š and í are Windows-1252)
//   "Hédervári" -> "H\xE9derv\xE1ri", done
TextStatus to_windows_1252(std::string_view text, std::string& out, std::string_view& bad);

// Appends the Windows-1252 `text` as UTF-8 (for messages).
void append_utf8_of_windows_1252(std::string& out, std::string_view text);

}  // namespace gazconv::import
