// The main of the unit tests on Windows. There GoogleTest keeps its
// thread-local values (the stack of SCOPED_TRACE, the reporter of a skip or
// a failure) with a thread of its own that watches the test's thread,
// started when the first of them is used. A test that ends a moment later
// ended the process while that thread was still starting, and under wine the
// process could then crash at its exit (SIGSEGV, after the test had passed).
// So the watcher is started here, before the tests, and they wait until it
// runs: the system tells every thread's start to the program's TLS
// callbacks, on that thread, once it runs.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

namespace {

HANDLE thread_started = nullptr;

void NTAPI note_thread_start(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_ATTACH && thread_started != nullptr) SetEvent(thread_started);
}

// Whether this process has a thread other than the calling one.
bool other_thread_exists() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more && !found; more = Thread32Next(snapshot, &entry)) {
        found = entry.th32OwnerProcessID == GetCurrentProcessId() && entry.th32ThreadID != GetCurrentThreadId();
    }
    CloseHandle(snapshot);
    return found;
}

}  // namespace

// The program's TLS callbacks are the pointers in the sections .CRT$XLA to
// .CRT$XLZ, in the order of their names.
extern "C" __attribute__((used, section(".CRT$XLY"))) const PIMAGE_TLS_CALLBACK gazconv_note_thread_start =
    note_thread_start;

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    thread_started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        const ::testing::ScopedTrace first_thread_local_value(__FILE__, __LINE__, "");
    }
    if (thread_started != nullptr && other_thread_exists()) WaitForSingleObject(thread_started, INFINITE);
    return RUN_ALL_TESTS();
}
