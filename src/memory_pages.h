// Memory that a run is about to fill, mapped in one call rather than one
// page fault at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace gazconv {

// Asks the system to map the whole pages in [data, data + size) at once,
// where it can: one call instead of a page fault per page touched. Only a
// hint, safe for any range of memory that the caller owns; without it the
// pages come one fault at a time.
inline void populate_pages(const void* data, std::size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr std::uintptr_t PAGE = 4096;  // the smallest page of the processors that Linux runs on
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + PAGE - 1) & ~(PAGE - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(PAGE - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace gazconv
