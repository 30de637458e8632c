// The Windows file layer itself (under wine or on Windows): whole runs in a
// folder of their own, with chosen Win32 calls failing through the table of
// windows_calls.h and other programs holding files with each sharing mode.
// Every run leaves the old target or the complete new one, under a name
// that the message gives, the source untouched, and no file of its own
// left unnamed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "conversion_run.h"
#include "file_bytes.h"
#include "record_builder.h"
#include "reference_gazetteer.h"
#include "windows_calls.h"
#include "windows_files.h"

namespace gazconv {
namespace {

namespace fs = std::filesystem;
using namespace testing;

const std::string OLD_TARGET = "old gazetteer\r\n";

std::string source_bytes() {
    std::string source;
    for (const std::string* line : {&LACUS, &ALPHA, &MARE, &BETA, &VALLIS, &EPSILON}) source += *line + "\r\n";
    return source;
}

std::string new_target() { return reference::conversion(source_bytes()).value(); }

// The calls that a case makes fail.
enum class Call { CreateFileW, ReadFile, WriteFile, GetFileInformationByHandle, ReplaceFileW, MoveFileExW,
                  DeleteFileW, SetFileInformationByHandle, count };

constexpr unsigned ALWAYS = std::numeric_limits<unsigned>::max();

struct Fault {
    Call call;
    DWORD error;
    unsigned times = ALWAYS;
    unsigned from = 0;  // the first failing call, counted from 0
};

// What the first ReplaceFileW does before it fails with partial_error.
enum class Partial {
    nothing,             // both files under their names: it does not fail so
    replaced_to_backup,  // ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: the replaced file under the backup name
    replaced_removed,    // ERROR_UNABLE_TO_MOVE_REPLACEMENT without a backup name: the replaced file gone
};

// Another program that opens a file just before the first replacement, with
// a sharing mode, and closes it after some retries (or at the end of the run).
enum class Held { nothing, temporary, target };

struct Scene {
    std::vector<Fault> faults = {};
    Partial partial = Partial::nothing;
    DWORD partial_error = 0;
    bool short_writes = false;     // WriteFile takes half of what it is given
    bool source_rewritten = false;  // the first read of the source rewrites it, with as many bytes
    Held held = Held::nothing;
    DWORD sharing = 0;
    unsigned held_for = ALWAYS;  // waits of the retries

    // Kept by the fakes.
    std::array<unsigned, static_cast<std::size_t>(Call::count)> calls = {};
    unsigned waits = 0;
    unsigned target_opens = 0;
    HANDLE holder = INVALID_HANDLE_VALUE;
};

Scene scene;

// Counts the call and tells whether it fails; then its error is set.
bool fails(Call call) {
    const unsigned seen = scene.calls[static_cast<std::size_t>(call)]++;
    for (const Fault& fault : scene.faults) {
        if (fault.call == call && seen >= fault.from && seen - fault.from < fault.times) {
            SetLastError(fault.error);
            return true;
        }
    }
    return false;
}

void release_holder() {
    if (scene.holder != INVALID_HANDLE_VALUE) SYSTEM_CALLS.CloseHandle(scene.holder);
    scene.holder = INVALID_HANDLE_VALUE;
}

HANDLE WINAPI fake_CreateFileW(LPCWSTR name, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD flags, HANDLE model) {
    if (std::wstring_view(name).ends_with(L"planet10.gaz")) ++scene.target_opens;
    if (fails(Call::CreateFileW)) return INVALID_HANDLE_VALUE;
    return SYSTEM_CALLS.CreateFileW(name, access, sharing, security, disposition, flags, model);
}

BOOL WINAPI fake_ReadFile(HANDLE file, LPVOID bytes, DWORD size, LPDWORD got, LPOVERLAPPED overlapped) {
    if (scene.source_rewritten && scene.calls[static_cast<std::size_t>(Call::ReadFile)] == 0) {
        std::string rewritten = source_bytes();
        rewritten[0] = 'X';
        write_file(SOURCE_FILE_NAME, rewritten);
    }
    if (fails(Call::ReadFile)) return FALSE;
    return SYSTEM_CALLS.ReadFile(file, bytes, size, got, overlapped);
}

BOOL WINAPI fake_WriteFile(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    if (fails(Call::WriteFile)) return FALSE;
    return SYSTEM_CALLS.WriteFile(file, bytes, scene.short_writes && size > 1 ? size / 2 : size, written, overlapped);
}

BOOL WINAPI fake_GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
    if (fails(Call::GetFileInformationByHandle)) return FALSE;
    return SYSTEM_CALLS.GetFileInformationByHandle(file, information);
}

BOOL WINAPI fake_ReplaceFileW(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID exclude,
                              LPVOID reserved) {
    const bool first = scene.calls[static_cast<std::size_t>(Call::ReplaceFileW)] == 0;
    if (scene.held != Held::nothing && first) {
        const LPCWSTR name = scene.held == Held::temporary ? replacement : replaced;
        scene.holder = SYSTEM_CALLS.CreateFileW(name, GENERIC_READ, scene.sharing, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(scene.holder, INVALID_HANDLE_VALUE) << "the other program could not open the file";
    }
    if (fails(Call::ReplaceFileW)) return FALSE;
    if (scene.partial != Partial::nothing && first) {
        if (scene.partial == Partial::replaced_to_backup) SYSTEM_CALLS.MoveFileExW(replaced, backup, 0);
        if (scene.partial == Partial::replaced_removed) SYSTEM_CALLS.DeleteFileW(replaced);
        SetLastError(scene.partial_error);
        return FALSE;
    }
    return SYSTEM_CALLS.ReplaceFileW(replaced, replacement, backup, flags, exclude, reserved);
}

BOOL WINAPI fake_MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
    if (fails(Call::MoveFileExW)) return FALSE;
    return SYSTEM_CALLS.MoveFileExW(from, to, flags);
}

BOOL WINAPI fake_DeleteFileW(LPCWSTR name) {
    if (fails(Call::DeleteFileW)) return FALSE;
    return SYSTEM_CALLS.DeleteFileW(name);
}

BOOL WINAPI fake_SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,
                                            DWORD size) {
    if (fails(Call::SetFileInformationByHandle)) return FALSE;
    return SYSTEM_CALLS.SetFileInformationByHandle(file, kind, information, size);
}

