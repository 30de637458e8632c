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
#include <cstdio>
#include <cstdlib>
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
#include "windows_call_hooks.h"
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

using Call = WindowsCall;
using Fault = CallFault;

// What the first ReplaceFileW does before it fails with partial_error.
enum class Partial {
    nothing,             // both files under their names: it does not fail so
    replaced_to_backup,  // ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: the replaced file under the backup name
    replaced_removed,    // ERROR_UNABLE_TO_MOVE_REPLACEMENT without a backup name: the replaced file gone
};

// Another program that opens a file with a sharing mode, and closes it after
// some retries (or at the end of the run): the source or the target just
// before the run first opens it, the temporary file or the target just
// before the first replacement.
enum class Held { nothing, source_at_open, target_at_open, temporary, target };

struct Scene {
    std::vector<Fault> faults = {};
    Partial partial = Partial::nothing;
    DWORD partial_error = 0;
    bool short_writes = false;     // WriteFile takes half of what it is given
    bool source_rewritten = false;  // the first read of the source rewrites it, with as many bytes
    bool source_cut_short = false;  // the source gives its first 100 bytes, then its end, unchanged
    Held held = Held::nothing;
    DWORD sharing = 0;
    unsigned held_for = ALWAYS;  // waits of the retries
    DWORD held_ms = ALWAYS;      // or milliseconds of them
    // A console event given to the run's stop handler, on the run's own
    // thread at the first write, or on a thread of its own, as the console
    // starts it, at the removal of the replaced file or once a target
    // written in place is cut.
    enum class StopAt { never, first_write, backup_removal, cut } stop_at = StopAt::never;
    DWORD stop_event = CTRL_C_EVENT;
    std::vector<Fault> stop_faults = {};  // from the stop on, counted from there

    // Kept by the fakes.
    unsigned waits = 0;
    DWORD waited_ms = 0;
    unsigned target_opens = 0;
    bool source_opened = false;
    bool source_read = false;
    bool written = false;
    bool replacing = false;
    HANDLE holder = INVALID_HANDLE_VALUE;
    HANDLE temporary = INVALID_HANDLE_VALUE;  // the run's handle of its temporary file
    HANDLE stopper = nullptr;                 // the thread of the console event
};

Scene scene;

void release_holder() {
    if (scene.holder != INVALID_HANDLE_VALUE) SYSTEM_CALLS.CloseHandle(scene.holder);
    scene.holder = INVALID_HANDLE_VALUE;
}

