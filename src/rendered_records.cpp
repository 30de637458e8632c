// Loading renders each record's line as it is read; writing copies the
// finished lines in order, with the header lines and comment marks.
#include "rendered_records.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cstring>
#include <new>
#include <optional>
#include <type_traits>
#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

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

// The chunks of a source and the helper thread that takes them from the
// end. The thread is made with every signal held on it, so that a stop is
// still handled by the run's own thread, and on any processor of the
// process but the one of the thread that makes it: a new thread is queued
// behind its maker otherwise, and would get a processor only once loading
// is over.
class LoadingHelper {
public:
    static constexpr std::size_t MAX_CHUNKS = 16;
    static constexpr std::size_t CHUNK_FROM = 32 * 1024;  // the smallest chunk

    LoadingHelper() { start(); }
    LoadingHelper(const LoadingHelper&) = delete;
    LoadingHelper& operator=(const LoadingHelper&) = delete;
    ~LoadingHelper() {
        if (phase_.load() == WAITING) hand_over({}, {});
        finish();
        if (job_state_.load() == JOB) await_job();
        job_state_.store(QUIT, std::memory_order_release);
        job_state_.notify_one();
#if defined(__linux__)
        if (started_) pthread_join(thread_, nullptr);
#endif
    }

    bool started() const { return started_; }
    // Whether chunks were handed over, after which the thread has no more use.
    bool used() const { return phase_.load() != WAITING; }

    // Cuts `source` into chunks and lets the thread take them from the end,
    // its parts in `room` (mapped memory that nothing else touches until
    // finish). Without a source: nothing to take, and the thread ends.
    void hand_over(std::span<char> source, std::span<char> room) {
        chunk_count_ = 0;
        const std::size_t wanted = std::clamp<std::size_t>(source.size() / CHUNK_FROM, 1, MAX_CHUNKS);
        const std::string_view bytes(source.data(), source.size());
        for (std::size_t start = 0, k = 1; start < source.size(); ++k) {
            std::size_t end = k >= wanted ? 0 : chunk_end(bytes, std::max(start, source.size() * k / wanted));
            if (end == 0) end = source.size();
            chunks_[chunk_count_++] = source.subspan(start, end - start);
            start = end;
        }
        for (std::size_t k = 0; k < MAX_CHUNKS; ++k) {
            owner_[k].store(k == 0 ? RUN : FREE, std::memory_order_relaxed);
            done_[k].store(WORKING, std::memory_order_relaxed);
        }
        room_ = room;
        phase_.store(source.empty() ? NOTHING : READY, std::memory_order_release);
        phase_.notify_one();
    }

    std::size_t chunk_count() const { return chunk_count_; }
    std::span<char> chunk(std::size_t k) const { return chunks_[k]; }

    // Takes chunk k for the run's thread; false where the helper has it.
    bool take(std::size_t k) {
        std::uint8_t free = FREE;
        return owner_[k].compare_exchange_strong(free, RUN, std::memory_order_acq_rel) || free == RUN;
    }

    // The helper's chunk k once it is done: its part, or nullptr where it
    // declined it, to be loaded by the run's thread.
    const RecordPart* part(std::size_t k) {
        await_change(done_[k], std::uint8_t{WORKING}, std::chrono::microseconds(300));
        return done_[k].load(std::memory_order_acquire) == LOADED ? &parts_[k] : nullptr;
    }

    // Takes every chunk that is still free and waits for the helper's: from
    // then on it writes nothing.
    void finish() {
        if (phase_.load(std::memory_order_acquire) != READY) return;
        for (std::size_t k = 1; k < chunk_count_; ++k) {
            if (!take(k)) part(k);
        }
    }

