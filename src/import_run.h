// The run of gazconv-import: read the export through the file seam, convert
// it, replace the output through the same seam and replacement policy as
// gazconv's planet10.gaz (or write standard output), and say what was done
// on standard error.
#pragma once

#include <string_view>

#include "file_access.h"
#include "function_ref.h"
#include "import_command_line.h"

namespace gazconv::import {

inline constexpr std::string_view MESSAGE_PREFIX = "gazconv-import: ";
inline constexpr std::string_view NO_MEMORY_MESSAGE = "gazconv-import: Not enough memory for the import\n";

// Writes all of the bytes to standard output, or gives false.
using StandardOutputWriter = FunctionRef<bool(std::string_view bytes)>;

// Runs the import that `command` asks for: `source` is the export, `target`
// the output (unused under -o -), both of the platform layer made for their
// names; every message goes to `errors`, one line each. Gives the exit
// status: 0 after the summary, 1 after the message of a failure, with the
// output as it was.
int run_import(const ImportCommand& command, SourceFile& source, TargetFiles& target, Messages& errors,
               StandardOutputWriter write_standard_output);

}  // namespace gazconv::import
