// The file operations of the run on Windows, and the stop handling: Ctrl-C,
// Ctrl-Break and closing the console remove the temporary file first.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <string>

#include "conversion_run.h"
#include "file_access.h"

namespace gazconv {

namespace {

// Held by the run while a stop must wait (the temporary file being made or
// renamed, the target being emptied and written) and taken for good by a
// stop, which then removes the temporary file recorded here.
CRITICAL_SECTION stop_lock;
std::wstring recorded_temporary;
bool temporary_recorded = false;

// Runs on a thread of its own, as the console starts it for each event.
BOOL WINAPI stop_run(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            EnterCriticalSection(&stop_lock);  // never left: the run stops at the next hold
            if (temporary_recorded) DeleteFileW(recorded_temporary.c_str());
            temporary_recorded = false;
            return FALSE;  // then the default handler ends the process
        default:
            return FALSE;
    }
}

// A file's identity: its volume and its index on that volume.
struct FileIdentity {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
    DWORD links = 0;
    bool operator==(const FileIdentity& other) const {
        return volume == other.volume && high == other.high && low == other.low;
    }
};

bool identify(HANDLE handle, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information)) return false;
    identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow,
                information.nNumberOfLinks};
    return true;
}

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE open_for_writing(const wchar_t* name, DWORD disposition) {
    return CreateFileW(name, GENERIC_WRITE, SHARE_ALL, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

FileResult error_result(DWORD error) {
    switch (error) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return FileResult::exists;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_WRITE_PROTECT: return FileResult::not_permitted;
        case ERROR_NOT_SAME_DEVICE: return FileResult::busy;
        default: return FileResult::failed;
    }
}

void close_handle(HANDLE& handle) {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

// Both file names, wide, as the Win32 calls take them.
std::wstring widened(const char* name) { return std::wstring(name, name + std::char_traits<char>::length(name)); }

struct WindowsFiles final : FileAccess {
    HANDLE source = INVALID_HANDLE_VALUE;
    FileIdentity source_identity;
    bool source_known = false;

    const std::wstring target_name = widened(TARGET_FILE_NAME);
    HANDLE target = INVALID_HANDLE_VALUE;
    FileIdentity target_identity;
    TargetKind target_kind = TargetKind::missing;
    std::wstring target_path;  // the final file's path, or the name
    std::wstring temporary_path;
    HANDLE temporary = INVALID_HANDLE_VALUE;

    bool open_source() override {
        source = CreateFileW(widened(SOURCE_FILE_NAME).c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (source == INVALID_HANDLE_VALUE) return false;
        source_known = identify(source, source_identity);
        return true;
    }

    long read_source(char* buffer, std::size_t size) override {
        DWORD got = 0;
        if (!ReadFile(source, buffer, static_cast<DWORD>(size), &got, nullptr)) {
            return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
        }
        return static_cast<long>(got);
    }

    // The full path of the file that the handle is, through any link, and
    // whether that path still gives it. (ReplaceFileW wants a path with its
    // directory, and wine hides a link from the attributes.)
    bool find_target_path() {
        wchar_t path[MAX_PATH * 4];
        DWORD length = GetFinalPathNameByHandleW(target, path, MAX_PATH * 4, FILE_NAME_NORMALIZED);
        if (length == 0 || length >= MAX_PATH * 4) {
            const DWORD attributes = GetFileAttributesW(target_name.c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
            length = GetFullPathNameW(target_name.c_str(), MAX_PATH * 4, path, nullptr);
            if (length == 0 || length >= MAX_PATH * 4) return false;
        }
        target_path.assign(path, length);
        const HANDLE named = CreateFileW(target_path.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING, 0, nullptr);
        FileIdentity identity;
        const bool same = named != INVALID_HANDLE_VALUE && identify(named, identity) && identity == target_identity;
        if (named != INVALID_HANDLE_VALUE) CloseHandle(named);
        return same;
    }

    FileResult open_target(TargetFacts& facts) override {
        facts = TargetFacts{};
        target_path = target_name;
        // The system follows a link to its final file.
        target = open_for_writing(target_name.c_str(), OPEN_EXISTING);
        if (target == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return error_result(error);
            const DWORD attributes = GetFileAttributesW(target_name.c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES) {
                facts.kind = target_kind = TargetKind::missing;
            } else {
                const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
                facts.kind = target_kind = link ? TargetKind::dangling_link : TargetKind::other;
                facts.renamed = !link;
            }
            return FileResult::done;
        }
        const bool disk = GetFileType(target) == FILE_TYPE_DISK;
        if (disk && !identify(target, target_identity)) {
            close_handle(target);
            return FileResult::failed;
        }
        facts.kind = target_kind = disk ? TargetKind::regular : TargetKind::other;
        facts.links = disk ? target_identity.links : 1;
        facts.same_as_source = disk && source_known && target_identity == source_identity;
        if (disk) facts.renamed = !find_target_path();
        return FileResult::done;
    }

    std::wstring temporary_name(unsigned attempt) const {
        const std::size_t slash = target_path.find_last_of(L"\\/");
        std::wstring name = slash == std::wstring::npos ? std::wstring() : target_path.substr(0, slash + 1);
        name += L".planet10.gaz.";
        name += std::to_wstring(GetCurrentProcessId());
        name += L'.';
        name += std::to_wstring(attempt);
        name += L".tmp";
        return name;
    }

    FileResult create_temporary(unsigned attempt) override {
        std::wstring name = temporary_name(attempt);
        hold_stops();
        temporary = CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = GetLastError();
        if (temporary != INVALID_HANDLE_VALUE) {
            recorded_temporary = name;
            temporary_recorded = true;
        }
        release_stops();
        if (temporary == INVALID_HANDLE_VALUE) return error_result(error);
        temporary_path = std::move(name);
        return FileResult::done;
    }

    bool write(WrittenFile file, const char* bytes, std::size_t size) override {
        const HANDLE handle = file == WrittenFile::temporary ? temporary : target;
        while (size > 0) {
            constexpr std::size_t MAX_WRITE = 1u << 30;
            DWORD written = 0;
            if (!WriteFile(handle, bytes, static_cast<DWORD>(size < MAX_WRITE ? size : MAX_WRITE), &written, nullptr) ||
                written == 0) {
                return false;
            }
            bytes += written;
            size -= written;
        }
        return true;
    }

    // ReplaceFileW gives the new file the replaced one's security and, on
    // Windows, its attributes; they are set here too, as wine's ReplaceFileW
    // drops them.
    FileResult keep_attributes() override {
        if (target_kind != TargetKind::regular) return FileResult::done;
        constexpr DWORD KEPT = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                               FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        const DWORD attributes = GetFileAttributesW(target_path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & KEPT) == 0) return FileResult::done;
        FILE_BASIC_INFO information = {};  // times of zero stay as they are
        information.FileAttributes = attributes & KEPT;
        return SetFileInformationByHandle(temporary, FileBasicInfo, &information, sizeof information) != 0
                   ? FileResult::done
                   : FileResult::not_permitted;
    }

    bool close_temporary() override {
        const bool closed = CloseHandle(temporary) != 0;
        temporary = INVALID_HANDLE_VALUE;
        return closed;
    }

    FileResult replace_target() override {
        // The replaced file is opened by ReplaceFileW itself.
        close_handle(target);
        const bool moved =
            target_kind == TargetKind::regular
                ? ReplaceFileW(target_path.c_str(), temporary_path.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                               nullptr, nullptr) != 0
                : MoveFileExW(temporary_path.c_str(), target_path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
        if (!moved) return error_result(GetLastError());
        temporary_recorded = false;
        return FileResult::done;
    }

    void remove_temporary() override {
        close_handle(temporary);
        DeleteFileW(temporary_path.c_str());
        temporary_recorded = false;
    }

    FileResult open_in_place() override {
        if (target_kind != TargetKind::regular) return FileResult::done;
        // Through the name again: it must still give the file looked at.
        const HANDLE opened = open_for_writing(target_name.c_str(), OPEN_EXISTING);
        if (opened == INVALID_HANDLE_VALUE) return error_result(GetLastError());
        FileIdentity identity;
        if (!identify(opened, identity) || !(identity == target_identity) || identity.links == 0) {
            CloseHandle(opened);
            return FileResult::changed;
        }
        close_handle(target);
        target = opened;
        return FileResult::done;
    }

    bool empty_target() override {
        if (target_kind == TargetKind::dangling_link) {
            // The file that the link names, made now.
            target = open_for_writing(target_name.c_str(), OPEN_ALWAYS);
            FileIdentity identity;
            if (target == INVALID_HANDLE_VALUE || !identify(target, identity) ||
                (source_known && identity == source_identity)) {
                close_handle(target);
                return false;
            }
        } else if (target_kind != TargetKind::regular) {
            return true;  // a device or a pipe has no content to empty
        }
        LARGE_INTEGER start = {};
        return SetFilePointerEx(target, start, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(target) != 0;
    }

    bool close_target() override {
        const bool closed = target == INVALID_HANDLE_VALUE || CloseHandle(target) != 0;
        target = INVALID_HANDLE_VALUE;
        return closed;
    }

    void hold_stops() override { EnterCriticalSection(&stop_lock); }
    void release_stops() override { LeaveCriticalSection(&stop_lock); }

    // Standard output in text mode: "\n" becomes CR LF.
    void show_message(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
};

}  // namespace

void prepare_process() {
    InitializeCriticalSection(&stop_lock);
    SetConsoleCtrlHandler(stop_run, TRUE);
}

FileAccess& platform_files() {
    static WindowsFiles files;
    return files;
}

}  // namespace gazconv
