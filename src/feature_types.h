// The feature types of the rules: the fixed table whose order the target
// gazetteer follows, and a type text's rank in it.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "gazetteer.h"

namespace gazconv {

inline constexpr int UNKNOWN_TYPE_RANK = 50;

// A type text ranks at the position of the entry that it equals ignoring case.
inline constexpr std::array<std::string_view, 21> FEATURE_TYPE_ORDER = {
    "Mare",   "Crater", "Mons",  "Montes", "Landing", "LANDING SITE", "Lacus",
    "Vallis", "Promon", "Dorsum", "Dorsa", "Catena",  "Ejecta",       "Rimae",
    "Rima",   "Fossa",  "Impact", "Oceanus", "Palus", "Rupes",        "Sinus",
};

// Position of the type text in FEATURE_TYPE_ORDER, whole text against whole
// entry ignoring case; UNKNOWN_TYPE_RANK when it equals none.
//   "CRATER" -> 1,  "Montes" -> 3,  "Landing site" -> 5,  "Crater rim" -> 50,  "" -> 50
inline int type_rank(std::string_view type_text) {
    int rank = UNKNOWN_TYPE_RANK;
    for (std::size_t position = 0; position < FEATURE_TYPE_ORDER.size(); ++position) {
        if (compare_ignoring_case(FEATURE_TYPE_ORDER[position], type_text) == 0) rank = static_cast<int>(position);
    }
    return rank;
}

}  // namespace gazconv