    // Runs `job` on the thread where it has loaded its chunks and waits
    // idle: true then, and await_job waits for its end; false where it does
    // not wait (yet), and the caller does the work itself.
    bool offer_job(FunctionRef<void()> job) {
        if (job_state_.load(std::memory_order_acquire) != IDLE) return false;
        job_.emplace(job);
        int idle = IDLE;
        if (!job_state_.compare_exchange_strong(idle, JOB, std::memory_order_acq_rel)) return false;
        job_state_.notify_one();
        return true;
    }
    void await_job() { await_change(job_state_, int{JOB}, std::chrono::microseconds(300)); }

private:
    enum : int { WAITING, READY, NOTHING };
    enum : int { LOADING, IDLE, JOB, DONE, QUIT };
    enum : std::uint8_t { FREE, RUN, HELPER };
    enum : std::uint8_t { WORKING, LOADED, DECLINED };

    // Spins a while, as the other thread is at work on what is waited for
    // and a thread put to sleep may wake long after it is done; then sleeps,
    // where the other thread has no processor.
    template <typename T>
    static void await_change(const std::atomic<T>& flag, T from, std::chrono::microseconds spin) {
        using clock = std::chrono::steady_clock;
        const auto until = clock::now() + spin;
        for (unsigned turn = 1; flag.load(std::memory_order_acquire) == from; ++turn) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
            if (turn % 64 == 0 && clock::now() > until) {
                flag.wait(from, std::memory_order_acquire);
                return;
            }
        }
    }

    void start() {
#if defined(__linux__)
        // The C library's first thread may set its own actions for the two
        // signals that it keeps for itself (32 and 33) and let them through:
        // the run's, and its mask, are put back as they were, by the
        // kernel's own calls, which take them as plain bytes.
        constexpr int KEPT_SIGNALS[] = {32, 33};
        constexpr std::size_t KERNEL_SET = 8;  // the kernel's set of 64 signals
        alignas(8) unsigned char kept_actions[2][64] = {};
        bool kept[2] = {};
        for (int i = 0; i < 2; ++i) {
            kept[i] = syscall(SYS_rt_sigaction, KEPT_SIGNALS[i], nullptr, kept_actions[i], KERNEL_SET) == 0;
        }
        std::uint64_t kernel_mask = 0;
        const bool mask_kept = syscall(SYS_rt_sigprocmask, SIG_BLOCK, nullptr, &kernel_mask, KERNEL_SET) == 0;
        sigset_t all, before;
        sigfillset(&all);
        if (pthread_sigmask(SIG_SETMASK, &all, &before) != 0) return;
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) == 0) {
            pthread_attr_setstacksize(&attributes, STACK_BYTES);
            cpu_set_t processors;
            const int current = sched_getcpu();
            if (current >= 0 && sched_getaffinity(0, sizeof processors, &processors) == 0 &&
                CPU_COUNT(&processors) > 1) {
                CPU_CLR(static_cast<unsigned>(current), &processors);
                pthread_attr_setaffinity_np(&attributes, sizeof processors, &processors);
            }
            started_ = pthread_create(&thread_, &attributes, &LoadingHelper::thread_start, this) == 0;
            pthread_attr_destroy(&attributes);
        }
        for (int i = 0; i < 2; ++i) {
            if (kept[i]) syscall(SYS_rt_sigaction, KEPT_SIGNALS[i], kept_actions[i], nullptr, KERNEL_SET);
        }
        if (mask_kept) {
            syscall(SYS_rt_sigprocmask, SIG_SETMASK, &kernel_mask, nullptr, KERNEL_SET);
        } else {
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
        }
#endif
    }

    // The thread: the chunks from the last one down, each while it is free.
    void take_from_the_end();

    // Then one job, where one comes while it waits (a while spinning, as it
    // comes soon where it comes at all), until the helper is ended.
    void serve_job() {
        int loading = LOADING;
        if (!job_state_.compare_exchange_strong(loading, IDLE, std::memory_order_acq_rel)) return;
        await_change(job_state_, int{IDLE}, std::chrono::microseconds(1000));
        if (job_state_.load(std::memory_order_acquire) != JOB) return;
        try {
            (*job_)();
        } catch (...) {
        }
        job_state_.store(DONE, std::memory_order_release);
        job_state_.notify_one();
    }

