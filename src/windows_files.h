// What the Windows file layer offers beyond make_platform_files(): the
// waits of its retries, its own message and the status of a stopped run.
#pragma once

#include <memory>
#include <string>

#include "file_access.h"
#include "windows_calls.h"

namespace gazconv {

// Another program (a virus scanner, an indexer, a backup agent) may hold a
// file for a moment without sharing it: an open, a rename or a removal
// refused for that is tried again after each of these waits, two seconds in
// all.
inline constexpr DWORD RETRY_WAITS_MS[] = {10, 20, 40, 80, 150, 300, 500, 900};

// Shown, with the name and a line end, before "Done!" when the replaced
// planet10.gaz, moved aside by ReplaceFileW, cannot be removed.
inline constexpr char BACKUP_LEFT_MESSAGE[] = "planet10.gaz is written; couldn't remove the old one, ";

// The status of a run ended by Ctrl-C, Ctrl-Break or the console's closing.
inline constexpr UINT STOPPED_STATUS = 0xC000013A;  // STATUS_CONTROL_C_EXIT

}  // namespace gazconv
