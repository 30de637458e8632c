// The file operations of the run on POSIX systems, and the stop handling: a
// signal that ends the process removes the temporary file first. Every
// system call goes through the table of posix_system_calls.h.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#endif
#if defined(GAZCONV_HAVE_LIBATTR)
#include <attr/libattr.h>
#endif
#if defined(GAZCONV_HAVE_LIBACL)
#include <acl/libacl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "conversion_run.h"
#include "file_access.h"
#include "posix_system_calls.h"

namespace gazconv {

// The system's own functions, one for each entry of the list, in its order.
namespace real {

int openat(int directory, const char* path, int flags, mode_t mode) { return ::openat(directory, path, flags, mode); }
ssize_t read(int descriptor, void* buffer, std::size_t size) { return ::read(descriptor, buffer, size); }
ssize_t write(int descriptor, const void* bytes, std::size_t size) { return ::write(descriptor, bytes, size); }
int fstat(int descriptor, struct stat* status) { return ::fstat(descriptor, status); }
int fstatat(int directory, const char* path, struct stat* status, int flags) {
    return ::fstatat(directory, path, status, flags);
}
ssize_t readlinkat(int directory, const char* path, char* buffer, std::size_t size) {
    return ::readlinkat(directory, path, buffer, size);
}
int fchown(int descriptor, uid_t owner, gid_t group) { return ::fchown(descriptor, owner, group); }
int fchmod(int descriptor, mode_t mode) { return ::fchmod(descriptor, mode); }

// Without libattr, a file with extended attributes is one whose attributes
// cannot be copied; without libacl, one with an ACL (so that the target is
// written in place, keeping them), and the permission bits alone are set.
int attr_copy_fd(const char* from_path, int from, const char* to_path, int to,
                 int (*check)(const char*, struct error_context*), struct error_context* context) {
#if defined(GAZCONV_HAVE_LIBATTR)
    return ::attr_copy_fd(from_path, from, to_path, to, check, context);
#else
    (void)from_path, (void)to_path, (void)to, (void)check, (void)context;
#if defined(__linux__)
    if (::flistxattr(from, nullptr, 0) > 0) {
        errno = ENOTSUP;
        return -1;
    }
#else
    (void)from;
#endif
    return 0;
#endif
}

int perm_copy_fd(const char* from_path, int from, const char* to_path, int to, struct error_context* context) {
#if defined(GAZCONV_HAVE_LIBACL)
    return ::perm_copy_fd(from_path, from, to_path, to, context);
#else
    (void)from_path, (void)to_path, (void)context;
#if defined(__linux__)
    if (::fgetxattr(from, "system.posix_acl_access", nullptr, 0) >= 0) {
        errno = ENOTSUP;
        return -1;
    }
#endif
    struct stat status;
    if (::fstat(from, &status) != 0) return -1;
    return ::fchmod(to, status.st_mode & 07777);
#endif
}

#if defined(__linux__) && defined(FS_IOC_GETFLAGS)
int get_flags(int descriptor, int* flags) { return ::ioctl(descriptor, FS_IOC_GETFLAGS, flags); }
int set_flags(int descriptor, const int* flags) { return ::ioctl(descriptor, FS_IOC_SETFLAGS, flags); }
#else
int get_flags(int, int*) {
    errno = ENOTTY;
    return -1;
}
int set_flags(int, const int*) {
    errno = ENOTTY;
    return -1;
}
#endif

int close(int descriptor) { return ::close(descriptor); }
int renameat(int from_directory, const char* from, int to_directory, const char* to) {
    return ::renameat(from_directory, from, to_directory, to);
}
int unlinkat(int directory, const char* path, int flags) { return ::unlinkat(directory, path, flags); }
int ftruncate(int descriptor, off_t length) { return ::ftruncate(descriptor, length); }
// On Linux the kernel's own call, which also holds back the signals that the
// C library keeps for its threads (32 and 33): the program starts none.
int sigprocmask(int how, const sigset_t* set, sigset_t* old) {
#if defined(__linux__) && defined(SYS_rt_sigprocmask)
    return static_cast<int>(::syscall(SYS_rt_sigprocmask, how, set, old, _NSIG / 8));
#else
    return ::sigprocmask(how, set, old);
#endif
}

}  // namespace real

const SystemCalls REAL_SYSTEM_CALLS = {
#define GAZCONV_REAL(name, result, parameters, arguments) real::name,
    GAZCONV_SYSTEM_CALLS(GAZCONV_REAL)
#undef GAZCONV_REAL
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
// The kernel's calls for the signals that the C library keeps, where the
// kernel's sigaction is known: its SA_RESTORER flag.
#if defined(__linux__) && defined(SYS_rt_sigaction) && defined(SYS_rt_sigprocmask) && \
    (defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__s390__))
#define GAZCONV_RAW_SIGNALS
constexpr unsigned long KERNEL_SA_RESTORER = 0x04000000;
#endif

// The signals between the last standard one and the first real-time one
// that the C library gives its users: kept by it for its threads (on Linux
// 32 and 33), so that its calls neither handle nor hold them. The program
// starts no thread: they are handled and held by the kernel's own calls.
#if defined(GAZCONV_RAW_SIGNALS)
constexpr int FIRST_RESERVED = 32;
bool is_reserved(int signal_number) { return signal_number >= FIRST_RESERVED && signal_number < SIGRTMIN; }

// The kernel's sigaction for rt_sigaction, as on x86, Arm and s390.
struct KernelAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    std::uint64_t mask;
};
static_assert(_NSIG / 8 == sizeof(std::uint64_t));

