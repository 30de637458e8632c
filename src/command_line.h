// The command line. gazconv takes no arguments: any command line converts,
// except "--help" (or its short form "-h") or "--version" alone, which are
// answered on standard output without opening a file, so that asking never
// replaces planet10.gaz.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace gazconv {

enum class Request { convert, help, version };

// What a command line asks for. `arguments` are as main receives them, the
// program's name first: help or the version when the one argument after the
// name is exactly "--help" or "-h", or "--version", a conversion for anything else
// (no arguments, more than one, any other text, a null pointer).
Request read_command_line(std::span<const char* const> arguments);

// The answer to help or the version, lines ending in "\n"; empty for a conversion.
std::string_view answer_text(Request request);

// Answers help or the version on standard output and gives the exit status:
// 0, or -1 when standard output did not take the whole answer. Gives nothing
// when the command line asks for a conversion, which the caller then runs.
std::optional<int> answer_command_line(std::span<const char* const> arguments);

}  // namespace gazconv
