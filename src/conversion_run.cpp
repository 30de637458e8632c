// The run of a conversion: its steps in order, its messages and exit statuses.
#include "conversion_run.h"

#include <new>
#include <string>
#include <string_view>

#include "feature_ordering.h"
#include "rendered_records.h"
#include "source_gazetteer.h"
#include "target_gazetteer.h"
#include "target_replacement.h"

namespace gazconv {

namespace {

// Writes the gazetteer of the ordered records into the target as begun:
// through the temporary file, or made whole in memory and then written in
// place, as the plan is or becomes. Gives the failure's message, or nothing.
std::string write_target(TargetFiles& files, TargetState& target, const RenderedRecords& records,
                         std::span<const std::uint32_t> order) {
    if (target.way == TargetPlan::replace) {
        const auto write_temporary = [&](const char* bytes, std::size_t size) {
            return files.write(WrittenFile::temporary, bytes, size) == size;
        };
        if (!write_rendered_gazetteer(records, order, write_temporary)) {
            if (!abandon_target(files, target)) return std::string(TEMPORARY_LEFT_MESSAGE) + files.temporary_name();
            return std::string(TARGET_NOT_WRITTEN_MESSAGE);
        }
        switch (commit_replacement(files, target)) {
            case CommitResult::done: return {};
            case CommitResult::failed: return std::string(TARGET_NOT_WRITTEN_MESSAGE);
            case CommitResult::refused: return std::string(TARGET_NOT_CREATED_MESSAGE);
            case CommitResult::temporary_left: return std::string(TEMPORARY_LEFT_MESSAGE) + files.temporary_name();
            case CommitResult::held_in_temporary: return std::string(TARGET_HELD_MESSAGE) + files.temporary_name();
            case CommitResult::write_in_place: break;
        }
    }
    std::string text;
    write_rendered_gazetteer(records, order, [&](const char* bytes, std::size_t size) {
        text.append(bytes, size);
        return true;
    });
    switch (write_in_place(files, target, text)) {
        case InPlaceResult::done: return {};
        case InPlaceResult::failed: return std::string(TARGET_NOT_WRITTEN_MESSAGE);
        case InPlaceResult::incomplete: return std::string(TARGET_INCOMPLETE_MESSAGE);
    }
    return std::string(TARGET_NOT_WRITTEN_MESSAGE);
}

// The run's steps. All memory for the records is had before the source is
// read, and the target is looked at only once they are loaded and ordered.
// A source whose identity is unknown is not read: a target that is the
// source could not be told apart. One that changed while it was read is not
// converted, as the records may mix its old and new bytes.
int run_steps(const RunFiles& files, RenderedRecords& records, TargetState& target) {
    Messages& messages = files.messages;
    SourceStatus opened;
    const SourceOpening opening = files.source.open_source(opened);
    if (opening == SourceOpening::not_opened) {
        messages.show_message(SOURCE_NOT_OPENED_MESSAGE);
        return EXIT_FAILED;
    }
    reserve_rendered_records(records, opened.regular ? opened.size : 0);
    messages.show_message("Loading LUSHGAZ.TXT...\n");
    if (opening == SourceOpening::not_identified) {
        messages.show_message(SOURCE_NOT_READ_MESSAGE);
        return EXIT_FAILED;
    }
    std::uint64_t bytes_read = 0;
    const auto read_source = [&](char* buffer, std::size_t size) {
        const long got = files.source.read_source(buffer, size);
        if (got > 0) bytes_read += static_cast<std::uint64_t>(got);
        return got;
    };
    switch (load_rendered_records(read_source, records)) {
        case LoadStatus::loaded: {
            SourceStatus now;
            const bool known = files.source.source_status(now);
            if (source_unchanged(opened, known, now, bytes_read)) break;
            messages.show_message(SOURCE_NOT_READ_MESSAGE);
            return EXIT_FAILED;
        }
        case LoadStatus::read_failed: messages.show_message(SOURCE_NOT_READ_MESSAGE); return EXIT_FAILED;
        case LoadStatus::too_many_features: messages.show_message(TOO_MANY_FEATURES_MESSAGE); return EXIT_FAILED;
    }
    messages.show_message("Sorting features...\n");
    const std::span<std::uint32_t> order = records.order();
    sort_rendered_records(records, order);
    if (!begin_target(files.target, target)) {
        messages.show_message(TARGET_NOT_CREATED_MESSAGE);
        return EXIT_FAILED;
    }
    messages.show_message("Writing new PLANET10.GAZ...\n");
    const std::string failure = write_target(files.target, target, records, order);
    if (!failure.empty()) {
        messages.show_message(failure);
        return EXIT_FAILED;
    }
    messages.show_message("Done!");
    return EXIT_COMPLETE;
}

}  // namespace

int run_conversion(const RunFiles& files) {
    RenderedRecords records;
    TargetState target;
    try {
        return run_steps(files, records, target);
    } catch (const std::bad_alloc&) {
        // Before anything of the target changed: it is as it was.
        if (abandon_target(files.target, target)) {
            files.messages.show_message(NO_MEMORY_MESSAGE);
            return EXIT_FAILED;
        }
        // Its name in two steps, as making the name may run out of memory too.
        files.messages.show_message(TEMPORARY_LEFT_MESSAGE);
        try {
            files.messages.show_message(files.target.temporary_name());
        } catch (const std::bad_alloc&) {
        }
        return EXIT_FAILED;
    }
}

}  // namespace gazconv
