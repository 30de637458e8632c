// The command line: --help (-h) and --version alone are answered, anything else converts.
#include "command_line.h"

#include <cstdio>

namespace gazconv {

namespace {

// GAZCONV_VERSION is the version of project() in CMakeLists.txt.
constexpr std::string_view VERSION_TEXT = "gazconv " GAZCONV_VERSION "\n";

constexpr std::string_view HELP_TEXT =
    "Usage: gazconv\n"
#if defined(_WIN32)
    "Converts lushgaz.txt in the current folder into planet10.gaz beside it.\n"
#else
    "Converts lushgaz.txt in the current directory into planet10.gaz beside it.\n"
#endif
    "It takes no arguments: any other command line is ignored and converts.\n"
    "\n"
    "  gazconv --help, -h  show this text; no file is read or written\n"
    "  gazconv --version   show the version; no file is read or written\n"
    "\n"
#if defined(_WIN32)
    "Exit status (%ERRORLEVEL%): 0 when planet10.gaz is written, -1 after a\n"
    "message that names the failure.\n"
    "README.txt and gazconv.txt, beside gazconv.exe, tell the rest.\n";
#else
    "Exit status: 0 when planet10.gaz is written, 255 (-1) after a message\n"
    "that names the failure.\n"
    "The manual page, man gazconv, tells the rest.\n";
#endif

constexpr int ANSWERED = 0;
constexpr int NOT_ANSWERED = -1;

}  // namespace

Request read_command_line(std::span<const char* const> arguments) {
    if (arguments.size() != 2 || arguments[1] == nullptr) return Request::convert;
    const std::string_view argument = arguments[1];
    if (argument == "--help" || argument == "-h") return Request::help;
    if (argument == "--version") return Request::version;
    return Request::convert;
}

std::string_view answer_text(Request request) {
    switch (request) {
        case Request::help:
            return HELP_TEXT;
        case Request::version:
            return VERSION_TEXT;
        case Request::convert:
            break;
    }
    return {};
}

std::optional<int> answer_command_line(std::span<const char* const> arguments) {
    const Request request = read_command_line(arguments);
    if (request == Request::convert) return std::nullopt;
    const std::string_view text = answer_text(request);
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    const bool flushed = std::fflush(stdout) == 0;
    return written && flushed ? ANSWERED : NOT_ANSWERED;
}

}  // namespace gazconv