// The kernel's sigset of 64 signals is the first 8 bytes of the C library's.
void add_reserved(sigset_t& signals) {
    std::uint64_t bits;
    std::memcpy(&bits, &signals, sizeof bits);
    for (int signal_number = FIRST_RESERVED; signal_number < SIGRTMIN; ++signal_number) {
        bits |= std::uint64_t{1} << (signal_number - 1);
    }
    std::memcpy(&signals, &bits, sizeof bits);
}

int kernel_action(int signal_number, const KernelAction* action, KernelAction* previous) {
    return static_cast<int>(::syscall(SYS_rt_sigaction, signal_number, action, previous, _NSIG / 8));
}

// The handler never returns from one of these, so the kernel's return
// path, which the C library's own sigaction would set up, is never taken.
extern "C" void never_returned_to() { _exit(127); }
#else
void add_reserved(sigset_t&) {}
#endif

sigset_t held_signals() {
    sigset_t signals;
    sigfillset(&signals);
    add_reserved(signals);
    for (int signal_number = 1; signal_number <= last_signal(); ++signal_number) {
        if (is_fault(signal_number)) sigdelset(&signals, signal_number);
    }
    return signals;
}

// The run's temporary file, as git's tempfile: one record in one state,
// which the signal handler may read at any moment. Its state, directory and
// name change only while the signals are held back.
constexpr std::size_t TEMPORARY_NAME_CAPACITY = 320;
struct TemporaryFile {
    volatile std::sig_atomic_t state = static_cast<int>(TemporaryState::none);
    int directory = AT_FDCWD;
    int descriptor = -1;
    char name[TEMPORARY_NAME_CAPACITY] = {};
};
TemporaryFile temporary_file;
// The file made, empty, so that the new target gets what the kernel gives a
// file made there (the mode, a default ACL): beside a missing target, or
// the one that a dangling link names. It goes with the temporary file.
TemporaryFile made_file;

TemporaryState state_of(const TemporaryFile& file) { return static_cast<TemporaryState>(file.state); }
void set_state(TemporaryFile& file, TemporaryState state) { file.state = static_cast<int>(state); }