// No wait at all: the other program lets go after as many retries as the case says.
void WINAPI fake_Sleep(DWORD) {
    if (++scene.waits == scene.held_for) release_holder();
}

std::string temporary_name(const char* ending) {
    return ".planet10.gaz." + std::to_string(GetCurrentProcessId()) + ".0" + ending;
}

std::string messages_then(std::string_view last, int progress) {
    const char* const lines[] = {"Loading LUSHGAZ.TXT...\n", "Sorting features...\n", "Writing new PLANET10.GAZ...\n"};
    std::string text;
    for (int i = 0; i < progress; ++i) text += lines[i];
    return text + std::string(last);
}

// Each test in a fresh folder, made the current one, with the calls of the
// system back in the table afterwards.
class WindowsLayer : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = fs::current_path();
        folder_ = fs::temp_directory_path() /
                  ("gazconv-windows-" + std::to_string(GetCurrentProcessId()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directory(folder_);
        fs::current_path(folder_);
        scene = Scene{};
        windows_calls.CreateFileW = fake_CreateFileW;
        windows_calls.ReadFile = fake_ReadFile;
        windows_calls.WriteFile = fake_WriteFile;
        windows_calls.GetFileInformationByHandle = fake_GetFileInformationByHandle;
        windows_calls.ReplaceFileW = fake_ReplaceFileW;
        windows_calls.MoveFileExW = fake_MoveFileExW;
        windows_calls.DeleteFileW = fake_DeleteFileW;
        windows_calls.SetFileInformationByHandle = fake_SetFileInformationByHandle;
        windows_calls.Sleep = fake_Sleep;
    }
    void TearDown() override {
        release_holder();
        windows_calls = SYSTEM_CALLS;
        fs::current_path(home_);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // One run of the conversion; the other program lets go at its end.
    int run(std::string& output) {
        struct Captured final : Messages {
            std::string& text;
            explicit Captured(std::string& kept) : text(kept) {}
            void show_message(std::string_view shown) override { text += shown; }
        } captured(output);
        const auto files = make_platform_files(FileNames{}, captured);
        const int status = run_conversion({*files, *files, captured});
        release_holder();
        return status;
    }

    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder_)) found.insert(entry.path().filename().string());
        return found;
    }

    fs::path home_;
    fs::path folder_;
};

// What a case ends with: its last message after the progress messages, the
// target (old, new or none), and the files of the run left beside it, with
// the content each must hold.
enum class Content { none, empty, old_target, new_target };

