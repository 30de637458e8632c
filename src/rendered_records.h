// The records of a run reduced at loading to what ordering and writing need:
// each record's sort keys and its feature line, rendered while the record's
// bytes are at hand. Writing then copies the finished lines in sorted order,
// with the header lines and comment marks that depend on the order.
#pragma once

#include <array>
#include <atomic>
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

// One record's keys: its integer size, the number of its type among the
// distinct type texts, and where the comment mark goes in its line (after
// the crater tag).
struct RenderedRecord {
    std::uint32_t line;  // where its line starts; the next record's start ends it
    std::int32_t size;
    std::uint16_t type;
    std::uint16_t mark;
};

class RecordPart;
class LoadingHelper;

// The rendered records of a source, in source order, and the memory of
// loading: one block, had before the source is read, holds the read buffer,
// room for MAX_FEATURES records (and the start of the line after the last),
// for MAX_FEATURES record numbers of the order, and for the usual lines; the
// lines move to memory of their own only when they outgrow it. Where the
// block lies in a huge page mapped whole, the page's room beyond it takes
// the reads and then the writer's output.
class RenderedRecords {
public:
    // Obtains the block, once, and empties the records; throws std::bad_alloc
    // when the memory cannot be had. `source_size`, the size of the source
    // where it is known and 0 where not, is a hint only: from
    // HUGE_PAGES_FROM bytes on a run fills enough of the block that it is
    // had in huge pages (allocate_run_memory), and from TWO_THREADS_FROM on
    // (on Linux) the helper thread of loading is started first, so that it
    // has a processor by the time the source is read.
    static constexpr std::uint64_t HUGE_PAGES_FROM = 128 * 1024;
    static constexpr std::uint64_t TWO_THREADS_FROM = 256 * 1024;
    void reserve(std::uint64_t source_size = 0);

    RenderedRecords();
    RenderedRecords(const RenderedRecords&) = delete;
    RenderedRecords& operator=(const RenderedRecords&) = delete;
    ~RenderedRecords();

    // The helper thread of this loading, if it was started (it may not run
    // yet); nullptr where it was not.
    LoadingHelper* helper() const { return helper_.get(); }

    // Once loading is over: runs `job` on the helper thread where it has
    // loaded its chunks and waits idle, one job a loading. True then, and
    // await_job waits for the job's end (it must be called before the job's
    // callable goes); false where there is no such thread, and the caller
    // does the work itself.
    bool offer_job(FunctionRef<void()> job) const;
    void await_job() const;

    std::size_t count() const { return count_; }

    // Record `number` (below count()) and its line.
    const RenderedRecord& record(std::size_t number) const;
    std::string_view line(std::size_t number) const;

    // The type of record number `number`'s type, and all types, by number.
    const RenderedType& type(std::uint16_t number) const { return types_[number]; }
    std::size_t type_count() const { return types_.size(); }

    // Room for the order: count() record numbers.
    std::span<std::uint32_t> order();

    // Loading's steps. The read buffer (SOURCE_BUFFER_SIZE bytes); the number
    // of a type text, given one when it is new; room at the end of the lines
    // for `room` more bytes; the record whose line of `length` bytes was
    // written there. add gives false, adding nothing, once MAX_FEATURES
    // records are held.
    char* read_buffer();
    std::uint16_t type_number(std::string_view text);
    char* line_room(std::size_t room);
    bool add(std::size_t length, std::int32_t size, std::uint16_t type, std::uint16_t mark);

    // Adds the records of `part`, which follow those held in the source:
    // each of its type texts takes its number here as if met in order. False,
    // adding nothing, where that would make more than MAX_FEATURES records.
    bool append(const RecordPart& part);

    // Whether the lines have outgrown the block.
    bool lines_moved() const { return more_lines_ != nullptr; }

    // Writes the block's first byte: where that brings in a huge page, the
    // whole block is mapped, loading maps no more pages, and the room of the
    // huge page beyond the block is free for use (mapped_room). At the start
    // of loading.
    void settle_block();

    // The room of the huge page beyond the block, mapped, where settle_block
    // found one; empty otherwise. Idle but for the reads, then the writer.
    std::span<char> mapped_room() const;

    // The read buffer, idle once the records are loaded: room for the sort's
    // ranks and, without mapped_room, the writer's block; mapped already.
    char* idle_buffer() const { return block_.get(); }

private:
    void widen_lines();

