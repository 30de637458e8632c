// What the tests build: source lines with each field at its column, as the
// gazetteer lays them out, the records of the worked example, and target
// text with CR LF line ends.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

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

// The lines joined, each with CR LF after it.
inline std::string crlf_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

// The records of the worked example.
inline const std::string MARE = make_line("Mare Example", "15.5", "-30.25", "300", "Mare");
inline const std::string ALPHA = make_line("Alpha", "-5.25", "20.5", "12.7", "Crater");
inline const std::string BETA = make_line("Beta", "0.125", "0", "0.75", "Crater");
inline const std::string LACUS = make_line("Lacus Gamma", "40", "-1", "20", "Lacus");
inline const std::string VALLIS = make_line("Vallis Delta", "-12.315", "359", "150", "Vallis");
inline const std::string EPSILON = make_line("Epsilon", "-0.001", "0.001", "9.95", "CRATER");

}  // namespace gazconv::testing
