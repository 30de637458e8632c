// Builds source lines with each field at its column, as the gazetteer lays them out.
#pragma once

#include <string>
#include <string_view>

#include "gazetteer.h"

namespace gazconv::testing {

inline void put_at(std::string& line, std::size_t column, std::string_view text) {
    if (line.size() < column) line.resize(column, ' ');
    line.replace(column, std::min(text.size(), line.size() - column), text);
}

// A source line (no line end) with the given field texts at their columns.
inline std::string make_line(std::string_view name, std::string_view latitude, std::string_view longitude,
                             std::string_view size, std::string_view type) {
    std::string line;
    put_at(line, 0, name);
    put_at(line, LATITUDE_COLUMN, latitude);
    put_at(line, LONGITUDE_COLUMN, longitude);
    put_at(line, SIZE_COLUMN, size);
    put_at(line, TYPE_COLUMN, type);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace gazconv::testing
