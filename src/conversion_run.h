// The conversion run: one pass from "lushgaz.txt" to "planet10.gaz" in the
// current directory, with its progress messages and exit status.
#pragma once

#include <string_view>

#include "file_access.h"
#include "gazetteer.h"
#include "target_gazetteer.h"

namespace gazconv {

inline constexpr int EXIT_COMPLETE = 0;
inline constexpr int EXIT_FAILED = -1;

// The messages of a run that fails, each its last output.
inline constexpr std::string_view SOURCE_NOT_OPENED_MESSAGE = "Couldn't open lushgaz.txt";
inline constexpr std::string_view SOURCE_NOT_READ_MESSAGE = "Couldn't read lushgaz.txt";
inline constexpr std::string_view TOO_MANY_FEATURES_MESSAGE = "Too many features in lushgaz.txt (more than 10000)";
inline constexpr std::string_view NO_MEMORY_MESSAGE = "Not enough memory to convert lushgaz.txt";
inline constexpr std::string_view TARGET_NOT_CREATED_MESSAGE = "Couldn't create planet10.gaz";
inline constexpr std::string_view TARGET_NOT_WRITTEN_MESSAGE = "Couldn't write planet10.gaz";
inline constexpr std::string_view TARGET_INCOMPLETE_MESSAGE = "Couldn't write planet10.gaz: it is incomplete";
// These two are followed by the temporary file's name (TargetFiles::temporary_name).
inline constexpr std::string_view TEMPORARY_LEFT_MESSAGE = "Couldn't write planet10.gaz; couldn't remove ";
inline constexpr std::string_view TARGET_HELD_MESSAGE = "Couldn't write planet10.gaz: the new gazetteer is in ";
static_assert(MAX_FEATURES == 10000, "the message above names the table's capacity");

// Runs the whole conversion through `files` and gives the process's exit
// status: 0 after "Done!", -1 after any failure message. Every message goes
// to files.messages.
int run_conversion(const RunFiles& files);

}  // namespace gazconv
