// The file operations of the run on Windows, and the stop handling: Ctrl-C,
// Ctrl-Break and closing the console remove the temporary file, then end the
// process with the status of a stopped console program. Every Win32 call
// goes through the table of windows_calls.h.
#include "windows_files.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "conversion_run.h"
#include "windows_calls.h"
#include "windows_console.h"

namespace gazconv {

namespace {

WindowsCalls& calls = windows_calls;

// Held by the run while a stop must wait (the temporary file being made or
// renamed, the target being written in place) and taken for good by a stop
// that comes before planet10.gaz is complete, which then removes the
// temporary file.
SRWLOCK stop_lock = SRWLOCK_INIT;

// The run's temporary file, as git's tempfile: one record in one state,
// which the stop handler may read at any moment. While it is open, a stop
// removes the file through the run's own handle and closes it, so that the
// file is gone before the process ends, not once the system has closed the
// handles of the ended process; once closed, by its path.
struct TemporaryFile {
    volatile LONG state = static_cast<LONG>(TemporaryState::none);
    std::wstring path;
    HANDLE handle = INVALID_HANDLE_VALUE;
};
TemporaryFile temporary_file;

TemporaryState state_of(const TemporaryFile& file) { return static_cast<TemporaryState>(file.state); }
void set_state(TemporaryFile& file, TemporaryState state) { file.state = static_cast<LONG>(state); }

// Set once planet10.gaz is complete: replaced, or written in place and cut.
std::atomic<bool> target_complete = false;

// Whether a rename or a removal failed because another program holds the
// file for a moment.
bool held_elsewhere(DWORD error) {
    switch (error) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_ACCESS_DENIED:
        case ERROR_LOCK_VIOLATION:
        case ERROR_UNABLE_TO_REMOVE_REPLACED:
        case ERROR_UNABLE_TO_MOVE_REPLACEMENT: return true;
        default: return false;
    }
}

// Whether an open failed so: the other program shares too little. A denied
// access is a read-only file or a folder, and is not waited for.
bool open_held_elsewhere(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// Makes `call` (true when done, else GetLastError tells why) until it is
// done, or `retried` says that its failure is not one to wait for, or the
// waits are over; then GetLastError tells why its last try failed.
template <typename Call, typename Retried>
bool with_retries(Call call, Retried retried) {
    for (std::size_t attempt = 0;; ++attempt) {
        if (call()) return true;
        const DWORD error = GetLastError();
        const bool again = retried(error) && attempt < std::size(RETRY_WAITS_MS);
        SetLastError(error);
        if (!again) return false;
        calls.Sleep(RETRY_WAITS_MS[attempt]);
    }
}

template <typename Call>
bool with_retries(Call call) {
    return with_retries(call, held_elsewhere);
}

// CreateFileW, tried again while another program holds the file.
HANDLE open_file(const wchar_t* name, DWORD access, DWORD sharing, DWORD disposition, DWORD flags) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    with_retries(
        [&] {
            handle = calls.CreateFileW(name, access, sharing, nullptr, disposition, flags, nullptr);
            return handle != INVALID_HANDLE_VALUE;
        },
        open_held_elsewhere);
    return handle;
}

// Only a name that is certainly free counts as missing.
bool name_missing(const std::wstring& path) {
    if (calls.GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Removes a file by its name; true once it is gone.
bool remove_file(const std::wstring& path) {
    return with_retries([&] { return calls.DeleteFileW(path.c_str()) != 0; }) ||
           GetLastError() == ERROR_FILE_NOT_FOUND;
}

// Runs on a thread of its own, as the console starts it for each event.
// Before planet10.gaz is complete, the run is ended as a stopped program
// once the temporary file is removed; from then on the run goes on to its
// end and status, as a complete run.
BOOL WINAPI stop_run(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            if (!target_complete) {
                AcquireSRWLockExclusive(&stop_lock);
                if (!target_complete) {  // never released: the run stops at the next hold
                    if (state_of(temporary_file) == TemporaryState::open) {
                        FILE_DISPOSITION_INFO disposition = {TRUE};
                        calls.SetFileInformationByHandle(temporary_file.handle, FileDispositionInfo, &disposition,
                                                         sizeof disposition);
                        calls.CloseHandle(temporary_file.handle);
                        temporary_file.handle = INVALID_HANDLE_VALUE;
                        set_state(temporary_file, TemporaryState::closed);
                    }
                    if (state_of(temporary_file) == TemporaryState::closed) {
                        remove_file(temporary_file.path);  // gone already, or removed by its name
                    }
                    set_state(temporary_file, TemporaryState::none);
                    // Ended here, not by the default handler, so that the
                    // status tells a script that the run was stopped.
                    calls.TerminateProcess(GetCurrentProcess(), STOPPED_STATUS);
                    return TRUE;
                }
                ReleaseSRWLockExclusive(&stop_lock);
            }
            // The console ends the process as soon as the handler of a
            // closing returns: it waits for the run to end instead.
            if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) calls.Sleep(INFINITE);
            return TRUE;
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
    if (!calls.GetFileInformationByHandle(handle, &information)) return false;
    identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow,
                information.nNumberOfLinks};
    return true;
}

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE open_for_writing(const wchar_t* name, DWORD disposition) {
    return open_file(name, GENERIC_WRITE, SHARE_ALL, disposition, FILE_ATTRIBUTE_NORMAL);
}

FileResult error_result(DWORD error) {
    switch (error) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return FileResult::exists;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_UNABLE_TO_REMOVE_REPLACED:
        case ERROR_WRITE_PROTECT: return FileResult::not_permitted;
        case ERROR_NOT_SAME_DEVICE: return FileResult::busy;
        default: return FileResult::failed;
    }
}

