// The end of the floors under a conversion: writes `bytes` bytes to a new
// file `temporary`, at most `piece` of `buffer` a write, and renames it
// over planet10.gaz, as any program that replaces the target does.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

// 0 when planet10.gaz is replaced, else 1.
inline int replace_target(const char* temporary, const char* buffer, std::size_t piece, std::size_t bytes) {
    unlink(temporary);
    const int target = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (target < 0) return 1;
    for (std::size_t written = 0; written < bytes;) {
        const std::size_t size = bytes - written < piece ? bytes - written : piece;
        const ssize_t put = write(target, buffer, size);
        if (put <= 0) return 1;
        written += static_cast<std::size_t>(put);
    }
    if (close(target) != 0 || rename(temporary, "planet10.gaz") != 0) return 1;
    return 0;
}
