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
std::string_view write_target(FileAccess& files, TargetState& target, const RenderedRecords& records,
                              std::span<const std::uint32_t> order) {
    if (target.way == TargetPlan::replace) {
        const auto write_temporary = [&](const char* bytes, std::size_t size) {
            return files.write(WrittenFile::temporary, bytes, size);
        };
        if (!write_rendered_gazetteer(records, order, write_temporary)) {
            abandon_target(files, target);
            return TARGET_NOT_WRITTEN_MESSAGE;
        }
        switch (commit_replacement(files, target)) {
            case CommitResult::done: return {};
            case CommitResult::failed: return TARGET_NOT_WRITTEN_MESSAGE;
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
        case InPlaceResult::failed: return TARGET_NOT_WRITTEN_MESSAGE;
        case InPlaceResult::incomplete: return TARGET_INCOMPLETE_MESSAGE;
    }
    return TARGET_NOT_WRITTEN_MESSAGE;
}

// The run's steps. All memory for the records is had before the source is
// read, and the target is looked at only once they are loaded and ordered.
int run_steps(FileAccess& files, RenderedRecords& records, TargetState& target) {
    if (!files.open_source()) {
        files.show_message(SOURCE_NOT_OPENED_MESSAGE);
        return EXIT_FAILED;
    }
    reserve_rendered_records(records, files.source_size());
    files.show_message("Loading LUSHGAZ.TXT...\n");
    const auto read_source = [&](char* buffer, std::size_t size) { return files.read_source(buffer, size); };
    switch (load_rendered_records(read_source, records)) {
        case LoadStatus::loaded: break;
        case LoadStatus::read_failed: files.show_message(SOURCE_NOT_READ_MESSAGE); return EXIT_FAILED;
        case LoadStatus::too_many_features: files.show_message(TOO_MANY_FEATURES_MESSAGE); return EXIT_FAILED;
    }
    files.show_message("Sorting features...\n");
    const std::span<std::uint32_t> order = records.order();
    sort_rendered_records(records, order);
    if (!begin_target(files, target)) {
        files.show_message(TARGET_NOT_CREATED_MESSAGE);
        return EXIT_FAILED;
    }
    files.show_message("Writing new PLANET10.GAZ...\n");
    const std::string_view failure = write_target(files, target, records, order);
    if (!failure.empty()) {
        files.show_message(failure);
        return EXIT_FAILED;
    }
    files.show_message("Done!");
    return EXIT_COMPLETE;
}

}  // namespace

int run_conversion(FileAccess& files) {
    RenderedRecords records;
    TargetState target;
    try {
        return run_steps(files, records, target);
    } catch (const std::bad_alloc&) {
        // Before anything of the target changed: it is as it was.
        abandon_target(files, target);
        files.show_message(NO_MEMORY_MESSAGE);
        return EXIT_FAILED;
    }
}

}  // namespace gazconv
