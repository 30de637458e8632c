#include "conversion_run.h"

#include <cstdio>
#include <string_view>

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

// A feature line is rarely longer than this; a header line may come with it.
constexpr std::size_t TYPICAL_BYTES_PER_RECORD = 96;

void write_records(const RecordTable& table, std::string& target) {
    target.reserve(target.size() + table.records.size() * TYPICAL_BYTES_PER_RECORD);
    write_target_gazetteer(target, table.records);
}

// The target file is written in blocks of about this size: large enough for
// few writes, small enough to stay in the cache.
constexpr std::size_t OUTPUT_BLOCK_SIZE = 64 * 1024;

// Writes the target gazetteer for the table's records, then flushes and
// closes the file; false when any of these fails (a full disk shows at the
// flush or the close at the latest). Writing stops at the first failure.
bool write_target(std::FILE* target, const RecordTable& table) {
    std::string block;
    block.reserve(OUTPUT_BLOCK_SIZE + 2 * TYPICAL_BYTES_PER_RECORD);
    TargetProgress progress;
    bool written = true;
    for (std::size_t i = 0; written && i < table.records.size(); ++i) {
        write_target_record(block, table.records[i], progress);
        if (block.size() >= OUTPUT_BLOCK_SIZE || i + 1 == table.records.size()) {
            written = std::fwrite(block.data(), 1, block.size(), target) == block.size();
            block.clear();
        }
    }
    written = std::fflush(target) == 0 && written;
    written = std::fclose(target) == 0 && written;
    return written;
}

}  // namespace

ConversionStatus convert_gazetteer(std::vector<char> source, std::string& target) {
    RecordTable table;
    if (load_feature_records(std::move(source), table) == LoadStatus::too_many_features) {
        return ConversionStatus::too_many_features;
    }
    sort_feature_records(table.records);
    write_records(table, target);
    return ConversionStatus::complete;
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
    RecordTable table;
    if (load_feature_records(std::move(bytes), table) == LoadStatus::too_many_features) {
        write_message("Too many features in lushgaz.txt (more than 10000)");
        return EXIT_FAILED;
    }

    write_message("Sorting features...\n");
    sort_feature_records(table.records);

    std::FILE* target = std::fopen(TARGET_FILE_NAME, "wb");
    if (target == nullptr) {
        write_message("Couldn't create planet10.gaz");
        return EXIT_FAILED;
    }
    write_message("Writing new PLANET10.GAZ...\n");
    if (!write_target(target, table)) {
        write_message("Couldn't write planet10.gaz");
        return EXIT_FAILED;
    }
    write_message("Done!");
    return EXIT_COMPLETE;
}

}  // namespace gazconv
