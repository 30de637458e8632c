// The tests' hooks of the POSIX system calls, made from the one list of
// posix_system_calls.h: each counts its calls and fails those that
// `faults` names with their error; reads and writes move at most
// `most_bytes` bytes each; any other call is the system's own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "file_access.h"
#include "posix_system_calls.h"

namespace gazconv::testing {

struct Fault {
    SystemCall call;
    unsigned nth;  // counted from 0 over the run
    int error;
};

struct Injection {
    std::vector<Fault> faults;
    std::size_t most_bytes = std::numeric_limits<std::size_t>::max();
    std::array<unsigned, SYSTEM_CALL_COUNT> counts{};
};
inline Injection injection;

// Counts the call and gives the error it fails with, or 0.
inline int failure_of(SystemCall call) {
    const unsigned nth = injection.counts[static_cast<std::size_t>(call)]++;
    for (const Fault& fault : injection.faults) {
        if (fault.call == call && fault.nth == nth) return fault.error;
    }
    return 0;
}

namespace hook_parts {

// A hook for each call of the list: counted, failed where a fault says so,
// else the system's own.
#define GAZCONV_HOOK(name, result, parameters, arguments)      \
    inline result hooked_##name parameters {                   \
        if (const int error = failure_of(SystemCall::name)) {  \
            errno = error;                                     \
            return static_cast<result>(-1);                    \
        }                                                      \
        return REAL_SYSTEM_CALLS.name arguments;               \
    }
GAZCONV_SYSTEM_CALLS(GAZCONV_HOOK)
#undef GAZCONV_HOOK

inline ssize_t short_read(int descriptor, void* buffer, std::size_t size) {
    if (const int error = failure_of(SystemCall::read)) {
        errno = error;
        return -1;
    }
    return REAL_SYSTEM_CALLS.read(descriptor, buffer, std::min(size, injection.most_bytes));
}

inline ssize_t short_write(int descriptor, const void* bytes, std::size_t size) {
    if (const int error = failure_of(SystemCall::write)) {
        errno = error;
        return -1;
    }
    return REAL_SYSTEM_CALLS.write(descriptor, bytes, std::min(size, injection.most_bytes));
}

// A close that fails has closed the descriptor all the same, as on Linux.
inline int closing_close(int descriptor) {
    const int error = failure_of(SystemCall::close);
    const int closed = REAL_SYSTEM_CALLS.close(descriptor);
    if (error == 0) return closed;
    errno = error;
    return -1;
}

}  // namespace hook_parts

// The table of hooks, to be put in system_calls.
inline SystemCalls hooked_calls() {
    SystemCalls calls = {
#define GAZCONV_HOOKED(name, result, parameters, arguments) hook_parts::hooked_##name,
        GAZCONV_SYSTEM_CALLS(GAZCONV_HOOKED)
#undef GAZCONV_HOOKED
    };
    calls.read = hook_parts::short_read;
    calls.write = hook_parts::short_write;
    calls.close = hook_parts::closing_close;
    return calls;
}

// The messages of a run, kept instead of shown.
struct CapturedMessages final : Messages {
    std::string output;
    void show_message(std::string_view text) override { output += text; }
};

// Every temporary file under the current directory.
inline std::vector<std::string> temporary_files() {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(".")) {
        if (entry.path().extension() == ".tmp") found.push_back(entry.path().lexically_relative(".").string());
    }
    return found;
}

// Whether `left` is the new text's first part over the old bytes, or the
// whole new text, cut.
inline bool new_over_old(const std::string& left, const std::string& old, const std::string& expected) {
    if (left == expected) return true;
    for (std::size_t k = 0; k <= expected.size(); ++k) {
        if (left == expected.substr(0, k) + (k < old.size() ? old.substr(k) : std::string())) return true;
    }
    return false;
}

// A test run in a fresh folder of its own below the temporary one, with the
// hooks in place: set_up_in makes it from `prefix` ("gazconv-...-XXXXXX")
// and enters it, or the folder `below` made in it; TearDown puts the
// system's calls back, leaves and removes it.
class HookedFolderTest : public ::testing::Test {
protected:
    void set_up_in(const std::string& prefix, const char* below = nullptr) {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / prefix).string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        const fs::path entered = below ? root_ / below : root_;
        if (below) fs::create_directory(entered);
        before_ = fs::current_path();
        fs::current_path(entered);
        injection = Injection{};
        system_calls = hooked_calls();
    }
    void TearDown() override {
        system_calls = REAL_SYSTEM_CALLS;
        if (before_.empty()) return;
        std::filesystem::current_path(before_);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    std::filesystem::path root_, before_;
};

}  // namespace gazconv::testing
