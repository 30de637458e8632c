// The file operations of the run on POSIX systems, and the stop handling: a
// signal that ends the process removes the temporary file first. Every
// system call goes through the table of posix_system_calls.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "conversion_run.h"
#include "file_access.h"
#include "posix_system_calls.h"

namespace gazconv {

namespace {

int open_at(int directory, const char* path, int flags, mode_t mode) { return ::openat(directory, path, flags, mode); }

#if defined(__linux__)
ssize_t list_attributes(int descriptor, char* names, std::size_t size) { return ::flistxattr(descriptor, names, size); }
ssize_t get_attribute(int descriptor, const char* name, void* value, std::size_t size) {
    return ::fgetxattr(descriptor, name, value, size);
}
int set_attribute(int descriptor, const char* name, const void* value, std::size_t size, int flags) {
    return ::fsetxattr(descriptor, name, value, size, flags);
}
int remove_attribute(int descriptor, const char* name) { return ::fremovexattr(descriptor, name); }
#else
// Other systems have other signatures; their files are taken as having none.
ssize_t list_attributes(int, char*, std::size_t) { errno = ENOTSUP; return -1; }
ssize_t get_attribute(int, const char*, void*, std::size_t) { errno = ENOTSUP; return -1; }
int set_attribute(int, const char*, const void*, std::size_t, int) { errno = ENOTSUP; return -1; }
int remove_attribute(int, const char*) { errno = ENOTSUP; return -1; }
#endif

}  // namespace

const SystemCalls REAL_SYSTEM_CALLS = {
    open_at,         ::read,           ::write,         ::fstat,        ::fstatat,      ::readlinkat,
    ::fchown,        ::fchmod,         list_attributes, get_attribute,  set_attribute,  remove_attribute,
    ::close,         ::renameat,       ::unlinkat,      ::ftruncate,    ::umask,        ::sigprocmask,
};
SystemCalls system_calls = REAL_SYSTEM_CALLS;

namespace {

// A directory opened only to be a starting point of names.
#if defined(O_PATH)
constexpr int DIRECTORY_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int DIRECTORY_FLAGS = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int DIRECTORY_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Links followed for one name at most, as the kernel does.
constexpr int MAX_LINKS = 40;

// The highest signal number of the platform.
#if defined(SIGRTMAX)
int last_signal() { return SIGRTMAX; }
#else
int last_signal() { return NSIG - 1; }
#endif

// Signals whose default action does not end the process, and faults of the
// program itself, which keep their default action so that a fault is seen
// as one (and its core dump made). Every other signal that may be caught is
// a stop: SIGKILL and SIGSTOP may not be.
bool keeps_its_default(int signal_number) {
    switch (signal_number) {
        case SIGKILL:
        case SIGSTOP:
        case SIGCHLD:
        case SIGCONT:
        case SIGURG:
        case SIGTSTP:
        case SIGTTIN:
        case SIGTTOU:
#if defined(SIGWINCH)
        case SIGWINCH:
#endif
#if defined(SIGINFO) && SIGINFO != SIGPWR
        case SIGINFO:
#endif
        case SIGSEGV:
        case SIGBUS:
        case SIGILL:
        case SIGFPE:
        case SIGTRAP:
        case SIGABRT:
#if defined(SIGSYS)
        case SIGSYS:
#endif
            return true;
        default: return false;
    }
}

// The faults, which are never held back: a fault while held would end the
// process all the same.
bool is_fault(int signal_number) {
    switch (signal_number) {
        case SIGSEGV:
        case SIGBUS:
        case SIGILL:
        case SIGFPE:
        case SIGTRAP:
#if defined(SIGSYS)
        case SIGSYS:
#endif
            return true;
        default: return false;
    }
}

// SIGPIPE and SIGXFSZ are ignored instead, so that the write fails and is
// reported.
bool is_ignored_for_the_write(int signal_number) { return signal_number == SIGPIPE || signal_number == SIGXFSZ; }

// Every signal that may be caught but the program's own faults: held back
// while the temporary file is made, renamed or removed, and while the target
// is written in place.
sigset_t held_signals() {
    sigset_t signals;
    sigfillset(&signals);
    for (int signal_number = 1; signal_number <= last_signal(); ++signal_number) {
        if (is_fault(signal_number)) sigdelset(&signals, signal_number);
    }
    return signals;
}

// The temporary file as the signal handler sees it: its directory and its
// name there, set and cleared only while the signals are held back.
constexpr std::size_t RECORDED_NAME_CAPACITY = 64;
char recorded_name[RECORDED_NAME_CAPACITY];
int recorded_directory = AT_FDCWD;
volatile std::sig_atomic_t temporary_recorded = 0;

// Only async-signal-safe calls.
extern "C" void stop_run(int signal_number) {
    if (temporary_recorded) system_calls.unlinkat(recorded_directory, recorded_name, 0);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);  // delivered as the handler returns
}

FileResult error_result(int error) {
    switch (error) {
        case EEXIST: return FileResult::exists;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
        case ETXTBSY: return FileResult::not_permitted;
        case EBUSY:
        case EXDEV: return FileResult::busy;
        default: return FileResult::failed;
    }
}

bool same_file(const struct stat& first, const struct stat& second) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The modification time, to the nanosecond where the file system keeps it.
#if defined(__APPLE__)
const timespec& modified(const struct stat& status) { return status.st_mtimespec; }
#else
const timespec& modified(const struct stat& status) { return status.st_mtim; }
#endif

bool same_time(const timespec& first, const timespec& second) {
    return first.tv_sec == second.tv_sec && first.tv_nsec == second.tv_nsec;
}

int close_descriptor(int& descriptor) {
    const int closed = descriptor >= 0 ? system_calls.close(descriptor) : 0;
    descriptor = -1;
    return closed;
}

// Opens a file, again when a signal interrupts the open (of a FIFO, say).
int open_file(int directory, const char* path, int flags, mode_t mode = 0) {
    int descriptor;
    do descriptor = system_calls.openat(directory, path, flags | O_CLOEXEC | O_NOCTTY, mode);
    while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// Writes all of the bytes, again when a signal interrupts a write or it
// takes only some of them.
bool write_all(int descriptor, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = system_calls.write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Where a name lies once its links are followed as the kernel follows them:
// a directory, open or the current one, and the name of an entry in it.
// `shown` is that directory's path as a message shows it.
struct Place {
    int directory = AT_FDCWD;
    std::string name;
    std::string shown;
};

void leave_place(Place& place) {
    if (place.directory != AT_FDCWD) system_calls.close(place.directory);
    place = Place{};
}

// Moves `place` into the directory `name` in it, which must not be a link.
bool enter_directory(Place& place, const std::string& name) {
    const int opened = open_file(place.directory, name.c_str(), DIRECTORY_FLAGS | O_NOFOLLOW);
    if (opened < 0) return false;
    if (place.directory != AT_FDCWD) system_calls.close(place.directory);
    place.directory = opened;
    place.shown += name + "/";
    return true;
}

// The text of the link `name` in `directory`.
bool read_link(int directory, const std::string& name, std::string& text) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t size = system_calls.readlinkat(directory, name.c_str(), buffer.data(), buffer.size());
        if (size < 0) return false;
        if (static_cast<std::size_t>(size) < buffer.size()) {
            text.assign(buffer.data(), static_cast<std::size_t>(size));
            return !text.empty();
        }
        if (buffer.size() >= (1u << 20)) return false;
        buffer.resize(buffer.size() * 2);
    }
}

// Follows the links of `path` from the current directory, each of its names
// in turn relative to the directory open before it, so that a path of any
// length, or below a directory that may not be searched, is followed as the
// kernel follows it. The last name may be missing (a dangling link's file).
// False when it cannot be followed, or ends in a directory.
bool find_place(const std::string& path, Place& place) {
    place = Place{};
    std::vector<std::string> pending = {path};  // names still to follow, the next last
    int links = 0;
    while (!pending.empty()) {
        std::string name = std::move(pending.back());
        pending.pop_back();
        const bool last = pending.empty();
        if (name.empty() || name == "." || name == "..") {
            if (last) return false;
            if (name == ".." && !enter_directory(place, name)) return false;
            continue;
        }
        struct stat status;
        if (system_calls.fstatat(place.directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (!last || errno != ENOENT) return false;
            place.name = std::move(name);
            return true;
        }
        if (S_ISLNK(status.st_mode)) {
            std::string text;
            if (++links > MAX_LINKS || !read_link(place.directory, name, text)) return false;
            if (text.front() == '/') {
                const int root = open_file(AT_FDCWD, "/", DIRECTORY_FLAGS);
                if (root < 0) return false;
                if (place.directory != AT_FDCWD) system_calls.close(place.directory);
                place.directory = root;
                place.shown.assign(1, '/');
            }
            // Its names go before those still pending, the first of them last.
            std::vector<std::string> names;
            for (std::size_t begin = 0;;) {
                const std::size_t slash = text.find('/', begin);
                names.push_back(text.substr(begin, slash - begin));
                if (slash == std::string::npos) break;
                begin = slash + 1;
            }
            if (text.front() == '/') names.erase(names.begin());
            pending.insert(pending.end(), names.rbegin(), names.rend());
            continue;
        }
        if (last) {
            place.name = std::move(name);
            return true;
        }
        if (!enter_directory(place, name)) return false;
    }
    return false;
}

// A buffer for a list of names or a value of an extended attribute, had
// through `get` with its size asked first; false when the call fails (errno
// tells why).
template <typename Get>
bool get_bytes(Get get, std::string& bytes) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0) return false;
        bytes.resize(static_cast<std::size_t>(size) + 1);
        const ssize_t got = get(bytes.data(), bytes.size());
        if (got >= 0) {
            bytes.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;  // it grew in between: again
    }
    return false;
}

