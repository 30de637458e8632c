// The files of an import run on POSIX systems: the export read whole through
// one descriptor, the output replaced by a complete temporary file beside it
// that is renamed over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "import_platform.h"

namespace gazconv::import {

namespace {

constexpr unsigned TEMPORARY_ATTEMPTS = 100;

// Errors without a wording of their own keep their number, so 5 gives "error 5".
std::string reason(int error) {
    switch (error) {
        case ENOENT: return "no such file";
        case EACCES: case EPERM: return "permission denied";
        case EISDIR: return "it is a directory";
        case ENOSPC: return "no space left on the device";
        default: return "error " + std::to_string(error);
    }
}

// One write may take only part of the bytes: if 4 of 10 are taken, the loop goes on with the other
// 6. An interrupted call is repeated, and a result of 0 counts as failure, which keeps the loop
// from spinning.
bool write_all(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The slash stays on, so "out/a.txt" gives "out/" and "/a.txt" gives "/". A bare name gives an
// empty text, which leaves the temporary file in the current directory.
std::string directory_of(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// read_export remembers which file the export is, and replace_output refuses to write over that
// file. The guard works only when both run on the same object, the reading first.
class PosixImportFiles final : public ImportFiles {
public:
    // The content is appended to `bytes`, which must come in empty: the size check at the end
    // compares its whole length with the file's.
    std::string read_export(const std::string& name, std::string& bytes) override {
        const int descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) return "Couldn't open it: " + reason(errno);
        struct stat before {};
        if (::fstat(descriptor, &before) != 0 || S_ISDIR(before.st_mode)) {
            // Opening a directory for reading succeeds, so it is turned away here. If fstat
            // failed, the zeroed `before` is no directory and errno gives the reason.
            const int error = S_ISDIR(before.st_mode) ? EISDIR : errno;
            ::close(descriptor);
            return "Couldn't read it: " + reason(error);
        }
        export_device_ = before.st_dev;
        export_inode_ = before.st_ino;
        have_export_ = true;
        // Only a regular file has a size to rely on; a pipe is simply read until its end.
        if (S_ISREG(before.st_mode)) bytes.reserve(static_cast<std::size_t>(before.st_size));
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) {
                // Saved first, because close may change errno.
                const int error = errno;
                ::close(descriptor);
                return "Couldn't read it: " + reason(error);
            }
            if (count == 0) break;
            bytes.append(buffer, static_cast<std::size_t>(count));
        }
        struct stat after {};
        // Size and modification time must match those from before the reading, and the bytes read
        // must add up to that size. For a pipe or a device only the fstat itself has to succeed.
        const bool unchanged = ::fstat(descriptor, &after) == 0 &&
                               (!S_ISREG(before.st_mode) ||
                                (after.st_size == before.st_size && after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
                                 after.st_mtim.tv_nsec == before.st_mtim.tv_nsec &&
                                 static_cast<std::size_t>(after.st_size) == bytes.size()));
        ::close(descriptor);
        if (!unchanged) return "Couldn't read it: it changed while it was read";
        return {};
    }

    std::string replace_output(const std::string& name, std::string_view bytes) override {
        const std::string failed = "Couldn't write " + name;
        // The output as its name leads to it now, opened without changing it.
        mode_t mode = 0;
        bool exists = false;
        // Without O_CREAT and O_TRUNC this neither makes nor empties the file, yet it shows
        // whether writing is allowed, which rename alone would not ask. O_NONBLOCK keeps a FIFO
        // without a reader from hanging the open.
        const int target = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (target >= 0) {
            struct stat facts {};
            const bool known = ::fstat(target, &facts) == 0;
            ::close(target);
            if (!known) return failed;
            // Device and inode are compared instead of names, so a hard link, a symbolic link or
            // another spelling of the path is recognised too.
            if (have_export_ && facts.st_dev == export_device_ && facts.st_ino == export_inode_) {
                return failed + ": it is the export itself";
            }
            if (!S_ISREG(facts.st_mode)) return failed + ": it is not a regular file";
            exists = true;
            // Drops the file type and keeps the permission bits: 0100644 becomes 0644.
            mode = facts.st_mode & 07777;
        } else if (errno != ENOENT) {
            return failed + ": " + reason(errno);
        }
        std::string temporary;
        int descriptor = -1;
        // O_EXCL never opens a file that is already there. A taken name leads to the next number,
        // from 0 to 99, while any other error ends the attempt at once.
        for (unsigned attempt = 0; attempt < TEMPORARY_ATTEMPTS && descriptor < 0; ++attempt) {
            temporary = directory_of(name) + ".gazconv-import." + std::to_string(::getpid()) + "." +
                        std::to_string(attempt) + ".tmp";
            descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (descriptor < 0 && errno != EEXIST) return failed + ": " + reason(errno);
        }
        if (descriptor < 0) return failed;
        bool written = write_all(descriptor, bytes);
        // A new file got 0666 less the umask. An existing output passes its exact mode on, because
        // fchmod ignores the umask.
        if (written && exists) written = ::fchmod(descriptor, mode) == 0;
        const int write_error = errno;
        // close stands first in the condition so that the descriptor is released even after a
        // failed write.
        written = ::close(descriptor) == 0 && written;
        // rename swaps the name in one step, so a reader finds either the old file or the complete
        // new one. It needs both names on one file system, hence the temporary file beside the
        // output.
        if (written && ::rename(temporary.c_str(), name.c_str()) == 0) return {};
        const int error = written ? errno : write_error;
        // The error was taken before this call, which may set errno anew. A temporary file that
        // cannot be removed is named for the user to delete.
        if (::unlink(temporary.c_str()) != 0) return failed + "; couldn't remove " + temporary;
        return failed + ": " + reason(error);
    }

    bool write_standard_output(std::string_view bytes) override { return write_all(STDOUT_FILENO, bytes); }

    void show_error(std::string_view line) override {
        std::string text(line);
        text.push_back('\n');
        write_all(STDERR_FILENO, text);
    }

private:
    bool have_export_ = false;
    dev_t export_device_ = 0;
    ino_t export_inode_ = 0;
};

}  // namespace

// Built at the first call and shared by every caller, so the remembered export lasts from one call
// to the next.
ImportFiles& import_platform_files() {
    static PosixImportFiles files;
    return files;
}

}  // namespace gazconv::import
