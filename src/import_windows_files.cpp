// The files of an import run on Windows: the export read whole through one
// handle, the output replaced by a complete temporary file beside it that
// is moved over it.
#include <windows.h>

#include <cstdint>
#include <string>

#include "import_platform.h"

namespace gazconv::import {

namespace {

// Other programs may read, write or delete the file while it is open here, which is why
// read_export compares its facts before and after reading.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr unsigned TEMPORARY_ATTEMPTS = 100;
constexpr DWORD PIECE = 64 * 1024;

// A name of the command line, in the program's code page, as the system takes it.
std::wstring widened(const std::string& name) {
    // The length is passed explicitly, so the sizes count no terminating zero; c_str() supplies it
    // at the calls. A name that is empty or cannot be converted gives an empty string.
    const int length = static_cast<int>(name.size());
    const int size = MultiByteToWideChar(CP_ACP, 0, name.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) MultiByteToWideChar(CP_ACP, 0, name.data(), length, wide.data(), size);
    return wide;
}

std::string reason(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: return "no such file";
        case ERROR_ACCESS_DENIED: return "permission denied";
        case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION: return "another program holds it";
        case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: return "no space left on the disk";
        default: return "error " + std::to_string(error);
    }
}

// WriteFile may take less than it was offered, so the view advances by what was written. A
// successful call that wrote nothing counts as a failure, as the loop would otherwise not end.
// Empty input succeeds without a call.
bool write_all(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD piece = bytes.size() > PIECE ? PIECE : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), piece, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

std::string directory_of(const std::string& name) {
    // The separator is kept so that a file name can be appended directly: "C:out.txt" gives "C:",
    // and "out.txt" gives an empty string, which leaves the temporary file in the current folder.
    const std::size_t slash = name.find_last_of("/\\:");
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// The two main methods share the export's identity: read_export records it and replace_output
// compares the output with it, so the export has to be read first for that comparison to take
// place.
class WindowsImportFiles final : public ImportFiles {
public:
    // The string must come in empty, because pieces are appended to it and its final length is
    // compared with the file's size.
    std::string read_export(const std::string& name, std::string& bytes) override {
        const HANDLE file = CreateFileW(widened(name).c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return "Couldn't open it: " + reason(GetLastError());
        BY_HANDLE_FILE_INFORMATION before{};
        if (!GetFileInformationByHandle(file, &before) || (before.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            CloseHandle(file);
            return "Couldn't read it";
        }
        // The identity is kept before any byte is read and outlives the handle.
        export_ = before;
        have_export_ = true;
        char buffer[PIECE];
        for (;;) {
            DWORD count = 0;
            if (!ReadFile(file, buffer, PIECE, &count, nullptr)) {
                const DWORD error = GetLastError();
                CloseHandle(file);
                if (error == ERROR_BROKEN_PIPE) break;
                return "Couldn't read it: " + reason(error);
            }
            if (count == 0) break;
            bytes.append(buffer, count);
        }
        BY_HANDLE_FILE_INFORMATION after{};
        // Size and last write time must be the same as at the start, and the bytes read must match
        // that size. The size comes in two halves: a high half of 1 and a low half of 0 mean 4
        // GiB.
        const bool unchanged = GetFileInformationByHandle(file, &after) &&
                               after.nFileSizeLow == before.nFileSizeLow && after.nFileSizeHigh == before.nFileSizeHigh &&
                               CompareFileTime(&after.ftLastWriteTime, &before.ftLastWriteTime) == 0 &&
                               ((std::uint64_t{before.nFileSizeHigh} << 32) | before.nFileSizeLow) == bytes.size();
        CloseHandle(file);
        if (!unchanged) return "Couldn't read it: it changed while it was read";
        return {};
    }

    std::string replace_output(const std::string& name, std::string_view bytes) override {
        const std::string failed = "Couldn't write " + name;
        const std::wstring wide = widened(name);
        // Asking for no access is enough to query the file's facts, and leaves its content alone.
        const HANDLE target = CreateFileW(wide.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (target != INVALID_HANDLE_VALUE) {
            BY_HANDLE_FILE_INFORMATION facts{};
            const bool known = GetFileInformationByHandle(target, &facts);
            CloseHandle(target);
            if (!known) return failed;
            // Volume serial number and file index together identify a file, so another spelling of
            // the path or a hard link to the export is recognised too.
            if (have_export_ && facts.dwVolumeSerialNumber == export_.dwVolumeSerialNumber &&
                facts.nFileIndexHigh == export_.nFileIndexHigh && facts.nFileIndexLow == export_.nFileIndexLow) {
                return failed + ": it is the export itself";
            }
            if (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return failed + ": it is a folder";
        } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
            // A missing output file is the one error that lets the run continue. A missing folder
            // gives ERROR_PATH_NOT_FOUND and ends here.
            return failed + ": " + reason(GetLastError());
        }
        std::wstring temporary;
        HANDLE file = INVALID_HANDLE_VALUE;
        for (unsigned attempt = 0; attempt < TEMPORARY_ATTEMPTS && file == INVALID_HANDLE_VALUE; ++attempt) {
            // The temporary file lies in the output's folder because the move below does not allow
            // copying to another volume. For "out\lushgaz.txt" and process 1234 the first try is
            // "out\.gazconv-import.1234.0.tmp".
            temporary = widened(directory_of(name) + ".gazconv-import." + std::to_string(GetCurrentProcessId()) + "." +
                                std::to_string(attempt) + ".tmp");
            // CREATE_NEW refuses a name that exists, so a file left by another run is not
            // overwritten; the next number is tried instead. Other errors would not change with
            // the number and end the attempt at once.
            file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
                return failed + ": " + reason(GetLastError());
            }
        }
        if (file == INVALID_HANDLE_VALUE) return failed;
        bool written = write_all(file, bytes);
        // The error is fetched before CloseHandle, which may replace it.
        DWORD error = GetLastError();
        // CloseHandle stands first so that it runs even after a failed write. The handle shares
        // nothing, so it has to be closed before the file can be moved or deleted.
        written = CloseHandle(file) && written;
        // Until this move the old output is untouched. With the write-through flag the call
        // returns after the move has reached the disk.
        if (written && MoveFileExW(temporary.c_str(), wide.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return {};
        }
        // When the data was written, it is the move that failed, and its error has to be taken
        // before DeleteFileW can replace it.
        if (written) error = GetLastError();
        if (!DeleteFileW(temporary.c_str())) return failed + "; couldn't remove its temporary file";
        return failed + ": " + reason(error);
    }

    bool write_standard_output(std::string_view bytes) override {
        // WriteFile does no line-end translation, so the gazetteer's bytes go out as they are.
        return write_all(GetStdHandle(STD_OUTPUT_HANDLE), bytes);
    }

    void show_error(std::string_view line) override {
        std::string text(line);
        // The line end is added here in its Windows form, for the same lack of translation. The
        // result of the write is ignored, as there is no further place to report it.
        text += "\r\n";
        write_all(GetStdHandle(STD_ERROR_HANDLE), text);
    }

private:
    bool have_export_ = false;
    BY_HANDLE_FILE_INFORMATION export_{};
};

}  // namespace

ImportFiles& import_platform_files() {
    // The object is made at the first call and shared by later ones, which carries the export's
    // identity from reading to replacing.
    static WindowsImportFiles files;
    return files;
}

}  // namespace gazconv::import
