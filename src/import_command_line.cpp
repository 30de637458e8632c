// The command line of gazconv-import.
#include "import_command_line.h"

namespace gazconv::import {

namespace {

// GAZCONV_VERSION must be a macro that expands to a string literal, since adjacent literals are
// joined at compile time.
constexpr std::string_view VERSION_TEXT = "gazconv-import " GAZCONV_VERSION "\n";

// The first line also opens HELP_TEXT; a change to the arguments has to be made in both.
constexpr std::string_view USAGE_TEXT =
    "Usage: gazconv-import [-o FILE] EXPORT\n"
    "       gazconv-import --help | -h | --version\n";

constexpr std::string_view HELP_TEXT =
    "Usage: gazconv-import [-o FILE] EXPORT\n"
#if defined(_WIN32)
    "Converts an export of the Gazetteer of Planetary Nomenclature into lushgaz.txt\n"
    "in the current folder, for gazconv.\n"
#else
    "Converts an export of the Gazetteer of Planetary Nomenclature into lushgaz.txt\n"
    "in the current directory, for gazconv.\n"
#endif
    "EXPORT is the search page's CSV (or the older tab-separated download), the\n"
    "nightly shapefile package (MOON_nomenclature_center_pts.zip) or its .dbf;\n"
    "the kind is told by the content. Approved lunar features are written in the\n"
    "export's order; other bodies and features not approved are skipped.\n"
    "\n"
    "  -o FILE     write FILE rather than lushgaz.txt; -o - writes to standard output\n"
    "  --help, -h  show this text; no file is read or written\n"
    "  --version   show the version; no file is read or written\n"
    "\n"
    "Messages and the summary go to standard error.\n"
    "Exit status: 0 when the output is written (warnings allowed), 1 for bad input\n"
    "or a file that cannot be read or written (the output is then as it was),\n"
    "2 for a wrong command line.\n"
#if defined(_WIN32)
    "README.txt and gazconv-import.txt, beside gazconv-import.exe, tell the rest.\n";
#else
    "The manual page, man gazconv-import, tells the rest.\n";
#endif

// Only `request` and `problem` are set here. The names read so far are dropped, so a wrong command
// carries an empty export name and the default output name.
ImportCommand wrong(std::string problem) {
    ImportCommand command;
    command.request = ImportRequest::wrong;
    command.problem = std::move(problem);
    return command;
}

}  // namespace

// Works in three steps: null arguments are refused, a lone help or version request is answered,
// and the rest is read from left to right. The first problem met ends the reading.
ImportCommand read_import_command_line(std::span<const char* const> arguments) {
    // This has to come first: making a string_view from a null pointer is undefined behaviour, and
    // the code below makes one from each argument it looks at.
    for (const char* argument : arguments) {
        if (argument == nullptr) return wrong("an argument is missing");
    }
    // Two arguments are the program's name and one more. Beside anything else, --help falls
    // through to the loop and is reported as an unknown option.
    if (arguments.size() == 2) {
        const std::string_view only = arguments[1];
        if (only == "--help" || only == "-h") return {ImportRequest::help, {}, std::string(DEFAULT_OUTPUT), {}};
        if (only == "--version") return {ImportRequest::version, {}, std::string(DEFAULT_OUTPUT), {}};
    }
    ImportCommand command;
    command.request = ImportRequest::import;
    bool have_export = false;
    bool have_output = false;
    // Stays true after EXPORT, so "export.csv -o out.txt" works as well as "-o out.txt
    // export.csv".
    bool options = true;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (options && argument == "--") {
            options = false;
            continue;
        }
        if (options && argument == "-o") {
            if (have_output) return wrong("-o is given twice");
            if (i + 1 == arguments.size()) return wrong("-o needs a file name");
            // Takes the next argument whatever it looks like, even "--" or "-x", and steps over it
            // so that the loop does not read it again.
            command.output_name = arguments[++i];
            if (command.output_name.empty()) return wrong("-o needs a file name");
            have_output = true;
            continue;
        }
        // A lone "-" is left for the check against STANDARD_OUTPUT_NAME below, which gives a
        // clearer message. "-oFILE" in one piece ends here as unknown.
        if (options && argument.size() > 1 && argument[0] == '-') {
            return wrong("unknown option \"" + std::string(argument) + "\"");
        }
        if (have_export) return wrong("more than one EXPORT");
        if (argument.empty()) return wrong("the EXPORT's name is empty");
        if (argument == STANDARD_OUTPUT_NAME) return wrong("EXPORT must be a file: standard input is not read");
        command.export_name = argument;
        have_export = true;
    }
    // Also reached with an empty span, for which the loop does not run.
    if (!have_export) return wrong("no EXPORT given");
    return command;
}

std::string_view import_help_text() { return HELP_TEXT; }
std::string_view import_version_text() { return VERSION_TEXT; }
std::string_view import_usage_text() { return USAGE_TEXT; }

}  // namespace gazconv::import
