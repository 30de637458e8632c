// The shapefile package as downloaded: a zip archive that holds the dBase
// table (.dbf) among the shapes. Its one .dbf is found in the archive's
// central directory and inflated with zlib.
#pragma once

#include <string>
#include <string_view>

namespace gazconv::import {

// Whether `bytes` start as a zip archive (a local file header).
bool looks_like_zip(std::string_view bytes);

// The one entry of the zip archive `bytes` whose name ends in ".dbf" (any
// case), stored or deflated, its size and CRC-32 checked: its bytes in
// `table` and its name in `name`. Gives the failure ("holds no .dbf", a
// broken or unsupported archive), or an empty text.
std::string read_zip_table(std::string_view bytes, std::string& table, std::string& name);

}  // namespace gazconv::import
