#include "conversion_run.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

constexpr std::string_view SOURCE_NOT_READ_MESSAGE = "Couldn't read lushgaz.txt";
constexpr std::string_view TOO_MANY_FEATURES_MESSAGE = "Too many features in lushgaz.txt (more than 10000)";
static_assert(MAX_FEATURES == 10000, "the message above names the table's capacity");

// The target gazetteer while it is written. When `temporary` is set the bytes
// go to that new file beside `path`, which replaces `path` only once all of
// them are out; otherwise they go straight into `path` ("in place").
struct TargetFile {
    int descriptor = -1;
    std::string path;       // what a complete run leaves: planet10.gaz or the file its link names
    std::string temporary;  // empty when writing in place
};

// The temporary file is named ".planet10.gaz.<process id>.<n>.tmp" in the
// directory of the file it replaces; <n> counts up past names already taken.
constexpr const char* TEMPORARY_PREFIX = ".planet10.gaz.";
constexpr const char* TEMPORARY_SUFFIX = ".tmp";
constexpr int TEMPORARY_ATTEMPTS = 100;

std::string temporary_name(std::string_view path, int process_id, int attempt) {
    const std::size_t slash = path.find_last_of(
#if defined(_WIN32)
        "/\\"
#else
        "/"
#endif
    );
    std::string name(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
    name += TEMPORARY_PREFIX;
    name += std::to_string(process_id);
    name += '.';
    name += std::to_string(attempt);
    name += TEMPORARY_SUFFIX;
    return name;
}

enum class TemporaryStatus { created, not_permitted, failed };

int close_descriptor(int descriptor);
bool empty_descriptor(int descriptor);

// With the existing target open as `existing`: keeps the temporary file
// when it was created, else empties the target to write it in place.
bool settle_existing_target(TargetFile& file, int existing, TemporaryStatus temporary) {
    if (temporary == TemporaryStatus::created) {
        close_descriptor(existing);
        return true;
    }
    if (temporary == TemporaryStatus::failed || !empty_descriptor(existing)) {
        close_descriptor(existing);
        return false;
    }
    file.descriptor = existing;
    return true;
}

#if defined(_WIN32)

void prepare_process() {}

// The source gazetteer while it is converted: `bytes` is what loading takes
// and cleans in place.
struct SourceFile {
    std::FILE* stream = nullptr;
    std::vector<char> read_bytes;
    std::span<char> bytes;
};

bool open_source_file(SourceFile& source) {
    source.stream = std::fopen(SOURCE_FILE_NAME, "rb");
    return source.stream != nullptr;
}

// Reads the whole source into memory and closes it.
bool read_source_file(SourceFile& source) {
    const SourceReadStatus status = read_source_bytes(source.stream, source.read_bytes);
    std::fclose(source.stream);
    source.stream = nullptr;
    source.bytes = source.read_bytes;
    return status == SourceReadStatus::complete;
}

void release_source_file(SourceFile&) {}


// Opens the target for writing in place, emptying it or creating it.
bool open_in_place(TargetFile& file) {
    file.descriptor = _open(file.path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    return file.descriptor >= 0;
}

TemporaryStatus create_temporary(TargetFile& file) {
    const int process_id = _getpid();
    for (int attempt = 0; attempt < TEMPORARY_ATTEMPTS; ++attempt) {
        std::string name = temporary_name(file.path, process_id, attempt);
        file.descriptor = _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (file.descriptor >= 0) {
            file.temporary = std::move(name);
            return TemporaryStatus::created;
        }
        if (errno != EEXIST) return errno == EACCES ? TemporaryStatus::not_permitted : TemporaryStatus::failed;
    }
    return TemporaryStatus::failed;
}

// Replaces the target unless it is something other than one regular file;
// an existing target must be writable, as when it is emptied in place.
bool open_target_file(TargetFile& file) {
    file.path = TARGET_FILE_NAME;
    struct _stat status;
    if (_stat(file.path.c_str(), &status) != 0) {
        return errno == ENOENT ? create_temporary(file) == TemporaryStatus::created : open_in_place(file);
    }
    if ((status.st_mode & _S_IFMT) != _S_IFREG) return open_in_place(file);
    const int existing = _open(file.path.c_str(), _O_WRONLY | _O_BINARY);
    if (existing < 0) return false;
    BY_HANDLE_FILE_INFORMATION information;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(existing));
    const bool one_link = GetFileInformationByHandle(handle, &information) && information.nNumberOfLinks == 1;
    const TemporaryStatus temporary = one_link ? create_temporary(file) : TemporaryStatus::not_permitted;
    return settle_existing_target(file, existing, temporary);
}

// Writes some of the bytes, at most 1 GiB; gives how many, or -1.
long write_some(int descriptor, const char* data, std::size_t size) {
    constexpr std::size_t MAX_WRITE = 1u << 30;
    return _write(descriptor, data, static_cast<unsigned int>(size < MAX_WRITE ? size : MAX_WRITE));
}

int close_descriptor(int descriptor) { return _close(descriptor); }

bool empty_descriptor(int descriptor) { return _chsize(descriptor, 0) == 0; }

bool move_over_target(const TargetFile& file) {
    return MoveFileExA(file.temporary.c_str(), file.path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void remove_temporary(TargetFile& file) {
    _unlink(file.temporary.c_str());
    file.temporary.clear();
}

#else

// The temporary file's name as the signal handler sees it, set and cleared
// only while SIGINT and SIGTERM are blocked.
constexpr std::size_t RECORDED_NAME_CAPACITY = PATH_MAX + 64;
char recorded_temporary[RECORDED_NAME_CAPACITY];
volatile std::sig_atomic_t temporary_recorded = 0;

// A run stopped by SIGINT or SIGTERM removes its temporary file, then ends as
// that signal ends a process. Only async-signal-safe calls.
extern "C" void stop_run(int signal_number) {
    if (temporary_recorded) unlink(recorded_temporary);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

sigset_t stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

// Holds SIGINT and SIGTERM back for its lifetime.
struct StopSignalsBlocked {
    sigset_t previous;
    StopSignalsBlocked() {
        const sigset_t signals = stop_signals();
        sigprocmask(SIG_BLOCK, &signals, &previous);
    }
    ~StopSignalsBlocked() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;
};

// Opens each closed standard descriptor on the null device, so that no file
// of the run takes its number and a message never lands in the gazetteer.
// Ignores SIGPIPE and SIGXFSZ, so that a reader that goes away or a file-size
// limit shows as a failed write, and lets SIGINT and SIGTERM remove the
// temporary file (unless they were ignored when the process started).
void prepare_process() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
            const int opened = open("/dev/null", O_RDWR);
            if (opened >= 0 && opened != descriptor) close(opened);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction stopping = {};
    stopping.sa_handler = stop_run;
    sigemptyset(&stopping.sa_mask);
    for (const int signal_number : {SIGINT, SIGTERM}) {
        struct sigaction previous = {};
        if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            sigaction(signal_number, &stopping, nullptr);
        }
    }
}

// The source gazetteer while it is converted: `bytes` is what loading takes
// and cleans in place. A regular file is mapped privately, so that its pages
// come from the page cache as they are and only a page where cleaning changes
// a byte is copied; anything else is read into memory.
struct SourceFile {
    int descriptor = -1;
    void* mapping = nullptr;
    std::size_t mapped_size = 0;
    std::vector<char> read_bytes;
    std::span<char> bytes;
};

// The mapped source's address range, as the fault handler sees it. A file
// that shrinks under its mapping, or a disk that fails, makes touching the
// lost pages a SIGBUS: within this range, the run reports it as a failed
// read (removing its temporary file) and ends with the failure status.
volatile std::uintptr_t mapped_source_begin = 0;
volatile std::uintptr_t mapped_source_end = 0;

extern "C" void source_fault(int signal_number, siginfo_t* information, void*) {
    const auto address = reinterpret_cast<std::uintptr_t>(information->si_addr);
    if (information->si_code > 0 && address >= mapped_source_begin && address < mapped_source_end) {
        if (temporary_recorded) unlink(recorded_temporary);
        const ssize_t written = write(STDOUT_FILENO, SOURCE_NOT_READ_MESSAGE.data(), SOURCE_NOT_READ_MESSAGE.size());
        (void)written;
        _exit(EXIT_FAILED);
    }
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

bool open_source_file(SourceFile& source) {
    source.descriptor = open(SOURCE_FILE_NAME, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    return source.descriptor >= 0;
}

// Maps the regular file's first `size` bytes; false when it cannot.
bool map_source_file(SourceFile& source, std::size_t size) {
    void* const mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, source.descriptor, 0);
    if (mapping == MAP_FAILED) return false;
    mapped_source_begin = reinterpret_cast<std::uintptr_t>(mapping);
    mapped_source_end = mapped_source_begin + size;
    struct sigaction faulting = {};
    faulting.sa_sigaction = source_fault;
    faulting.sa_flags = SA_SIGINFO;
    sigemptyset(&faulting.sa_mask);
    sigaction(SIGBUS, &faulting, nullptr);
#if defined(MADV_POPULATE_READ)
    // Only a hint: one call maps every page of the page cache, where touching
    // them would take a fault for every few pages.
    madvise(mapping, size, MADV_POPULATE_READ);
#endif
    source.mapping = mapping;
    source.mapped_size = size;
    source.bytes = std::span<char>(static_cast<char*>(mapping), size);
    return true;
}

// Takes in the whole source, never more than SOURCE_BYTE_LIMIT bytes, and
// closes it.
bool read_source_file(SourceFile& source) {
    struct stat status;
    if (fstat(source.descriptor, &status) != 0) {
        close(source.descriptor);
        return false;
    }
    if (S_ISREG(status.st_mode) && status.st_size > 0) {
        const std::size_t size = static_cast<std::uintmax_t>(status.st_size) < SOURCE_BYTE_LIMIT
                                     ? static_cast<std::size_t>(status.st_size)
                                     : SOURCE_BYTE_LIMIT;
        if (map_source_file(source, size)) {
            close(source.descriptor);
            return true;
        }
    }
    std::FILE* const stream = fdopen(source.descriptor, "rb");
    if (stream == nullptr) {
        close(source.descriptor);
        return false;
    }
    const SourceReadStatus read_status = read_source_bytes(stream, source.read_bytes);
    std::fclose(stream);
    source.bytes = source.read_bytes;
    return read_status == SourceReadStatus::complete;
}

void release_source_file(SourceFile& source) {
    if (source.mapping == nullptr) return;
    mapped_source_begin = 0;
    mapped_source_end = 0;
    munmap(source.mapping, source.mapped_size);
    source.mapping = nullptr;
    source.bytes = {};
}

bool open_in_place(TargetFile& file) {
    file.descriptor = open(file.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    return file.descriptor >= 0;
}

// Creates the temporary file beside `file.path` and records its name for the
// signal handler. A file that it replaces (`replaced`) passes on its owner,
// group and permission bits; where that cannot be done, the temporary file
// is removed again and the target is to be written in place.
TemporaryStatus create_temporary(TargetFile& file, const struct stat* replaced) {
    const int process_id = static_cast<int>(getpid());
    for (int attempt = 0; attempt < TEMPORARY_ATTEMPTS; ++attempt) {
        std::string name = temporary_name(file.path, process_id, attempt);
        if (name.size() >= RECORDED_NAME_CAPACITY) return TemporaryStatus::failed;
        int error = 0;
        {
            const StopSignalsBlocked blocked;
            file.descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
            error = errno;
            if (file.descriptor >= 0) {
                name.copy(recorded_temporary, name.size());
                recorded_temporary[name.size()] = '\0';
                temporary_recorded = 1;
            }
        }
        if (file.descriptor < 0) {
            if (error == EEXIST) continue;
            return error == EACCES || error == EPERM ? TemporaryStatus::not_permitted : TemporaryStatus::failed;
        }
        file.temporary = std::move(name);
        if (replaced == nullptr) return TemporaryStatus::created;
        struct stat created;
        const bool kept =
            fstat(file.descriptor, &created) == 0 &&
            ((created.st_uid == replaced->st_uid && created.st_gid == replaced->st_gid) ||
             fchown(file.descriptor, replaced->st_uid, replaced->st_gid) == 0) &&
            fchmod(file.descriptor, replaced->st_mode & 07777) == 0;
        if (kept) return TemporaryStatus::created;
        close(file.descriptor);
        file.descriptor = -1;
        const StopSignalsBlocked blocked;
        unlink(file.temporary.c_str());
        temporary_recorded = 0;
        file.temporary.clear();
        return TemporaryStatus::not_permitted;
    }
    return TemporaryStatus::failed;
}

// Decides how the target is written. A missing planet10.gaz, or an existing
// regular file with one link, is replaced by a new file; a symbolic link is
// followed, and the file that it names is replaced in its own directory.
// Anything else is written in place, as is a file in a directory where no
// new file may be made, or whose owner the new file could not take on: a
// device, a dangling link, a file with a second hard link. An existing file
// must be writable, as when it is emptied in place.
bool open_target_file(TargetFile& file) {
    file.path = TARGET_FILE_NAME;
    struct stat status;
    if (lstat(file.path.c_str(), &status) != 0) {
        if (errno != ENOENT) return open_in_place(file);
        return create_temporary(file, nullptr) == TemporaryStatus::created;
    }
    if (S_ISLNK(status.st_mode)) {
        char* resolved = realpath(file.path.c_str(), nullptr);
        if (resolved == nullptr) return open_in_place(file);
        file.path = resolved;
        std::free(resolved);
        if (stat(file.path.c_str(), &status) != 0) return open_in_place(file);
    }
    if (!S_ISREG(status.st_mode)) return open_in_place(file);
    const int existing = open(file.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (existing < 0) return false;
    const bool one_link = fstat(existing, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1;
    const TemporaryStatus temporary = one_link ? create_temporary(file, &status) : TemporaryStatus::not_permitted;
    return settle_existing_target(file, existing, temporary);
}

// Writes some of the bytes, again when a signal interrupts; gives how many, or -1.
long write_some(int descriptor, const char* data, std::size_t size) {
    ssize_t written;
    do written = write(descriptor, data, size);
    while (written < 0 && errno == EINTR);
    return static_cast<long>(written);
}

int close_descriptor(int descriptor) { return close(descriptor); }

bool empty_descriptor(int descriptor) { return ftruncate(descriptor, 0) == 0; }

bool move_over_target(const TargetFile& file) {
    const StopSignalsBlocked blocked;
    const bool moved = rename(file.temporary.c_str(), file.path.c_str()) == 0;
    if (moved) temporary_recorded = 0;
    return moved;
}

void remove_temporary(TargetFile& file) {
    const StopSignalsBlocked blocked;
    unlink(file.temporary.c_str());
    temporary_recorded = 0;
    file.temporary.clear();
}

#endif

bool write_target_bytes(TargetFile& file, const char* data, std::size_t size) {
    while (size > 0) {
        const long written = write_some(file.descriptor, data, size);
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool close_target_descriptor(TargetFile& file) {
    const bool closed = close_descriptor(file.descriptor) == 0;
    file.descriptor = -1;
    return closed;
}

// Closes the target and, when it was written to a temporary file, moves that
// over the target; false when either fails, and then the temporary file is
// gone and the target as it was.
bool commit_target_file(TargetFile& file) {
    const bool closed = close_target_descriptor(file);
    if (file.temporary.empty()) return closed;
    if (closed && move_over_target(file)) {
        file.temporary.clear();
        return true;
    }
    remove_temporary(file);
    return false;
}

// Closes the target after a failure and removes the temporary file.
void abandon_target_file(TargetFile& file) {
    if (file.descriptor >= 0) close_target_descriptor(file);
    if (!file.temporary.empty()) remove_temporary(file);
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

namespace {

// Converts the source's bytes into planet10.gaz, with the messages from
// "Sorting features..." on; gives the exit status.
int convert_source(std::span<char> bytes) {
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

}  // namespace

int run_conversion() {
    prepare_process();
    SourceFile source;
    if (!open_source_file(source)) {
        write_message("Couldn't open lushgaz.txt");
        return EXIT_FAILED;
    }
    write_message("Loading LUSHGAZ.TXT...\n");
    if (!read_source_file(source)) {
        write_message(SOURCE_NOT_READ_MESSAGE);
        return EXIT_FAILED;
    }
    const int status = convert_source(source.bytes);
    release_source_file(source);
    return status;
}

}  // namespace gazconv