struct Expected {
    int progress;
    std::string last;
    Content target;
    Content temporary = Content::none;  // left as .planet10.gaz.<process>.0.tmp
    Content backup = Content::none;     // left as .planet10.gaz.<process>.0.old
};

struct Case {
    const char* name;
    Scene scene;
    Expected expected;
};

const std::string DONE = "Done!";

void expect_outcome(const std::set<std::string>& left, const Expected& expected, int status,
                    const std::string& output) {
    const std::string old_target = OLD_TARGET;
    const std::string complete = new_target();
    const auto content = [&](Content which) {
        return which == Content::empty ? std::string() : which == Content::old_target ? old_target : complete;
    };
    EXPECT_EQ(output, messages_then(expected.last, expected.progress));
    EXPECT_EQ(status, expected.last.ends_with(DONE) ? EXIT_COMPLETE : EXIT_FAILED);
    if (!scene.source_rewritten) {
        EXPECT_EQ(read_file(SOURCE_FILE_NAME), source_bytes());
    }
    std::set<std::string> names = {SOURCE_FILE_NAME};
    if (expected.target != Content::none) {
        names.insert(TARGET_FILE_NAME);
        EXPECT_EQ(read_file(TARGET_FILE_NAME), content(expected.target));
    }
    if (expected.temporary != Content::none) {
        names.insert(temporary_name(".tmp"));
        EXPECT_EQ(read_file(temporary_name(".tmp")), content(expected.temporary));
    }
    if (expected.backup != Content::none) {
        names.insert(temporary_name(".old"));
        EXPECT_EQ(read_file(temporary_name(".old")), content(expected.backup));
    }
    EXPECT_EQ(left, names);
}

constexpr DWORD SHARE_READ_WRITE = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr unsigned RETRIES = static_cast<unsigned>(std::size(RETRY_WAITS_MS));

std::vector<Case> cases() {
    using enum Call;
    using enum Content;
    const std::string held = std::string(TARGET_HELD_MESSAGE) + temporary_name(".tmp");
    const std::string left = std::string(TEMPORARY_LEFT_MESSAGE) + temporary_name(".tmp");
    const std::string not_written(TARGET_NOT_WRITTEN_MESSAGE);
    const std::string backup_left = BACKUP_LEFT_MESSAGE + temporary_name(".old") + "\n" + DONE;
    return {
        {"replacement refused twice", {.faults = {{ReplaceFileW, ERROR_SHARING_VIOLATION, 2}}}, {3, DONE, new_target}},
        {"replacement refused past the retries, written in place",
         {.faults = {{ReplaceFileW, ERROR_ACCESS_DENIED}}}, {3, DONE, new_target}},
        {"replacement moving neither file", {.faults = {{ReplaceFileW, ERROR_UNABLE_TO_MOVE_REPLACEMENT}}},
         {3, not_written, old_target}},
        {"replaced file left under the backup name",
         {.partial = Partial::replaced_to_backup, .partial_error = ERROR_UNABLE_TO_MOVE_REPLACEMENT_2},
         {3, DONE, new_target}},
        {"replaced file under the backup name, the new one not moved, the old one moved back",
         {.faults = {{MoveFileExW, ERROR_SHARING_VIOLATION, RETRIES + 1}},
          .partial = Partial::replaced_to_backup,
          .partial_error = ERROR_UNABLE_TO_MOVE_REPLACEMENT_2},
         {3, DONE, new_target}},
        {"replaced file under the backup name, no file moved",
         {.faults = {{MoveFileExW, ERROR_SHARING_VIOLATION}},
          .partial = Partial::replaced_to_backup,
          .partial_error = ERROR_UNABLE_TO_MOVE_REPLACEMENT_2},
         {3, held, none, new_target}},
        {"replaced file gone", {.partial = Partial::replaced_removed, .partial_error = ERROR_UNABLE_TO_MOVE_REPLACEMENT},
         {3, DONE, new_target}},
        {"replaced file gone, the new one not moved",
         {.faults = {{MoveFileExW, ERROR_ACCESS_DENIED}},
          .partial = Partial::replaced_removed,
          .partial_error = ERROR_UNABLE_TO_MOVE_REPLACEMENT},
         {3, held, none, new_target}},
        {"the old one not removed from the backup name", {.faults = {{DeleteFileW, ERROR_SHARING_VIOLATION}}},
         {3, backup_left, new_target, none, old_target}},
        {"full disk", {.faults = {{WriteFile, ERROR_DISK_FULL}}}, {3, not_written, old_target}},
        {"full disk, the temporary file not removed",
         {.faults = {{WriteFile, ERROR_DISK_FULL},
                     {SetFileInformationByHandle, ERROR_ACCESS_DENIED},
                     {DeleteFileW, ERROR_SHARING_VIOLATION}}},
         {3, left, old_target, empty}},
        {"short writes", {.short_writes = true}, {3, DONE, new_target}},
        {"temporary file held for two retries", {.held = Held::temporary, .sharing = SHARE_READ_WRITE, .held_for = 2},
         {3, DONE, new_target}},
        {"temporary file held for good", {.held = Held::temporary, .sharing = SHARE_READ_WRITE},
         {3, left, old_target, new_target}},
        {"temporary file held sharing its removal",
         {.held = Held::temporary, .sharing = SHARE_READ_WRITE | FILE_SHARE_DELETE}, {3, DONE, new_target}},
        {"temporary file held sharing reads alone", {.held = Held::temporary, .sharing = FILE_SHARE_READ},
         {3, left, old_target, new_target}},
        {"target held sharing everything", {.held = Held::target, .sharing = SHARE_READ_WRITE | FILE_SHARE_DELETE},
         {3, DONE, new_target}},
        {"target held sharing writes", {.held = Held::target, .sharing = SHARE_READ_WRITE}, {3, DONE, new_target}},
        {"target held sharing nothing", {.held = Held::target, .sharing = 0}, {3, not_written, old_target}},
        {"target held for a retry", {.held = Held::target, .sharing = FILE_SHARE_READ, .held_for = 1},
         {3, DONE, new_target}},
        {"target held for good", {.held = Held::target, .sharing = FILE_SHARE_READ}, {3, not_written, old_target}},
        {"source not looked at after the read",
         {.faults = {{GetFileInformationByHandle, ERROR_INVALID_FUNCTION, ALWAYS, 2}}},
         {1, std::string(SOURCE_NOT_READ_MESSAGE), old_target}},
    };
}

