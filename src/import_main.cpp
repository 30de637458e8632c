// gazconv-import: converts an export of the gazetteer into lushgaz.txt (or
// the file that -o names). --help and --version alone are answered on
// standard output without touching a file.
#include <cstddef>
#include <cstdio>

#include "import_command_line.h"
#include "import_platform.h"
#include "import_run.h"

namespace {

int answer(std::string_view text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return std::fflush(stdout) == 0 && written ? 0 : gazconv::import::EXIT_BAD_INPUT;
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace gazconv::import;
    const ImportCommand command = read_import_command_line({argv, static_cast<std::size_t>(argc)});
    switch (command.request) {
        case ImportRequest::help: return answer(import_help_text());
        case ImportRequest::version: return answer(import_version_text());
        case ImportRequest::wrong: {
            const std::string text = std::string(MESSAGE_PREFIX) + command.problem + "\n" + std::string(import_usage_text());
            std::fwrite(text.data(), 1, text.size(), stderr);
            return EXIT_WRONG_COMMAND_LINE;
        }
        case ImportRequest::import: break;
    }
    return run_import(command, import_platform_files());
}
