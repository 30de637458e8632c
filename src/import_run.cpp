// The steps of an import run and its messages.
#include "import_run.h"

#include <new>

#include "import_export.h"

namespace gazconv::import {

namespace {

void show(ImportFiles& files, std::string_view text) { files.show_error(std::string(MESSAGE_PREFIX) + std::string(text)); }

int run_steps(const ImportCommand& command, ImportFiles& files) {
    std::string bytes;
    if (const std::string problem = files.read_export(command.export_name, bytes); !problem.empty()) {
        show(files, command.export_name + ": " + problem);
        return EXIT_BAD_INPUT;
    }
    const Conversion conversion = import_export(command.export_name, bytes);
    if (!conversion.failure.empty()) {
        show(files, conversion.failure);
        return EXIT_BAD_INPUT;
    }
    for (const std::string& warning : conversion.warnings) show(files, "warning: " + warning);
    const bool to_standard_output = command.output_name == STANDARD_OUTPUT_NAME;
    if (to_standard_output) {
        if (!files.write_standard_output(conversion.lushgaz)) {
            show(files, "Couldn't write the gazetteer to standard output");
            return EXIT_BAD_INPUT;
        }
    } else if (const std::string failure = files.replace_output(command.output_name, conversion.lushgaz);
               !failure.empty()) {
        show(files, failure);
        return EXIT_BAD_INPUT;
    }
    show(files, summary_text(conversion, to_standard_output ? "standard output" : command.output_name));
    return EXIT_IMPORTED;
}

}  // namespace

int run_import(const ImportCommand& command, ImportFiles& files) {
    try {
        return run_steps(command, files);
    } catch (const std::bad_alloc&) {
        // Nothing of the output has changed: replacing it is its last step.
        files.show_error("gazconv-import: Not enough memory for the import");
        return EXIT_BAD_INPUT;
    }
}

}  // namespace gazconv::import