// The names of the extended attributes of a file: none on a file system
// without them.
bool attribute_names(int descriptor, std::vector<std::string>& names) {
    std::string list;
    if (!get_bytes([&](char* buffer, std::size_t size) { return system_calls.flistxattr(descriptor, buffer, size); },
                   list)) {
        return errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS;
    }
    for (std::size_t begin = 0; begin < list.size();) {
        const std::size_t end = std::min(list.find('\0', begin), list.size());
        if (end > begin) names.push_back(list.substr(begin, end - begin));
        begin = end + 1;
    }
    return true;
}

bool attribute_value(int descriptor, const std::string& name, std::string& value) {
    return get_bytes(
        [&](char* buffer, std::size_t size) { return system_calls.fgetxattr(descriptor, name.c_str(), buffer, size); },
        value);
}

// Gives `to` the extended attributes of `from` (an ACL among them, as
// system.posix_acl_access) and removes those that `from` lacks, but the
// labels of the security namespace, which are the system's. not_permitted
// when one cannot be set or removed.
FileResult copy_attributes(int from, int to) {
    std::vector<std::string> wanted, present;
    if (!attribute_names(from, wanted) || !attribute_names(to, present)) return FileResult::failed;
    for (const std::string& name : wanted) {
        std::string value, had;
        if (!attribute_value(from, name, value)) {
            if (errno == ENODATA) continue;  // removed since it was listed
            return FileResult::failed;
        }
        if (attribute_value(to, name, had) && had == value) continue;
        if (system_calls.fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
            return errno == EIO ? FileResult::failed : FileResult::not_permitted;
        }
    }
    for (const std::string& name : present) {
        if (std::find(wanted.begin(), wanted.end(), name) != wanted.end() || name.starts_with("security.")) continue;
        if (system_calls.fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) {
            return errno == EIO ? FileResult::failed : FileResult::not_permitted;
        }
    }
    return FileResult::done;
}

