// The command line of gazconv-import: EXPORT, with -o FILE for another
// output than lushgaz.txt (-o - for standard output); --help (or -h) and
// --version alone are answered as gazconv answers them.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace gazconv::import {

inline constexpr std::string_view DEFAULT_OUTPUT = "lushgaz.txt";
inline constexpr std::string_view STANDARD_OUTPUT_NAME = "-";

inline constexpr int EXIT_IMPORTED = 0;
inline constexpr int EXIT_BAD_INPUT = 1;
inline constexpr int EXIT_WRONG_COMMAND_LINE = 2;

enum class ImportRequest { import, help, version, wrong };

struct ImportCommand {
    ImportRequest request = ImportRequest::wrong;
    std::string export_name;
    std::string output_name{DEFAULT_OUTPUT};
    std::string problem;  // for a wrong command line: what is wrong
};

// Reads the arguments as main receives them, the program's name first:
//   {"gazconv-import", "export.csv"}              -> import into lushgaz.txt
//   {"gazconv-import", "-o", "-", "export.csv"}   -> import to standard output
//   {"gazconv-import", "--help"} or {..., "-h"}    -> help
//   {"gazconv-import"}, an unknown option, two exports -> wrong
// "--" ends the options; a null argument is wrong.
ImportCommand read_import_command_line(std::span<const char* const> arguments);

// The text of help and of the version, lines ending in "\n".
std::string_view import_help_text();
std::string_view import_version_text();

// The short usage that follows the message of a wrong command line.
std::string_view import_usage_text();

}  // namespace gazconv::import
