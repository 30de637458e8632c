// The Win32 calls of the Windows layer (files, stops and console), one table
// that a test may change entry by entry to make a chosen call fail. One
// list, GAZCONV_WINDOWS_CALLS, gives the table's entries, their names and
// (in the tests) their hooks, so that no call can be left out of one of
// them. Left out: the thread's own state (GetLastError, SetLastError) and
// the lock.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>

namespace gazconv {

// What a call that cannot fail gives in the list's place of a failure.
struct NeverFails {};

// CALL(name, failure) for each call: the value that it gives when it fails
// (GetLastError then tells why), or NeverFails{}.
#define GAZCONV_WINDOWS_CALLS(CALL)                          \
    CALL(CreateFileW, INVALID_HANDLE_VALUE)                  \
    CALL(ReadFile, FALSE)                                    \
    CALL(WriteFile, FALSE)                                   \
    CALL(CloseHandle, FALSE)                                 \
    CALL(GetFileInformationByHandle, FALSE)                  \
    CALL(GetFileType, static_cast<DWORD>(FILE_TYPE_UNKNOWN)) \
    CALL(GetFinalPathNameByHandleW, DWORD{0})                \
    CALL(GetFileAttributesW, INVALID_FILE_ATTRIBUTES)        \
    CALL(GetFullPathNameW, DWORD{0})                         \
    CALL(SetFileInformationByHandle, FALSE)                  \
    CALL(SetEndOfFile, FALSE)                                \
    CALL(ReplaceFileW, FALSE)                                \
    CALL(MoveFileExW, FALSE)                                 \
    CALL(DeleteFileW, FALSE)                                 \
    CALL(WideCharToMultiByte, 0)                             \
    CALL(CompareStringOrdinal, 0)                            \
    CALL(Sleep, NeverFails{})                                \
    CALL(GetCurrentProcessId, NeverFails{})                  \
    CALL(SetConsoleCtrlHandler, FALSE)                       \
    CALL(TerminateProcess, FALSE)                            \
    CALL(GetStdHandle, INVALID_HANDLE_VALUE)                 \
    CALL(GetConsoleMode, FALSE)                              \
    CALL(SetConsoleMode, FALSE)                              \
    CALL(GetConsoleProcessList, DWORD{0})                    \
    CALL(GetConsoleWindow, static_cast<HWND>(nullptr))       \
    CALL(IsWindowVisible, FALSE)                             \
    CALL(FlushConsoleInputBuffer, FALSE)                     \
    CALL(ReadConsoleInputW, FALSE)

// Each entry has the name and the type of the call it stands for.
struct WindowsCalls {
#define GAZCONV_ENTRY(name, failure) decltype(&::name) name;
    GAZCONV_WINDOWS_CALLS(GAZCONV_ENTRY)
#undef GAZCONV_ENTRY
};

// The calls in the order of the list, and their names.
enum class WindowsCall {
#define GAZCONV_ENUMERATOR(name, failure) name,
    GAZCONV_WINDOWS_CALLS(GAZCONV_ENUMERATOR)
#undef GAZCONV_ENUMERATOR
        count
};
inline constexpr std::size_t WINDOWS_CALL_COUNT = static_cast<std::size_t>(WindowsCall::count);
inline constexpr const char* WINDOWS_CALL_NAMES[] = {
#define GAZCONV_NAME(name, failure) #name,
    GAZCONV_WINDOWS_CALLS(GAZCONV_NAME)
#undef GAZCONV_NAME
};
static_assert(sizeof WINDOWS_CALL_NAMES / sizeof WINDOWS_CALL_NAMES[0] == WINDOWS_CALL_COUNT);

// The system's own calls, and the table that the layer calls through: the
// same until a test changes an entry (and puts SYSTEM_CALLS back after).
extern const WindowsCalls SYSTEM_CALLS;
extern WindowsCalls windows_calls;

}  // namespace gazconv
