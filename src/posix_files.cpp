// The file operations of the run on POSIX systems, and the stop handling: a
// signal that ends the process removes the temporary file first.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "conversion_run.h"
#include "file_access.h"

namespace gazconv {

namespace {

// The signals whose default action ends the process and that a handler may
// catch: each removes the temporary file, then ends the process as it would
// have. SIGPIPE and SIGXFSZ are ignored instead, so that the write fails and
// is reported.
constexpr int STOP_SIGNALS[] = {
    SIGALRM, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
#if defined(SIGPOLL)
    SIGPOLL,
#endif
#if defined(SIGPROF)
    SIGPROF,
#endif
#if defined(SIGVTALRM)
    SIGVTALRM,
#endif
#if defined(SIGXCPU)
    SIGXCPU,
#endif
};

// The temporary file's name as the signal handler sees it, set and cleared
// only while the stop signals are held back.
constexpr std::size_t RECORDED_NAME_CAPACITY = PATH_MAX + 64;
char recorded_temporary[RECORDED_NAME_CAPACITY];
volatile std::sig_atomic_t temporary_recorded = 0;

// Only async-signal-safe calls.
extern "C" void stop_run(int signal_number) {
    if (temporary_recorded) unlink(recorded_temporary);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);  // delivered as the handler returns
}

sigset_t stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal_number : STOP_SIGNALS) sigaddset(&signals, signal_number);
    return signals;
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

int close_descriptor(int& descriptor) {
    const int closed = descriptor >= 0 ? close(descriptor) : 0;
    descriptor = -1;
    return closed;
}