// Only async-signal-safe calls.
extern "C" void stop_run(int signal_number) {
    for (const TemporaryFile* file : {&temporary_file, &made_file}) {
        const TemporaryState state = state_of(*file);
        if (state == TemporaryState::open || state == TemporaryState::closed) {
            system_calls.unlinkat(file->directory, file->name, 0);
        }
    }
#if defined(GAZCONV_RAW_SIGNALS)
    if (is_reserved(signal_number)) {
        // Its default action, let through: it ends the process at once.
        const KernelAction default_action = {SIG_DFL, KERNEL_SA_RESTORER, never_returned_to, 0};
        kernel_action(signal_number, &default_action, nullptr);
        const std::uint64_t bit = std::uint64_t{1} << (signal_number - 1);
        ::syscall(SYS_rt_sigprocmask, SIG_UNBLOCK, &bit, nullptr, _NSIG / 8);
        ::kill(::getpid(), signal_number);
        _exit(127);
    }
#endif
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
// takes only some of them; gives the count written.
std::size_t write_all(int descriptor, const char* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = system_calls.write(descriptor, bytes + done, size - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        done += static_cast<std::size_t>(written);
    }
    return done;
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

// Puts the names of `text`, a path or a link's text, before those still
// pending, the first of them last; an absolute one starts `place` at the
// root. False when the root cannot be opened.
bool push_names(const std::string& text, Place& place, std::vector<std::string>& pending) {
    if (text.front() == '/') {
        const int root = open_file(AT_FDCWD, "/", DIRECTORY_FLAGS);
        if (root < 0) return false;
        if (place.directory != AT_FDCWD) system_calls.close(place.directory);
        place.directory = root;
        place.shown.assign(1, '/');
    }
    std::vector<std::string> names;
    for (std::size_t begin = 0;;) {
        const std::size_t slash = text.find('/', begin);
        names.push_back(text.substr(begin, slash - begin));
        if (slash == std::string::npos) break;
        begin = slash + 1;
    }
    if (text.front() == '/') names.erase(names.begin());
    pending.insert(pending.end(), names.rbegin(), names.rend());
    return true;
}

// Follows the links of `path` from the current directory, each of its names
// in turn relative to the directory open before it, so that a path of any
// length, or below a directory that may not be searched, is followed as the
// kernel follows it. The last name may be missing (a dangling link's file).
// False when it cannot be followed, or ends in a directory.
bool find_place(const std::string& path, Place& place) {
    place = Place{};
    std::vector<std::string> pending;  // names still to follow, the next last
    if (path.empty() || !push_names(path, place, pending)) return false;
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
            if (!push_names(text, place, pending)) return false;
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

// The inode flags (chattr) that an owner may set without special rights
// and that a replaced target keeps: nodump, noatime, sync, compress and
// notail.
#if defined(FS_IOC_GETFLAGS)
constexpr int KEPT_FLAGS = FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL | FS_COMPR_FL | FS_NOTAIL_FL;
#else
constexpr int KEPT_FLAGS = 0;
#endif

// Gives `to` those of the flags of `from`: not_permitted when they cannot
// be set, or are not as set afterwards. A file system without flags has none.
FileResult copy_flags(int from, int to) {
    int wanted = 0;
    if (system_calls.get_flags(from, &wanted) != 0) {
        return errno == ENOTTY || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS
                   ? FileResult::done
                   : FileResult::not_permitted;
    }
    wanted &= KEPT_FLAGS;
    int flags = 0;
    if (system_calls.get_flags(to, &flags) != 0) return wanted == 0 ? FileResult::done : FileResult::not_permitted;
    if ((flags & KEPT_FLAGS) == wanted) return FileResult::done;
    flags = (flags & ~KEPT_FLAGS) | wanted;
    int now = 0;
    if (system_calls.set_flags(to, &flags) != 0 || system_calls.get_flags(to, &now) != 0 ||
        (now & KEPT_FLAGS) != wanted) {
        return FileResult::not_permitted;
    }
    return FileResult::done;
}

// Gives `to` the extended attributes of `from` that /etc/xattr.conf lets be
// copied, then its permission bits with its ACL. not_permitted when one
// cannot be read or set: the target is then written in place, keeping them.
// ERANGE from libattr: the list of names or a value grew between its two
// calls for it: again.
FileResult copy_attributes(int from, int to, const char* from_name, const char* to_name) {
    constexpr int ATTEMPTS = 8;
    int copied = -1;
    for (int attempt = 0; attempt < ATTEMPTS && copied != 0; ++attempt) {
        copied = system_calls.attr_copy_fd(from_name, from, to_name, to, nullptr, nullptr);
        if (copied != 0 && errno != ERANGE) break;
    }
    if (copied != 0 || system_calls.perm_copy_fd(from_name, from, to_name, to, nullptr) != 0) {
        return errno == EIO ? FileResult::failed : FileResult::not_permitted;
    }
    return FileResult::done;
}

SourceStatus status_of(const struct stat& status) {
    SourceStatus told;
    told.regular = S_ISREG(status.st_mode);
    if (!told.regular) return told;
    told.size = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    told.modified = static_cast<std::int64_t>(modified(status).tv_sec);
    told.modified_fraction = static_cast<std::int64_t>(modified(status).tv_nsec);
    return told;
}

// The name that the temporary files of a target take: "." and the target's
// last name, then the process and the attempt.
std::string temporary_base(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    return "." + (slash == std::string::npos ? target : target.substr(slash + 1)) + ".";
}

struct PosixFiles final : PlatformFiles {
    const FileNames names;

    int source = -1;
    struct stat source_stat = {};

    int target = -1;  // the file that the target's name gave when it was opened
    struct stat target_status = {};
    TargetKind target_kind = TargetKind::missing;
    Place place;  // where a replacement goes: the name, or the file that its links give
    sigset_t held_from = {};

    explicit PosixFiles(const FileNames& file_names) : names(file_names) {}
    PosixFiles(const PosixFiles&) = delete;
    PosixFiles& operator=(const PosixFiles&) = delete;

    ~PosixFiles() override {
        close_descriptor(source);
        close_descriptor(target);
        leave_place(place);
    }

    SourceOpening open_source(SourceStatus& status) override {
        // A run begins here: nothing of one before it counts (the tests run many).
        close_descriptor(source);
        close_descriptor(temporary_file.descriptor);
        set_state(temporary_file, TemporaryState::none);
        set_state(made_file, TemporaryState::none);
        source_stat = {};
        status = SourceStatus{};
        source = open_file(AT_FDCWD, names.source.c_str(), O_RDONLY);
        if (source < 0) return SourceOpening::not_opened;
        if (system_calls.fstat(source, &source_stat) != 0) {
            source_stat = {};
            close_descriptor(source);
            return SourceOpening::not_identified;
        }
        status = status_of(source_stat);
        return SourceOpening::opened;
    }

    long read_source(char* buffer, std::size_t size) override {
        ssize_t got;
        do got = system_calls.read(source, buffer, size);
        while (got < 0 && errno == EINTR);
        return static_cast<long>(got);
    }

    bool source_status(SourceStatus& now) override {
        struct stat status;
        if (system_calls.fstat(source, &status) != 0) return false;
        now = status_of(status);
        return true;
    }

    // Where the file that the target's name gives lies, through its links,
    // which must still give the file that was opened. False when it does not.
    bool find_target_place() {
        if (!find_place(names.target, place)) return false;
        struct stat named;
        return system_calls.fstatat(place.directory, place.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
               same_file(named, target_status);
    }

    FileResult open_target(TargetFacts& facts) override {
        facts = TargetFacts{};
        leave_place(place);
        place.name = names.target;
        // Through the name, so that the kernel follows a link with its own
        // checks (fs.protected_symlinks among them). No O_CREAT for a
        // regular file: a missing target is not made before the new one is
        // complete. Whatever is not a regular file is opened as a shell's
        // ">" opens it, with O_CREAT, so that the kernel's checks of a FIFO
        // or a device in a sticky folder (fs.protected_fifos) apply.
        struct stat found;
        const bool special = system_calls.fstatat(AT_FDCWD, names.target.c_str(), &found, 0) == 0 &&
                             !S_ISREG(found.st_mode) && !S_ISDIR(found.st_mode);
        target = open_file(AT_FDCWD, names.target.c_str(), special ? O_WRONLY | O_CREAT : O_WRONLY, 0666);
        if (target < 0) {
            const int error = errno;
            if (error != ENOENT) return error_result(error);
            struct stat named;
            if (system_calls.fstatat(AT_FDCWD, names.target.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0) {
                facts.kind = target_kind = S_ISLNK(named.st_mode) ? TargetKind::dangling_link : TargetKind::other;
                facts.renamed = !S_ISLNK(named.st_mode);  // made since the open
                // A dangling link's file is replaced where the link leads:
                // the temporary file goes there.
                if (facts.kind == TargetKind::dangling_link) {
                    if (!find_place(names.target, place)) return FileResult::failed;
                    facts.destination_found = true;
                }
                return FileResult::done;
            }
            if (errno != ENOENT) return FileResult::failed;
            // A name in another directory: the temporary file goes there.
            if (names.target.find('/') != std::string::npos && !find_place(names.target, place)) {
                return FileResult::failed;
            }
            facts.kind = target_kind = TargetKind::missing;
            return FileResult::done;
        }
        if (system_calls.fstat(target, &target_status) != 0) {
            close_descriptor(target);
            return FileResult::failed;
        }
        facts.kind = target_kind = S_ISREG(target_status.st_mode) ? TargetKind::regular : TargetKind::other;
        facts.links = static_cast<std::uint64_t>(target_status.st_nlink);
        facts.same_as_source = same_file(target_status, source_stat);
        if (facts.kind == TargetKind::regular) facts.renamed = !find_target_place();
        // Opened without the checks of ">", it became something else since
        // it was looked at: nothing is written to it, and it is looked at again.
        if (facts.kind == TargetKind::other && !special) facts.renamed = true;
        return FileResult::done;
    }

    // Whether names in the folder of the replacement may be removed and
    // renamed: not in an append-only or immutable folder (chattr +a, +i),
    // where a temporary file could be made but never moved or removed. A
    // file system without the flags has none.
    bool folder_takes_renames() {
#if defined(FS_APPEND_FL) && defined(FS_IMMUTABLE_FL)
        const int folder = open_file(place.directory, ".", O_RDONLY | O_DIRECTORY);
        if (folder < 0) return true;  // the creation of the temporary file tells
        int flags = 0;
        const bool known = system_calls.get_flags(folder, &flags) == 0;
        system_calls.close(folder);
        return !known || (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) == 0;
#else
        return true;
#endif
    }

    FileResult create_temporary(unsigned attempt) override {
        if (attempt == 0 && !folder_takes_renames()) return FileResult::not_permitted;
        std::string name = temporary_base(names.target) + std::to_string(getpid()) + "." + std::to_string(attempt) + ".tmp";
        if (name.size() >= TEMPORARY_NAME_CAPACITY) return FileResult::failed;
        hold_stops();
        // Private until it is complete and given the target's attributes.
        const int opened = open_file(place.directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        const int error = errno;
        if (opened >= 0) {
            name.copy(temporary_file.name, name.size());
            temporary_file.name[name.size()] = '\0';
            temporary_file.directory = place.directory;
            temporary_file.descriptor = opened;
            set_state(temporary_file, TemporaryState::open);
        }
        release_stops();
        return opened < 0 ? error_result(error) : FileResult::done;
    }

    std::size_t write(WrittenFile file, const char* bytes, std::size_t size) override {
        return write_all(file == WrittenFile::temporary ? temporary_file.descriptor : target, bytes, size);
    }

    // Owner and group first, as changing them clears the set-user-ID bit,
    // then the extended attributes, the permission bits with the ACL and the
    // inode flags, all after the last write, which clears the set-user-ID
    // bit too.
    FileResult keep_attributes() override {
        const int temporary = temporary_file.descriptor;
        mode_t wanted;
        if (target_kind == TargetKind::regular) {
            struct stat created;
            if (system_calls.fstat(temporary, &created) != 0) return FileResult::failed;
            if (created.st_uid != target_status.st_uid || created.st_gid != target_status.st_gid) {
                if (system_calls.fchown(temporary, target_status.st_uid, target_status.st_gid) != 0) {
                    return FileResult::not_permitted;
                }
            }
            FileResult copied = copy_attributes(target, temporary, names.target.c_str(), temporary_file.name);
            if (copied == FileResult::done) copied = copy_flags(target, temporary);
            if (copied != FileResult::done) return copied;
            wanted = target_status.st_mode & 07777;
        } else {
            // A new target: the mode and the ACL that the kernel gives the
            // file made, as any file created there with 0666.
            int made = -1;
            const FileResult result = make_file(made);
            if (result != FileResult::done) return result;
            struct stat status;
            const bool copied = system_calls.fstat(made, &status) == 0 &&
                                system_calls.perm_copy_fd(names.target.c_str(), made, temporary_file.name, temporary,
                                                          nullptr) == 0;
            const int error = errno;
            close_descriptor(made);
            // A dangling link's file stays until the temporary file is moved over it.
            if ((!copied || target_kind == TargetKind::missing) && !unmake_file()) return FileResult::failed;
            if (!copied) return error == EIO ? FileResult::failed : FileResult::not_permitted;
            wanted = status.st_mode & 07777;
        }
        // libacl sets the permission bits, not the set-user-ID, set-group-ID
        // and sticky bits; and a bit that may not be set is dropped without
        // an error: look again.
        struct stat created;
        if (system_calls.fstat(temporary, &created) != 0) return FileResult::not_permitted;
        if ((created.st_mode & 07777) != wanted &&
            (system_calls.fchmod(temporary, wanted) != 0 || system_calls.fstat(temporary, &created) != 0)) {
            return FileResult::not_permitted;
        }
        return (created.st_mode & 07777) == wanted ? FileResult::done : FileResult::not_permitted;
    }

    // Makes the file whose mode and ACL a new target gets, with the stops
    // held: for a missing target, beside it under the temporary file's name
    // ending ".new.tmp", created new; for a dangling link, the file that it
    // names, through the name, so that the kernel follows the link as it
    // does at this moment (fs.protected_symlinks, a nosymfollow mount). It
    // must be new, empty, where the walk found it, and not the source:
    // changed (nothing of ours left there) when it is not.
    FileResult make_file(int& made) {
        const bool link = target_kind == TargetKind::dangling_link;
        std::string name = link ? place.name : std::string(temporary_file.name);
        if (!link) name.insert(name.size() - 4, ".new");
        if (name.size() >= TEMPORARY_NAME_CAPACITY) return FileResult::failed;
        hold_stops();
        made = link ? open_file(AT_FDCWD, names.target.c_str(), O_WRONLY | O_CREAT, 0666)
                    : open_file(place.directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        const int error = errno;
        // Created new under a name of the run's own, the file is ours at
        // once. Through a link, it is ours when it is what the walk found
        // missing: a new empty file there, not the source. Where one of the
        // two cannot be looked at, the other decides, and the run then
        // fails, removing the file.
        const bool opened = made >= 0;
        bool ours = opened;
        bool compared = true;
        if (ours && link) {
            struct stat status, named;
            const bool opened_known = system_calls.fstat(made, &status) == 0;
            const bool named_known =
                system_calls.fstatat(place.directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0;
            const auto new_file = [&](const struct stat& file) {
                return S_ISREG(file.st_mode) && file.st_size == 0 && file.st_nlink == 1 && !same_file(file, source_stat);
            };
            compared = opened_known && named_known;
            ours = (opened_known || named_known) && (!opened_known || new_file(status)) &&
                   (!named_known || new_file(named)) && (!compared || same_file(status, named));
            if (!compared) {
                close_descriptor(made);
                made = -1;
            }
        }
        if (ours) {
            name.copy(made_file.name, name.size());
            made_file.name[name.size()] = '\0';
            made_file.directory = place.directory;
            set_state(made_file, TemporaryState::closed);
        }
        release_stops();
        if (ours) return compared ? FileResult::done : FileResult::failed;
        if (!opened) return error_result(error);
        close_descriptor(made);
        return FileResult::changed;
    }

    // Removes the file that make_file made: false when it is still there.
    bool unmake_file() {
        if (state_of(made_file) == TemporaryState::none) return true;
        hold_stops();
        const bool removed = system_calls.unlinkat(made_file.directory, made_file.name, 0) == 0 || errno == ENOENT;
        if (removed) set_state(made_file, TemporaryState::none);
        release_stops();
        return removed;
    }

    bool close_temporary() override {
        const bool closed = close_descriptor(temporary_file.descriptor) == 0;
        set_state(temporary_file, TemporaryState::closed);
        return closed;
    }

    FileResult replace_target() override {
        if (system_calls.renameat(place.directory, temporary_file.name, place.directory, place.name.c_str()) != 0) {
            return error_result(errno);
        }
        set_state(temporary_file, TemporaryState::none);
        set_state(made_file, TemporaryState::none);  // the temporary file took its place
        return FileResult::done;
    }

    // With the stops held: the temporary file, and the file made for it.
    bool remove_temporary() override {
        close_descriptor(temporary_file.descriptor);
        if (state_of(made_file) != TemporaryState::none) {
            if (system_calls.unlinkat(made_file.directory, made_file.name, 0) != 0 && errno != ENOENT) return false;
            set_state(made_file, TemporaryState::none);
        }
        if (state_of(temporary_file) == TemporaryState::open) set_state(temporary_file, TemporaryState::closed);
        if (system_calls.unlinkat(place.directory, temporary_file.name, 0) != 0 && errno != ENOENT) return false;
        set_state(temporary_file, TemporaryState::none);
        return true;
    }

    std::string temporary_name() override { return place.shown + temporary_file.name; }
    TemporaryState temporary_state() const override { return state_of(temporary_file); }

    FileResult open_in_place() override {
        // A dangling link's file is made only as it is written.
        if (target_kind != TargetKind::regular) return FileResult::done;
        // Through the name again, now as a shell's ">" opens it, so that the
        // kernel's checks of a file in a sticky directory
        // (fs.protected_regular) apply; it must still be the file opened.
        int opened = open_file(AT_FDCWD, names.target.c_str(), O_WRONLY | O_CREAT, 0666);
        if (opened < 0) return error_result(errno);
        struct stat status, now;
        const bool same = system_calls.fstat(opened, &status) == 0 && same_file(status, target_status) &&
                          system_calls.fstat(target, &now) == 0 && now.st_nlink > 0;
        close_descriptor(opened);
        return same ? FileResult::done : FileResult::changed;
    }

    FileResult make_target_file() override {
        // The file that the link names, made new where its links lead (the
        // kernel let the name be followed when it was opened): a file that
        // appeared there since is not written.
        if (!find_place(names.target, place)) return FileResult::failed;
        target = open_file(place.directory, place.name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (target < 0) return error_result(errno);
        target_status = {};
        target_status.st_mode = S_IFREG;
        return FileResult::done;
    }

    // A device or a pipe has no content to cut.
    bool cut_target(std::uint64_t length) override {
        if (!S_ISREG(target_status.st_mode)) return true;
        int cut;
        do cut = system_calls.ftruncate(target, static_cast<off_t>(length));
        while (cut != 0 && errno == EINTR);
        return cut == 0;
    }

    bool close_target() override { return close_descriptor(target) == 0; }

    void hold_stops() override {
        const sigset_t signals = held_signals();
        system_calls.sigprocmask(SIG_BLOCK, &signals, &held_from);
    }

    void release_stops() override { system_calls.sigprocmask(SIG_SETMASK, &held_from, nullptr); }
};

}  // namespace

// Fills each closed standard descriptor, so that no file of the run takes
// its number and a message never lands in the gazetteer: with the null
// device, or where there is none (a chroot), with a pipe whose other end
// is closed, so that a message to it fails. False when neither can be had.
bool fill_standard_descriptors() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower ones are filled: the lowest free number is this one.
        if (open("/dev/null", O_RDWR) == descriptor) continue;
        int ends[2];
        if (pipe(ends) != 0 || ends[0] != descriptor) return false;
        if (descriptor > 0 && dup2(ends[1], descriptor) != descriptor) return false;
        if (ends[1] > 2 || descriptor > 0) close(ends[1]);
        if (fcntl(descriptor, F_GETFD) == -1) return false;
    }
    return true;
}

// The standard descriptors filled, then every signal from 1 to the
// platform's last whose default action ends the process and that may be
// caught gets the handler that removes the temporary file, but a fault of
// the program's own; one ignored when the process started stays ignored.
bool prepare_process() {
    if (!fill_standard_descriptors()) return false;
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
#if defined(GAZCONV_RAW_SIGNALS)
        if (is_reserved(signal_number)) {
            KernelAction previous = {};
            std::uint64_t mask;
            std::memcpy(&mask, &stopping.sa_mask, sizeof mask);
            const KernelAction action = {stop_run, KERNEL_SA_RESTORER, never_returned_to, mask};
            if (kernel_action(signal_number, nullptr, &previous) == 0 && previous.handler != SIG_IGN) {
                kernel_action(signal_number, &action, nullptr);
            }
            continue;
        }
#endif
        struct sigaction previous = {};
        if (sigaction(signal_number, &stopping, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            sigaction(signal_number, &previous, nullptr);
        }
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return true;
}

std::unique_ptr<PlatformFiles> make_platform_files(const FileNames& names, Messages&) {
    return std::make_unique<PosixFiles>(names);
}

RunFiles platform_files() {
    static const std::unique_ptr<PlatformFiles> files = make_platform_files(FileNames{}, standard_output());
    return {*files, *files, standard_output()};
}

}  // namespace gazconv
