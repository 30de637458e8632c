// The reserve of memory for failed allocations, and the handler that gives
// it back.
#include "memory_reserve.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace gazconv {

namespace {

// A few blocks, each beyond the sizes that the C library keeps for one
// thread's reuse alone, so that a block given back serves any allocation
// of the exception and its handling; a block for each failure that the
// program meets and goes on from (a helper it does without).
constexpr std::size_t RESERVE_BLOCKS = 4;
constexpr std::size_t RESERVE_BLOCK_BYTES = 4096;

std::atomic<void*> reserve[RESERVE_BLOCKS];

// Called by operator new where an allocation failed: gives one block back
// and throws, as operator new would with no handler.
void give_back_reserve() {
    for (std::atomic<void*>& block : reserve) {
        if (void* const kept = block.exchange(nullptr)) {
            std::free(kept);
            break;
        }
    }
    throw std::bad_alloc();
}

}  // namespace

bool keep_memory_reserve() {
    void* blocks[RESERVE_BLOCKS] = {};
    for (void*& block : blocks) {
        block = std::malloc(RESERVE_BLOCK_BYTES);
        if (block == nullptr) {
            for (void* had : blocks) std::free(had);
            return false;
        }
    }
    for (std::size_t i = 0; i < RESERVE_BLOCKS; ++i) std::free(reserve[i].exchange(blocks[i]));
    std::set_new_handler(give_back_reserve);
    return true;
}

}  // namespace gazconv
