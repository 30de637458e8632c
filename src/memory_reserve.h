// Memory kept aside for the failure of an allocation. The C++ library makes
// the exception that reports a failed allocation from the heap, and only
// where that is empty from a reserve of its own, which it has before main
// runs; where even that could not be had (a limit just above what loading
// the program takes), the exception cannot be made and the program ends at
// once. This reserve is given back, a block at a time, just before each
// std::bad_alloc is thrown, so that the exception and its handling find
// memory.
#pragma once

namespace gazconv {

// Puts the reserve aside and sets the handler of failed allocations that
// gives a block of it back and throws std::bad_alloc; false, having set
// nothing, where the memory for it cannot be had: memory is short already.
bool keep_memory_reserve();

}  // namespace gazconv
