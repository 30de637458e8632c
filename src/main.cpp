// gazconv: converts "lushgaz.txt" into "planet10.gaz" in the current
// directory. Arguments and the environment are ignored, but for "--help"
// (or "-h") and "--version" alone, which are answered without touching a file.
#include <cstddef>
#include <new>

#include "command_line.h"
#include "conversion_run.h"
#include "file_access.h"
#include "memory_reserve.h"

int main(int argc, char* argv[]) {
    if (const auto status = gazconv::answer_command_line({argv, static_cast<std::size_t>(argc)})) return *status;
    if (!gazconv::prepare_process()) return gazconv::EXIT_FAILED;
    // Memory short from the start, or for the program's files, ends as
    // memory running out later does, before any file is touched.
    try {
        if (gazconv::keep_memory_reserve()) return gazconv::run_conversion(gazconv::platform_files());
    } catch (const std::bad_alloc&) {
    }
    gazconv::standard_output().show_message(gazconv::NO_MEMORY_MESSAGE);
    return gazconv::EXIT_FAILED;
}
