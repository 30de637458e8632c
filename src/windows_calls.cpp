// The table of the Win32 calls of the Windows layer, filled with the
// system's own; both are defined here, in this order, so that the copy is
// made from a filled table.
#include "windows_calls.h"

namespace gazconv {

const WindowsCalls SYSTEM_CALLS = {
#define GAZCONV_SYSTEM_ENTRY(name, failure) .name = ::name,
    GAZCONV_WINDOWS_CALLS(GAZCONV_SYSTEM_ENTRY)
#undef GAZCONV_SYSTEM_ENTRY
};

WindowsCalls windows_calls = SYSTEM_CALLS;

}  // namespace gazconv
