// Runs gazconv.exe under wine the ways a Windows user starts it: stopped by
// Ctrl-C, from cmd and a batch file, and in a console of its own. Built for
// the host; each test is skipped unless GAZCONV_EXE names a gazconv.exe and
// GAZCONV_RUNNER is wine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "file_bytes.h"

namespace {

namespace fs = std::filesystem;
using gazconv::testing::read_file;
using gazconv::testing::write_file;

std::string setting(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

const std::string OLD_TARGET = "old gazetteer\r\n";
const std::string COMPLETE_OUTPUT = "Loading LUSHGAZ.TXT...\r\nSorting features...\r\nWriting new PLANET10.GAZ...\r\nDone!";
const std::string PROMPT = "Press any key to close this window.";

// The status that a Unix parent sees of a Windows status: its low byte.
constexpr int STOPPED_STATUS_SEEN = 0xC000013A & 0xFF;

// Reads what a descriptor gives until its end (a pty's end is EIO).
std::string drain(int descriptor) {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(descriptor, buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

int exit_status(pid_t pid) {
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string exe = setting("GAZCONV_EXE");
        if (!exe.ends_with(".exe") || fs::path(setting("GAZCONV_RUNNER")).filename() != "wine") {
            GTEST_SKIP() << "gazconv.exe under wine (GAZCONV_EXE and GAZCONV_RUNNER)";
        }
        exe_ = fs::absolute(exe);
        wine_ = setting("GAZCONV_RUNNER");
        std::string pattern = (fs::temp_directory_path() / "gazconv-wine-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }

    // The names in the folder, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_)) found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    // The child's side of a run in the folder: `words` run by wine.
    [[noreturn]] void exec_in_folder(std::vector<std::string> words) const {
        words.insert(words.begin(), wine_);
        std::vector<char*> arguments;
        for (auto& word : words) arguments.push_back(word.data());
        arguments.push_back(nullptr);
        if (chdir(dir_.c_str()) != 0) _exit(127);
        std::signal(SIGINT, SIG_DFL);
        execvp(arguments[0], arguments.data());
        _exit(127);
    }

    // gazconv.exe as a Windows program names it: wine's drive Z: is the root.
    std::string windows_path() const {
        std::string path = "Z:" + exe_.string();
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    }

    // `wine cmd /c line` in the folder, with input from nothing and the
    // output captured: its status and output.
    std::pair<int, std::string> run_cmd(const std::string& line) const {
        int output[2];
        EXPECT_EQ(pipe(output), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(open("/dev/null", O_RDONLY), 0);
            dup2(output[1], 1);
            close(output[0]);
            close(output[1]);
            exec_in_folder({"cmd", "/c", line});
        }
        close(output[1]);
        std::string text = drain(output[0]);
        close(output[0]);
        return {exit_status(pid), text};
    }

    fs::path exe_, dir_;
    std::string wine_;
};

std::string example_source() { return read_file(GAZCONV_SAMPLE); }

// Ctrl-C while the run waits for its source, a pipe that gives a first part
// and no end: the console handler ends the run with STATUS_CONTROL_C_EXIT,
// not the 0 of a complete run, with no "Done!" and the target as it was.
TEST_F(EndToEnd, ConsoleStopEndsWithTheStatusOfAStoppedProgram) {
    ASSERT_EQ(mkfifo((dir_ / "lushgaz.txt").c_str(), 0600), 0);
    write_file(dir_ / "planet10.gaz", OLD_TARGET);
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(open("/dev/null", O_RDONLY), 0);
        dup2(output[1], 1);
        close(output[0]);
        close(output[1]);
        exec_in_folder({exe_.string()});
    }
    close(output[1]);
    const int source = open((dir_ / "lushgaz.txt").c_str(), O_WRONLY);  // once the run opens it
    ASSERT_GE(source, 0);
    const std::string part = example_source().substr(0, 500);
    ASSERT_EQ(write(source, part.data(), part.size()), static_cast<ssize_t>(part.size()));
    // The stop comes once the run has announced the loading: its handler is set.
    std::string shown;
    char buffer[256];
    for (ssize_t got; shown.find("\r\n") == std::string::npos && (got = read(output[0], buffer, sizeof buffer)) > 0;) {
        shown.append(buffer, static_cast<std::size_t>(got));
    }
    kill(pid, SIGINT);
    shown += drain(output[0]);
    close(output[0]);
    const int status = exit_status(pid);
    close(source);
    EXPECT_EQ(status, STOPPED_STATUS_SEEN);
    EXPECT_EQ(shown, "Loading LUSHGAZ.TXT...\r\n");
    EXPECT_EQ(read_file(dir_ / "planet10.gaz"), OLD_TARGET);
    EXPECT_EQ(names(), (std::vector<std::string>{"lushgaz.txt", "planet10.gaz"}));
}

// From cmd the console has two processes: no prompt, no wait, the messages
// and status as ever, after a failure too.
TEST_F(EndToEnd, StartedFromCmdNeitherPromptsNorWaits) {
    const auto [failed, refusal] = run_cmd(windows_path());
    EXPECT_EQ(refusal, "Couldn't open lushgaz.txt");
    EXPECT_EQ(failed, 255);
    write_file(dir_ / "lushgaz.txt", example_source());
    const auto [status, output] = run_cmd(windows_path());
    EXPECT_EQ(output, COMPLETE_OUTPUT);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(dir_ / "planet10.gaz"), read_file(GAZCONV_EXPECTED));
}

// A batch file as README.txt shows it reads a failure's status -1 with
// "if %ERRORLEVEL% neq 0"; "if errorlevel 1" takes it for success, as it
// tests for 1 or more.
TEST_F(EndToEnd, BatchFileTellsAFailureByErrorlevelNotZero) {
    write_file(dir_ / "check.bat", "@echo off\r\n"
                                   "\"" + windows_path() + "\" >nul\r\n"
                                   "if errorlevel 1 echo errorlevel-one\r\n"
                                   "\"" + windows_path() + "\" >nul\r\n"
                                   "if %ERRORLEVEL% neq 0 (\r\n"
                                   "    echo gazconv failed\r\n"
                                   "    exit /b 1\r\n"
                                   ")\r\n"
                                   "echo not reached\r\n");
    const auto [status, output] = run_cmd("check.bat");
    EXPECT_EQ(output, "gazconv failed\r\n");
    EXPECT_EQ(status, 1);
}

// Removes the terminal's control sequences (ESC [ ... final byte) and the
// blanks, which a console on a terminal may draw by moving the cursor.
std::string drawn_text(std::string_view screen) {
    std::string text;
    for (std::size_t i = 0; i < screen.size(); ++i) {
        if (screen[i] == '\x1b' && i + 1 < screen.size() && screen[i + 1] == '[') {
            for (i += 2; i < screen.size() && !(screen[i] >= '@' && screen[i] <= '~'); ++i) {
            }
            continue;
        }
        if (screen[i] != ' ' && screen[i] != '\r' && screen[i] != '\n') text += screen[i];
    }
    return text;
}

// On a terminal wine gives the program a console of its own, holding both
// standard input and output, whose window is hidden: as for a program that
// starts it hidden, the run never waits. A key typed after "Done!" would
// end a wait (and one after the prompt), so a wrong wait shows as the
// prompt, not as a hang.
TEST_F(EndToEnd, ConsoleOfItsOwnWithAHiddenWindowNeverWaits) {
    write_file(dir_ / "lushgaz.txt", example_source());
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) exec_in_folder({exe_.string()});
    std::string screen;
    char buffer[4096];
    int keys = 0;  // one after "Done!", one after the prompt
    for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;  // EIO: the run has ended
        screen.append(buffer, static_cast<std::size_t>(got));
        const std::string text = drawn_text(screen);
        const bool due = keys == 0 ? text.find("Done!") != std::string::npos
                                   : keys == 1 && text.find(drawn_text(PROMPT)) != std::string::npos;
        if (due && write(terminal, "x", 1) == 1) ++keys;
    }
    close(terminal);
    EXPECT_EQ(exit_status(pid), 0);
    const std::string text = drawn_text(screen);
    EXPECT_NE(text.find("Done!"), std::string::npos) << screen;
    EXPECT_EQ(text.find(drawn_text(PROMPT)), std::string::npos) << screen;
    EXPECT_EQ(read_file(dir_ / "planet10.gaz"), read_file(GAZCONV_EXPECTED));
}

}  // namespace