void close_handle(HANDLE& handle) {
    if (handle != INVALID_HANDLE_VALUE) calls.CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

// Both file names, wide, as the Win32 calls take them.
std::wstring widened(const std::string& name) { return std::wstring(name.begin(), name.end()); }

// A name for a message, in the code page of the program's text; where that
// fails, its ASCII letters with a ? for each other one, so that the file's
// own name, which is ASCII, is still shown.
std::string narrowed(const std::wstring& name) {
    const int length = static_cast<int>(name.size());
    const int size = calls.WideCharToMultiByte(CP_ACP, 0, name.data(), length, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0 &&
        calls.WideCharToMultiByte(CP_ACP, 0, name.data(), length, text.data(), size, nullptr, nullptr) == size) {
        return text;
    }
    text.clear();
    for (const wchar_t letter : name) text += letter < 0x80 ? static_cast<char>(letter) : '?';
    return text;
}

bool equal_ignoring_case(const std::wstring& one, const std::wstring& other) {
    return calls.CompareStringOrdinal(one.data(), static_cast<int>(one.size()), other.data(),
                                      static_cast<int>(other.size()), TRUE) == CSTR_EQUAL;
}

struct WindowsFiles final : PlatformFiles {
    const FileNames names;
    Messages& messages;  // for an old file that could not be removed

    HANDLE source = INVALID_HANDLE_VALUE;
    FileIdentity source_identity;
    bool source_known = false;  // a file on a disk, whose identity is known; else a pipe or a device

    const std::wstring target_name = widened(names.target);
    HANDLE target = INVALID_HANDLE_VALUE;
    FileIdentity target_identity;
    TargetKind target_kind = TargetKind::missing;
    std::wstring target_path;  // the final file's path, or the name
    std::wstring backup_path;  // where ReplaceFileW moves the replaced file

    WindowsFiles(const FileNames& file_names, Messages& shown) : names(file_names), messages(shown) {}
    WindowsFiles(const WindowsFiles&) = delete;
    WindowsFiles& operator=(const WindowsFiles&) = delete;

    ~WindowsFiles() override {
        close_handle(source);
        close_handle(target);
        close_temporary_handle();
    }

    // The size and last write of a file on a disk, as they are now.
    bool source_state(SourceStatus& status) {
        BY_HANDLE_FILE_INFORMATION information;
        if (!calls.GetFileInformationByHandle(source, &information)) return false;
        status.regular = true;
        status.size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
        // A FILETIME counts 100-nanosecond ticks.
        constexpr std::uint64_t TICKS_A_SECOND = 10'000'000;
        const std::uint64_t ticks = (std::uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32) |
                                    information.ftLastWriteTime.dwLowDateTime;
        status.modified = static_cast<std::int64_t>(ticks / TICKS_A_SECOND);
        status.modified_fraction = static_cast<std::int64_t>(ticks % TICKS_A_SECOND);
        return true;
    }

    // A pipe or a device needs no identity: no target can be it.
    SourceOpening open_source(SourceStatus& status) override {
        status = SourceStatus{};
        close_temporary_handle();
        set_state(temporary_file, TemporaryState::none);
        target_complete = false;
        source = open_file(widened(names.source).c_str(), GENERIC_READ, SHARE_ALL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
        if (source == INVALID_HANDLE_VALUE) return SourceOpening::not_opened;
        source_known = calls.GetFileType(source) == FILE_TYPE_DISK;
        if (source_known && (!identify(source, source_identity) || !source_state(status))) {
            close_handle(source);
            source_known = false;
            status = SourceStatus{};
            return SourceOpening::not_identified;
        }
        return SourceOpening::opened;
    }

    long read_source(char* buffer, std::size_t size) override {
        DWORD got = 0;
        if (!calls.ReadFile(source, buffer, static_cast<DWORD>(size), &got, nullptr)) {
            return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
        }
        return static_cast<long>(got);
    }

    bool source_status(SourceStatus& now) override {
        now = SourceStatus{};
        return !source_known || source_state(now);
    }

    // The full path of the file that the handle is, through any link, and
    // whether that path still gives it. (ReplaceFileW wants a path with its
    // directory, and wine hides a link from the attributes.)
    bool find_target_path() {
        wchar_t path[MAX_PATH * 4];
        DWORD length = calls.GetFinalPathNameByHandleW(target, path, MAX_PATH * 4, FILE_NAME_NORMALIZED);
        if (length == 0 || length >= MAX_PATH * 4) {
            const DWORD attributes = calls.GetFileAttributesW(target_name.c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
            length = calls.GetFullPathNameW(target_name.c_str(), MAX_PATH * 4, path, nullptr);
            if (length == 0 || length >= MAX_PATH * 4) return false;
        }
        target_path.assign(path, length);
        HANDLE named = open_file(target_path.c_str(), 0, SHARE_ALL, OPEN_EXISTING, 0);
        FileIdentity identity;
        const bool same = named != INVALID_HANDLE_VALUE && identify(named, identity) && identity == target_identity;
        close_handle(named);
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
            const DWORD attributes = calls.GetFileAttributesW(target_name.c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES) {
                facts.kind = target_kind = TargetKind::missing;
            } else {
                const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
                facts.kind = target_kind = link ? TargetKind::dangling_link : TargetKind::other;
                facts.renamed = !link;
            }
            return FileResult::done;
        }
        const bool disk = calls.GetFileType(target) == FILE_TYPE_DISK;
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

    // Beside the target's file: "." and its name, ".<process>.<attempt>" and `ending`.
    std::wstring beside_target(unsigned attempt, const wchar_t* ending) const {
        const std::size_t slash = target_path.find_last_of(L"\\/");
        std::wstring name = slash == std::wstring::npos ? std::wstring() : target_path.substr(0, slash + 1);
        const std::size_t last = target_name.find_last_of(L"\\/");
        name += L'.';
        name += last == std::wstring::npos ? target_name : target_name.substr(last + 1);
        name += L'.';
        name += std::to_wstring(calls.GetCurrentProcessId());
        name += L'.';
        name += std::to_wstring(attempt);
        name += ending;
        return name;
    }

    FileResult create_temporary(unsigned attempt) override {
        std::wstring name = beside_target(attempt, L".tmp");
        hold_stops();
        // DELETE access held open: whoever opens the file meanwhile must
        // share its removal.
        const HANDLE opened = open_file(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
        const DWORD error = GetLastError();
        if (opened != INVALID_HANDLE_VALUE) {
            temporary_file.path = std::move(name);
            temporary_file.handle = opened;
            set_state(temporary_file, TemporaryState::open);
        }
        release_stops();
        if (opened == INVALID_HANDLE_VALUE) return error_result(error);
        backup_path = beside_target(attempt, L".old");
        return FileResult::done;
    }

    std::size_t write(WrittenFile file, const char* bytes, std::size_t size) override {
        const HANDLE handle = file == WrittenFile::temporary ? temporary_file.handle : target;
        std::size_t done = 0;
        while (done < size) {
            constexpr std::size_t MAX_WRITE = 1u << 30;
            const std::size_t left = size - done;
            DWORD written = 0;
            if (!calls.WriteFile(handle, bytes + done, static_cast<DWORD>(left < MAX_WRITE ? left : MAX_WRITE),
                                 &written, nullptr) ||
                written == 0) {
                break;
            }
            done += written;
        }
        return done;
    }

    // ReplaceFileW gives the new file the replaced one's security and, on
    // Windows, its attributes; they are set here too, as wine's ReplaceFileW
    // drops them.
    FileResult keep_attributes() override {
        if (target_kind != TargetKind::regular) return FileResult::done;
        constexpr DWORD KEPT = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                               FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        const DWORD attributes = calls.GetFileAttributesW(target_path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & KEPT) == 0) return FileResult::done;
        FILE_BASIC_INFO information = {};  // times of zero stay as they are
        information.FileAttributes = attributes & KEPT;
        return calls.SetFileInformationByHandle(temporary_file.handle, FileBasicInfo, &information, sizeof information) != 0
                   ? FileResult::done
                   : FileResult::not_permitted;
    }

    // The state first: a stop then goes by the name.
    void close_temporary_handle() {
        if (state_of(temporary_file) == TemporaryState::open) set_state(temporary_file, TemporaryState::closed);
        close_handle(temporary_file.handle);
    }

    bool close_temporary() override {
        set_state(temporary_file, TemporaryState::closed);
        const bool closed = calls.CloseHandle(temporary_file.handle) != 0;
        temporary_file.handle = INVALID_HANDLE_VALUE;
        return closed;
    }

    // Another name of the run's, beside the target, as a message shows it.
    std::string shown_name(const std::wstring& path) const {
        std::wstring name = path;
        const std::size_t slash = name.find_last_of(L"\\/");
        if (slash != std::wstring::npos) {
            wchar_t folder[MAX_PATH * 4];
            const DWORD length = calls.GetFullPathNameW(L".", MAX_PATH * 4, folder, nullptr);
            std::wstring directory = name.substr(0, slash);
            if (directory.starts_with(L"\\\\?\\")) directory.erase(0, 4);
            if (length > 0 && length < MAX_PATH * 4 && equal_ignoring_case(directory, std::wstring(folder, length))) {
                name.erase(0, slash + 1);
            } else if (name.starts_with(L"\\\\?\\")) {
                name.erase(0, 4);
            }
        }
        return narrowed(name);
    }

    // The temporary file is in place. The old gazetteer's file, under the
    // backup name, is removed; one that another program keeps there is told
    // of, as the run goes on to "Done!".
    FileResult replaced() {
        target_complete = true;
        set_state(temporary_file, TemporaryState::none);
        if (!remove_file(backup_path) && !name_missing(backup_path)) {
            messages.show_message(names.target + std::string(BACKUP_LEFT_TEXT) + shown_name(backup_path) + "\n");
        }
        return FileResult::done;
    }

    // The target's name is free: the old gazetteer is under the backup name
    // (or, from a ReplaceFileW without one, gone). The new one is moved in;
    // failing that the old one is moved back; failing that too, the new one
    // stays where it is, the one copy of the gazetteer, and the old one,
    // which it supersedes, is removed.
    FileResult move_into_place() {
        if (with_retries([&] {
                return calls.MoveFileExW(temporary_file.path.c_str(), target_path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
            })) {
            return replaced();
        }
        const DWORD error = GetLastError();
        if (!name_missing(backup_path) &&
            with_retries([&] { return calls.MoveFileExW(backup_path.c_str(), target_path.c_str(), 0) != 0; })) {
            return error_result(error);
        }
        set_state(temporary_file, TemporaryState::kept);  // a stop from now on leaves it
        remove_file(backup_path);
        return FileResult::held_in_temporary;
    }

    // ReplaceFileW over the target, tried again while another program holds
    // a file; with a backup name, so that the replaced file keeps a name
    // whatever step fails. Its documented partial states are not trusted:
    // the name of the target is looked at after each failure.
    FileResult replace_regular_target() {
        bool moved_aside = false;  // the target's name is free
        if (with_retries(
                [&] {
                    return calls.ReplaceFileW(target_path.c_str(), temporary_file.path.c_str(), backup_path.c_str(),
                                              REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
                },
                [&](DWORD error) {
                    moved_aside = name_missing(target_path);
                    return !moved_aside && held_elsewhere(error);
                })) {
            return replaced();
        }
        if (moved_aside) return move_into_place();
        const DWORD error = GetLastError();
        // The target holds the old gazetteer: a backup name left taken
        // holds a copy of nothing else.
        remove_file(backup_path);
        return error_result(error);
    }

    FileResult replace_target() override {
        // The replaced file is opened by ReplaceFileW itself.
        close_handle(target);
        if (target_kind == TargetKind::regular) return replace_regular_target();
        if (with_retries([&] {
                return calls.MoveFileExW(temporary_file.path.c_str(), target_path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
            })) {
            return replaced();
        }
        return error_result(GetLastError());
    }

    bool remove_temporary() override {
        bool removed = false;
        if (temporary_file.handle != INVALID_HANDLE_VALUE) {
            // Through the open handle, whoever else has the file open.
            FILE_DISPOSITION_INFO disposition = {TRUE};
            removed = calls.SetFileInformationByHandle(temporary_file.handle, FileDispositionInfo, &disposition,
                                                       sizeof disposition) != 0;
            close_temporary_handle();
        }
        if (!removed) removed = remove_file(temporary_file.path);
        if (removed) set_state(temporary_file, TemporaryState::none);
        return removed;
    }

    std::string temporary_name() override { return shown_name(temporary_file.path); }
    TemporaryState temporary_state() const override { return state_of(temporary_file); }

    FileResult open_in_place() override {
        if (target_kind != TargetKind::regular) return FileResult::done;
        // Through the name again: it must still give the file looked at.
        // A file held by another program is no refusal of the target itself.
        HANDLE opened = open_for_writing(target_name.c_str(), OPEN_EXISTING);
        if (opened == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            return held_elsewhere(error) ? FileResult::failed : error_result(error);
        }
        FileIdentity identity;
        if (!identify(opened, identity) || !(identity == target_identity) || identity.links == 0) {
            close_handle(opened);
            return FileResult::changed;
        }
        close_handle(target);
        target = opened;
        return FileResult::done;
    }

    // The file that the link names, made now; one that is there already is
    // not written.
    FileResult make_target_file() override {
        target = open_for_writing(target_name.c_str(), OPEN_ALWAYS);
        if (target == INVALID_HANDLE_VALUE) return error_result(GetLastError());
        if (GetLastError() == ERROR_ALREADY_EXISTS) {
            close_handle(target);
            return FileResult::exists;
        }
        return FileResult::done;
    }

    // Written from the start (the handle has not moved since it was opened),
    // so the end of the file is where the writing stopped.
    bool cut_target(std::uint64_t) override {
        const bool cut = (target_kind != TargetKind::regular && target_kind != TargetKind::dangling_link) ||
                         calls.SetEndOfFile(target) != 0;
        if (cut) target_complete = true;
        return cut;
    }

    bool close_target() override {
        const bool closed = target == INVALID_HANDLE_VALUE || calls.CloseHandle(target) != 0;
        target = INVALID_HANDLE_VALUE;
        return closed;
    }

    void hold_stops() override { AcquireSRWLockExclusive(&stop_lock); }
    void release_stops() override { ReleaseSRWLockExclusive(&stop_lock); }
};

// At the end of a conversion, whatever its outcome.
void end_of_run() { wait_when_started_alone(); }

}  // namespace

std::unique_ptr<PlatformFiles> make_platform_files(const FileNames& names, Messages& messages) {
    return std::make_unique<WindowsFiles>(names, messages);
}

bool prepare_process() {
    calls.SetConsoleCtrlHandler(stop_run, TRUE);
    std::atexit(end_of_run);
    return true;
}

RunFiles platform_files() {
    static const std::unique_ptr<PlatformFiles> files = make_platform_files(FileNames{}, standard_output());
    return {*files, *files, standard_output()};
}

}  // namespace gazconv
