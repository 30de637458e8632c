// What the Windows file layer offers beyond make_platform_files(): the
// waits of its retries, its own message and the status of a stopped run.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "file_access.h"
#include "windows_calls.h"

namespace gazconv {

// Another program (a virus scanner, an indexer, a backup agent) may hold a
// file for a moment without sharing it: an open, a rename or a removal
// refused for that is tried again after each of these waits, two seconds in
// all.
inline constexpr DWORD RETRY_WAITS_MS[] = {10, 20, 40, 80, 150, 300, 500, 900};

// Shown, with the old file's name and a line end, before "Done!" when the
// replaced planet10.gaz, moved aside by ReplaceFileW, cannot be removed. A
// target of another name (gazconv-import's) has its own name in front of
// BACKUP_LEFT_TEXT.
inline constexpr std::string_view BACKUP_LEFT_TEXT = " is written; couldn't remove the old one, ";
inline constexpr char BACKUP_LEFT_MESSAGE[] = "planet10.gaz is written; couldn't remove the old one, ";
static_assert(std::string_view(BACKUP_LEFT_MESSAGE).starts_with(TARGET_FILE_NAME) &&
              std::string_view(BACKUP_LEFT_MESSAGE).ends_with(BACKUP_LEFT_TEXT) &&
              std::string_view(BACKUP_LEFT_MESSAGE).size() ==
                  std::string_view(TARGET_FILE_NAME).size() + BACKUP_LEFT_TEXT.size());

// The status of a run ended by Ctrl-C, Ctrl-Break or the console's closing.
inline constexpr UINT STOPPED_STATUS = 0xC000013A;  // STATUS_CONTROL_C_EXIT

}  // namespace gazconv