struct PosixFiles final : FileAccess {
    int source = -1;
    struct stat source_status = {};
    std::uint64_t source_read = 0;  // bytes

    int target = -1;  // the file that the target's name gave when it was opened
    struct stat target_status = {};
    TargetKind target_kind = TargetKind::missing;
    Place place;  // where a replacement goes: the name, or the file that its links give
    std::uint64_t target_written = 0;  // bytes written in place
    std::string temporary_file;  // its name in place.directory
    int temporary = -1;
    sigset_t held_from = {};

    SourceOpening open_source() override {
        // A run begins here: nothing of one before it counts (the tests run many).
        close_descriptor(source);
        source_read = 0;
        source = open_file(AT_FDCWD, SOURCE_FILE_NAME, O_RDONLY);
        if (source < 0) return SourceOpening::not_opened;
        if (system_calls.fstat(source, &source_status) != 0) {
            close_descriptor(source);
            return SourceOpening::not_identified;
        }
        return SourceOpening::opened;
    }

    // Only a hint: a status that could not be had leaves the mode of no regular file.
    std::uint64_t source_size() const override {
        const bool sized = S_ISREG(source_status.st_mode) && source_status.st_size > 0;
        return sized ? static_cast<std::uint64_t>(source_status.st_size) : 0;
    }

