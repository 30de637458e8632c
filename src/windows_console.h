// The console of a gazconv.exe started by a double click: its window would
// close with the last message, so the run waits for a key first. Started from
// a command prompt, a batch file or another program, it never waits.
#pragma once

#include "windows_calls.h"

namespace gazconv {

// What the console tells of the process's start.
struct ConsoleFacts {
    DWORD processes = 0;          // attached to the console (GetConsoleProcessList)
    bool window = false;          // the console has a window (GetConsoleWindow)
    bool visible = false;         // and it is shown (IsWindowVisible)
    bool console_input = false;   // standard input is the console (GetConsoleMode)
    bool console_output = false;  // standard output is the console
};

inline constexpr DWORD ALONE_IN_CONSOLE = 1;

// The prompt, after the last message ("Done!" or a failure has no line end).
inline constexpr char KEY_PROMPT[] = "\r\nPress any key to close this window.";

// Waits only in a console window of its own that is shown and holds both
// standard input and output: Explorer's double click.
bool waits_for_key(const ConsoleFacts& facts);

ConsoleFacts look_at_console();

// Shows the prompt and waits for a key when waits_for_key says so; true when
// it waited.
bool wait_when_started_alone();

}  // namespace gazconv
