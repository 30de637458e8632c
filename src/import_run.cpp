// The steps of an import run and its messages.
#include "import_run.h"

#include <algorithm>
#include <new>
#include <string>

#include "import_export.h"
#include "memory_pages.h"
#include "target_replacement.h"

namespace gazconv::import {

namespace {

constexpr std::size_t READ_PIECE = 1024 * 1024;
// An export this large or larger is read into huge pages where the system has them.
constexpr std::size_t HUGE_BLOCK = 1024 * 1024;
// Larger regular files are read as a pipe is, growing as they come.
constexpr std::uint64_t MAX_EXPORT_BLOCK = std::uint64_t{1} << 31;

void show(Messages& errors, std::string_view text) {
    std::string line(MESSAGE_PREFIX);
    line.append(text);
    line.push_back('\n');
    errors.show_message(line);
}

// The bytes of the export: for a regular file in one block of the size
// it had when opened (and a byte more, which tells a file that grew),
// mapped at once; for a pipe or a device in a string that grows.
struct ExportBytes {
    RunMemory block;
    std::string grown;
    std::string_view bytes;
};

// All of the export, or why it could not be read. A source whose identity
// is unknown is not read, as an output that is the export could not be
// told apart; one that changed while it was read may mix old and new bytes.
std::string read_export(SourceFile& source, ExportBytes& read) {
    SourceStatus opened;
    switch (source.open_source(opened)) {
        case SourceOpening::opened: break;
        case SourceOpening::not_opened: return "Couldn't open it";
        case SourceOpening::not_identified: return "Couldn't read it";
    }
    std::uint64_t bytes_read = 0;
    if (opened.regular && opened.size < MAX_EXPORT_BLOCK) {
        const std::size_t room = static_cast<std::size_t>(opened.size) + 1;
        read.block = allocate_run_memory(room, room >= HUGE_BLOCK);
        std::size_t filled = 0;
        while (filled < room) {
            const long got = source.read_source(read.block.get() + filled, std::min(room - filled, READ_PIECE));
            if (got < 0) return "Couldn't read it";
            if (got == 0) break;
            filled += static_cast<std::size_t>(got);
        }
        bytes_read = filled;
        read.bytes = std::string_view(read.block.get(), filled);
    } else {
        std::string& bytes = read.grown;
        for (;;) {
            const std::size_t at = bytes.size();
            bytes.resize(at + READ_PIECE);
            const long got = source.read_source(bytes.data() + at, READ_PIECE);
            bytes.resize(at + (got > 0 ? static_cast<std::size_t>(got) : 0));
            if (got < 0) return "Couldn't read it";
            if (got == 0) break;
            bytes_read += static_cast<std::uint64_t>(got);
        }
        read.bytes = bytes;
    }
    SourceStatus now;
    const bool known = source.source_status(now);
    if (!source_unchanged(opened, known, now, bytes_read)) return "Couldn't read it: it changed while it was read";
    return {};
}

// Replaces the output by `bytes` as gazconv replaces planet10.gaz: through
// a temporary file moved over it, or written in place all at once where a
// new file would change more than the content. Gives the failure's message.
std::string write_output(TargetFiles& files, const std::string& name, std::string_view bytes) {
    const std::string failed = "Couldn't write " + name;
    TargetState target;
    if (!begin_target(files, target)) {
        if (target.facts.same_as_source) return failed + ": it is the export itself";
        return "Couldn't create " + name;
    }
    if (target.way == TargetPlan::replace) {
        if (!files.write(WrittenFile::temporary, bytes.data(), bytes.size())) {
            if (!abandon_target(files, target)) return failed + "; couldn't remove " + files.temporary_name();
            return failed;
        }
        switch (commit_replacement(files, target)) {
            case CommitResult::done: return {};
            case CommitResult::failed: return failed;
            case CommitResult::refused: return "Couldn't create " + name;
            case CommitResult::temporary_left: return failed + "; couldn't remove " + files.temporary_name();
            case CommitResult::held_in_temporary: return failed + ": the new gazetteer is in " + files.temporary_name();
            case CommitResult::write_in_place: break;
        }
    }
    switch (write_in_place(files, target, bytes)) {
        case InPlaceResult::done: return {};
        case InPlaceResult::failed: return failed;
        case InPlaceResult::incomplete: return failed + ": it is incomplete";
    }
    return failed;
}

int run_steps(const ImportCommand& command, SourceFile& source, TargetFiles& target, Messages& errors,
              StandardOutputWriter write_standard_output) {
    ExportBytes read;
    if (const std::string problem = read_export(source, read); !problem.empty()) {
        show(errors, command.export_name + ": " + problem);
        return EXIT_BAD_INPUT;
    }
    const Conversion conversion = import_export(command.export_name, read.bytes);
    if (!conversion.failure.empty()) {
        show(errors, conversion.failure);
        return EXIT_BAD_INPUT;
    }
    for (const std::string& warning : conversion.warnings) show(errors, "warning: " + warning);
    const bool to_standard_output = command.output_name == STANDARD_OUTPUT_NAME;
    if (to_standard_output) {
        if (!write_standard_output(conversion.lushgaz)) {
            show(errors, "Couldn't write the gazetteer to standard output");
            return EXIT_BAD_INPUT;
        }
    } else if (const std::string failure = write_output(target, command.output_name, conversion.lushgaz);
               !failure.empty()) {
        show(errors, failure);
        return EXIT_BAD_INPUT;
    }
    show(errors, summary_text(conversion, to_standard_output ? "standard output" : command.output_name));
    return EXIT_IMPORTED;
}

}  // namespace

int run_import(const ImportCommand& command, SourceFile& source, TargetFiles& target, Messages& errors,
               StandardOutputWriter write_standard_output) {
    try {
        return run_steps(command, source, target, errors, write_standard_output);
    } catch (const std::bad_alloc&) {
        // The output is replaced only by a complete new file, and its
        // temporary file is removed by the target's own record.
        if (target.temporary_state() == TemporaryState::open || target.temporary_state() == TemporaryState::closed) {
            target.remove_temporary();
        }
        errors.show_message(NO_MEMORY_MESSAGE);
        return EXIT_BAD_INPUT;
    }
}

}  // namespace gazconv::import
