// The run of gazconv-import: read the export, convert it, replace the output
// (or write standard output), and say what was done on standard error.
#pragma once

#include <string>
#include <string_view>

#include "import_command_line.h"

namespace gazconv::import {

// The files of an import run, through the platform.
struct ImportFiles {
    virtual ~ImportFiles() = default;

    // Reads all of the file `name` into `bytes`: an empty text, or why it
    // could not be read ("no such file", "it changed while it was read").
    virtual std::string read_export(const std::string& name, std::string& bytes) = 0;

    // Replaces the file `name` by `bytes`: afterwards it is the old file or
    // the complete new one. Refuses a name that leads to the export that
    // read_export read. Gives an empty text, or the whole message of the
    // failure ("Couldn't write lushgaz.txt: ...").
    virtual std::string replace_output(const std::string& name, std::string_view bytes) = 0;

    // Writes `bytes` to standard output, all of them, or gives false.
    virtual bool write_standard_output(std::string_view bytes) = 0;

    // Shows one line on standard error; its line end is added.
    virtual void show_error(std::string_view line) = 0;
};

inline constexpr std::string_view MESSAGE_PREFIX = "gazconv-import: ";

// Runs the import that `command` asks for and gives the exit status: 0
// after the summary, 1 after the message of a failure (the output as it was).
int run_import(const ImportCommand& command, ImportFiles& files);

}  // namespace gazconv::import