// The other program opens `name` sharing as the scene says.
void hold(LPCWSTR name) {
    scene.holder = SYSTEM_CALLS.CreateFileW(name, GENERIC_READ, scene.sharing, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(scene.holder, INVALID_HANDLE_VALUE) << "the other program could not open the file";
}

HANDLE WINAPI fake_CreateFileW(LPCWSTR name, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD flags, HANDLE model) {
    const bool target = std::wstring_view(name).ends_with(L"planet10.gaz");
    const bool source = std::wstring_view(name).ends_with(L"lushgaz.txt");
    if ((scene.held == Held::source_at_open && source && !scene.source_opened) ||
        (scene.held == Held::target_at_open && target && scene.target_opens == 0)) {
        hold(name);
    }
    if (target) ++scene.target_opens;
    if (source) scene.source_opened = true;
    const HANDLE opened = SYSTEM_CALLS.CreateFileW(name, access, sharing, security, disposition, flags, model);
    if (std::wstring_view(name).ends_with(L".tmp")) scene.temporary = opened;
    return opened;
}

// The console's handler, as prepare_process gives it to SetConsoleCtrlHandler.
PHANDLER_ROUTINE console_handler = nullptr;

BOOL WINAPI capture_handler(PHANDLER_ROUTINE handler, BOOL add) {
    if (add) console_handler = handler;
    return TRUE;
}

DWORD WINAPI console_event(LPVOID) {
    console_handler(scene.stop_event);
    return 0;
}

BOOL WINAPI fake_ReadFile(HANDLE file, LPVOID bytes, DWORD size, LPDWORD got, LPOVERLAPPED overlapped) {
    if (scene.source_rewritten && !scene.source_read) {
        std::string rewritten = source_bytes();
        rewritten[0] = 'X';
        write_file(SOURCE_FILE_NAME, rewritten);
    }
    if (scene.source_cut_short && scene.source_read) {
        *got = 0;
        return TRUE;
    }
    scene.source_read = true;
    return SYSTEM_CALLS.ReadFile(file, bytes, scene.source_cut_short && size > 100 ? 100 : size, got, overlapped);
}

BOOL WINAPI fake_WriteFile(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    if (scene.stop_at == Scene::StopAt::first_write && !scene.written) {
        for (const Fault& fault : scene.stop_faults) {
            hooks.faults.push_back({fault.call, fault.error, fault.times, calls_of(fault.call) + fault.from});
        }
        console_handler(scene.stop_event);
    }
    scene.written = true;
    return SYSTEM_CALLS.WriteFile(file, bytes, scene.short_writes && size > 1 ? size / 2 : size, written, overlapped);
}

BOOL WINAPI fake_ReplaceFileW(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID exclude,
                              LPVOID reserved) {
    const bool first = !scene.replacing;
    scene.replacing = true;
    if ((scene.held == Held::temporary || scene.held == Held::target) && first) {
        hold(scene.held == Held::temporary ? replacement : replaced);
    }
    if (scene.partial != Partial::nothing && first) {
        if (scene.partial == Partial::replaced_to_backup) SYSTEM_CALLS.MoveFileExW(replaced, backup, 0);
        if (scene.partial == Partial::replaced_removed) SYSTEM_CALLS.DeleteFileW(replaced);
        SetLastError(scene.partial_error);
        return FALSE;
    }
    return SYSTEM_CALLS.ReplaceFileW(replaced, replacement, backup, flags, exclude, reserved);
}

BOOL WINAPI fake_DeleteFileW(LPCWSTR name) {
    if (scene.stop_at == Scene::StopAt::backup_removal && std::wstring_view(name).ends_with(L".old") &&
        scene.stopper == nullptr) {
        scene.stopper = CreateThread(nullptr, 0, console_event, nullptr, 0, nullptr);
    }
    return SYSTEM_CALLS.DeleteFileW(name);
}

BOOL WINAPI fake_SetEndOfFile(HANDLE file) {
    const BOOL cut = SYSTEM_CALLS.SetEndOfFile(file);
    if (scene.stop_at == Scene::StopAt::cut && scene.stopper == nullptr) {
        scene.stopper = CreateThread(nullptr, 0, console_event, nullptr, 0, nullptr);
    }
    return cut;
}

// No wait at all: the other program lets go after as many retries as the case says.
void WINAPI fake_Sleep(DWORD wait) {
    scene.waited_ms += wait;
    if (++scene.waits == scene.held_for || scene.waited_ms >= scene.held_ms) release_holder();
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

// A run with its messages appended to `output`.
int run_captured(std::string& output, const FileNames& names = {}) {
    struct Captured final : Messages {
        std::string& text;
        explicit Captured(std::string& kept) : text(kept) {}
        void show_message(std::string_view shown) override { text += shown; }
    } captured(output);
    const auto files = make_platform_files(names, captured);
    return run_conversion({*files, *files, captured});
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
        windows_calls = hooked_calls();
        hooks.behaviour.CreateFileW = fake_CreateFileW;
        hooks.behaviour.ReadFile = fake_ReadFile;
        hooks.behaviour.WriteFile = fake_WriteFile;
        hooks.behaviour.ReplaceFileW = fake_ReplaceFileW;
        hooks.behaviour.DeleteFileW = fake_DeleteFileW;
        hooks.behaviour.SetEndOfFile = fake_SetEndOfFile;
        hooks.behaviour.Sleep = fake_Sleep;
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
        hooks.faults = scene.faults;
        hooks.counts = {};
        const int status = run_captured(output);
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
    unsigned waits = ALWAYS;            // the waits of the retries, where they count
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
    if (expected.waits != ALWAYS) {
        EXPECT_EQ(scene.waits, expected.waits);
    }
}

constexpr DWORD SHARE_READ_WRITE = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr unsigned RETRIES = static_cast<unsigned>(std::size(RETRY_WAITS_MS));

std::vector<Case> cases() {
    using enum Call;
    using enum Content;
    const std::string held = std::string(TARGET_HELD_MESSAGE) + temporary_name(".tmp");
    const std::string left = std::string(TEMPORARY_LEFT_MESSAGE) + temporary_name(".tmp");
    const std::string not_written(TARGET_NOT_WRITTEN_MESSAGE);
    // Neither replaced nor opened to be written in place, as a shell's ">"
    // would be refused.
    const std::string not_created(TARGET_NOT_CREATED_MESSAGE);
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
        {"temporary file held for one and a half seconds",
         {.held = Held::temporary, .sharing = SHARE_READ_WRITE, .held_ms = 1500}, {3, DONE, new_target}},
        {"temporary file held until the last retry",
         {.held = Held::temporary, .sharing = SHARE_READ_WRITE, .held_for = RETRIES}, {3, DONE, new_target}},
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
        {"target held until the last retry", {.held = Held::target, .sharing = FILE_SHARE_READ, .held_for = RETRIES},
         {3, DONE, new_target}},
        {"target held for good", {.held = Held::target, .sharing = FILE_SHARE_READ}, {3, not_written, old_target}},
        {"source held at its open for one and a half seconds",
         {.held = Held::source_at_open, .sharing = 0, .held_ms = 1500}, {3, DONE, new_target}},
        {"source held at its open until the last retry",
         {.held = Held::source_at_open, .sharing = 0, .held_for = RETRIES},
         {3, DONE, new_target, none, none, RETRIES}},
        {"source held at its open for good", {.held = Held::source_at_open, .sharing = 0},
         {0, std::string(SOURCE_NOT_OPENED_MESSAGE), old_target, none, none, RETRIES}},
        {"source held at its open sharing reads", {.held = Held::source_at_open, .sharing = FILE_SHARE_READ},
         {3, DONE, new_target, none, none, 0}},
        {"target held at its open for one and a half seconds",
         {.held = Held::target_at_open, .sharing = 0, .held_ms = 1500}, {3, DONE, new_target}},
        {"target held at its open until the last retry",
         {.held = Held::target_at_open, .sharing = 0, .held_for = RETRIES},
         {3, DONE, new_target, none, none, RETRIES}},
        {"target held at its open for good", {.held = Held::target_at_open, .sharing = 0},
         {2, std::string(TARGET_NOT_CREATED_MESSAGE), old_target, none, none, RETRIES}},
        {"source ending before its size", {.source_cut_short = true},
         {1, std::string(SOURCE_NOT_READ_MESSAGE), old_target}},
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
        EXPECT_EQ(calls_of(Call::ReadFile), unknown ? 0u : 2u);
        EXPECT_EQ(scene.target_opens, 0u);
    }
}

// A folder named lushgaz.txt cannot be opened as a file: "Couldn't open
// lushgaz.txt", as README.txt and the manual say, at once (no wait for it),
// and planet10.gaz as it was.
TEST_F(WindowsLayer, FolderNamedAsTheSourceIsNotOpened) {
    fs::create_directory(SOURCE_FILE_NAME);
    write_file(TARGET_FILE_NAME, OLD_TARGET);
    std::string output;
    EXPECT_EQ(run(output), EXIT_FAILED);
    EXPECT_EQ(output, SOURCE_NOT_OPENED_MESSAGE);
    EXPECT_EQ(scene.waits, 0u);
    EXPECT_EQ(read_file(TARGET_FILE_NAME), OLD_TARGET);
    EXPECT_EQ(names(), (std::set<std::string>{SOURCE_FILE_NAME, TARGET_FILE_NAME}));
}

// A target of another name (gazconv-import's): the line of an old file that
// is left names that target, and the old file is named after it.
TEST_F(WindowsLayer, OldFileOfAnotherTargetIsToldUnderItsName) {
    write_file(SOURCE_FILE_NAME, source_bytes());
    write_file("other.gaz", OLD_TARGET);
    scene = Scene{.faults = {{Call::DeleteFileW, ERROR_SHARING_VIOLATION}}};
    hooks.faults = scene.faults;
    std::string output;
    EXPECT_EQ(run_captured(output, {SOURCE_FILE_NAME, "other.gaz"}), EXIT_COMPLETE);
    const std::string old_name = ".other.gaz." + std::to_string(GetCurrentProcessId()) + ".0.old";
    EXPECT_EQ(output, messages_then("other.gaz is written; couldn't remove the old one, " + old_name + "\n" + DONE, 3));
    EXPECT_EQ(read_file("other.gaz"), new_target());
    EXPECT_EQ(read_file(old_name), OLD_TARGET);
}

// A missing target: the temporary file is moved to its name, again after
// refusals, and the retries wait about two seconds in all, long enough for a
// scanner under load.
TEST_F(WindowsLayer, NewTargetIsMovedInAfterRefusals) {
    write_file(SOURCE_FILE_NAME, source_bytes());
    scene = Scene{.faults = {{Call::MoveFileExW, ERROR_SHARING_VIOLATION, 3}}};
    std::string output;
    const int status = run(output);
    expect_outcome(names(), {3, DONE, Content::new_target}, status, output);
    EXPECT_EQ(scene.waits, 3u);
    DWORD total = 0;
    for (const DWORD wait : RETRY_WAITS_MS) total += wait;
    EXPECT_GE(total, 1500u);
    EXPECT_LE(total, 2500u);
}

// A stop ends the run by TerminateProcess: what it leaves then, with the
// temporary file's handle closed, gives the status that the process ends
// with (STOPPED_STATUS when all is as it should be, else 1).
// The process of a run ends without the fixture's TearDown: its folder goes first.
void remove_folder() {
    const fs::path folder = fs::current_path();
    fs::current_path(fs::temp_directory_path());
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

BOOL WINAPI checked_TerminateProcess(HANDLE process, UINT status) {
    DWORD flags = 0;
    const bool closed = GetHandleInformation(scene.temporary, &flags) == 0;
    const bool gone = !fs::exists(temporary_name(".tmp"));
    const bool kept = read_file(TARGET_FILE_NAME) == OLD_TARGET;
    remove_folder();
    return SYSTEM_CALLS.TerminateProcess(process, closed && gone && kept && status == STOPPED_STATUS ? status : 1);
}

// The targets that the sweep below meets, each laid out afresh in the folder.
struct Layout {
    const char* name;
    bool exists;                        // a planet10.gaz holds OLD_TARGET before the run
    void (*set_up)();                   // beside lushgaz.txt
    std::vector<Fault> faults = {};     // failing in every run of it
};

const std::vector<Layout>& layouts() {
    static const std::vector<Layout> all = {
        {"one link", true, [] { write_file(TARGET_FILE_NAME, OLD_TARGET); }},
        {"missing target", false, [] {}},
        {"second hard link", true,
         [] {
             write_file(TARGET_FILE_NAME, OLD_TARGET);
             fs::create_hard_link(TARGET_FILE_NAME, "second.gaz");
         }},
        {"hidden target", true,
         [] {
             write_file(TARGET_FILE_NAME, OLD_TARGET);
             SetFileAttributesW(L"planet10.gaz", FILE_ATTRIBUTE_HIDDEN);
         }},
        {"old file kept by another program", true, [] { write_file(TARGET_FILE_NAME, OLD_TARGET); },
         {{Call::DeleteFileW, ERROR_SHARING_VIOLATION}}},
    };
    return all;
}

// The errors that the layer's calls can meet (but "not found", which says
// that a file is not there).
constexpr DWORD ERRORS[] = {ERROR_ACCESS_DENIED,   ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION,
                            ERROR_DISK_FULL,       ERROR_WRITE_PROTECT,     ERROR_INVALID_FUNCTION,
                            ERROR_NOT_SAME_DEVICE, ERROR_UNABLE_TO_MOVE_REPLACEMENT};

// The name that a message gives after `prefix`, up to its line end: the
// file's own name, as a message may give its whole path.
std::string named_after(const std::string& output, std::string_view prefix) {
    const std::size_t at = output.find(prefix);
    if (at == std::string::npos) return {};
    const std::size_t from = at + prefix.size();
    const std::size_t end = output.find('\n', from);
    return fs::path(output.substr(from, end == std::string::npos ? std::string::npos : end - from))
        .filename()
        .string();
}

// The one rule of a run over `layout`: the source untouched; "Done!" and
// status 0 with the new gazetteer, or a known failure's message and -1 with
// the old one (written in place and incomplete: the new text's first part
// over the old bytes; held in the temporary file: the new one there); no
// file of the run's left but those that a message names.
void expect_old_or_new(const Layout& layout, int status, const std::string& output) {
    const std::string complete = new_target();
    EXPECT_EQ(read_file(SOURCE_FILE_NAME), source_bytes()) << "the source changed";
    std::set<std::string> expected = {SOURCE_FILE_NAME};
    if (fs::exists("second.gaz")) {
        expected.insert("second.gaz");
        if (fs::exists(TARGET_FILE_NAME)) {
            EXPECT_EQ(read_file("second.gaz"), read_file(TARGET_FILE_NAME)) << "the hard links differ";
        }
    }
    const std::string backup = named_after(output, BACKUP_LEFT_MESSAGE);
    if (!backup.empty()) {
        expected.insert(backup);
        EXPECT_EQ(read_file(backup), OLD_TARGET) << "the old file's name";
    }
    const bool exists = fs::exists(TARGET_FILE_NAME);
    const std::string left = exists ? read_file(TARGET_FILE_NAME) : std::string();
    if (exists) expected.insert(TARGET_FILE_NAME);
    if (output.ends_with(DONE)) {
        EXPECT_EQ(status, EXIT_COMPLETE);
        EXPECT_TRUE(exists && left == complete) << "complete, with \"" << left << "\"";
    } else {
        EXPECT_EQ(status, EXIT_FAILED);
        const std::string temporary =
            named_after(output, output.find(TARGET_HELD_MESSAGE) != std::string::npos ? TARGET_HELD_MESSAGE
                                                                                       : TEMPORARY_LEFT_MESSAGE);
        if (!temporary.empty()) expected.insert(temporary);
        bool known = !temporary.empty();
        for (const std::string_view message :
             {SOURCE_NOT_OPENED_MESSAGE, SOURCE_NOT_READ_MESSAGE, TARGET_NOT_CREATED_MESSAGE,
              TARGET_NOT_WRITTEN_MESSAGE, TARGET_INCOMPLETE_MESSAGE}) {
            known = known || output.ends_with(message);
        }
        EXPECT_TRUE(known) << output;
        if (output.find(TARGET_HELD_MESSAGE) != std::string::npos) {
            EXPECT_FALSE(exists) << "the old target is there";
            EXPECT_EQ(read_file(temporary), complete) << "the new gazetteer's name";
        } else if (output.ends_with(TARGET_INCOMPLETE_MESSAGE)) {
            bool new_over_old = false;
            for (std::size_t k = 0; k <= complete.size(); ++k) {
                const std::string old_part = layout.exists && k < OLD_TARGET.size() ? OLD_TARGET.substr(k) : "";
                new_over_old = new_over_old || left == complete.substr(0, k) + old_part;
            }
            EXPECT_TRUE(exists && new_over_old) << "incomplete, with \"" << left << "\"";
        } else {
            EXPECT_EQ(exists, layout.exists) << output;
            EXPECT_EQ(left, layout.exists ? OLD_TARGET : std::string()) << output;
        }
    }
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(".")) found.insert(entry.path().filename().string());
    EXPECT_EQ(found, expected) << output;
}

// Each call of the table failing at each of its calls in a complete run,
// once and from then on, with each error; then every write taking half.
TEST_F(WindowsLayer, EachCallFailingAtEachCallWithEachError) {
    unsigned runs = 0;
    std::array<unsigned, WINDOWS_CALL_COUNT> reached{};
    for (const Layout& layout : layouts()) {
        const auto lay_out = [&] {
            for (const auto& entry : fs::directory_iterator(".")) {
                SetFileAttributesW(entry.path().wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
                fs::remove(entry.path());
            }
            write_file(SOURCE_FILE_NAME, source_bytes());
            layout.set_up();
        };
        lay_out();
        scene = Scene{.faults = layout.faults};
        std::string output;
        ASSERT_TRUE(run(output) == EXIT_COMPLETE && output.ends_with(DONE)) << layout.name << ": " << output;
        const std::array<unsigned, WINDOWS_CALL_COUNT> complete = hooks.counts;
        for (std::size_t call = 0; call < WINDOWS_CALL_COUNT; ++call) {
            reached[call] += complete[call];
            if (!CALL_CAN_FAIL[call]) continue;
            for (unsigned nth = 0; nth < complete[call]; ++nth) {
                for (const unsigned times : {1u, ALWAYS}) {
                    for (const DWORD error : ERRORS) {
                        SCOPED_TRACE(std::string(layout.name) + ", " + WINDOWS_CALL_NAMES[call] + " call " +
                                     std::to_string(nth) + (times == 1 ? " once" : " on") + ", error " +
                                     std::to_string(error));
                        lay_out();
                        scene = Scene{.faults = layout.faults};
                        scene.faults.push_back({static_cast<Call>(call), error, times, nth});
                        output.clear();
                        const int status = run(output);
                        expect_old_or_new(layout, status, output);
                        ++runs;
                        if (HasFailure()) return;
                    }
                }
            }
        }
        SCOPED_TRACE(std::string(layout.name) + ", writes of half");
        lay_out();
        scene = Scene{.faults = layout.faults, .short_writes = true};
        output.clear();
        const int status = run(output);
        EXPECT_TRUE(output.ends_with(DONE)) << output;
        expect_old_or_new(layout, status, output);
    }
    std::printf("%u runs, each with one failing call\n", runs);
    EXPECT_GT(runs, 1000u);
    // The calls of the stops and of the console are swept by their own tests.
    using enum Call;
    for (const Call call : {CreateFileW, ReadFile, WriteFile, CloseHandle, GetFileInformationByHandle, GetFileType,
                            GetFinalPathNameByHandleW, GetFileAttributesW, GetFullPathNameW,
                            SetFileInformationByHandle, SetEndOfFile, ReplaceFileW, MoveFileExW, DeleteFileW,
                            WideCharToMultiByte, CompareStringOrdinal, GetCurrentProcessId}) {
        EXPECT_GT(reached[static_cast<std::size_t>(call)], 0u) << WINDOWS_CALL_NAMES[static_cast<std::size_t>(call)];
    }
}

constexpr DWORD STOP_EVENTS[] = {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT};

// A run in a process of its own, given `event` as `scene` says; ends the
// process with 0 when the run ends complete, with "Done!" and the new
// gazetteer, else with 1 or the status of a stop.
[[noreturn]] void run_given_a_stop(Scene::StopAt at, DWORD event, const std::vector<Fault>& stop_faults = {},
                                   bool second_link = false) {
    hooks.behaviour.SetConsoleCtrlHandler = capture_handler;
    hooks.behaviour.TerminateProcess = checked_TerminateProcess;
    prepare_process();
    write_file(SOURCE_FILE_NAME, source_bytes());
    write_file(TARGET_FILE_NAME, OLD_TARGET);
    if (second_link) fs::create_hard_link(TARGET_FILE_NAME, "second.gaz");
    scene = Scene{.stop_at = at, .stop_event = event, .stop_faults = stop_faults};
    std::string output;
    const int status = run_captured(output);
    if (scene.stopper != nullptr) WaitForSingleObject(scene.stopper, INFINITE);
    const bool complete = status == EXIT_COMPLETE && output == messages_then(DONE, 3) &&
                          read_file(TARGET_FILE_NAME) == new_target() && !fs::exists(temporary_name(".tmp")) &&
                          !fs::exists(temporary_name(".old")) &&
                          (!second_link || read_file("second.gaz") == new_target());
    remove_folder();
    std::_Exit(complete ? 0 : 1);
}

// Ctrl-C, Ctrl-Break or the console's closing while the temporary file is
// written: it is removed through the run's handle, which is closed, before
// the process ends as a stopped one, with the target as it was.
TEST_F(WindowsLayer, StopWhileTheTemporaryFileIsWrittenRemovesItFirst) {
    for (const DWORD event : STOP_EVENTS) {
        SCOPED_TRACE(event);
        EXPECT_EXIT(run_given_a_stop(Scene::StopAt::first_write, event),
                    ::testing::ExitedWithCode(static_cast<int>(STOPPED_STATUS)), "");
    }
}

// The calls of the stop failing: the temporary file is gone all the same,
// removed by its name where its handle could not remove it.
TEST_F(WindowsLayer, StopWhoseCallsFailStillRemovesTheTemporaryFile) {
    using enum Call;
    const std::vector<Fault> cases[] = {
        {{SetFileInformationByHandle, ERROR_ACCESS_DENIED}},
        {{CloseHandle, ERROR_INVALID_HANDLE}},
        {{SetFileInformationByHandle, ERROR_ACCESS_DENIED}, {DeleteFileW, ERROR_SHARING_VIOLATION, RETRIES}},
        {{SetFileInformationByHandle, ERROR_INVALID_FUNCTION},
         {CloseHandle, ERROR_INVALID_HANDLE},
         {DeleteFileW, ERROR_ACCESS_DENIED, 2}},
    };
    for (const auto& faults : cases) {
        SCOPED_TRACE(WINDOWS_CALL_NAMES[static_cast<std::size_t>(faults.back().call)]);
        EXPECT_EXIT(run_given_a_stop(Scene::StopAt::first_write, CTRL_C_EVENT, faults),
                    ::testing::ExitedWithCode(static_cast<int>(STOPPED_STATUS)), "");
    }
}

// Once planet10.gaz is replaced, a stop lets the run end as a complete one:
// "Done!", status 0, the old file removed from its backup name.
TEST_F(WindowsLayer, StopOnceTheTargetIsReplacedLetsTheRunEndComplete) {
    for (const DWORD event : STOP_EVENTS) {
        SCOPED_TRACE(event);
        EXPECT_EXIT(run_given_a_stop(Scene::StopAt::backup_removal, event), ::testing::ExitedWithCode(0), "");
    }
}

// So too once a target with a second hard link is written in place and cut.
TEST_F(WindowsLayer, StopOnceTheTargetIsWrittenInPlaceLetsTheRunEndComplete) {
    for (const DWORD event : STOP_EVENTS) {
        SCOPED_TRACE(event);
        EXPECT_EXIT(run_given_a_stop(Scene::StopAt::cut, event, {}, true), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace gazconv