#if defined(__linux__)
    static constexpr std::size_t STACK_BYTES = 256 * 1024;
    static void* thread_start(void* helper) {
        // The C library keeps two signals (32 and 33) out of every mask that
        // it sets; the run handles them too, so they are held here by the
        // kernel's own call, and reach the run's thread alone.
        std::uint64_t every = ~std::uint64_t{0};  // the kernel's set of 64 signals
        syscall(SYS_rt_sigprocmask, SIG_BLOCK, &every, nullptr, sizeof every);
        static_cast<LoadingHelper*>(helper)->take_from_the_end();
        static_cast<LoadingHelper*>(helper)->serve_job();
        return nullptr;
    }
    pthread_t thread_{};
#endif
    bool started_ = false;
    std::atomic<int> phase_{WAITING};
    std::array<std::span<char>, MAX_CHUNKS> chunks_{};
    std::size_t chunk_count_ = 0;
    std::array<std::atomic<std::uint8_t>, MAX_CHUNKS> owner_{};
    std::array<std::atomic<std::uint8_t>, MAX_CHUNKS> done_{};
    std::array<RecordPart, MAX_CHUNKS> parts_{};
    std::span<char> room_;
    std::atomic<int> job_state_{LOADING};
    std::optional<FunctionRef<void()>> job_;
};

namespace {

// The consumer of loading into `store`, the run's records or a part: each
// record's keys and its feature line.
template <typename Store>
auto render_into(Store& store) {
    return [&store, previous_type = std::uint16_t{0}](std::string_view record) mutable {
        if (store.count() == MAX_FEATURES) return false;
        // A record whose type text has the bytes of the one before takes its number at once.
        if (store.count() == 0 || !record_has_type(record, store.type(previous_type))) {
            previous_type = store.type_number(field_text(record, TYPE_COLUMN));
            if constexpr (std::is_same_v<Store, RecordPart>) {
                if (previous_type == RecordPart::NO_TYPE) return false;
            }
        }
        char* const out = store.line_room(LINE_ROOM);
        if constexpr (std::is_same_v<Store, RecordPart>) {
            if (out == nullptr) return false;
        }
        FeatureLine line;
        const std::size_t length =
            write_feature_line(out, record, store.type(previous_type).rank == CRATER_RANK, false, line);
        return store.add(length, line.size_read ? line.integer_size : read_size_field(record), previous_type,
                         static_cast<std::uint16_t>(line.mark_at));
    };
}

// Records of a part: room for lines of 32 bytes of source each, and lines of
// three quarters of the chunk, which the usual lines take well within.
constexpr std::size_t PART_SOURCE_BYTES_A_RECORD = 32;

}  // namespace

std::atomic<LoadingHelperHold> loading_helper_hold{nullptr};

void LoadingHelper::take_from_the_end() {
    // Made before the source is read: it spins while the run maps its memory
    // and reads, as a thread that sleeps may wake late.
    await_change(phase_, int{WAITING}, std::chrono::microseconds(3000));
    if (phase_.load(std::memory_order_acquire) != READY) return;
    if (const LoadingHelperHold hold = loading_helper_hold.load(std::memory_order_acquire)) hold();
    std::size_t used = 0;
    for (std::size_t k = chunk_count_; k-- > 1;) {
        std::uint8_t free = FREE;
        if (!owner_[k].compare_exchange_strong(free, HELPER, std::memory_order_acq_rel)) return;
        const std::size_t size = chunks_[k].size();
        const std::size_t records = std::min(MAX_FEATURES, size / PART_SOURCE_BYTES_A_RECORD + 16);
        const std::size_t records_bytes = (records + 1) * sizeof(RenderedRecord);
        const std::size_t need = (records_bytes + size / 4 * 3 + LINE_ROOM + 63) / 64 * 64;
        bool loaded = false;
        if (used + need <= room_.size()) {
            parts_[k].reserve(room_.subspan(used, need), records);
            used += need;
            // Nothing may leave the thread: where loading the chunk throws
            // (as memory running out would), the run's thread loads it
            // again and meets the failure itself.
            try {
                loaded = take_feature_records_in(chunks_[k], render_into(parts_[k])) == LoadStatus::loaded;
            } catch (...) {
                loaded = false;
            }
        }
        done_[k].store(loaded ? LOADED : DECLINED, std::memory_order_release);
        done_[k].notify_one();
        if (!loaded) return;
    }
}

