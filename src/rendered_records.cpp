// Loading renders each record's line as it is read; writing copies the
// finished lines in order, with the header lines and comment marks.
#include "rendered_records.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "feature_types.h"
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

// Copies a line of `size` bytes and up to SHORT_LINE - 1 more.
void copy_line(char* out, const char* line, std::size_t size) {
    if (size <= SHORT_LINE) {
        std::memcpy(out, line, SHORT_LINE);
    } else {
        copy_in_chunks(out, line, size);
    }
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

}  // namespace

void RenderedRecords::reserve(std::uint64_t source_size) {
    static_assert(FEATURE_LINE_CAPACITY <= UINT16_MAX && MAX_FEATURES * FEATURE_LINE_CAPACITY <= UINT32_MAX);
    if (!block_) {
        block_ = allocate_run_memory(BLOCK_BYTES, source_size >= HUGE_PAGES_FROM);
        records_ = reinterpret_cast<RenderedRecord*>(block_.get() + BUFFER_BYTES);
        order_ = reinterpret_cast<std::uint32_t*>(block_.get() + BUFFER_BYTES + RECORDS_BYTES);
    }
    more_lines_.reset();
    lines_ = block_.get() + BUFFER_BYTES + RECORDS_BYTES + ORDER_BYTES;
    lines_capacity_ = FIRST_LINES_BYTES;
    count_ = 0;
    stored_ = 0;
    populated_lines_ = 0;
    populated_records_ = 0;
    records_[0].line = 0;
    types_.clear();
    types_.reserve(FIRST_TYPE_PLACES);
    type_places_.assign(FIRST_TYPE_PLACES, 0);
}

const RenderedRecord& RenderedRecords::record(std::size_t number) const {
    assert(number < count_);
    return records_[number];
}

std::string_view RenderedRecords::line(std::size_t number) const {
    assert(number < count_);
    const std::uint32_t start = records_[number].line;
    assert(records_[number + 1].line >= start && records_[number + 1].line <= stored_);
    return {lines_ + start, records_[number + 1].line - start};
}

std::span<std::uint32_t> RenderedRecords::order() {
    assert(block_ != nullptr);
    return {order_, count_};
}

char* RenderedRecords::read_buffer() {
    assert(block_ != nullptr);
    return block_.get();
}

// At most MAX_FEATURES texts, as each has a record.
std::uint16_t RenderedRecords::type_number(std::string_view text) {
    const std::size_t mask = type_places_.size() - 1;
    for (std::size_t place = type_hash(text) & mask; type_places_[place] != 0; place = (place + 1) & mask) {
        const std::uint16_t number = static_cast<std::uint16_t>(type_places_[place] - 1);
        if (same_text(types_[number], text)) return number;
    }
    const auto number = static_cast<std::uint16_t>(types_.size());
    RenderedType& type = types_.emplace_back();
    assert(text.size() <= MAX_TYPE_TEXT_LENGTH);
    std::copy(text.begin(), text.end(), type.bytes.begin());
    type.length = static_cast<std::uint8_t>(text.size());
    type.rank = static_cast<std::uint8_t>(type_rank(text));
    set_type_words(type);
    if (4 * types_.size() > 3 * type_places_.size()) {
        // Room again: every type placed anew in twice the places.
        std::vector<std::uint16_t> wider(2 * type_places_.size(), 0);
        for (std::size_t i = 0; i < types_.size(); ++i) {
            place_type(wider, types_[i].text(), static_cast<std::uint16_t>(i));
        }
        type_places_.swap(wider);
    } else {
        place_type(type_places_, text, number);
    }
    return number;
}

void RenderedRecords::settle_block() {
    assert(block_ != nullptr);
    block_[0] = 0;
    block_mapped_ = huge_page_bytes(block_);
    if (block_mapped_ != 0) {
        populated_lines_ = std::max(populated_lines_, lines_capacity_);
        populated_records_ = RECORDS_BYTES;
    }
}

std::span<char> RenderedRecords::mapped_room() const {
    if (block_mapped_ <= BLOCK_BYTES) return {};
    return {block_.get() + BLOCK_BYTES, block_mapped_ - BLOCK_BYTES};
}

// Moves the lines into memory of twice the room.
void RenderedRecords::widen_lines() {
    const std::size_t capacity = 2 * lines_capacity_;
    auto wider = std::make_unique_for_overwrite<char[]>(capacity);
    std::memcpy(wider.get(), lines_, stored_);
    more_lines_ = std::move(wider);
    lines_ = more_lines_.get();
    lines_capacity_ = capacity;
    populated_lines_ = capacity;  // mapped by the faults of its use
}

char* RenderedRecords::line_room(std::size_t room) {
    assert(block_ != nullptr && room <= FIRST_LINES_BYTES);
    if (stored_ + room > lines_capacity_) widen_lines();
    if (stored_ + room > populated_lines_) {
        const std::size_t step = std::min(POPULATE_STEP, lines_capacity_ - populated_lines_);
        populate_pages(lines_ + populated_lines_, step);
        populated_lines_ += step;
    }
    const std::size_t record_end = (count_ + 2) * sizeof(RenderedRecord);
    if (record_end > populated_records_) {
        const std::size_t step = std::min(POPULATE_STEP, RECORDS_BYTES - populated_records_);
        populate_pages(reinterpret_cast<char*>(records_) + populated_records_, step);
        populated_records_ += step;
    }
    return lines_ + stored_;
}

