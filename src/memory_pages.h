// Memory that a run is about to fill, mapped in one call rather than one
// page fault at a time, and the run's block, in a huge page where that pays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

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

// Gives back the memory of allocate_run_memory: a mapping, or heap memory.
struct RunMemoryRelease {
    void* mapping = nullptr;  // the whole mapping, nullptr for heap memory
    std::size_t mapped = 0;
    std::size_t advised = 0;  // the bytes from the memory's start advised for huge pages
    void operator()(char* data) const noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (mapping != nullptr) {
            munmap(mapping, mapped);
            return;
        }
#endif
        delete[] data;
    }
};
using RunMemory = std::unique_ptr<char[], RunMemoryRelease>;

// `size` bytes for the working set of a run, not cleared; throws
// std::bad_alloc when they cannot be had at all. Where `huge` asks for it, on
// Linux, they start at a 2 MiB boundary of a mapping advised for
// transparent huge pages: the system then maps them by one fault and one
// clearing of each 2 MiB instead of a fault, an allocation and an
// accounting for every 4 KiB page. That pays for a run that fills a good
// part of them, not for one that touches a few pages. Where the system has
// no huge pages the mapping is one of plain pages, as heap memory this large
// is, at the cost of a call more; the part of the mapping before and after
// the aligned bytes is never touched.
inline RunMemory allocate_run_memory(std::size_t size, bool huge) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (huge) {
        constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
        const std::size_t length = (size + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
        void* const mapping = mmap(nullptr, length + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                                   -1, 0);
        if (mapping != MAP_FAILED) {
            const std::uintptr_t aligned =
                (reinterpret_cast<std::uintptr_t>(mapping) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
            madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);  // a hint: refused, the pages are plain
            return RunMemory(reinterpret_cast<char*>(aligned), RunMemoryRelease{mapping, length + HUGE_PAGE, length});
        }
        // No room for the longer mapping: the heap, where the plain size may still fit.
    }
#else
    (void)huge;
#endif
    return RunMemory(new char[size]);
}

// The bytes of `memory` from its start that lie in huge pages mapped whole,
// once its first byte has been written: all that were advised where the
// system gave a huge page then (the last 4 KiB page of them, which nothing
// has touched, is mapped too), else 0. Memory that is mapped needs no
// populate_pages, and its room beyond what was asked for is there to use.
inline std::size_t huge_page_bytes(const RunMemory& memory) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const std::size_t advised = memory.get_deleter().advised;
    unsigned char mapped = 0;
    constexpr std::size_t PAGE = 4096;
    if (advised != 0 && mincore(memory.get() + advised - PAGE, PAGE, &mapped) == 0 && (mapped & 1) != 0) {
        return advised;
    }
#else
    (void)memory;
#endif
    return 0;
}

}  // namespace gazconv
