// The system calls that the POSIX file layer makes, each through one table
// entry, so that a test can put its own function in any entry: to fail a
// chosen call with a chosen error, or to give a short count.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>

namespace gazconv {

struct SystemCalls {
    int (*openat)(int directory, const char* path, int flags, mode_t mode);
    ssize_t (*read)(int descriptor, void* buffer, std::size_t size);
    ssize_t (*write)(int descriptor, const void* bytes, std::size_t size);
    int (*fstat)(int descriptor, struct stat* status);
    int (*fstatat)(int directory, const char* path, struct stat* status, int flags);
    ssize_t (*readlinkat)(int directory, const char* path, char* buffer, std::size_t size);
    int (*fchown)(int descriptor, uid_t owner, gid_t group);
    int (*fchmod)(int descriptor, mode_t mode);
    // The extended attributes, with Linux's signatures; elsewhere each fails
    // with ENOTSUP, as on a file system without them.
    ssize_t (*flistxattr)(int descriptor, char* names, std::size_t size);
    ssize_t (*fgetxattr)(int descriptor, const char* name, void* value, std::size_t size);
    int (*fsetxattr)(int descriptor, const char* name, const void* value, std::size_t size, int flags);
    int (*fremovexattr)(int descriptor, const char* name);
    int (*close)(int descriptor);
    int (*renameat)(int from_directory, const char* from, int to_directory, const char* to);
    int (*unlinkat)(int directory, const char* path, int flags);
    int (*ftruncate)(int descriptor, off_t length);
    mode_t (*umask)(mode_t mask);
    int (*sigprocmask)(int how, const sigset_t* set, sigset_t* old);
};

// The entries that the layer calls, and the system's own functions, which a
// test puts back.
extern SystemCalls system_calls;
extern const SystemCalls REAL_SYSTEM_CALLS;

}  // namespace gazconv
