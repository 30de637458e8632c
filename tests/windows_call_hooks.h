// The tests' hooks of the Win32 calls, made from the one list of
// windows_calls.h: each counts its calls and fails those that `faults`
// names, with their error and the value of a failure; any other call goes
// to the entry of `behaviour`, the system's own call or a test's fake.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <vector>

#include "windows_calls.h"

namespace gazconv::testing {

inline constexpr unsigned ALWAYS = std::numeric_limits<unsigned>::max();

// Fails `times` calls, from call number `from` (counted from 0 over the run).
struct CallFault {
    WindowsCall call;
    DWORD error;
    unsigned times = ALWAYS;
    unsigned from = 0;
};

struct CallHooks {
    std::vector<CallFault> faults;
    std::array<unsigned, WINDOWS_CALL_COUNT> counts{};
    WindowsCalls behaviour = SYSTEM_CALLS;
};
inline CallHooks hooks;

inline unsigned calls_of(WindowsCall call) { return hooks.counts[static_cast<std::size_t>(call)]; }

// Counts the call and gives the error that it fails with, or 0.
inline DWORD failure_of(WindowsCall call) {
    const unsigned seen = hooks.counts[static_cast<std::size_t>(call)]++;
    for (const CallFault& fault : hooks.faults) {
        if (fault.call == call && seen >= fault.from && seen - fault.from < fault.times) return fault.error;
    }
    return 0;
}

// Whether each call of the list can fail.
inline constexpr bool CALL_CAN_FAIL[] = {
#define GAZCONV_CAN_FAIL(name, failure) !std::is_same_v<decltype(failure), NeverFails>,
    GAZCONV_WINDOWS_CALLS(GAZCONV_CAN_FAIL)
#undef GAZCONV_CAN_FAIL
};

namespace hook_parts {

// The value of each call's failure, as the list gives it.
#define GAZCONV_FAILURE(name, failure) \
    struct name##_failure {            \
        static auto value() { return failure; } \
    };
GAZCONV_WINDOWS_CALLS(GAZCONV_FAILURE)
#undef GAZCONV_FAILURE

template <WindowsCall C, auto Member, typename Failure, typename Function>
struct Hook;
template <WindowsCall C, auto Member, typename Failure, typename R, typename... A>
struct Hook<C, Member, Failure, R(WINAPI*)(A...)> {
    static R WINAPI call(A... arguments) {
        const DWORD error = failure_of(C);
        if constexpr (!std::is_same_v<decltype(Failure::value()), NeverFails>) {
            if (error != 0) {
                // A handle whose close fails is closed all the same.
                if constexpr (C == WindowsCall::CloseHandle) (hooks.behaviour.*Member)(arguments...);
                SetLastError(error);
                return static_cast<R>(Failure::value());
            }
        }
        return (hooks.behaviour.*Member)(arguments...);
    }
};

}  // namespace hook_parts

// The table of hooks, to be put in windows_calls; `hooks` starts afresh.
inline WindowsCalls hooked_calls() {
    hooks = CallHooks{};
    WindowsCalls calls = SYSTEM_CALLS;
#define GAZCONV_HOOK(name, failure)                                                                     \
    calls.name = hook_parts::Hook<WindowsCall::name, &WindowsCalls::name, hook_parts::name##_failure, \
                                  decltype(&::name)>::call;
    GAZCONV_WINDOWS_CALLS(GAZCONV_HOOK)
#undef GAZCONV_HOOK
    return calls;
}

}  // namespace gazconv::testing
