// The conversion run: one pass from "lushgaz.txt" to "planet10.gaz" in the
// current directory, with its progress messages and exit status.
#pragma once

#include <span>
#include <string>

#include "gazetteer.h"
#include "target_gazetteer.h"

namespace gazconv {

inline constexpr const char* SOURCE_FILE_NAME = "lushgaz.txt";
inline constexpr const char* TARGET_FILE_NAME = "planet10.gaz";

inline constexpr int EXIT_COMPLETE = 0;
inline constexpr int EXIT_FAILED = -1;

// Runs the whole conversion and gives the process's exit status: 0 after
// "Done!", -1 after any failure message. Writes only to standard output.
int run_conversion();

enum class ConversionStatus { complete, too_many_features, target_not_created, target_not_written };

// What a conversion tells its caller between the stages, and where the
// target goes. `loaded` is called after loading and before ordering;
// `ordered` after ordering and before writing, and gives false when the
// target cannot be made, which stops the conversion. Either may be null.
struct ConversionSteps {
    void* context = nullptr;
    void (*loaded)(void* context) = nullptr;
    bool (*ordered)(void* context) = nullptr;
    TargetSink target{};
};

// The conversion itself: loads the records of `source` (cleaned in place,
// and viewed by the records until the call returns), orders them and writes
// the target gazetteer through `steps.target`. Nothing is written when the
// source holds more reads than the record table has room for.
ConversionStatus convert_gazetteer(std::span<char> source, const ConversionSteps& steps);

// The same conversion with the target appended to `target`.
ConversionStatus convert_gazetteer(std::span<char> source, std::string& target);

}  // namespace gazconv