    long read_source(char* buffer, std::size_t size) override {
        ssize_t got;
        do got = system_calls.read(source, buffer, size);
        while (got < 0 && errno == EINTR);
        if (got > 0) source_read += static_cast<std::uint64_t>(got);
        return static_cast<long>(got);
    }

    bool source_unchanged() override {
        if (!S_ISREG(source_status.st_mode)) return true;
        struct stat now;
        return system_calls.fstat(source, &now) == 0 && now.st_size == source_status.st_size &&
               same_time(modified(now), modified(source_status)) &&
               source_read == static_cast<std::uint64_t>(source_status.st_size);
    }

    // Where the file that the target's name gives lies, through its links,
    // which must still give the file that was opened. False when it does not.
    bool find_target_place() {
        if (!find_place(TARGET_FILE_NAME, place)) return false;
        struct stat named;
        return system_calls.fstatat(place.directory, place.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
               same_file(named, target_status);
    }

    FileResult open_target(TargetFacts& facts) override {
        facts = TargetFacts{};
        leave_place(place);
        place.name = TARGET_FILE_NAME;
        // Through the name, so that the kernel follows a link with its own
        // checks (fs.protected_symlinks among them). No O_CREAT: a missing
        // target is not made before the new one is complete.
        target = open_file(AT_FDCWD, TARGET_FILE_NAME, O_WRONLY);
        if (target < 0) {
            const int error = errno;
            if (error != ENOENT) return error_result(error);
            struct stat named;
            if (system_calls.fstatat(AT_FDCWD, TARGET_FILE_NAME, &named, AT_SYMLINK_NOFOLLOW) == 0) {
                facts.kind = target_kind = S_ISLNK(named.st_mode) ? TargetKind::dangling_link : TargetKind::other;
                facts.renamed = !S_ISLNK(named.st_mode);  // made since the open
                return FileResult::done;
            }
            if (errno != ENOENT) return FileResult::failed;
            facts.kind = target_kind = TargetKind::missing;
            return FileResult::done;
        }
        if (system_calls.fstat(target, &target_status) != 0) {
            close_descriptor(target);
            return FileResult::failed;
        }
        facts.kind = target_kind = S_ISREG(target_status.st_mode) ? TargetKind::regular : TargetKind::other;
        facts.links = static_cast<std::uint64_t>(target_status.st_nlink);
        facts.same_as_source = same_file(target_status, source_status);
        if (facts.kind == TargetKind::regular) facts.renamed = !find_target_place();
        return FileResult::done;
    }

    FileResult create_temporary(unsigned attempt) override {
        std::string name = ".planet10.gaz." + std::to_string(getpid()) + "." + std::to_string(attempt) + ".tmp";
        if (name.size() >= RECORDED_NAME_CAPACITY) return FileResult::failed;
        hold_stops();
        // Private until it is complete and given the target's attributes.
        temporary = open_file(place.directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        const int error = errno;
        if (temporary >= 0) {
            name.copy(recorded_name, name.size());
            recorded_name[name.size()] = '\0';
            recorded_directory = place.directory;
            temporary_recorded = 1;
        }
        release_stops();
        if (temporary < 0) return error_result(error);
        temporary_file = std::move(name);
        return FileResult::done;
    }

    bool write(WrittenFile file, const char* bytes, std::size_t size) override {
        if (file == WrittenFile::temporary) return write_all(temporary, bytes, size);
        const bool written = write_all(target, bytes, size);
        if (written) target_written += size;
        return written;
    }

    // Owner and group first, as changing them clears the set-user-ID bit,
    // then the extended attributes, then the permission bits, all after the
    // last write, which clears the set-user-ID bit too; each only where it
    // differs from what the new file has.
    FileResult keep_attributes() override {
        mode_t wanted;
        if (target_kind == TargetKind::regular) {
            struct stat created;
            if (system_calls.fstat(temporary, &created) != 0) return FileResult::failed;
            if (created.st_uid != target_status.st_uid || created.st_gid != target_status.st_gid) {
                if (system_calls.fchown(temporary, target_status.st_uid, target_status.st_gid) != 0) {
                    return FileResult::not_permitted;
                }
            }
            const FileResult copied = copy_attributes(target, temporary);
            if (copied != FileResult::done) return copied;
            wanted = target_status.st_mode & 07777;
        } else {
            // A new target: the bits that a new file gets.
            const mode_t mask = system_calls.umask(0);
            system_calls.umask(mask);
            wanted = 0666 & ~mask;
        }
        // A bit that may not be set is dropped without an error: look again.
        struct stat created;
        if (system_calls.fchmod(temporary, wanted) != 0 || system_calls.fstat(temporary, &created) != 0) {
            return FileResult::not_permitted;
        }
        return (created.st_mode & 07777) == wanted ? FileResult::done : FileResult::not_permitted;
    }

    bool close_temporary() override { return close_descriptor(temporary) == 0; }

    FileResult replace_target() override {
        if (system_calls.renameat(place.directory, temporary_file.c_str(), place.directory, place.name.c_str()) != 0) {
            return error_result(errno);
        }
        temporary_recorded = 0;
        return FileResult::done;
    }

    bool remove_temporary() override {
        close_descriptor(temporary);
        if (system_calls.unlinkat(place.directory, temporary_file.c_str(), 0) != 0 && errno != ENOENT) return false;
        temporary_recorded = 0;
        return true;
    }

    std::string temporary_name() override { return place.shown + temporary_file; }

    FileResult open_in_place() override {
        // A dangling link's file is made only as it is written.
        if (target_kind != TargetKind::regular) return FileResult::done;
        // Through the name again, now as a shell's ">" opens it, so that the
        // kernel's checks of a file in a sticky directory
        // (fs.protected_regular) apply; it must still be the file opened.
        int opened = open_file(AT_FDCWD, TARGET_FILE_NAME, O_WRONLY | O_CREAT, 0666);
        if (opened < 0) return error_result(errno);
        struct stat status, now;
        const bool same = system_calls.fstat(opened, &status) == 0 && same_file(status, target_status) &&
                          system_calls.fstat(target, &now) == 0 && now.st_nlink > 0;
        close_descriptor(opened);
        return same ? FileResult::done : FileResult::changed;
    }

    bool begin_in_place() override {
        target_written = 0;
        if (target_kind != TargetKind::dangling_link) return true;
        // The file that the link names, made new where its links lead (the
        // kernel let the name be followed when it was opened): a file that
        // appeared there since is not written, and one made here is not the
        // source.
        if (!find_place(TARGET_FILE_NAME, place)) return false;
        target = open_file(place.directory, place.name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (target < 0) return false;
        target_status = {};
        target_status.st_mode = S_IFREG;
        return true;
    }

    // A device or a pipe has no content to cut.
    bool cut_target() override {
        if (!S_ISREG(target_status.st_mode)) return true;
        int cut;
        do cut = system_calls.ftruncate(target, static_cast<off_t>(target_written));
        while (cut != 0 && errno == EINTR);
        return cut == 0;
    }

    bool close_target() override { return close_descriptor(target) == 0; }

    void hold_stops() override {
        const sigset_t signals = held_signals();
        system_calls.sigprocmask(SIG_BLOCK, &signals, &held_from);
    }

    void release_stops() override { system_calls.sigprocmask(SIG_SETMASK, &held_from, nullptr); }

    void show_message(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
};

}  // namespace

// Opens each closed standard descriptor on the null device, so that no file
// of the run takes its number and a message never lands in the gazetteer.
// Every signal from 1 to the platform's last whose default action ends the
// process and that may be caught gets the handler that removes the
// temporary file, but a fault of the program's own; one ignored when the
// process started stays ignored.
void prepare_process() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
            const int opened = open("/dev/null", O_RDWR);
            if (opened >= 0 && opened != descriptor) close(opened);
        }
    }
    struct sigaction stopping = {};
    stopping.sa_handler = stop_run;
    stopping.sa_mask = held_signals();
    // One call a signal sets the handler and gives the action before it; a
    // signal that was ignored gets that back at once. Every signal is held
    // meanwhile, so that an ignored one is never handled in between:
    // ignoring it again drops one that came.
    sigset_t every, before;
    sigfillset(&every);
    sigprocmask(SIG_BLOCK, &every, &before);
    for (int signal_number = 1; signal_number <= last_signal(); ++signal_number) {
        if (keeps_its_default(signal_number)) continue;
        if (is_ignored_for_the_write(signal_number)) {
            std::signal(signal_number, SIG_IGN);
            continue;
        }
        // Numbers that the C library keeps for itself give an error: passed over.
        struct sigaction previous = {};
        if (sigaction(signal_number, &stopping, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            sigaction(signal_number, &previous, nullptr);
        }
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

FileAccess& platform_files() {
    static PosixFiles files;
    return files;
}

}  // namespace gazconv