    RunMemory block_;  // the buffer, the records, the order and the first lines
    // The helper thread, kept to the next reserve or the end, when it is
    // joined; after block_, so that it has ended before the memory that it
    // may write goes back.
    std::unique_ptr<LoadingHelper> helper_;
    std::size_t block_mapped_ = 0;  // the bytes from the block's start in huge pages mapped whole, else 0
    RenderedRecord* records_ = nullptr;
    std::uint32_t* order_ = nullptr;
    char* lines_ = nullptr;
    std::size_t lines_capacity_ = 0;
    std::unique_ptr<char[]> more_lines_;  // the lines, once they outgrow the block
    std::size_t count_ = 0;
    std::size_t stored_ = 0;  // bytes of lines
    std::size_t populated_lines_ = 0;
    std::size_t populated_records_ = 0;  // bytes of records
    std::vector<RenderedType> types_;
    std::vector<std::uint16_t> type_places_;  // open addressing: 0 for none, else the type's number + 1
};

// The records of one chunk of a source, loaded on the helper thread into
// memory that the run lends it, then added to the run's records in order. It
// has room for TYPE_CAPACITY type texts, and takes no more records once its
// memory or its table is full: the run's thread then loads the chunk again.
class RecordPart {
public:
    static constexpr std::size_t TYPE_CAPACITY = 32;
    static constexpr std::uint16_t NO_TYPE = UINT16_MAX;

    // Records from the start of `memory` (aligned for them), lines after
    // them; empties the part.
    void reserve(std::span<char> memory, std::size_t record_capacity);

    std::size_t count() const { return count_; }
    const RenderedRecord& record(std::size_t number) const { return records_[number]; }
    const RenderedType& type(std::uint16_t number) const { return types_[number]; }
    std::size_t type_count() const { return type_count_; }
    std::string_view lines() const { return {lines_, stored_}; }

    // As RenderedRecords has them; type_number gives NO_TYPE and line_room
    // nullptr once the part is full, add false.
    std::uint16_t type_number(std::string_view text);
    char* line_room(std::size_t room) { return stored_ + room <= lines_capacity_ ? lines_ + stored_ : nullptr; }
    bool add(std::size_t length, std::int32_t size, std::uint16_t type, std::uint16_t mark);

private:
    RenderedRecord* records_ = nullptr;
    std::size_t record_capacity_ = 0;
    char* lines_ = nullptr;
    std::size_t lines_capacity_ = 0;
    std::size_t count_ = 0;
    std::size_t stored_ = 0;
    std::array<RenderedType, TYPE_CAPACITY> types_{};
    std::size_t type_count_ = 0;
};

// records.reserve(source_size), before the source is read.
inline void reserve_rendered_records(RenderedRecords& records, std::uint64_t source_size = 0) {
    records.reserve(source_size);
}

// Loads the source as take_feature_records reads it into `records`
// (reserved here if it was not): each record's keys, and its feature line by
// write_feature_line with the crater tag where its type ranks as "Crater"
// and no comment mark. Stops with too_many_features at record
// MAX_FEATURES + 1, read_failed where the source fails.
//
// Where the whole source fits the room of a huge page (mapped_room), has
// at least `two_threads_from` bytes and the helper thread was started, the
// source is cut into chunks just after line feeds; this thread takes chunks
// from the start, the helper from the end, each into a part of its own,
// and the parts are added in order. The records are those of one pass in
// every case: a helper that gets no processor in time leaves every chunk to
// this thread.
LoadStatus load_rendered_records(SourceReader source, RenderedRecords& records,
                                 std::size_t two_threads_from = RenderedRecords::TWO_THREADS_FROM);

// A hold of the helper thread of loading, for tests: where one is set, the
// helper calls it once it is handed the chunks and before it takes one, so
// that a test can keep it back until the run's thread has taken them all,
// as where the helper gets no processor in time. The program sets none.
using LoadingHelperHold = void (*)();
extern std::atomic<LoadingHelperHold> loading_helper_hold;

// Where the source bytes `bytes` may be cut from `from` on for two threads:
// just after the first line feed at or after `from`, where no 0x92 lies in
// the CUT_GUARD bytes after it (so that cleaning the chunk after the cut
// writes nothing that a scan of the chunk before may load); 0 where no such
// place comes before the end.
inline constexpr std::size_t CUT_GUARD = 128;
std::size_t chunk_end(std::string_view bytes, std::size_t from);

// Writes the target gazetteer of the rendered records in the order of the
// record numbers in `order` (numbers from records.count() on are passed over)
// through `sink`: a header line at each change of type text (ignoring
// case), and the comment mark from the first "Lacus" record on. Gives false,
// having stopped, when the sink failed.
bool write_rendered_gazetteer(const RenderedRecords& records, std::span<const std::uint32_t> order, TargetSink sink);

}  // namespace gazconv
