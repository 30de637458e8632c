// The table of the Win32 calls of the Windows layer, filled with the
// system's own; both are defined here, in this order, so that the copy is
// made from a filled table.
#include "windows_calls.h"

namespace gazconv {

const WindowsCalls SYSTEM_CALLS = {
    .CreateFileW = ::CreateFileW,
    .ReadFile = ::ReadFile,
    .WriteFile = ::WriteFile,
    .CloseHandle = ::CloseHandle,
    .GetFileInformationByHandle = ::GetFileInformationByHandle,
    .GetFileType = ::GetFileType,
    .GetFinalPathNameByHandleW = ::GetFinalPathNameByHandleW,
    .GetFileAttributesW = ::GetFileAttributesW,
    .GetFullPathNameW = ::GetFullPathNameW,
    .SetFileInformationByHandle = ::SetFileInformationByHandle,
    .SetEndOfFile = ::SetEndOfFile,
    .ReplaceFileW = ::ReplaceFileW,
    .MoveFileExW = ::MoveFileExW,
    .DeleteFileW = ::DeleteFileW,
    .WideCharToMultiByte = ::WideCharToMultiByte,
    .CompareStringOrdinal = ::CompareStringOrdinal,
    .Sleep = ::Sleep,
    .GetCurrentProcessId = ::GetCurrentProcessId,
    .SetConsoleCtrlHandler = ::SetConsoleCtrlHandler,
    .TerminateProcess = ::TerminateProcess,
    .GetStdHandle = ::GetStdHandle,
    .GetConsoleMode = ::GetConsoleMode,
    .SetConsoleMode = ::SetConsoleMode,
    .GetConsoleProcessList = ::GetConsoleProcessList,
    .GetConsoleWindow = ::GetConsoleWindow,
    .IsWindowVisible = ::IsWindowVisible,
    .FlushConsoleInputBuffer = ::FlushConsoleInputBuffer,
    .ReadConsoleInputW = ::ReadConsoleInputW,
};

WindowsCalls windows_calls = SYSTEM_CALLS;

}  // namespace gazconv