void RecordPart::reserve(std::span<char> memory, std::size_t record_capacity) {
    const std::size_t records_bytes = (record_capacity + 1) * sizeof(RenderedRecord);
    assert(memory.size() >= records_bytes &&
           reinterpret_cast<std::uintptr_t>(memory.data()) % alignof(RenderedRecord) == 0);
    records_ = reinterpret_cast<RenderedRecord*>(memory.data());
    record_capacity_ = record_capacity;
    lines_ = memory.data() + records_bytes;
    lines_capacity_ = memory.size() - records_bytes;
    count_ = 0;
    stored_ = 0;
    records_[0].line = 0;
    type_count_ = 0;
}

namespace {

// Puts the record whose line of `length` bytes follows the `stored` bytes of
// lines as record `count` of `records`, with the start of the line after it.
inline void put_record(RenderedRecord* records, std::size_t& count, std::size_t& stored, std::size_t length,
                       std::int32_t size, std::uint16_t type, std::uint16_t mark) {
    RenderedRecord& rendered = records[count];
    rendered.line = static_cast<std::uint32_t>(stored);
    rendered.size = size;
    rendered.type = type;
    rendered.mark = mark;
    stored += length;
    ++count;
    records[count].line = static_cast<std::uint32_t>(stored);
}

}  // namespace

// Type texts change seldom from one record to the next: a search of a short table.
std::uint16_t RecordPart::type_number(std::string_view text) {
    for (std::size_t number = 0; number < type_count_; ++number) {
        if (same_text(types_[number], text)) return static_cast<std::uint16_t>(number);
    }
    if (type_count_ == TYPE_CAPACITY) return NO_TYPE;
    RenderedType& type = types_[type_count_];
    assert(text.size() <= MAX_TYPE_TEXT_LENGTH);
    std::copy(text.begin(), text.end(), type.bytes.begin());
    type.length = static_cast<std::uint8_t>(text.size());
    type.rank = static_cast<std::uint8_t>(type_rank(text));
    set_type_words(type);
    return static_cast<std::uint16_t>(type_count_++);
}

bool RecordPart::add(std::size_t length, std::int32_t size, std::uint16_t type, std::uint16_t mark) {
    if (count_ == record_capacity_) return false;
    put_record(records_, count_, stored_, length, size, type, mark);
    return true;
}

bool RenderedRecords::offer_job(FunctionRef<void()> job) const {
    return helper_ != nullptr && helper_->started() && helper_->offer_job(job);
}

void RenderedRecords::await_job() const { helper_->await_job(); }

RenderedRecords::RenderedRecords() = default;
RenderedRecords::~RenderedRecords() = default;

bool RenderedRecords::append(const RecordPart& part) {
    if (part.count() > MAX_FEATURES - count_) return false;
    std::array<std::uint16_t, RecordPart::TYPE_CAPACITY> numbers{};
    for (std::size_t type = 0; type < part.type_count(); ++type) {
        numbers[type] = type_number(part.type(static_cast<std::uint16_t>(type)).text());
    }
    // Room for the lines and for what a copy may reach past the last.
    const std::string_view lines = part.lines();
    while (stored_ + lines.size() + LINE_ROOM > lines_capacity_) widen_lines();
    if (stored_ + lines.size() + LINE_ROOM > populated_lines_) {
        populate_pages(lines_ + populated_lines_, lines_capacity_ - populated_lines_);
        populated_lines_ = lines_capacity_;
    }
    if ((count_ + part.count() + 1) * sizeof(RenderedRecord) > populated_records_) {
        populate_pages(reinterpret_cast<char*>(records_) + populated_records_, RECORDS_BYTES - populated_records_);
        populated_records_ = RECORDS_BYTES;
    }
    std::memcpy(lines_ + stored_, lines.data(), lines.size());
    const auto offset = static_cast<std::uint32_t>(stored_);
    for (std::size_t i = 0; i < part.count(); ++i) {
        const RenderedRecord& from = part.record(i);
        records_[count_ + i] = {from.line + offset, from.size, numbers[from.type], from.mark};
    }
    count_ += part.count();
    stored_ += lines.size();
    records_[count_].line = static_cast<std::uint32_t>(stored_);
    return true;
}

