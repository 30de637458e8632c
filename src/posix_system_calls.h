// The system calls that the POSIX file layer makes, each through one table
// entry, so that a test can put its own function in any entry: to fail a
// chosen call with a chosen error, or to give a short count. One list,
// GAZCONV_SYSTEM_CALLS, gives the table's entries, their names and (in the
// tests) their hooks, so that no call can be left out of one of them.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>

struct error_context;  // libattr's and libacl's, for their reports: none are asked for

namespace gazconv {

// CALL(name, result, parameters, arguments) for each call. attr_copy_fd
// (libattr) copies the extended attributes that /etc/xattr.conf lets be
// copied, perm_copy_fd (libacl) the permission bits with the ACL; a build
// without the libraries (another system, a cross build) takes files as
// having neither: attr_copy_fd does nothing, perm_copy_fd sets the bits. get_flags and set_flags are the inode flags of chattr
// (FS_IOC_GETFLAGS and FS_IOC_SETFLAGS); elsewhere ENOTTY.
#define GAZCONV_SYSTEM_CALLS(CALL)                                                                                  \
    CALL(openat, int, (int directory, const char* path, int flags, mode_t mode), (directory, path, flags, mode))    \
    CALL(read, ssize_t, (int descriptor, void* buffer, std::size_t size), (descriptor, buffer, size))               \
    CALL(write, ssize_t, (int descriptor, const void* bytes, std::size_t size), (descriptor, bytes, size))          \
    CALL(fstat, int, (int descriptor, struct stat* status), (descriptor, status))                                   \
    CALL(fstatat, int, (int directory, const char* path, struct stat* status, int flags),                           \
         (directory, path, status, flags))                                                                          \
    CALL(readlinkat, ssize_t, (int directory, const char* path, char* buffer, std::size_t size),                    \
         (directory, path, buffer, size))                                                                           \
    CALL(fchown, int, (int descriptor, uid_t owner, gid_t group), (descriptor, owner, group))                       \
    CALL(fchmod, int, (int descriptor, mode_t mode), (descriptor, mode))                                            \
    CALL(attr_copy_fd, int,                                                                                         \
         (const char* from_path, int from, const char* to_path, int to,                                             \
          int (*check)(const char*, struct error_context*), struct error_context* context),                         \
         (from_path, from, to_path, to, check, context))                                                            \
    CALL(perm_copy_fd, int, (const char* from_path, int from, const char* to_path, int to, struct error_context* context), \
         (from_path, from, to_path, to, context))                                                                   \
    CALL(get_flags, int, (int descriptor, int* flags), (descriptor, flags))                                         \
    CALL(set_flags, int, (int descriptor, const int* flags), (descriptor, flags))                                   \
    CALL(close, int, (int descriptor), (descriptor))                                                                \
    CALL(renameat, int, (int from_directory, const char* from, int to_directory, const char* to),                   \
         (from_directory, from, to_directory, to))                                                                  \
    CALL(unlinkat, int, (int directory, const char* path, int flags), (directory, path, flags))                     \
    CALL(ftruncate, int, (int descriptor, off_t length), (descriptor, length))                                      \
    CALL(sigprocmask, int, (int how, const sigset_t* set, sigset_t* old), (how, set, old))

struct SystemCalls {
#define GAZCONV_ENTRY(name, result, parameters, arguments) result(*name) parameters;
    GAZCONV_SYSTEM_CALLS(GAZCONV_ENTRY)
#undef GAZCONV_ENTRY
};

// The calls in the order of the list, and their names.
enum class SystemCall {
#define GAZCONV_ENUMERATOR(name, result, parameters, arguments) name,
    GAZCONV_SYSTEM_CALLS(GAZCONV_ENUMERATOR)
#undef GAZCONV_ENUMERATOR
        count
};
inline constexpr std::size_t SYSTEM_CALL_COUNT = static_cast<std::size_t>(SystemCall::count);
inline constexpr const char* SYSTEM_CALL_NAMES[] = {
#define GAZCONV_NAME(name, result, parameters, arguments) #name,
    GAZCONV_SYSTEM_CALLS(GAZCONV_NAME)
#undef GAZCONV_NAME
};
static_assert(sizeof SYSTEM_CALL_NAMES / sizeof SYSTEM_CALL_NAMES[0] == SYSTEM_CALL_COUNT);

// The entries that the layer calls, and the system's own functions, which a
// test puts back.
extern SystemCalls system_calls;
extern const SystemCalls REAL_SYSTEM_CALLS;

}  // namespace gazconv
