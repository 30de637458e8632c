// gazconv: converts "lushgaz.txt" into "planet10.gaz" in the current
// directory. Arguments and the environment are ignored, but for "--help"
// (or "-h") and "--version" alone, which are answered without touching a file.
#include <cstddef>

#include "command_line.h"
#include "conversion_run.h"
#include "file_access.h"

int main(int argc, char* argv[]) {
    if (const auto status = gazconv::answer_command_line({argv, static_cast<std::size_t>(argc)})) return *status;
    if (!gazconv::prepare_process()) return gazconv::EXIT_FAILED;
    return gazconv::run_conversion(gazconv::platform_files());
}
