// The wait for a key of a gazconv.exe started by a double click: when it
// waits, as a table of what the console tells, and how it waits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "windows_call_hooks.h"
#include "windows_calls.h"
#include "windows_console.h"

namespace gazconv {
namespace {

using namespace testing;

TEST(DoubleClickWait, OnlyAShownConsoleOfItsOwnWaits) {
    const struct {
        const char* name;
        ConsoleFacts facts;
        bool waits;
    } cases[] = {
        {"double-clicked in Explorer", {1, true, true, true, true}, true},
        {"started from cmd or a batch file", {2, true, true, true, true}, false},
        {"no console at all", {0, false, false, false, false}, false},
        {"a console with no window", {1, false, false, true, true}, false},
        {"a hidden window", {1, true, false, true, true}, false},
        {"input redirected", {1, true, true, false, true}, false},
        {"output redirected", {1, true, true, true, false}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(waits_for_key(c.facts), c.waits) << c.name;
}

// The console as a double click leaves it, with the keys that are pressed.
struct FakeConsole {
    DWORD processes = 1;
    bool output_console = true;
    std::vector<INPUT_RECORD> keys;
    std::size_t read = 0;
    std::string shown;
    bool flushed = false;
    DWORD input_mode = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
    DWORD mode_while_read = 0;
};
FakeConsole console;

const HWND WINDOW = reinterpret_cast<HWND>(0x10);
const HANDLE INPUT = reinterpret_cast<HANDLE>(0x20);
const HANDLE OUTPUT = reinterpret_cast<HANDLE>(0x30);

DWORD WINAPI fake_GetConsoleProcessList(LPDWORD list, DWORD size) {
    for (DWORD i = 0; i < console.processes && i < size; ++i) list[i] = 100 + i;
    return console.processes;
}
HWND WINAPI fake_GetConsoleWindow() { return WINDOW; }
BOOL WINAPI fake_IsWindowVisible(HWND window) { return window == WINDOW; }
HANDLE WINAPI fake_GetStdHandle(DWORD which) { return which == STD_INPUT_HANDLE ? INPUT : OUTPUT; }
BOOL WINAPI fake_GetConsoleMode(HANDLE handle, LPDWORD mode) {
    *mode = handle == INPUT ? console.input_mode : 0;
    return handle == INPUT || (handle == OUTPUT && console.output_console);
}
BOOL WINAPI fake_SetConsoleMode(HANDLE handle, DWORD mode) {
    if (handle == INPUT) console.input_mode = mode;
    return handle == INPUT;
}
BOOL WINAPI fake_WriteFile(HANDLE handle, LPCVOID bytes, DWORD size, LPDWORD written, LPOVERLAPPED) {
    if (handle == OUTPUT) console.shown.append(static_cast<const char*>(bytes), size);
    *written = size;
    return TRUE;
}
BOOL WINAPI fake_FlushConsoleInputBuffer(HANDLE handle) {
    console.flushed = handle == INPUT && console.read == 0;
    return TRUE;
}
BOOL WINAPI fake_ReadConsoleInputW(HANDLE handle, PINPUT_RECORD records, DWORD, LPDWORD got) {
    if (handle != INPUT || console.read == console.keys.size()) return FALSE;  // no key would ever come
    records[0] = console.keys[console.read++];
    console.mode_while_read = console.input_mode;
    *got = 1;
    return TRUE;
}

INPUT_RECORD key(WORD code, bool down) {
    INPUT_RECORD record = {};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wVirtualKeyCode = code;
    return record;
}

INPUT_RECORD mouse() {
    INPUT_RECORD record = {};
    record.EventType = MOUSE_EVENT;
    return record;
}

class ConsoleWait : public ::testing::Test {
protected:
    void SetUp() override {
        console = FakeConsole{};
        windows_calls = hooked_calls();
        hooks.behaviour.GetConsoleProcessList = fake_GetConsoleProcessList;
        hooks.behaviour.GetConsoleWindow = fake_GetConsoleWindow;
        hooks.behaviour.IsWindowVisible = fake_IsWindowVisible;
        hooks.behaviour.GetStdHandle = fake_GetStdHandle;
        hooks.behaviour.GetConsoleMode = fake_GetConsoleMode;
        hooks.behaviour.SetConsoleMode = fake_SetConsoleMode;
        hooks.behaviour.WriteFile = fake_WriteFile;
        hooks.behaviour.FlushConsoleInputBuffer = fake_FlushConsoleInputBuffer;
        hooks.behaviour.ReadConsoleInputW = fake_ReadConsoleInputW;
    }
    void TearDown() override { windows_calls = SYSTEM_CALLS; }
};

// The prompt on a line of its own, the keys typed during the run dropped,
// and the first key pressed closes; a key let go, the mouse, or Shift, Ctrl
// and Alt alone do not. Ctrl-C is read as a key, not as a stop that would
// change the run's status, and the console's mode is put back.
TEST_F(ConsoleWait, DoubleClickedRunWaitsForAKey) {
    console.keys = {mouse(), key('A', false), key(VK_SHIFT, true), key(VK_CONTROL, true), key(VK_MENU, true),
                    key('C', true), key('Y', true)};
    const DWORD mode = console.input_mode;
    EXPECT_TRUE(wait_when_started_alone());
    EXPECT_EQ(console.shown, "\r\nPress any key to close this window.");
    EXPECT_TRUE(console.flushed);
    EXPECT_EQ(console.read, console.keys.size() - 1) << "the wait ends at the first key";
    EXPECT_EQ(console.mode_while_read, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
    EXPECT_EQ(console.input_mode, mode);
}

TEST_F(ConsoleWait, RunFromAPromptOrRedirectedNeitherShowsNorWaits) {
    for (const bool from_prompt : {true, false}) {
        console = FakeConsole{};
        console.processes = from_prompt ? 2 : 1;
        console.output_console = from_prompt;
        console.keys = {key('X', true)};
        EXPECT_FALSE(wait_when_started_alone());
        EXPECT_EQ(console.shown, "");
        EXPECT_EQ(console.read, 0u);
    }
}

// Each call of the wait failing at each of its calls, once and from then
// on: the wait ends (no key is waited for in vain), it shows the prompt only
// when it waits, and the console's input mode is as it was, unless the call
// that puts it back is the one that fails.
TEST_F(ConsoleWait, EachCallFailingAtEachCallEndsTheWaitWithTheModeKept) {
    const DWORD mode = FakeConsole{}.input_mode;
    console.keys = {key('Y', true)};
    ASSERT_TRUE(wait_when_started_alone());
    const auto complete = hooks.counts;
    unsigned runs = 0;
    for (std::size_t call = 0; call < WINDOWS_CALL_COUNT; ++call) {
        if (!CALL_CAN_FAIL[call]) continue;
        for (unsigned nth = 0; nth < complete[call]; ++nth) {
            for (const unsigned times : {1u, ALWAYS}) {
                SCOPED_TRACE(std::string(WINDOWS_CALL_NAMES[call]) + " call " + std::to_string(nth) +
                             (times == 1 ? " once" : " on"));
                console = FakeConsole{};
                console.keys = {key('Y', true)};
                hooks.counts = {};
                hooks.faults = {{static_cast<WindowsCall>(call), ERROR_INVALID_HANDLE, times, nth}};
                const bool waited = wait_when_started_alone();
                hooks.faults.clear();
                EXPECT_LE(console.read, console.keys.size());
                if (!waited) {
                    EXPECT_EQ(console.shown, "");
                }
                const bool restore_failed = static_cast<WindowsCall>(call) == WindowsCall::SetConsoleMode && nth == 1;
                if (!restore_failed) {
                    EXPECT_EQ(console.input_mode, mode);
                }
                ++runs;
            }
        }
    }
    EXPECT_GT(runs, 15u);
}

}  // namespace
}  // namespace gazconv