std::size_t chunk_end(std::string_view bytes, std::size_t from) {
    while (from < bytes.size()) {
        const std::size_t line_feed = bytes.find('\n', from);
        if (line_feed == std::string_view::npos || line_feed + 1 >= bytes.size()) return 0;
        const std::size_t end = line_feed + 1;
        if (bytes.substr(end, CUT_GUARD).find('\x92') == std::string_view::npos) return end;
        from = end;
    }
    return 0;
}

void RenderedRecords::reserve(std::uint64_t source_size) {
    // The helper of a loading before has ended, or ends now.
    if (helper_ != nullptr && helper_->used()) helper_.reset();
    // Made before the memory is mapped, so that it runs by the time the source is read.
    if (source_size >= TWO_THREADS_FROM && helper_ == nullptr) {
        helper_.reset(new (std::nothrow) LoadingHelper);
    }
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
    put_record(records_, count_, stored_, length, size, type, mark);
    return true;
}

namespace {

constexpr std::size_t AROUND_PIECE = SOURCE_BUFFER_SIZE - SOURCE_PIECE_SIZE;

// A source whose first bytes were read into the buffer already: those as
// its first read (where there are any), then its end or its failure where
// that was met already, else the rest as the source gives it.
struct ReadAlready {
    std::size_t got;  // bytes read, in place at the start of the buffer
    long last;        // the last read's result: 0 for the end, -1 for a failure, more for a full buffer
    SourceReader& rest;
    bool given = false;
    long operator()(char* buffer, std::size_t size) {
        if (!given && got != 0) {
            given = true;
            return static_cast<long>(got);
        }
        if (last <= 0) return last;
        return rest(buffer, size);
    }
};

// The chunks of the whole source in `source`, loaded by the run's thread
// from the start and by the helper from the end, each part added in order.
LoadStatus load_in_chunks(RenderedRecords& records, LoadingHelper& helper, std::span<char> source,
                          std::span<char> room) {
    helper.hand_over(source, room);
    LoadStatus status = LoadStatus::loaded;
    for (std::size_t k = 0; k < helper.chunk_count() && status == LoadStatus::loaded; ++k) {
        const RecordPart* part = helper.take(k) ? nullptr : helper.part(k);
        if (part != nullptr) {
            if (!records.append(*part)) status = LoadStatus::too_many_features;
        } else {
            status = take_feature_records_in(helper.chunk(k), render_into(records));
        }
    }
    helper.finish();
    return status;
}

}  // namespace

LoadStatus load_rendered_records(SourceReader source, RenderedRecords& records, std::size_t two_threads_from) {
    records.reserve();
    records.settle_block();
    // The room of a huge page beyond the block takes the source in a few
    // large reads; where it holds the whole source, two threads may load it.
    const std::span<char> room = records.mapped_room();
    if (room.size() < SOURCE_BUFFER_SIZE) {
        return take_feature_records(source, records.read_buffer(), render_into(records));
    }
    const std::size_t piece = room.size() - AROUND_PIECE;
    std::size_t got = 0;
    long last = 1;
    while (got < piece && (last = source(room.data() + got, piece - got)) > 0) got += static_cast<std::size_t>(last);
    LoadingHelper* const helper = records.helper();
    const std::size_t parts_start = (got + AROUND_PIECE + 63) / 64 * 64;
    if (last == 0 && got >= two_threads_from && helper != nullptr && helper->started() && parts_start < room.size()) {
        return load_in_chunks(records, *helper, room.first(got), room.subspan(parts_start));
    }
    if (helper != nullptr) helper->hand_over({}, {});
    ReadAlready already{got, last, source};
    return take_feature_records_through(SourceReader(already), room, render_into(records));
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