bool RenderedRecords::add(std::size_t length, std::int32_t size, std::uint16_t type, std::uint16_t mark) {
    if (count_ == MAX_FEATURES) return false;
    assert(type < types_.size() && mark <= length && stored_ + length <= lines_capacity_);
    RenderedRecord& rendered = records_[count_];
    rendered.line = static_cast<std::uint32_t>(stored_);
    rendered.size = size;
    rendered.type = type;
    rendered.mark = mark;
    stored_ += length;
    ++count_;
    records_[count_].line = static_cast<std::uint32_t>(stored_);
    return true;
}

LoadStatus load_rendered_records(SourceReader source, RenderedRecords& records) {
    records.reserve();
    records.settle_block();
    std::uint16_t previous_type = 0;
    const auto render = [&](std::string_view record) {
        if (records.count() == MAX_FEATURES) return false;
        // A record whose type text has the bytes of the one before takes its number at once.
        if (records.count() == 0 || !record_has_type(record, records.type(previous_type))) {
            previous_type = records.type_number(field_text(record, TYPE_COLUMN));
        }
        char* const out = records.line_room(LINE_ROOM);
        FeatureLine line;
        const std::size_t length =
            write_feature_line(out, record, records.type(previous_type).rank == CRATER_RANK, false, line);
        return records.add(length, line.size_read ? line.integer_size : read_size_field(record), previous_type,
                           static_cast<std::uint16_t>(line.mark_at));
    };
    // The room of a huge page beyond the block takes the source in a few large reads.
    const std::span<char> room = records.mapped_room();
    if (room.size() >= SOURCE_BUFFER_SIZE) return take_feature_records_through(source, room, render);
    return take_feature_records(source, records.read_buffer(), render);
}

bool write_rendered_gazetteer(const RenderedRecords& records, std::span<const std::uint32_t> order, TargetSink sink) {
    constexpr std::size_t HEADER_CAPACITY = HEADER_LINE_EXTRA + MAX_TYPE_TEXT_LENGTH;
    static_assert(HEADER_CAPACITY + LINE_ROOM + 1 <= TARGET_BLOCK_SIZE && FIRST_LINES_BYTES >= LINE_ROOM);
    // The block is the room of a huge page beyond the records' memory, where
    // the run has one mapped whole: the whole gazetteer, as a rule, in one
    // write. Else it is the read buffer, idle once the records are loaded
    // and ordered, and mapped already by the reads. Not cleared: only the
    // bytes written are handed on.
    static_assert(TARGET_BLOCK_SIZE <= BUFFER_BYTES);
    const std::span<char> room = records.mapped_room();
    const bool in_room = room.size() >= TARGET_BLOCK_SIZE;
    char* const block = in_room ? room.data() : records.idle_buffer();
    const std::size_t block_size = in_room ? room.size() : TARGET_BLOCK_SIZE;
    std::size_t used = 0;
    bool commenting = false;
    bool started = false;
    std::uint16_t previous = 0;
    const std::size_t count = records.count();
    for (std::size_t place = 0; place < order.size(); ++place) {
        // The sort's order takes the records and lines from all over their
        // memory: those a few places on are asked for now, so that they are
        // in the cache when their turn comes, not waited for then.
        if (place + RECORD_AHEAD < order.size() && order[place + RECORD_AHEAD] < count) {
            ask_for(&records.record(order[place + RECORD_AHEAD]));
        }
        if (place + LINE_AHEAD < order.size() && order[place + LINE_AHEAD] < count) {
            ask_for(records.line(order[place + LINE_AHEAD]).data());
        }
        const std::uint32_t number = order[place];
        if (number >= count) continue;
        const RenderedRecord& record = records.record(number);
        const std::string_view line = records.line(number);
        if (block_size - used < HEADER_CAPACITY + 1 + line.size() + SHORT_LINE) {
            if (!sink(block, used)) return false;
            used = 0;
        }
        char* out = block + used;
        if (!started || record.type != previous) {
            const RenderedType& type = records.type(record.type);
            if (started && compare_ignoring_case(type.text(), records.type(previous).text()) != 0) {
                out += write_header_line(out, type.text());
            }
            commenting = commenting || type.rank == LACUS_RANK;
            previous = record.type;
            started = true;
        }
        // The copies reach past the line: into the next line, or into the
        // room that the lines keep after the last.
        if (commenting && record.mark != 0) {
            // The comment mark after a crater tag: never in the sort's order,
            // which puts every crater before the first "Lacus".
            copy_in_chunks(out, line.data(), record.mark);
            out += record.mark;
            *out++ = '#';
            copy_in_chunks(out, line.data() + record.mark, line.size() - record.mark);
            out += line.size() - record.mark;
        } else {
            *out = '#';
            out += commenting ? 1 : 0;
            copy_line(out, line.data(), line.size());
            out += line.size();
        }
        used = static_cast<std::size_t>(out - block);
    }
    return used == 0 || sink(block, used);
}

}  // namespace gazconv