// Writes all of the bytes, again when a signal interrupts a write.
bool write_all(int descriptor, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

struct PosixFiles final : FileAccess {
    int source = -1;
    struct stat source_status = {};
    bool source_known = false;

    int target = -1;              // the file that the target's name gave when it was opened
    struct stat target_status = {};
    TargetKind target_kind = TargetKind::missing;
    std::string target_path;      // where a replacement goes: the name, or the file that its link gives
    std::string temporary_path;
    int temporary = -1;
    sigset_t held_from = {};

    bool open_source() override {
        source = open(SOURCE_FILE_NAME, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (source < 0) return false;
        source_known = fstat(source, &source_status) == 0;
        return true;
    }

    // Only a hint: a status that could not be had leaves the mode of no regular file.
    std::uint64_t source_size() const override {
        const bool sized = S_ISREG(source_status.st_mode) && source_status.st_size > 0;
        return sized ? static_cast<std::uint64_t>(source_status.st_size) : 0;
    }

    long read_source(char* buffer, std::size_t size) override {
        ssize_t got;
        do got = read(source, buffer, size);
        while (got < 0 && errno == EINTR);
        return static_cast<long>(got);
    }

    // Where the file that the target's name gives lies: the name itself, or
    // through a symbolic link the file's own path, which must still give the
    // file that was opened. False when it does not.
    bool find_target_path() {
        target_path = TARGET_FILE_NAME;
        struct stat named;
        if (lstat(TARGET_FILE_NAME, &named) != 0) return false;
        if (!S_ISLNK(named.st_mode)) return same_file(named, target_status);
        char* const resolved = realpath(TARGET_FILE_NAME, nullptr);
        if (resolved == nullptr) return false;
        target_path = resolved;
        std::free(resolved);
        return stat(target_path.c_str(), &named) == 0 && same_file(named, target_status);
    }

    FileResult open_target(TargetFacts& facts) override {
        facts = TargetFacts{};
        target_path = TARGET_FILE_NAME;
        // Through the name, so that the kernel follows a link with its own
        // checks (fs.protected_symlinks among them). No O_CREAT: a missing
        // target is not made before the new one is complete.
        target = open(TARGET_FILE_NAME, O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (target < 0) {
            const int error = errno;
            if (error != ENOENT) return error_result(error);
            struct stat named;
            if (lstat(TARGET_FILE_NAME, &named) == 0) {
                facts.kind = target_kind = S_ISLNK(named.st_mode) ? TargetKind::dangling_link : TargetKind::other;
                facts.renamed = !S_ISLNK(named.st_mode);  // made since the open
                return FileResult::done;
            }
            if (errno != ENOENT) return FileResult::failed;
            facts.kind = target_kind = TargetKind::missing;
            return FileResult::done;
        }
        if (fstat(target, &target_status) != 0) {
            close_descriptor(target);
            return FileResult::failed;
        }
        facts.kind = target_kind = S_ISREG(target_status.st_mode) ? TargetKind::regular : TargetKind::other;
        facts.links = static_cast<std::uint64_t>(target_status.st_nlink);
        facts.same_as_source = source_known && same_file(target_status, source_status);
        if (facts.kind == TargetKind::regular) facts.renamed = !find_target_path();
        return FileResult::done;
    }

    std::string temporary_name(unsigned attempt) const {
        const std::size_t slash = target_path.find_last_of('/');
        std::string name = slash == std::string::npos ? std::string() : target_path.substr(0, slash + 1);
        name += ".planet10.gaz.";
        name += std::to_string(getpid());
        name += '.';
        name += std::to_string(attempt);
        name += ".tmp";
        return name;
    }

    FileResult create_temporary(unsigned attempt) override {
        std::string name = temporary_name(attempt);
        if (name.size() >= RECORDED_NAME_CAPACITY) return FileResult::failed;
        hold_stops();
        temporary = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        const int error = errno;
        if (temporary >= 0) {
            name.copy(recorded_temporary, name.size());
            recorded_temporary[name.size()] = '\0';
            temporary_recorded = 1;
        }
        release_stops();
        if (temporary < 0) return error_result(error);
        temporary_path = std::move(name);
        return FileResult::done;
    }

    bool write(WrittenFile file, const char* bytes, std::size_t size) override {
        return write_all(file == WrittenFile::temporary ? temporary : target, bytes, size);
    }

    // Owner and group first, as changing them clears the set-user-ID bit,
    // and both after the last write, which clears it too; each only where it
    // differs from what the new file has.
    FileResult keep_attributes() override {
        if (target_kind != TargetKind::regular) return FileResult::done;
        struct stat created;
        if (fstat(temporary, &created) != 0) return FileResult::failed;
        if (created.st_uid != target_status.st_uid || created.st_gid != target_status.st_gid) {
            if (fchown(temporary, target_status.st_uid, target_status.st_gid) != 0) return FileResult::not_permitted;
            if (fstat(temporary, &created) != 0) return FileResult::failed;
        }
        const mode_t wanted = target_status.st_mode & 07777;
        if ((created.st_mode & 07777) == wanted) return FileResult::done;
        // A bit that may not be set is dropped without an error: look again.
        if (fchmod(temporary, wanted) != 0 || fstat(temporary, &created) != 0) return FileResult::not_permitted;
        return (created.st_mode & 07777) == wanted ? FileResult::done : FileResult::not_permitted;
    }

    bool close_temporary() override { return close_descriptor(temporary) == 0; }

    FileResult replace_target() override {
        if (rename(temporary_path.c_str(), target_path.c_str()) != 0) return error_result(errno);
        temporary_recorded = 0;
        return FileResult::done;
    }

    void remove_temporary() override {
        close_descriptor(temporary);
        unlink(temporary_path.c_str());
        temporary_recorded = 0;
    }

    FileResult open_in_place() override {
        // A dangling link's file is made only as it is written.
        if (target_kind != TargetKind::regular) return FileResult::done;
        // Through the name again, now as a shell's ">" opens it, so that the
        // kernel's checks of a file in a sticky directory
        // (fs.protected_regular) apply; it must still be the file opened.
        const int opened = open(TARGET_FILE_NAME, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
        if (opened < 0) return error_result(errno);
        struct stat status, now;
        const bool same = fstat(opened, &status) == 0 && same_file(status, target_status) &&
                          fstat(target, &now) == 0 && now.st_nlink > 0;
        close(opened);
        return same ? FileResult::done : FileResult::changed;
    }

    bool empty_target() override {
        if (target_kind == TargetKind::dangling_link) {
            // The file that the link names, made as a shell's ">" makes it.
            target = open(TARGET_FILE_NAME, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
            if (target < 0 || fstat(target, &target_status) != 0 ||
                (source_known && same_file(target_status, source_status))) {
                close_descriptor(target);
                return false;
            }
        }
        // A device or a pipe has no content to empty.
        return !S_ISREG(target_status.st_mode) || ftruncate(target, 0) == 0;
    }

    bool close_target() override { return close_descriptor(target) == 0; }

    void hold_stops() override {
        const sigset_t signals = stop_signals();
        sigprocmask(SIG_BLOCK, &signals, &held_from);
    }

    void release_stops() override { sigprocmask(SIG_SETMASK, &held_from, nullptr); }

    void show_message(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
};

}  // namespace

// Opens each closed standard descriptor on the null device, so that no file
// of the run takes its number and a message never lands in the gazetteer.
// A stop signal that was ignored when the process started stays ignored.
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
    stopping.sa_mask = stop_signals();
    for (const int signal_number : STOP_SIGNALS) {
        struct sigaction previous = {};
        if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            sigaction(signal_number, &stopping, nullptr);
        }
    }
}

FileAccess& platform_files() {
    static PosixFiles files;
    return files;
}

}  // namespace gazconv
