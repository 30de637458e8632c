#include "conversion_run.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "feature_ordering.h"
#include "source_gazetteer.h"
#include "target_gazetteer.h"

namespace gazconv {

namespace {

// Writes a message to standard output at once; a console shows it before the
// stage that it announces begins. In text mode "\n" is the platform's line end.
void write_message(std::string_view message) {
    std::fwrite(message.data(), 1, message.size(), stdout);
    std::fflush(stdout);
}

constexpr std::string_view TOO_MANY_FEATURES_MESSAGE = "Too many features in lushgaz.txt (more than 10000)";
static_assert(MAX_FEATURES == 10000, "the message above names the table's capacity");

// The target gazetteer while it is written.
struct TargetFile {
    std::FILE* stream = nullptr;
};

bool open_target_file(TargetFile& file) {
    file.stream = std::fopen(TARGET_FILE_NAME, "wb");
    return file.stream != nullptr;
}

bool write_target_bytes(TargetFile& file, const char* bytes, std::size_t size) {
    return std::fwrite(bytes, 1, size, file.stream) == size;
}

// Finishes a completely written target; false when that fails.
bool commit_target_file(TargetFile& file) {
    const bool flushed = std::fflush(file.stream) == 0;
    const bool closed = std::fclose(file.stream) == 0;
    file.stream = nullptr;
    return flushed && closed;
}

// Gives up a target whose writing failed.
void abandon_target_file(TargetFile& file) {
    std::fclose(file.stream);
    file.stream = nullptr;
}

// The run's side of the conversion: its messages and its target file.
void announce_sorting(void*) { write_message("Sorting features...\n"); }

bool create_target(void* context) {
    if (!open_target_file(*static_cast<TargetFile*>(context))) return false;
    write_message("Writing new PLANET10.GAZ...\n");
    return true;
}

bool write_to_target(void* context, const char* bytes, std::size_t size) {
    return write_target_bytes(*static_cast<TargetFile*>(context), bytes, size);
}

}  // namespace

ConversionStatus convert_gazetteer(std::span<char> source, const ConversionSteps& steps) {
    RecordTable table;
    if (load_feature_records(source, table) == LoadStatus::too_many_features) {
        return ConversionStatus::too_many_features;
    }
    if (steps.loaded != nullptr) steps.loaded(steps.context);
    sort_feature_records(table.records);
    if (steps.ordered != nullptr && !steps.ordered(steps.context)) return ConversionStatus::target_not_created;
    if (!write_target_gazetteer(table.records, steps.target)) return ConversionStatus::target_not_written;
    return ConversionStatus::complete;
}

ConversionStatus convert_gazetteer(std::span<char> source, std::string& target) {
    ConversionSteps steps;
    steps.target = string_sink(target);
    return convert_gazetteer(source, steps);
}

int run_conversion() {
    std::FILE* source = std::fopen(SOURCE_FILE_NAME, "rb");
    if (source == nullptr) {
        write_message("Couldn't open lushgaz.txt");
        return EXIT_FAILED;
    }
    write_message("Loading LUSHGAZ.TXT...\n");
    std::vector<char> bytes;
    const SourceReadStatus read_status = read_source_bytes(source, bytes);
    std::fclose(source);
    if (read_status == SourceReadStatus::failed) {
        write_message("Couldn't read lushgaz.txt");
        return EXIT_FAILED;
    }

    TargetFile target;
    ConversionSteps steps;
    steps.context = &target;
    steps.loaded = announce_sorting;
    steps.ordered = create_target;
    steps.target = {&target, write_to_target};
    switch (convert_gazetteer(bytes, steps)) {
        case ConversionStatus::too_many_features:
            write_message(TOO_MANY_FEATURES_MESSAGE);
            return EXIT_FAILED;
        case ConversionStatus::target_not_created:
            write_message("Couldn't create planet10.gaz");
            return EXIT_FAILED;
        case ConversionStatus::target_not_written:
            abandon_target_file(target);
            write_message("Couldn't write planet10.gaz");
            return EXIT_FAILED;
        case ConversionStatus::complete:
            break;
    }
    if (!commit_target_file(target)) {
        write_message("Couldn't write planet10.gaz");
        return EXIT_FAILED;
    }
    write_message("Done!");
    return EXIT_COMPLETE;
}

}  // namespace gazconv
