// The conversion run: one pass from "lushgaz.txt" to "planet10.gaz" in the
// current directory, with its progress messages and exit status.
#pragma once

#include <string>
#include <vector>

#include "gazetteer.h"

namespace gazconv {

inline constexpr const char* SOURCE_FILE_NAME = "lushgaz.txt";
inline constexpr const char* TARGET_FILE_NAME = "planet10.gaz";

inline constexpr int EXIT_COMPLETE = 0;
inline constexpr int EXIT_FAILED = -1;

// Runs the whole conversion and gives the process's exit status: 0 after
// "Done!", -1 after any failure message. Writes only to standard output.
int run_conversion();

enum class ConversionStatus { complete, too_many_features };

// The conversion without files or messages: loads `source`, orders the
// records and appends the target gazetteer to `target`. Nothing is appended
// when the source holds more reads than the record table has room for.
ConversionStatus convert_gazetteer(std::vector<char> source, std::string& target);

}  // namespace gazconv
