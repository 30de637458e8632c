// The wait for a key at the end of a run started by a double click, through
// the table of Win32 calls.
#include "windows_console.h"

namespace gazconv {

bool waits_for_key(const ConsoleFacts& facts) {
    return facts.processes == ALONE_IN_CONSOLE && facts.window && facts.visible && facts.console_input &&
           facts.console_output;
}

ConsoleFacts look_at_console() {
    const WindowsCalls& calls = windows_calls;
    ConsoleFacts facts;
    DWORD list[2];  // one more than ALONE_IN_CONSOLE: more processes give a larger count
    facts.processes = calls.GetConsoleProcessList(list, 2);
    const HWND window = calls.GetConsoleWindow();
    facts.window = window != nullptr;
    facts.visible = facts.window && calls.IsWindowVisible(window) != 0;
    DWORD mode = 0;
    const HANDLE input = calls.GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE output = calls.GetStdHandle(STD_OUTPUT_HANDLE);
    facts.console_input = input != INVALID_HANDLE_VALUE && input != nullptr && calls.GetConsoleMode(input, &mode);
    facts.console_output = output != INVALID_HANDLE_VALUE && output != nullptr && calls.GetConsoleMode(output, &mode);
    return facts;
}

namespace {

// Shift, Ctrl and Alt alone are no key to close on, as they begin a chord.
bool closes_window(const INPUT_RECORD& record) {
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return false;
    const WORD key = record.Event.KeyEvent.wVirtualKeyCode;
    return key != VK_SHIFT && key != VK_CONTROL && key != VK_MENU;
}

}  // namespace

bool wait_when_started_alone() {
    if (!waits_for_key(look_at_console())) return false;
    const WindowsCalls& calls = windows_calls;
    const HANDLE input = calls.GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE output = calls.GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    calls.WriteFile(output, KEY_PROMPT, sizeof KEY_PROMPT - 1, &written, nullptr);
    // Keys pressed while the run went on do not close the window. Ctrl-C is
    // a key like any other here, so that the run's status stays as it was.
    calls.FlushConsoleInputBuffer(input);
    DWORD mode = 0;
    const bool moded = calls.GetConsoleMode(input, &mode) != 0;
    if (moded) calls.SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
    INPUT_RECORD record;
    DWORD got = 0;
    while (calls.ReadConsoleInputW(input, &record, 1, &got) && got == 1 && !closes_window(record)) {
    }
    if (moded) calls.SetConsoleMode(input, mode);
    return true;
}

}  // namespace gazconv
