// The Win32 calls of the Windows layer (files, stops and console), one table
// that a test may change entry by entry to make a chosen call fail. Left
// out: the thread's own state (GetLastError, SetLastError) and the lock.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace gazconv {

// Each entry has the name and the type of the call it stands for.
struct WindowsCalls {
    decltype(&::CreateFileW) CreateFileW;
    decltype(&::ReadFile) ReadFile;
    decltype(&::WriteFile) WriteFile;
    decltype(&::CloseHandle) CloseHandle;
    decltype(&::GetFileInformationByHandle) GetFileInformationByHandle;
    decltype(&::GetFileType) GetFileType;
    decltype(&::GetFinalPathNameByHandleW) GetFinalPathNameByHandleW;
    decltype(&::GetFileAttributesW) GetFileAttributesW;
    decltype(&::GetFullPathNameW) GetFullPathNameW;
    decltype(&::SetFileInformationByHandle) SetFileInformationByHandle;
    decltype(&::SetEndOfFile) SetEndOfFile;
    decltype(&::ReplaceFileW) ReplaceFileW;
    decltype(&::MoveFileExW) MoveFileExW;
    decltype(&::DeleteFileW) DeleteFileW;
    decltype(&::WideCharToMultiByte) WideCharToMultiByte;
    decltype(&::CompareStringOrdinal) CompareStringOrdinal;
    decltype(&::Sleep) Sleep;
    decltype(&::GetCurrentProcessId) GetCurrentProcessId;
    decltype(&::SetConsoleCtrlHandler) SetConsoleCtrlHandler;
    decltype(&::TerminateProcess) TerminateProcess;
    decltype(&::GetStdHandle) GetStdHandle;
    decltype(&::GetConsoleMode) GetConsoleMode;
    decltype(&::SetConsoleMode) SetConsoleMode;
    decltype(&::GetConsoleProcessList) GetConsoleProcessList;
    decltype(&::GetConsoleWindow) GetConsoleWindow;
    decltype(&::IsWindowVisible) IsWindowVisible;
    decltype(&::FlushConsoleInputBuffer) FlushConsoleInputBuffer;
    decltype(&::ReadConsoleInputW) ReadConsoleInputW;
};

// The system's own calls, and the table that the layer calls through: the
// same until a test changes an entry (and puts SYSTEM_CALLS back after).
extern const WindowsCalls SYSTEM_CALLS;
extern WindowsCalls windows_calls;

}  // namespace gazconv
