// gazconv-import: converts an export of the gazetteer into lushgaz.txt (or
// the file that -o names). --help and --version alone are answered on
// standard output without touching a file.
#include <cstddef>
#include <cstdio>
#include <new>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "file_access.h"
#include "import_command_line.h"
#include "import_run.h"
#include "memory_reserve.h"

namespace {

int answer(std::string_view text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return std::fflush(stdout) == 0 && written ? 0 : gazconv::import::EXIT_BAD_INPUT;
}

// The messages, warnings and the summary, each at once.
struct StandardError final : gazconv::Messages {
    void show_message(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
};

// The bytes of lushgaz.txt under -o -, exactly: CR LF stays CR LF.
bool write_standard_output(std::string_view bytes) {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    return std::fflush(stdout) == 0 && written;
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
    // Standard streams that cannot be kept filled: no file is opened, as one
    // would take their place.
    if (!gazconv::prepare_process()) return EXIT_BAD_INPUT;
    StandardError errors;
    // Memory short from the start, or for the program's files, ends as
    // memory running out later does, before any file is touched.
    try {
        if (gazconv::keep_memory_reserve()) {
            const auto files = gazconv::make_platform_files({command.export_name, command.output_name}, errors);
            const auto to_standard_output = [](std::string_view bytes) { return write_standard_output(bytes); };
            return run_import(command, *files, *files, errors, to_standard_output);
        }
    } catch (const std::bad_alloc&) {
    }
    errors.show_message(NO_MEMORY_MESSAGE);
    return EXIT_BAD_INPUT;
}