TEST_F(WindowsLayer, EachFailureLeavesTheOldGazetteerOrTheNewOneUnderAName) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(folder_)) fs::remove(entry.path());
        write_file(SOURCE_FILE_NAME, source_bytes());
        write_file(TARGET_FILE_NAME, OLD_TARGET);
        scene = c.scene;
        std::string output;
        const int status = run(output);
        expect_outcome(names(), c.expected, status, output);
    }
}

// A source whose identity is unknown might be the target by a link; one
// rewritten while it is read might mix two versions: neither is converted,
// and the first is never read, nor the target looked at.
TEST_F(WindowsLayer, SourceUnknownOrChangedIsNotConverted) {
    for (const bool unknown : {true, false}) {
        SCOPED_TRACE(unknown ? "unknown" : "rewritten");
        write_file(SOURCE_FILE_NAME, source_bytes());
        fs::last_write_time(SOURCE_FILE_NAME, fs::last_write_time(SOURCE_FILE_NAME) - std::chrono::hours(24));
        write_file(TARGET_FILE_NAME, OLD_TARGET);
        scene = unknown ? Scene{.faults = {{Call::GetFileInformationByHandle, ERROR_INVALID_FUNCTION}}}
                        : Scene{.source_rewritten = true};
        std::string output;
        const int status = run(output);
        expect_outcome(names(), {1, std::string(SOURCE_NOT_READ_MESSAGE), Content::old_target}, status, output);
        EXPECT_EQ(scene.calls[static_cast<std::size_t>(Call::ReadFile)], unknown ? 0u : 2u);
        EXPECT_EQ(scene.target_opens, 0u);
    }
}

// A missing target: the temporary file is moved to its name, again after
// refusals, and the retries wait a third of a second at most.
TEST_F(WindowsLayer, NewTargetIsMovedInAfterRefusals) {
    write_file(SOURCE_FILE_NAME, source_bytes());
    scene = Scene{.faults = {{Call::MoveFileExW, ERROR_SHARING_VIOLATION, 3}}};
    std::string output;
    const int status = run(output);
    expect_outcome(names(), {3, DONE, Content::new_target}, status, output);
    EXPECT_EQ(scene.waits, 3u);
    DWORD total = 0;
    for (const DWORD wait : RETRY_WAITS_MS) total += wait;
    EXPECT_LE(total, 400u);
}

}  // namespace
}  // namespace gazconv
