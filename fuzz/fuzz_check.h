// Fails a fuzz run loudly: the message on standard error, then abort, which
// libFuzzer reports as a crash together with the input.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace gazconv::fuzzing {

inline void check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

}  // namespace gazconv::fuzzing
