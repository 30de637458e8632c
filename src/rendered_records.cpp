#include "rendered_records.h"

#include <algorithm>
#include <cstring>

#include "feature_ordering.h"
#include "memory_pages.h"

namespace gazconv {

namespace {

// The ranks whose records have a crater tag, and from whose first record on
// every line is a comment.
constexpr std::uint8_t CRATER_RANK = 1;
constexpr std::uint8_t LACUS_RANK = 6;
static_assert(FEATURE_TYPE_ORDER[CRATER_RANK] == "Crater" && FEATURE_TYPE_ORDER[LACUS_RANK] == "Lacus");
static_assert(UNKNOWN_TYPE_RANK <= UINT8_MAX);

// The block of reserve_rendered_records: the read buffer, the records with
// the start of the line after the last, the order, and room for lines of
// this many bytes a record, which the usual lines take well within.
constexpr std::size_t BUFFER_BYTES = (SOURCE_BUFFER_SIZE + 63) / 64 * 64;
constexpr std::size_t RECORDS_BYTES = (MAX_FEATURES + 1) * sizeof(RenderedRecord);
constexpr std::size_t ORDER_BYTES = MAX_FEATURES * sizeof(std::uint32_t);
constexpr std::size_t FIRST_LINES_BYTES = MAX_FEATURES * 64;
constexpr std::size_t BLOCK_BYTES = BUFFER_BYTES + RECORDS_BYTES + ORDER_BYTES + FIRST_LINES_BYTES;
static_assert(BUFFER_BYTES % alignof(RenderedRecord) == 0 && RECORDS_BYTES % alignof(std::uint32_t) == 0);

// The lines' bytes are mapped this many at a time as they are filled, and so
// are the records'.
constexpr std::size_t POPULATE_STEP = 64 * 1024;

constexpr std::size_t FIRST_TYPE_PLACES = 64;

// Lines are copied in chunks of this many bytes, the last reaching past the
// line: into the next line, or into room that the lines keep after the last.
// A line of at most SHORT_LINE bytes, as nearly every line is, goes in one
// copy of that fixed size, with no loop whose length varies.
constexpr std::size_t COPY_CHUNK = 16;
constexpr std::size_t SHORT_LINE = 64;
constexpr std::size_t LINE_ROOM = FEATURE_LINE_CAPACITY + SHORT_LINE;
static_assert(SHORT_LINE % COPY_CHUNK == 0);

// Copies `size` bytes and up to COPY_CHUNK - 1 more, in chunks of a fixed
// size, which need no library call.
void copy_in_chunks(char* out, const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; i += COPY_CHUNK) std::memcpy(out + i, bytes + i, COPY_CHUNK);
}

// How many places ahead in the order the writer asks for a line; for a
// record, twice as many, so that the line's place is known in time.
constexpr std::size_t LINE_AHEAD = 8;
constexpr std::size_t RECORD_AHEAD = 2 * LINE_AHEAD;

// Asks for the memory at `address` to be brought into the cache: a hint only.
void ask_for(const void* address) {
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

// Copies a line of `size` bytes and up to SHORT_LINE - 1 more.
void copy_line(char* out, const char* line, std::size_t size) {
    if (size <= SHORT_LINE) {
        std::memcpy(out, line, SHORT_LINE);
    } else {
        copy_in_chunks(out, line, size);
    }
}

std::size_t type_hash(std::string_view text) {
    std::uint32_t hash = 2166136261u;  // FNV-1a: type texts are short, and only new ones are looked up
    for (const char byte : text) hash = (hash ^ static_cast<unsigned char>(byte)) * 16777619u;
    return hash;
}

// Byte by byte: type texts are short, and mostly differ in their length or first bytes.
bool same_text(const RenderedType& type, std::string_view text) {
    if (type.length != text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (type.bytes[i] != text[i]) return false;
    }
    return true;
}

constexpr std::size_t WORD = sizeof(std::uint64_t);

void set_type_words(RenderedType& type) {
    char padded[2 * WORD] = {};
    const std::size_t length = std::min<std::size_t>(type.length, sizeof padded);
    std::memcpy(padded, type.bytes.data(), length);
    type.head = little_endian_word(padded);
    type.tail = length <= WORD ? type.head : little_endian_word(padded + length - WORD);
}

// Whether the type text of `record` is `type`'s, by at most two words of
// the record for a text of at most sixteen bytes. A text of at most eight
// bytes is the top of the record's last word (a record with a type text
// has more than TYPE_COLUMN bytes, so the word lies within it).
//   "...  15.55 Crater" against "Crater": the word "5 Crater" >> 16 is "Crater"
bool record_has_type(std::string_view record, const RenderedType& type) {
    const std::size_t length = record.size() > TYPE_COLUMN ? record.size() - TYPE_COLUMN : 0;
    if (length != type.length) return false;
    if (length == 0) return true;
    if (length > 2 * WORD) return same_text(type, record.substr(TYPE_COLUMN));
    const std::uint64_t last = little_endian_word(record.data() + record.size() - WORD);
    if (length <= WORD) return last >> (8 * (WORD - length)) == type.head;
    return last == type.tail && little_endian_word(record.data() + TYPE_COLUMN) == type.head;
}

void place_type(std::vector<std::uint16_t>& places, std::string_view text, std::uint16_t number) {
    const std::size_t mask = places.size() - 1;
    std::size_t place = type_hash(text) & mask;
    while (places[place] != 0) place = (place + 1) & mask;
    places[place] = static_cast<std::uint16_t>(number + 1);
}

// The number of the type text among the distinct ones, given one now when
// it is new. At most MAX_FEATURES texts, as each has a record.
std::uint16_t type_number(RenderedRecords& records, std::string_view text) {
    std::vector<std::uint16_t>& places = records.type_places;
    const std::size_t mask = places.size() - 1;
    for (std::size_t place = type_hash(text) & mask; places[place] != 0; place = (place + 1) & mask) {
        const std::uint16_t number = static_cast<std::uint16_t>(places[place] - 1);
        if (same_text(records.types[number], text)) return number;
    }
    const auto number = static_cast<std::uint16_t>(records.types.size());
    RenderedType& type = records.types.emplace_back();
    std::copy(text.begin(), text.end(), type.bytes.begin());
    type.length = static_cast<std::uint8_t>(text.size());
    type.rank = static_cast<std::uint8_t>(type_rank(text));
    set_type_words(type);
    if (4 * records.types.size() > 3 * places.size()) {
        // Room again: every type placed anew in twice the places.
        std::vector<std::uint16_t> wider(2 * places.size(), 0);
        for (std::size_t i = 0; i < records.types.size(); ++i) {
            place_type(wider, records.types[i].text(), static_cast<std::uint16_t>(i));
        }
        places.swap(wider);
    } else {
        place_type(places, text, number);
    }
    return number;
}

struct Loading {
    RenderedRecords* records;
    std::size_t stored = 0;             // bytes of lines
    std::size_t populated_lines = 0;
    std::size_t populated_records = 0;  // bytes of records
    std::uint16_t previous_type = 0;
};

// Moves the lines into memory of twice the room.
void widen_lines(RenderedRecords& records, std::size_t stored) {
    const std::size_t capacity = 2 * records.lines_capacity;
    auto wider = std::make_unique_for_overwrite<char[]>(capacity);
    std::memcpy(wider.get(), records.lines, stored);
    records.more_lines = std::move(wider);
    records.lines = records.more_lines.get();
    records.lines_capacity = capacity;
}

bool render_record(void* context, std::string_view record) {
    Loading& loading = *static_cast<Loading*>(context);
    RenderedRecords& records = *loading.records;
    if (records.count == MAX_FEATURES) return false;
    if (loading.stored + LINE_ROOM > records.lines_capacity) {
        widen_lines(records, loading.stored);
        loading.populated_lines = records.lines_capacity;  // mapped by the faults of its use
    }
    if (loading.stored + LINE_ROOM > loading.populated_lines) {
        const std::size_t step = std::min(POPULATE_STEP, records.lines_capacity - loading.populated_lines);
        populate_pages(records.lines + loading.populated_lines, step);
        loading.populated_lines += step;
    }
    const std::size_t record_end = (records.count + 2) * sizeof(RenderedRecord);
    if (record_end > loading.populated_records) {
        const std::size_t step = std::min(POPULATE_STEP, RECORDS_BYTES - loading.populated_records);
        populate_pages(reinterpret_cast<char*>(records.records) + loading.populated_records, step);
        loading.populated_records += step;
    }

    // Mostly the type of the record before.
    std::uint16_t number = loading.previous_type;
    if (records.count == 0 || !record_has_type(record, records.types[number])) {
        number = type_number(records, field_text(record, TYPE_COLUMN));
    }
    loading.previous_type = number;

    FeatureLine line;
    const std::size_t length = write_feature_line(records.lines + loading.stored, record,
                                                  records.types[number].rank == CRATER_RANK, false, line);
    RenderedRecord& rendered = records.records[records.count];
    rendered.line = static_cast<std::uint32_t>(loading.stored);
    rendered.size = line.size_read ? line.integer_size : read_size_field(record);
    rendered.type = number;
    rendered.mark = static_cast<std::uint16_t>(line.mark_at);
    loading.stored += length;
    ++records.count;
    records.records[records.count].line = static_cast<std::uint32_t>(loading.stored);
    return true;
}

// The room of the block's huge pages beyond the records' memory, where they
// are mapped whole; mapped, and idle but for the reads, then the writer.
std::span<char> spare_room(const RenderedRecords& records) {
    if (records.block_mapped <= BLOCK_BYTES) return {};
    return {records.block.get() + BLOCK_BYTES, records.block_mapped - BLOCK_BYTES};
}

long read_memory(void* context, char* buffer, std::size_t size) {
    MemorySource& source = *static_cast<MemorySource*>(context);
    const std::size_t count = std::min(size, source.bytes.size() - std::min(source.position, source.bytes.size()));
    if (count != 0) std::memcpy(buffer, source.bytes.data() + source.position, count);
    source.position += count;
    return static_cast<long>(count);
}

}  // namespace

void reserve_rendered_records(RenderedRecords& records, std::uint64_t source_size) {
    static_assert(FEATURE_LINE_CAPACITY <= UINT16_MAX && MAX_FEATURES * FEATURE_LINE_CAPACITY <= UINT32_MAX);
    if (!records.block) {
        records.block = allocate_run_memory(BLOCK_BYTES, source_size >= HUGE_PAGES_FROM);
        char* const block = records.block.get();
        records.buffer = block;
        records.records = reinterpret_cast<RenderedRecord*>(block + BUFFER_BYTES);
        records.order = reinterpret_cast<std::uint32_t*>(block + BUFFER_BYTES + RECORDS_BYTES);
    }
    records.more_lines.reset();
    records.lines = records.block.get() + BUFFER_BYTES + RECORDS_BYTES + ORDER_BYTES;
    records.lines_capacity = FIRST_LINES_BYTES;
    records.count = 0;
    records.types.clear();
    records.types.reserve(FIRST_TYPE_PLACES);
    records.type_places.assign(FIRST_TYPE_PLACES, 0);
}

LoadStatus load_rendered_records(const SourceReader& source, RenderedRecords& records) {
    if (!records.block) reserve_rendered_records(records);
    records.count = 0;
    records.records[0].line = 0;
    Loading loading{&records};
    // The block's first byte written: where that brings in a huge page,
    // every page of the block is mapped, and the room of the huge page
    // beyond the records takes the source in a few large reads.
    records.block[0] = 0;
    records.block_mapped = huge_page_bytes(records.block);
    const std::span<char> spare = spare_room(records);
    if (spare.size() >= SOURCE_BUFFER_SIZE) {
        loading.populated_lines = records.lines_capacity;
        loading.populated_records = RECORDS_BYTES;
        return take_feature_records_through(source, spare, {&loading, render_record});
    }
    return take_feature_records(source, records.buffer, {&loading, render_record});
}

SourceReader memory_reader(MemorySource& source) { return {&source, read_memory}; }

bool write_rendered_gazetteer(const RenderedRecords& records, std::span<const std::uint32_t> order,
                              const TargetSink& sink) {
    constexpr std::size_t HEADER_CAPACITY = HEADER_LINE_EXTRA + MAX_TYPE_TEXT_LENGTH;
    static_assert(HEADER_CAPACITY + LINE_ROOM + 1 <= TARGET_BLOCK_SIZE && FIRST_LINES_BYTES >= LINE_ROOM);
    // The block is the room of a huge page beyond the records' memory, where
    // the run has one mapped whole: the whole gazetteer, as a rule, in one
    // write. Else it is the read buffer, idle once the records are loaded
    // and ordered, and mapped already by the reads. Not cleared: only the
    // bytes written are handed on.
    static_assert(TARGET_BLOCK_SIZE <= BUFFER_BYTES);
    const std::span<char> spare = spare_room(records);
    const bool in_spare = spare.size() >= TARGET_BLOCK_SIZE;
    char* const block = in_spare ? spare.data() : records.buffer;
    const std::size_t block_size = in_spare ? spare.size() : TARGET_BLOCK_SIZE;
    std::size_t used = 0;
    bool commenting = false;
    bool started = false;
    std::uint16_t previous = 0;
    for (std::size_t place = 0; place < order.size(); ++place) {
        // The sort's order takes the records and lines from all over their
        // memory: those a few places on are asked for now, so that they are
        // in the cache when their turn comes, not waited for then.
        if (place + RECORD_AHEAD < order.size()) {
            ask_for(records.records + std::min<std::size_t>(order[place + RECORD_AHEAD], records.count));
        }
        if (place + LINE_AHEAD < order.size() && order[place + LINE_AHEAD] < records.count) {
            ask_for(records.lines + records.records[order[place + LINE_AHEAD]].line);
        }
        const std::uint32_t number = order[place];
        if (number >= records.count) continue;
        const RenderedRecord& record = records.records[number];
        const std::size_t length = records.records[number + 1].line - record.line;
        if (block_size - used < HEADER_CAPACITY + 1 + length + SHORT_LINE) {
            if (!sink.write(sink.context, block, used)) return false;
            used = 0;
        }
        char* out = block + used;
        if (!started || record.type != previous) {
            const RenderedType& type = records.types[record.type];
            if (started && compare_ignoring_case(type.text(), records.types[previous].text()) != 0) {
                out += write_header_line(out, type.text());
            }
            commenting = commenting || type.rank == LACUS_RANK;
            previous = record.type;
            started = true;
        }
        const char* const line = records.lines + record.line;
        if (commenting && record.mark != 0) {
            // The comment mark after a crater tag: never in the sort's order,
            // which puts every crater before the first "Lacus".
            copy_in_chunks(out, line, record.mark);
            out += record.mark;
            *out++ = '#';
            copy_in_chunks(out, line + record.mark, length - record.mark);
            out += length - record.mark;
        } else {
            *out = '#';
            out += commenting ? 1 : 0;
            copy_line(out, line, length);
            out += length;
        }
        used = static_cast<std::size_t>(out - block);
    }
    return used == 0 || sink.write(sink.context, block, used);
}

}  // namespace gazconv
