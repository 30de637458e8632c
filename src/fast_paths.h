// The one place that decides which fast paths a build takes. GAZCONV_SSE2 is
// 1 where the target processor is sure to have SSE2 (x86-64, and the i686
// builds, which require it) and the build does not ask for the portable
// paths (GAZCONV_PORTABLE, set by the CMake option of that name); 0
// elsewhere (s390x, aarch64), where every fast function is its portable twin.
#pragma once

#if defined(__SSE2__) && !defined(GAZCONV_PORTABLE)
#define GAZCONV_SSE2 1
#include <emmintrin.h>
#else
#define GAZCONV_SSE2 0
#endif

namespace gazconv {

// The name of the paths that this build takes, for the tests and benchmarks.
inline constexpr const char* FAST_PATHS = GAZCONV_SSE2 ? "SSE2" : "portable";

}  // namespace gazconv
