// The records of a run reduced at loading to what ordering and writing need:
// each record's sort keys (the number of its exact type text among the
// distinct ones, and its integer size) and its feature line, rendered while
// the record's bytes are at hand. Writing then copies finished lines in
// sorted order, with the header lines and comment marks that depend on the
// order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "gazetteer.h"
#include "memory_pages.h"
#include "source_gazetteer.h"
#include "target_gazetteer.h"

namespace gazconv {

// The longest type text of a record: the rest of a record from TYPE_COLUMN.
inline constexpr std::size_t MAX_TYPE_TEXT_LENGTH = MAX_RECORD_LENGTH - TYPE_COLUMN;

// One distinct type text, byte for byte, and its type rank. `head` and
// `tail` are its first and last eight bytes as little_endian_word takes them
// (for a text of at most eight bytes both are the text with zeros after
// it), by which a record's text is held against it.
struct RenderedType {
    std::array<char, MAX_TYPE_TEXT_LENGTH> bytes{};
    std::uint8_t length = 0;
    std::uint8_t rank = 0;
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::string_view text() const { return {bytes.data(), length}; }
};

// One record: where its line starts among the lines (the next record's
// start ends it), its integer size, its type's number and where the comment
// mark goes in its line (after the crater tag).
struct RenderedRecord {
    std::uint32_t line;
    std::int32_t size;
    std::uint16_t type;
    std::uint16_t mark;
};

// The rendered records of a source, `count` of them, in source order.
// `records` has room for MAX_FEATURES records and the start of the line
// after the last; `order` for MAX_FEATURES record numbers.
struct RenderedRecords {
    std::size_t count = 0;
    RenderedRecord* records = nullptr;
    std::uint32_t* order = nullptr;
    char* lines = nullptr;
    std::size_t lines_capacity = 0;
    std::vector<RenderedType> types;
    std::vector<std::uint16_t> type_places;  // open addressing: 0 for none, else the type's number + 1
    char* buffer = nullptr;                  // SOURCE_BUFFER_SIZE bytes: the source is read through it,
                                             // then the sort's ranks and the writer's block lie in it
    RunMemory block;                         // the buffer, the records, the order and the first lines
    std::size_t block_mapped = 0;            // the bytes of the block in huge pages mapped whole, else 0;
                                             // their room beyond the records takes the reads, then the writer's block
    std::unique_ptr<char[]> more_lines;      // the lines, once they outgrow the block
};

// Allocates the memory of loading, all of it obtained before the source is
// read but the lines of a source whose numbers render far longer than their
// fields; throws std::bad_alloc when the memory cannot be had.
// `source_size`, the size of the source where it is known and 0 where not,
// is a hint only: from HUGE_PAGES_FROM bytes on a run fills enough of the
// memory that it is had in huge pages (allocate_run_memory).
inline constexpr std::uint64_t HUGE_PAGES_FROM = 128 * 1024;
void reserve_rendered_records(RenderedRecords& records, std::uint64_t source_size = 0);

// Loads the source as take_feature_records reads it into `records`
// (reserved by reserve_rendered_records, here if it was not): each record's keys, and its
// feature line by write_feature_line with the crater tag where its type
// ranks as "Crater" and no comment mark. Stops with too_many_features at
// record MAX_FEATURES + 1, read_failed where the source fails.
LoadStatus load_rendered_records(const SourceReader& source, RenderedRecords& records);

// A SourceReader over bytes in memory, taken from `position` on.
struct MemorySource {
    std::span<const char> bytes;
    std::size_t position = 0;
};
SourceReader memory_reader(MemorySource& source);

// Writes the target gazetteer of the rendered records in the order of the
// record numbers in `order` (numbers from records.count on are passed over)
// through `sink`: the same bytes as write_target_gazetteer of the records in
// that order. Gives false, having stopped, when the sink failed.
bool write_rendered_gazetteer(const RenderedRecords& records, std::span<const std::uint32_t> order,
                              const TargetSink& sink);

}  // namespace gazconv
