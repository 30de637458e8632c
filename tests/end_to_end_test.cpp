// Runs a built gazconv in fresh temporary directories and checks its standard
// output, exit status and target gazetteer byte for byte. The program is the
// gazconv built beside the tests, or the one that the variable GAZCONV_EXE
// names, run with the command that GAZCONV_RUNNER holds (wine, qemu-s390x).
#include <fcntl.h>
#include <linux/audit.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_bytes.h"
#include "jailed_run.h"
#include "record_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace gazconv::testing;

std::string setting(const char* name, const char* built_in) {
    const char* value = std::getenv(name);
    return value ? value : built_in;
}

std::string executable() { return setting("GAZCONV_EXE", GAZCONV_DEFAULT_EXE); }
std::string runner() { return setting("GAZCONV_RUNNER", ""); }

// The step from one moment to the next in the tests that stop a run at every
// moment, restarting it for each: `native` on the host; under an emulator,
// which makes most of a run's calls itself as it starts (qemu: 760 of 810),
// every fifth moment at most, as the cost grows with the square of the count.
int moment_step(int native = 1) { return runner().empty() ? native : std::max(native, 5); }

bool windows_build() {
    const std::string exe = executable();
    return exe.size() > 4 && exe.compare(exe.size() - 4, 4, ".exe") == 0;
}

// The messages as standard output holds them: each but the last ends in the
// platform's text line end.
std::string messages(std::initializer_list<std::string_view> lines, std::string_view last) {
    std::string text;
    for (std::string_view line : lines) {
        text += line;
        text += windows_build() ? "\r\n" : "\n";
    }
    text += last;
    return text;
}

std::string shell_quoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

struct RunResult {
    int status;  // the exit status, or -1 when a signal ended the run
    std::string output;
    std::string errors;
    int stopped_by = 0;  // the signal that ended the run
};

// What a standard descriptor of a child run is.
enum class Stream { null_device, closed, full_device, broken_pipe, captured };

// A child run under precise control.
struct ChildSetup {
    Stream input = Stream::null_device;
    Stream output = Stream::captured;
    Stream errors = Stream::captured;
    rlim_t file_size_limit = RLIM_INFINITY;
    mode_t umask_bits = 022;
    bool as_nobody = false;  // when run as root: as the user nobody (see EndToEnd::prepare_nobody)
    bool traced = false;     // stops at exec for the parent to trace it
    rlim_t address_space_limit = RLIM_INFINITY;
    std::vector<int> ignored_signals = {};  // ignored from the start, as nohup does
    std::vector<std::string> entered = {};  // folders entered one by one from the test's folder
    std::string closed_after_entering = {};  // a folder made unsearchable (0600) once entered
};

// Reads a pipe to its end and closes it.
std::string drain(int descriptor) {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(descriptor, buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(descriptor);
    return text;
}

// Resumes a traced process that stopped with wait status `raw` until its
// next stop at a system call, passing on the signal that stopped it, if a
// signal did.
void resume_to_next_system_call(pid_t pid, int raw) {
    const int stopped_at = WSTOPSIG(raw);
    const int pass_on = stopped_at == (SIGTRAP | 0x80) || stopped_at == SIGTRAP ? 0 : stopped_at;
    ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass_on)));
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "gazconv-e2e-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        dir_ = root_ / "work";
        fs::create_directory(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root_, ignored);
    }

    // Runs the executable in `dir_` with `arguments`, `prefix` (variable
    // assignments or a command) before it, capturing both output streams.
    RunResult run(const std::string& arguments = "", const std::string& prefix = "") {
        const fs::path out = root_ / "stdout", err = root_ / "stderr";
        const std::string command = "cd " + shell_quoted(dir_.string()) + " && " + prefix + " " +
                                    runner() + " " + shell_quoted(program_) + " " +
                                    arguments + " >" + shell_quoted(out.string()) + " 2>" + shell_quoted(err.string()) +
                                    " </dev/null";
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(out), read_file(err)};
    }

    // Starts the executable in `dir_` as `setup` says, without a shell. The
    // captured streams are pipes, read by `finish` once the child has ended.
    pid_t start(const ChildSetup& setup) {
        std::vector<std::string> words;
        const std::string command = runner();
        for (std::size_t begin = 0; begin < command.size();) {
            const std::size_t end = std::min(command.find(' ', begin), command.size());
            if (end > begin) words.push_back(command.substr(begin, end - begin));
            begin = end + 1;
        }
        words.push_back(program_);
        std::vector<char*> arguments;
        for (auto& word : words) arguments.push_back(word.data());
        arguments.push_back(nullptr);
        const std::string directory = dir_.string();
        // In a sanitizer build, LeakSanitizer cannot check a process that has
        // been traced: a traced run leaves it out.
        const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
        std::string traced_options = std::string("ASAN_OPTIONS=") + (sanitizer_options ? sanitizer_options : "") +
                                     (sanitizer_options && *sanitizer_options ? ":" : "") + "detect_leaks=0";

        int output_pipe[2], error_pipe[2];
        EXPECT_EQ(pipe(output_pipe), 0);
        EXPECT_EQ(pipe(error_pipe), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            // Each descriptor's file is opened above 2 first, then moved into place.
            auto file_for = [&](Stream stream, const int* captured) {
                switch (stream) {
                    case Stream::null_device: return fcntl(open("/dev/null", O_RDWR), F_DUPFD, 10);
                    case Stream::full_device: return fcntl(open("/dev/full", O_RDWR), F_DUPFD, 10);
                    case Stream::broken_pipe: {
                        int broken[2];
                        if (pipe(broken) != 0) _exit(127);
                        close(broken[0]);
                        return fcntl(broken[1], F_DUPFD, 10);
                    }
                    case Stream::captured: return fcntl(captured[1], F_DUPFD, 10);
                    case Stream::closed: break;
                }
                return -1;
            };
            const int files[3] = {file_for(setup.input, nullptr), file_for(setup.output, output_pipe),
                                  file_for(setup.errors, error_pipe)};
            for (int descriptor = 0; descriptor < 3; ++descriptor) {
                if (files[descriptor] >= 0) {
                    dup2(files[descriptor], descriptor);
                } else {
                    close(descriptor);
                }
            }
            for (int descriptor = 3; descriptor < 64; ++descriptor) close(descriptor);
            if (chdir(directory.c_str()) != 0) _exit(127);
            for (const std::string& folder : setup.entered) {
                if (chdir(folder.c_str()) != 0) _exit(127);
            }
            if (!setup.closed_after_entering.empty() && chmod(setup.closed_after_entering.c_str(), 0600) != 0) {
                _exit(127);
            }
            for (int signal_number : {SIGINT, SIGTERM, SIGPIPE, SIGXFSZ}) std::signal(signal_number, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            for (const int signal_number : setup.ignored_signals) std::signal(signal_number, SIG_IGN);
            umask(setup.umask_bits);
            const rlimit limit = {setup.file_size_limit, setup.file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
            if (setup.as_nobody && geteuid() == 0 && !become_nobody()) _exit(127);
            const rlimit space = {setup.address_space_limit, setup.address_space_limit};
            if (setrlimit(RLIMIT_AS, &space) != 0) _exit(127);
            if (setup.traced && (putenv(traced_options.data()) != 0 || ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)) {
                _exit(126);
            }
            execvp(arguments[0], arguments.data());
            _exit(127);
        }
        close(output_pipe[1]);
        close(error_pipe[1]);
        output_pipe_ = output_pipe[0];
        error_pipe_ = error_pipe[0];
        return pid;
    }

    RunResult finish(pid_t pid) {
        int raw = 0;
        while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
        RunResult result = {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, drain(output_pipe_), drain(error_pipe_)};
        result.stopped_by = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
        return result;
    }

    RunResult run_child(const ChildSetup& setup) { return finish(start(setup)); }

    // A run interrupted at one moment: the exec, then the entry to and the
    // exit from each system call, counted from 0. At stop `moment` the run
    // gets `act` done to it and goes on untraced. `reached` tells whether the
    // run got that far; a run that ended first is complete. Gives nothing
    // when tracing is not permitted here.
    template <typename Act>
    std::optional<RunResult> run_interrupted(int moment, Act act, bool& reached, ChildSetup setup = {}) {
        setup.traced = true;
        const pid_t pid = start(setup);
        int raw = 0;
        EXPECT_EQ(waitpid(pid, &raw, 0), pid);
        if (WIFEXITED(raw) && WEXITSTATUS(raw) == 126) {
            finish(pid);
            return std::nullopt;
        }
        EXPECT_TRUE(WIFSTOPPED(raw)) << raw;  // the stop at exec
        ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD);
        for (int stop = 0;; ++stop) {
            if (stop == moment) {
                act(pid);
                ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
                reached = true;
                return finish(pid);
            }
            resume_to_next_system_call(pid, raw);
            EXPECT_EQ(waitpid(pid, &raw, 0), pid);
            if (!WIFSTOPPED(raw)) {
                reached = false;
                RunResult result = {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, drain(output_pipe_), drain(error_pipe_)};
                result.stopped_by = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
                return result;
            }
        }
    }

    // The names in `directory`, sorted: what a run leaves beside its files.
    static std::vector<std::string> names_in(const fs::path& directory) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> names() const { return names_in(dir_); }

    fs::path source() const { return dir_ / "lushgaz.txt"; }
    fs::path target() const { return dir_ / "planet10.gaz"; }

    std::string complete_output() const {
        return messages({"Loading LUSHGAZ.TXT...", "Sorting features...", "Writing new PLANET10.GAZ..."}, "Done!");
    }

    // Root passes every permission check, so a test of rights runs the program
    // as the user nobody when root runs the tests. Nobody must reach the
    // program and the test's folders, wherever the clone and its build lie:
    // the program is copied into the test's own folder, which is opened to
    // others. Gives why that cannot be done here, or nothing; for any other
    // user there is nothing to do, as the rights bind the user itself.
    std::optional<std::string> prepare_nobody() {
        if (geteuid() != 0) return std::nullopt;
        const fs::path copy = root_ / "program" / fs::path(program_).filename();
        std::error_code error;
        fs::create_directory(root_ / "program", error);
        if (!error) fs::copy_file(program_, copy, error);
        if (error) return "the program could not be copied for the user nobody: " + error.message();
        constexpr fs::perms OPEN = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec;
        for (const fs::path& path : {root_, root_ / "program", copy, dir_}) fs::permissions(path, OPEN);
        const pid_t pid = fork();
        if (pid == 0) {
            const bool reached = become_nobody() && access(copy.c_str(), X_OK) == 0 && access(dir_.c_str(), X_OK) == 0;
            _exit(reached ? 0 : 1);
        }
        int raw = 0;
        while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0) {
            return "the user nobody cannot reach " + root_.string() + " (a folder above it is closed to others)";
        }
        program_ = copy.string();
        return std::nullopt;
    }

    static bool become_nobody() { return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0; }

    fs::path root_, dir_;
    std::string program_ = executable();
    int output_pipe_ = -1, error_pipe_ = -1;
};

// The records of the worked example, in an order of their own, with LF line ends.
std::string example_source() {
    std::string source;
    for (const std::string* line : {&LACUS, &ALPHA, &MARE, &BETA, &EPSILON}) source += *line + "\n";
    return source;
}

TEST_F(EndToEnd, MissingSourceGivesTheOneMessageAndTouchesNothing) {
    const RunResult run_without = run();
    EXPECT_EQ(run_without.output, "Couldn't open lushgaz.txt");
    EXPECT_EQ(run_without.status, 255);
    EXPECT_FALSE(fs::exists(target()));

    write_file(target(), "keep me");
    const RunResult run_with = run();
    EXPECT_EQ(run_with.output, "Couldn't open lushgaz.txt");
    EXPECT_EQ(run_with.status, 255);
    EXPECT_EQ(read_file(target()), "keep me");
    EXPECT_EQ(run_with.errors, "");
}

TEST_F(EndToEnd, UnreadableSourceCannotBeOpened) {
    if (windows_build() && geteuid() == 0) GTEST_SKIP() << "root may read any file, and wine runs as root here";
    if (const auto reason = prepare_nobody()) GTEST_SKIP() << *reason;
    write_file(source(), example_source());
    fs::permissions(source(), fs::perms::none);
    ChildSetup setup;
    setup.as_nobody = true;
    const RunResult result = run_child(setup);
    EXPECT_EQ(result.output, "Couldn't open lushgaz.txt");
    EXPECT_EQ(result.status, 255);
    EXPECT_FALSE(fs::exists(target()));
}

TEST_F(EndToEnd, EmptySourceGivesAnEmptyTarget) {
    write_file(source(), "");
    write_file(target(), "old content");
    const RunResult result = run();
    EXPECT_EQ(result.output, complete_output());
    EXPECT_EQ(result.output.size(), windows_build() ? 79u : 76u);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_TRUE(fs::exists(target()));
    EXPECT_EQ(read_file(target()), "");
}

TEST_F(EndToEnd, WorkedExampleComesOutByteForByte) {
    write_file(source(), example_source());
    const RunResult result = run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, complete_output());
    EXPECT_EQ(read_file(target()),
              crlf_lines({" 30.25  15.50 Mare Example", "# Start of Crater:", "C 12 339.50  -5.25 Alpha",
                          "C  9 360.00  -0.00 Epsilon", "C0.8   0.00   0.13 Beta", "# Start of Lacus:",
                          "#  1.00  40.00 Lacus Gamma"}));
}

TEST_F(EndToEnd, EachTypeIsOneGroupAndCommentsStartAtLacus) {
    const char* const types[] = {"Sinus", "crater", "Lacus", "Mare", "CRATER", "albedo", "Rima", "lacus", "Mons", ""};
    std::string source_text;
    for (int i = 0; i < 60; ++i) {
        source_text += make_line(std::to_string(i), "1", "2", std::to_string(i % 7), types[(i * 7) % 10]);
        source_text += '\n';
    }
    write_file(source(), source_text);
    ASSERT_EQ(run().status, 0);
    const std::string target_text = read_file(target());

    std::vector<std::string> headers;
    bool in_lacus_or_later = false;
    std::size_t feature_lines = 0;
    for (std::size_t begin = 0; begin < target_text.size();) {
        const std::size_t end = target_text.find("\r\n", begin);
        ASSERT_NE(end, std::string::npos);
        const std::string line = target_text.substr(begin, end - begin);
        begin = end + 2;
        if (line.rfind("# Start of ", 0) == 0) {
            headers.push_back(line);
            if (line == "# Start of Lacus:" || line == "# Start of lacus:") in_lacus_or_later = true;
            continue;
        }
        ++feature_lines;
        const bool commented = line[0] == '#' || (line[0] == 'C' && line.find('#') != std::string::npos);
        EXPECT_EQ(commented, in_lacus_or_later) << line;
    }
    EXPECT_EQ(feature_lines, 60u);
    EXPECT_EQ(headers, (std::vector<std::string>{"# Start of crater:", "# Start of Mons:", "# Start of lacus:",
                                                 "# Start of Rima:", "# Start of Sinus:", "# Start of :",
                                                 "# Start of albedo:"}));
}

TEST_F(EndToEnd, SourceIsRawBytesAndTargetIsCrLf) {
    // CR LF line ends, a 0x1A byte inside a name, 0x92, a last line without LF.
    const std::string first = make_line(std::string("Sub\x1A" "Zero"), "1", "2", "3", "Vallis");
    const std::string second = make_line("O\x92Neil", "4", "5", "6", "Vallis");
    write_file(source(), first + "\r\n" + second + "   ");
    ASSERT_EQ(run().status, 0);
    EXPECT_EQ(read_file(target()), crlf_lines({"355.00   4.00 O'Neil", std::string("358.00   1.00 Sub\x1A" "Zero")}));
}

TEST_F(EndToEnd, ArgumentsAndEnvironmentChangeNothing) {
    write_file(source(), example_source());
    const RunResult plain = run();
    const std::string plain_target = read_file(target());
    fs::remove(target());
    const RunResult busy = run("--help -o other.gaz lushgaz.txt", "LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 TZ=UTC-5");
    EXPECT_EQ(busy.status, plain.status);
    EXPECT_EQ(busy.output, plain.output);
    EXPECT_EQ(read_file(target()), plain_target);
    EXPECT_FALSE(fs::exists(dir_ / "other.gaz"));
}

TEST_F(EndToEnd, FilesAreThoseOfTheCurrentDirectory) {
    write_file(root_ / "lushgaz.txt", example_source());  // beside, not in, the current directory
    EXPECT_EQ(run().output, "Couldn't open lushgaz.txt");
    write_file(source(), make_line("Here", "1", "1", "1", "Mare") + "\n");
    ASSERT_EQ(run().status, 0);
    EXPECT_EQ(read_file(target()), crlf_lines({"359.00   1.00 Here"}));
    EXPECT_FALSE(fs::exists(root_ / "planet10.gaz"));
}

TEST_F(EndToEnd, TargetThatCannotBeCreated) {
    write_file(source(), example_source());
    fs::create_directory(target());
    const RunResult result = run();
    EXPECT_EQ(result.output, messages({"Loading LUSHGAZ.TXT...", "Sorting features..."}, "Couldn't create planet10.gaz"));
    EXPECT_EQ(result.status, 255);
    EXPECT_TRUE(fs::is_directory(target()));
}

TEST_F(EndToEnd, FullDiskIsReportedInPlaceOfDone) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    write_file(source(), example_source());
    fs::create_symlink("/dev/full", target());
    const RunResult result = run();
    EXPECT_EQ(result.output,
              messages({"Loading LUSHGAZ.TXT...", "Sorting features...", "Writing new PLANET10.GAZ..."},
                       "Couldn't write planet10.gaz"));
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(fs::read_symlink(target()), "/dev/full");
    EXPECT_EQ(names(), (std::vector<std::string>{"lushgaz.txt", "planet10.gaz"}));
}

const std::string OLD_TARGET = "old gazetteer\r\n";
const std::vector<std::string> RUN_FILES = {"lushgaz.txt", "planet10.gaz"};

// Standard streams that are closed, full or a pipe that no one reads: the
// messages are lost, the conversion is not.
TEST_F(EndToEnd, LostStandardStreamsLoseOnlyTheMessages) {
    write_file(source(), example_source());
    ASSERT_EQ(run().status, 0);
    const std::string expected = read_file(target());
    const struct {
        const char* name;
        ChildSetup setup;
        bool under_wine;  // wine itself cannot start with input and output closed
    } cases[] = {
        {"output closed", {Stream::null_device, Stream::closed, Stream::captured}, true},
        {"all three closed", {Stream::closed, Stream::closed, Stream::closed}, false},
        {"output full", {Stream::null_device, Stream::full_device, Stream::captured}, true},
        {"output a pipe without reader", {Stream::null_device, Stream::broken_pipe, Stream::captured}, true},
    };
    for (const auto& c : cases) {
        if (windows_build() && !c.under_wine) continue;
        SCOPED_TRACE(c.name);
        write_file(target(), OLD_TARGET);
        const RunResult result = run_child(c.setup);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.stopped_by, 0);
        EXPECT_EQ(read_file(target()), expected);
        EXPECT_EQ(names(), RUN_FILES);
    }
}

// A write that fails at any byte of the target (a file-size limit) leaves the
// old target as it was and nothing else.
TEST_F(EndToEnd, WriteFailingAtAnyOffsetKeepsTheOldTarget) {
    if (windows_build()) GTEST_SKIP() << "no file-size limit under wine";
    write_file(source(), example_source());
    ASSERT_EQ(run().status, 0);
    const std::string expected = read_file(target());
    ASSERT_GT(expected.size(), 0u);
    for (rlim_t limit = 0; limit <= expected.size(); ++limit) {
        SCOPED_TRACE(limit);
        write_file(target(), OLD_TARGET);
        ChildSetup setup;
        setup.file_size_limit = limit;
        const RunResult result = run_child(setup);
        if (limit == expected.size()) {
            EXPECT_EQ(result.output, complete_output());
            EXPECT_EQ(read_file(target()), expected);
        } else {
            EXPECT_EQ(result.output,
                      messages({"Loading LUSHGAZ.TXT...", "Sorting features...", "Writing new PLANET10.GAZ..."},
                               "Couldn't write planet10.gaz"));
            EXPECT_EQ(result.status, 255);
            EXPECT_EQ(read_file(target()), OLD_TARGET);
        }
        EXPECT_EQ(names(), RUN_FILES);
    }
}

// SIGTERM or SIGINT at every system call of a traced run, from the exec on:
// each run leaves the old target or the complete new one, and nothing else.
TEST_F(EndToEnd, RunStoppedAtAnyMomentLeavesOldOrNew) {
    if (windows_build()) GTEST_SKIP() << "no signals under wine";
    write_file(source(), example_source());
    ASSERT_EQ(run().status, 0);
    const std::string expected = read_file(target());
    for (const int stop_signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(stop_signal);
        int olds = 0, news = 0;
        bool reached = true;
        for (int moment = 0; reached; moment += moment_step()) {
            ASSERT_LT(moment, 100000);
            write_file(target(), OLD_TARGET);
            const auto result = run_interrupted(moment, [&](pid_t pid) { kill(pid, stop_signal); }, reached);
            if (!result) GTEST_SKIP() << "ptrace is not permitted here";
            if (!reached) {
                EXPECT_EQ(result->status, 0);
                EXPECT_EQ(result->output, complete_output());
            } else {
                // Stopped at the last exit, the run may still end by itself.
                EXPECT_TRUE(result->stopped_by == stop_signal || result->status == 0)
                    << moment << ": " << result->status << " " << result->stopped_by << " " << result->output
                    << result->errors;
            }
            const std::string left = read_file(target());
            EXPECT_TRUE(left == OLD_TARGET || left == expected) << moment << ": " << left;
            olds += left == OLD_TARGET;
            news += left == expected;
            EXPECT_EQ(names(), RUN_FILES) << moment;
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_GT(olds, 10);
        EXPECT_GT(news, 1);
    }
}

// A source that changes at any moment of the run: shrinks to nothing, or is
// rewritten in place with bytes of the same length that cleaning must
// handle. A run converts the source as it was before the change or after
// it, whole; a change while it is read, from the open to the end of the
// read, is "Couldn't read lushgaz.txt" with the old target kept. The
// source's time is set far back before each run, so that a rewrite of the
// same length always shows in its modification time.
TEST_F(EndToEnd, SourceChangingAtAnyMomentConvertsWhatWasRead) {
    if (windows_build()) GTEST_SKIP() << "tracing wine traces wine's own system calls";
    std::string rewritten = example_source();
    for (std::size_t at = 3; at < rewritten.size(); at += 17) rewritten[at] = "\r\0\x92"[at % 3];
    write_file(source(), rewritten);
    ASSERT_EQ(run().status, 0);
    const std::string after_rewrite = read_file(target());
    write_file(source(), example_source());
    ASSERT_EQ(run().status, 0);
    const std::string expected = read_file(target());
    const struct {
        const char* name;
        std::string after;  // the conversion of the source once changed
        std::function<void()> change;
    } cases[] = {
        {"rewritten in place", after_rewrite,
         [&] {
             const int descriptor = open(source().c_str(), O_WRONLY);
             ASSERT_EQ(pwrite(descriptor, rewritten.data(), rewritten.size(), 0),
                       static_cast<ssize_t>(rewritten.size()));
             close(descriptor);
         }},
        {"shrinks to nothing", "", [&] { fs::resize_file(source(), 0); }},
    };
    const std::string not_read = messages({"Loading LUSHGAZ.TXT..."}, "Couldn't read lushgaz.txt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int befores = 0, afters = 0, refused = 0;
        bool reached = true;
        for (int moment = 0; reached; moment += moment_step()) {
            ASSERT_LT(moment, 100000);
            write_file(source(), example_source());
            const timespec long_ago[2] = {{86400, 0}, {86400, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, source().c_str(), long_ago, 0), 0);
            write_file(target(), OLD_TARGET);
            const auto result = run_interrupted(moment, [&](pid_t) { c.change(); }, reached);
            if (!result) GTEST_SKIP() << "ptrace is not permitted here";
            const std::string left = read_file(target());
            if (result->output == not_read) {
                EXPECT_EQ(result->status, 255) << moment;
                EXPECT_EQ(left, OLD_TARGET) << moment;
                ++refused;
            } else {
                EXPECT_EQ(result->status, 0) << moment << ": " << result->stopped_by << " " << result->output;
                EXPECT_EQ(result->output, complete_output()) << moment;
                EXPECT_TRUE(left == c.after || left == expected) << moment << ": " << left;
                befores += left == expected;
                afters += left == c.after;
            }
            EXPECT_EQ(names(), RUN_FILES) << moment;
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_GT(befores, 1);
        EXPECT_GT(afters, 1);
        // Every fifth moment, under an emulator, may meet the few calls of
        // the read only once.
        EXPECT_GT(refused, moment_step() == 1 ? 1 : 0) << "a change while the source is read";
    }
}

// Replacing keeps what the user has set up: permission bits, a symbolic
// link with the new content behind it, and the content seen through a second
// hard link.
TEST_F(EndToEnd, ReplacedTargetKeepsPermissionsAndLinks) {
    if (windows_build()) GTEST_SKIP() << "POSIX permissions and links";
    write_file(source(), example_source());
    ASSERT_EQ(run().status, 0);
    const std::string expected = read_file(target());
    fs::remove(target());

    ChildSetup strict;
    strict.umask_bits = 027;
    ASSERT_EQ(run_child(strict).status, 0);
    struct stat status;
    ASSERT_EQ(stat(target().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u) << "a new target: 0666 less the umask";
    EXPECT_EQ(read_file(target()), expected);

    // The set-user-ID bit, which the kernel clears when anyone but root
    // writes to the file, and the sticky bit, which any owner may set.
    for (const mode_t mode : {mode_t{04751}, mode_t{01640}, mode_t{0600}}) {
        SCOPED_TRACE(mode);
        write_file(target(), OLD_TARGET);
        ASSERT_EQ(chmod(target().c_str(), mode), 0);
        ASSERT_EQ(run_child(strict).status, 0);
        ASSERT_EQ(stat(target().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode);
        EXPECT_EQ(read_file(target()), expected);
        EXPECT_EQ(names(), RUN_FILES);
    }

    fs::remove(target());
    fs::create_directory(dir_ / "elsewhere");
    write_file(dir_ / "elsewhere" / "named.gaz", OLD_TARGET);
    fs::create_symlink("elsewhere/named.gaz", target());
    ASSERT_EQ(run().status, 0);
    EXPECT_EQ(fs::read_symlink(target()), "elsewhere/named.gaz");
    EXPECT_EQ(read_file(dir_ / "elsewhere" / "named.gaz"), expected);
    EXPECT_EQ(names(), (std::vector<std::string>{"elsewhere", "lushgaz.txt", "planet10.gaz"}));
    EXPECT_EQ(names_in(dir_ / "elsewhere"), std::vector<std::string>{"named.gaz"});

    // Longer than the new text: written over and cut to its length.
    fs::remove(target());
    write_file(target(), OLD_TARGET + varied_bytes(expected.size() + 100));
    fs::create_hard_link(target(), dir_ / "second.gaz");
    ASSERT_EQ(run().status, 0);
    EXPECT_EQ(read_file(dir_ / "second.gaz"), expected);
    EXPECT_EQ(read_file(target()), expected);
    EXPECT_TRUE(fs::equivalent(target(), dir_ / "second.gaz"));
}

// A replaced target keeps its owner and group, and with them its
// set-user-ID and set-group-ID bits. Only root may give a file away.
TEST_F(EndToEnd, ReplacedTargetKeepsItsOwner) {
    if (windows_build()) GTEST_SKIP() << "POSIX owners";
    if (geteuid() != 0) GTEST_SKIP() << "needs root: only root may give a file to another owner";
    write_file(source(), example_source());
    ASSERT_EQ(run().status, 0);
    const std::string expected = read_file(target());
    write_file(target(), OLD_TARGET);
    ASSERT_EQ(chown(target().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(target().c_str(), 06751), 0);
    ASSERT_EQ(run().status, 0);
    struct stat status;
    ASSERT_EQ(stat(target().c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
    EXPECT_EQ(status.st_mode & 07777, 06751u);
    EXPECT_EQ(read_file(target()), expected);
    EXPECT_EQ(names(), RUN_FILES);
}

// The rights to the directory and to the target decide: a writable target in
// a directory closed to new files is written in place; a target that may not
// be written is not replaced.
TEST_F(EndToEnd, DirectoryAndTargetRights) {
    if (windows_build()) GTEST_SKIP() << "POSIX permissions";
    if (const auto reason = prepare_nobody()) GTEST_SKIP() << *reason;
    write_file(source(), example_source());
    ASSERT_EQ(run().status, 0);
    const std::string expected = read_file(target());
    const std::string cannot_create =
        messages({"Loading LUSHGAZ.TXT...", "Sorting features..."}, "Couldn't create planet10.gaz");
    const struct {
        const char* name;
        mode_t directory_mode;
        std::optional<mode_t> target_mode;  // none: no target before the run
        bool completes;
    } cases[] = {
        {"closed directory, writable target", 0555, 0666, true},
        {"closed directory, no target", 0555, std::nullopt, false},
        {"closed directory, read-only target", 0555, 0444, false},
        {"open directory, read-only target", 0777, 0444, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
        fs::remove(target());
        ino_t inode = 0;
        if (c.target_mode) {
            write_file(target(), OLD_TARGET);
            ASSERT_EQ(chmod(target().c_str(), *c.target_mode), 0);
            struct stat status;
            ASSERT_EQ(stat(target().c_str(), &status), 0);
            inode = status.st_ino;
        }
        ASSERT_EQ(chmod(dir_.c_str(), c.directory_mode), 0);
        ChildSetup setup;
        setup.as_nobody = true;
        const RunResult result = run_child(setup);
        ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
        if (c.completes) {
            EXPECT_EQ(result.output, complete_output());
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(read_file(target()), expected);
            struct stat status;
            ASSERT_EQ(stat(target().c_str(), &status), 0);
            EXPECT_EQ(status.st_ino, inode) << "written in place";
        } else {
            EXPECT_EQ(result.output, cannot_create);
            EXPECT_EQ(result.status, 255);
            if (c.target_mode) {
                EXPECT_EQ(read_file(target()), OLD_TARGET);
            }
        }
        EXPECT_EQ(names(), c.target_mode ? RUN_FILES : std::vector<std::string>{"lushgaz.txt"});
    }
}

TEST_F(EndToEnd, SourceThatCannotBeRead) {
    fs::create_directory(source());
    write_file(target(), "keep me");
    const RunResult result = run();
    // Windows cannot open a directory as a file at all.
    EXPECT_EQ(result.output, windows_build() ? messages({}, "Couldn't open lushgaz.txt")
                                             : messages({"Loading LUSHGAZ.TXT..."}, "Couldn't read lushgaz.txt"));
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(read_file(target()), "keep me");
}

TEST_F(EndToEnd, MoreThanTenThousandReads) {
    std::string source_text;
    for (int i = 0; i < 10000; ++i) {
        source_text += make_line(std::to_string(i), "1", "2", "3", "Mare");
        source_text += '\n';
    }
    write_file(source(), source_text);
    ASSERT_EQ(run().status, 0);
    const std::string full = read_file(target());
    EXPECT_EQ(std::count(full.begin(), full.end(), '\n'), 10000);

    write_file(source(), source_text + "one too many");
    write_file(target(), "keep me");
    const RunResult result = run();
    EXPECT_EQ(result.output,
              messages({"Loading LUSHGAZ.TXT..."}, "Too many features in lushgaz.txt (more than 10000)"));
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(read_file(target()), "keep me");
}

// Ten thousand records of the worst kinds: the longest number texts, craters
// of the largest size, a type of its own for many (a header each), and the
// bytes that cleaning must handle. Every record keeps its line.
TEST_F(EndToEnd, TenThousandWorstLinesConvert) {
    std::string source_text;
    for (int i = 0; i < 10000; ++i) {
        switch (i % 5) {
            case 0: source_text += make_line("Huge", "-1.8e308", "1.7e308", "1e308", "Crater"); break;
            case 1: source_text += make_line("Own type", "1e400", "-1e400", "1", std::to_string(i)); break;
            case 2: source_text += std::string("Nul\0hidden", 11) + varied_bytes(390); break;  // 401 bytes: 2 reads
            case 3: source_text += make_line("O\x92Neil", "12.5", "0.001", "9.95", "CRATER") + "\r"; break;
            default: source_text += std::string(81, '9') + "\t"; break;
        }
        source_text += "\n";
    }
    // Kind 2 is two reads, so there are 12000 records; the table holds 10000.
    write_file(source(), source_text);
    EXPECT_EQ(run().output, messages({"Loading LUSHGAZ.TXT..."}, "Too many features in lushgaz.txt (more than 10000)"));

    source_text.resize(source_text.size() / 6 * 5);
    std::size_t reads = 0;
    for (std::size_t begin = 0; begin < source_text.size();) {
        std::size_t end = source_text.find('\n', begin);
        end = end == std::string::npos ? source_text.size() : end + 1;
        reads += (end - begin + 398) / 399;
        begin = end;
    }
    ASSERT_LE(reads, 10000u);
    write_file(source(), source_text);
    const RunResult result = run();
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string target_text = read_file(target());
    std::size_t lines = 0, headers = 0;
    for (std::size_t begin = 0; begin < target_text.size();) {
        const std::size_t end = target_text.find("\r\n", begin);
        ASSERT_NE(end, std::string::npos);
        ASSERT_EQ(target_text.find('\n', begin), end + 1) << "a lone LF";
        headers += target_text.compare(begin, 11, "# Start of ") == 0;
        ++lines;
        begin = end + 2;
    }
    EXPECT_EQ(lines - headers, reads);
    EXPECT_GT(headers, 1000u);
    // The exact integer part of 1e308, all 309 digits.
    EXPECT_NE(target_text.find("C1000000000000000010979063629440455417404923096773118463368106829031575854049114915"
                               "3716332897849468889906124966972117251561159028374314008832830700919814604603127166"
                               "4502933027185697489699588559043338384466165001178426897626212945177628091195786707"
                               "458122783970171784415105291802893207873272974885715430223118336 "),
              std::string::npos);
}

// Numbers whose exact value needs more than 64 bits, written with an
// exponent: every build reads them to the same double.
TEST_F(EndToEnd, ExponentFormsReadAsOnEveryPlatform) {
    const std::pair<std::string, std::string> cases[] = {
        {std::string(37, ' ') + "1239531e19", "  0.00 12395309999999999000000000.00 "},
        {std::string(57, ' ') + "43683e21Crater",
         "C43682999999999995707129856 -43682999999999996000000000.00 43682999999999996000000000.00 "},
    };
    for (const auto& [line, converted] : cases) {
        write_file(source(), line + "\n");
        ASSERT_EQ(run().status, 0) << line;
        EXPECT_EQ(read_file(target()), crlf_lines({converted})) << line;
    }
}

TEST_F(EndToEnd, BundledSampleConverts) {
    const std::string sample = GAZCONV_SAMPLE;
    fs::copy_file(sample, source());
    const RunResult result = run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, complete_output());
    const std::string expected = read_file(fs::path(sample).parent_path() / "planet10.gaz");
    EXPECT_EQ(read_file(target()), expected);
}

// Asking for help or the version reads and writes no file, whatever lies in
// the directory.
TEST_F(EndToEnd, HelpAndVersionTouchNoFile) {
    const std::string line_end = windows_build() ? "\r\n" : "\n";
    for (const char* argument : {"--help", "-h", "--version"}) {
        SCOPED_TRACE(argument);
        write_file(source(), example_source());
        write_file(target(), "keep me");
        const auto before = names();
        const auto written_at = fs::last_write_time(target());
        const RunResult asked = run(argument);
        EXPECT_EQ(asked.status, 0);
        EXPECT_EQ(asked.errors, "");
        if (std::string_view(argument) == "--version") {
            EXPECT_EQ(asked.output, "gazconv " GAZCONV_VERSION + line_end);
        } else {
            EXPECT_EQ(asked.output.rfind("Usage: gazconv" + line_end, 0), 0u) << asked.output;
            EXPECT_NE(asked.output.find("--version"), std::string::npos);
            EXPECT_EQ(asked.output.substr(asked.output.size() - line_end.size()), line_end);
        }
        EXPECT_EQ(read_file(target()), "keep me");
        EXPECT_EQ(fs::last_write_time(target()), written_at);
        EXPECT_EQ(read_file(source()), example_source());
        EXPECT_EQ(names(), before);

        fs::remove(source());
        fs::remove(target());
        EXPECT_EQ(run(argument).status, 0);
        EXPECT_TRUE(names().empty());
    }
}

// Every other command line is ignored: it converts as a plain run does.
TEST_F(EndToEnd, OtherCommandLinesConvert) {
    write_file(source(), example_source());
    const RunResult plain = run();
    ASSERT_EQ(plain.status, 0);
    const std::string plain_target = read_file(target());
    for (const char* arguments : {"--help --version", "--version x", "-- --help", "--HELP", "-h -h", "-H", "help",
                                  "--help=", "'--help '", "--vers", "''"}) {
        SCOPED_TRACE(arguments);
        write_file(target(), "old content");
        const RunResult result = run(arguments);
        EXPECT_EQ(result.status, plain.status);
        EXPECT_EQ(result.output, plain.output);
        EXPECT_EQ(read_file(target()), plain_target);
    }
}

// An answer that standard output does not take is a failure, not a success.
TEST_F(EndToEnd, AnswerThatCannotBeWrittenFails) {
    if (windows_build() || !fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    for (const char* argument : {"--help", "--version"}) {
        const std::string command = "cd " + shell_quoted(dir_.string()) + " && " + runner() + " " + shell_quoted(executable()) +
                                    " " + argument + " >/dev/full";
        const int raw = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 255) << argument << ": " << raw;
        EXPECT_TRUE(names().empty()) << argument;
    }
}



// A target that is the source, through a hard link or a symbolic link (in
// an open directory, or one closed to new files): the run changes nothing.
TEST_F(EndToEnd, TargetThatIsTheSourceIsNeverTouched) {
    if (windows_build()) GTEST_SKIP() << "POSIX links";
    if (const auto reason = prepare_nobody()) GTEST_SKIP() << *reason;
    const std::string cannot_create =
        messages({"Loading LUSHGAZ.TXT...", "Sorting features..."}, "Couldn't create planet10.gaz");
    fs::permissions(root_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const struct {
        const char* name;
        std::function<void()> link;
        mode_t directory_mode;
    } cases[] = {
        {"hard link", [&] { fs::create_hard_link(source(), target()); }, 0777},
        {"symbolic link", [&] { fs::create_symlink("lushgaz.txt", target()); }, 0777},
        {"symbolic link by its full path", [&] { fs::create_symlink(source(), target()); }, 0777},
        {"symbolic link, closed directory", [&] { fs::create_symlink("lushgaz.txt", target()); }, 0555},
        {"hard link, closed directory", [&] { fs::create_hard_link(source(), target()); }, 0555},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
        fs::remove(target());
        write_file(source(), example_source());
        ASSERT_EQ(chmod(source().c_str(), 0666), 0);
        c.link();
        ASSERT_EQ(chmod(dir_.c_str(), c.directory_mode), 0);
        ChildSetup setup;
        setup.as_nobody = true;  // whom the closed directory binds
        const RunResult result = run_child(setup);
        ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
        EXPECT_EQ(result.output, cannot_create);
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(read_file(source()), example_source());
        EXPECT_EQ(names(), RUN_FILES);
    }
}

// Every signal that ends a process and may be caught, at every moment of a
// traced run, replacing the target or writing it in place (a second hard
// link): the old target or the complete new one, no temporary file, and the
// run ends by that signal unless it completed first.
TEST_F(EndToEnd, EveryStopSignalAtAnyMomentLeavesOldOrNew) {
    if (windows_build()) GTEST_SKIP() << "no signals under wine";
    write_file(source(), example_source());
    ASSERT_EQ(run().status, 0);
    const std::string expected = read_file(target());
    // Each run gets the next signal of its case in turn, so that every
    // signal meets the moments of the temporary file. The signals beyond the
    // classic ones (a power failure, the real-time ones) on the host alone,
    // where their numbers are those of the program.
    std::vector<int> every_signal = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2,
                                     SIGALRM, SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU};
    std::vector<int> in_place_signals = {SIGINT, SIGTERM, SIGHUP};
    if (runner().empty()) {
        every_signal.insert(every_signal.end(), {SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX});
        in_place_signals.insert(in_place_signals.end(), {SIGPWR, SIGRTMIN});
    }
    // The old file in place is longer than the new text, so that a write in
    // place that is not cut shows.
    const std::string long_old = OLD_TARGET + varied_bytes(expected.size() + 100);
    const struct {
        const char* name;
        std::vector<int> signals;
        bool hard_link;
    } cases[] = {
        {"replaced", every_signal, false},
        {"in place", in_place_signals, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> files =
            c.hard_link ? std::vector<std::string>{"lushgaz.txt", "planet10.gaz", "second.gaz"} : RUN_FILES;
        int olds = 0, news = 0;
        bool reached = true;
        std::size_t runs = 0;
        for (int moment = 0; reached; moment += moment_step(), ++runs) {
            ASSERT_LT(moment, 100000);
            const int signal_number = c.signals[runs % c.signals.size()];
            const std::string old = c.hard_link ? long_old : OLD_TARGET;
            fs::remove(dir_ / "second.gaz");
            write_file(target(), old);
            if (c.hard_link) fs::create_hard_link(target(), dir_ / "second.gaz");
            const auto result = run_interrupted(moment, [&](pid_t pid) { kill(pid, signal_number); }, reached);
            if (!result) GTEST_SKIP() << "ptrace is not permitted here";
            if (reached) {
                EXPECT_TRUE(result->stopped_by == signal_number || result->status == 0)
                    << moment << ", " << strsignal(signal_number) << ": " << result->status << " "
                    << result->stopped_by << " " << result->output;
            }
            // qemu-user tells of a signal that ended its program, in its own words.
            std::string errors = result->errors;
            if (!runner().empty() && errors.starts_with("qemu: uncaught target signal")) errors.clear();
            EXPECT_EQ(errors, "") << moment;
            const std::string left = read_file(target());
            EXPECT_TRUE(left == old || left == expected) << moment << ", " << strsignal(signal_number) << ": " << left;
            if (c.hard_link) {
                EXPECT_EQ(read_file(dir_ / "second.gaz"), left) << moment;
            }
            olds += left == old;
            news += left == expected;
            EXPECT_EQ(names(), files) << moment << ", " << strsignal(signal_number);
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_GT(olds, 10);
        EXPECT_GT(news, 1);
    }
}

// Another program renames its own file over planet10.gaz at any moment of
// the run. A run that ends with "Done!" leaves its gazetteer in place,
// unless the other file came after it: it never writes into the old file
// that no name gives any more.
TEST_F(EndToEnd, TargetReplacedByAnotherProgramAtAnyMoment) {
    if (windows_build()) GTEST_SKIP() << "tracing wine traces wine's own system calls";
    write_file(source(), example_source());
    ASSERT_EQ(run().status, 0);
    const std::string expected = read_file(target());
    const std::string theirs = "another program's file\r\n";
    bool reached = true;
    for (int moment = 0; reached; moment += moment_step()) {
        ASSERT_LT(moment, 100000);
        write_file(target(), OLD_TARGET);
        bool ours_before = false;
        const auto result = run_interrupted(
            moment,
            [&](pid_t) {
                ours_before = read_file(target()) == expected;
                write_file(root_ / "theirs.gaz", theirs);
                fs::rename(root_ / "theirs.gaz", target());
            },
            reached);
        if (!result) GTEST_SKIP() << "ptrace is not permitted here";
        const std::string left = read_file(target());
        if (!reached) continue;
        if (result->status == 0) {
            EXPECT_EQ(result->output, complete_output()) << moment;
            EXPECT_TRUE(left == expected || (left == theirs && ours_before)) << moment << ": " << left;
        } else {
            EXPECT_EQ(left, theirs) << moment << ": " << result->output;
        }
        EXPECT_EQ(names(), RUN_FILES) << moment;
        if (::testing::Test::HasFailure()) return;
    }
}

// A stop signal ignored when the run starts (nohup) stays ignored.
TEST_F(EndToEnd, StopSignalIgnoredAtStartStaysIgnored) {
    if (windows_build()) GTEST_SKIP() << "no signals under wine";
    write_file(source(), example_source());
    ASSERT_EQ(run().status, 0);
    const std::string expected = read_file(target());
    ChildSetup ignoring;
    ignoring.ignored_signals = {SIGHUP, SIGUSR1};
    bool reached = true;
    for (int moment = 0; reached; moment += moment_step(3)) {
        ASSERT_LT(moment, 100000);
        write_file(target(), OLD_TARGET);
        const auto result = run_interrupted(
            moment, [&](pid_t pid) { kill(pid, SIGHUP); kill(pid, SIGUSR1); }, reached, ignoring);
        if (!result) GTEST_SKIP() << "ptrace is not permitted here";
        EXPECT_EQ(result->status, 0) << moment << ": " << result->stopped_by;
        EXPECT_EQ(result->output, complete_output()) << moment;
        EXPECT_EQ(read_file(target()), expected) << moment;
        if (::testing::Test::HasFailure()) return;
    }
}

// Root sets up the case that fs.protected_symlinks is for: a link of one
// user in a sticky directory open to all, followed by another user. The
// kernel refuses to follow it, and so does the run, where a shell's ">"
// gets "Permission denied": the file that it names keeps its content.
TEST_F(EndToEnd, LinkThatTheKernelWillNotFollowIsNotFollowed) {
    if (windows_build()) GTEST_SKIP() << "POSIX links";
    if (const auto reason = prepare_nobody()) GTEST_SKIP() << *reason;
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make a link of another user";
    const fs::path setting = "/proc/sys/fs/protected_symlinks";
    const std::string before = read_file(setting);
    if (before != "1\n") {
        std::ofstream(setting) << "1\n";
        if (read_file(setting) != "1\n") GTEST_SKIP() << "fs.protected_symlinks is off and cannot be set here";
    }
    struct Restore {
        fs::path setting;
        std::string value;
        ~Restore() {
            if (value != "1\n") std::ofstream(setting) << value;
        }
    } restore{setting, before};
    fs::permissions(root_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    ASSERT_EQ(chmod(dir_.c_str(), 01777), 0);
    write_file(source(), example_source());
    ASSERT_EQ(chmod(source().c_str(), 0644), 0);
    const fs::path named = root_ / "named.gaz";
    write_file(named, OLD_TARGET);
    ASSERT_EQ(chmod(named.c_str(), 0666), 0);
    fs::create_symlink(named, target());
    ASSERT_EQ(lchown(target().c_str(), 1, 1), 0);  // the link is daemon's; nobody runs
    ChildSetup setup;
    setup.as_nobody = true;
    const RunResult result = run_child(setup);
    EXPECT_EQ(result.output, messages({"Loading LUSHGAZ.TXT...", "Sorting features..."}, "Couldn't create planet10.gaz"));
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(read_file(named), OLD_TARGET);
    EXPECT_EQ(fs::read_symlink(target()), named);
    EXPECT_EQ(names(), RUN_FILES);
    EXPECT_EQ(names_in(root_), (std::vector<std::string>{"named.gaz", "program", "work"}));
}

// Under every limit of its address space, from too small to start to more
// than enough: the run completes, or says that memory ran out and leaves
// the old target; never an abort, text on standard error or a temporary file.
TEST_F(EndToEnd, MemoryRunningOutIsAMessage) {
    if (windows_build() || !runner().empty()) GTEST_SKIP() << "an address-space limit binds the emulator too";
    std::string source_text;
    for (int i = 0; i < 10000; ++i) source_text += make_line(std::to_string(i), "1e300", "-2", "1e200", "Crater") + "\n";
    write_file(source(), source_text);
    const RunResult full = run();
    if (full.status != 0) GTEST_SKIP() << "the large conversion fails here: " << full.output;
    const std::string expected = read_file(target());
    int completes = 0, short_of_memory = 0;
    for (const bool hard_link : {false, true}) {
        // One run under a limit of `kilobytes`: false where it was too little
        // to load the program (or its shared libraries) at all.
        int complete_in_a_row = 0;
        bool sanitized = false;
        const auto run_under = [&](rlim_t kilobytes) {
            SCOPED_TRACE(std::to_string(kilobytes) + " KiB" + (hard_link ? ", in place" : ""));
            fs::remove(dir_ / "second.gaz");
            write_file(target(), OLD_TARGET);
            if (hard_link) fs::create_hard_link(target(), dir_ / "second.gaz");
            ChildSetup setup;
            setup.address_space_limit = kilobytes << 10;
            const RunResult result = run_child(setup);
            sanitized = result.errors.find("Sanitizer") != std::string::npos;
            const bool started = !result.output.empty() ||
                                 (result.status != 127 && result.stopped_by != SIGSEGV && result.stopped_by != SIGKILL);
            if (!started || sanitized) return false;
            EXPECT_EQ(result.errors, "");
            EXPECT_EQ(result.stopped_by, 0);
            EXPECT_EQ(names().size(), hard_link ? 3u : 2u);
            if (result.status == 0) {
                ++completes;
                ++complete_in_a_row;
                EXPECT_EQ(read_file(target()), expected);
            } else {
                ++short_of_memory;
                complete_in_a_row = 0;
                EXPECT_TRUE(result.output.ends_with("Not enough memory to convert lushgaz.txt")) << result.output;
                EXPECT_EQ(result.status, 255);
                EXPECT_EQ(read_file(target()), OLD_TARGET);
            }
            return true;
        };
        // Limits 128 KiB apart, until eight in a row are enough; around the
        // least that starts the program, every page: there the C++ library's
        // reserve for exceptions, had before main, may be missing, and a
        // failed allocation must still end in the message.
        bool started_once = false;
        for (rlim_t kilobytes = 256; complete_in_a_row < 8 && kilobytes < (256u << 10); kilobytes += 128) {
            const bool started = run_under(kilobytes);
            if (sanitized) GTEST_SKIP() << "a sanitizer's shadow memory does not fit under a limit";
            if (::testing::Test::HasFailure()) return;
            if (!started || started_once) continue;
            started_once = true;
            for (rlim_t fine = kilobytes - 124; fine < kilobytes + 128; fine += 4) {
                run_under(fine);
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
    std::printf("%d runs complete, %d short of memory\n", completes, short_of_memory);
    if (short_of_memory == 0) GTEST_SKIP() << "no limit both starts the program and binds it (a sanitizer build?)";
    EXPECT_GT(completes, 0);
}

// A target bind-mounted over another file, as a container's volume is: it
// cannot be renamed over, so it is written in place.
TEST_F(EndToEnd, BindMountedTargetIsWrittenInPlace) {
    if (windows_build()) GTEST_SKIP() << "POSIX mounts";
    write_file(source(), example_source());
    ASSERT_EQ(run().status, 0);
    const std::string expected = read_file(target());
    write_file(target(), OLD_TARGET);
    const fs::path volume = root_ / "volume.gaz";
    write_file(volume, OLD_TARGET);
    // The mount lives in a mount namespace of the run's own, which ends with
    // it: nothing of the machine's mounts changes.
    const std::string mount = "mount --bind " + shell_quoted(volume.string()) + " " + shell_quoted(target().string());
    // The reason a skip gives is the one that was met: the probe's own
    // words where root has unshare but may not mount (in a chroot, say,
    // where the propagation of mounts cannot change).
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount";
    if (std::system("command -v unshare >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs unshare (util-linux)";
    const fs::path said = root_ / "unshare.txt";
    if (std::system(("unshare --mount --propagation private sh -c " + shell_quoted(mount) + " 2>" +
                     shell_quoted(said.string()))
                        .c_str()) != 0) {
        std::string words = read_file(said);
        words = words.substr(0, words.find('\n'));
        GTEST_SKIP() << "no bind mount here: " << (words.empty() ? "unshare and mount failed" : words);
    }
    const RunResult result =
        run("", "unshare --mount --propagation private sh -c " + shell_quoted(mount + " && exec \"$@\"") + " sh");
    EXPECT_EQ(result.output, complete_output());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(volume), expected);
    EXPECT_EQ(read_file(target()), OLD_TARGET) << "the file under the mount";
    EXPECT_EQ(names(), RUN_FILES);
}

// A user who may set the set-user-ID and set-group-ID bits of a target
// keeps them on the file that replaces it, however the kernel clears them
// on writes.
TEST_F(EndToEnd, ReplacedTargetKeepsItsModeForAnyUser) {
    if (windows_build()) GTEST_SKIP() << "POSIX permissions";
    if (const auto reason = prepare_nobody()) GTEST_SKIP() << *reason;
    write_file(source(), example_source());
    ASSERT_EQ(run().status, 0);
    const std::string expected = read_file(target());
    fs::permissions(root_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    write_file(target(), OLD_TARGET);
    const bool root = geteuid() == 0;
    const uid_t user = root ? 65534 : geteuid();
    const gid_t group = root ? 65534 : getegid();
    if (root) {
        ASSERT_EQ(chown(target().c_str(), user, group), 0);
    }
    for (const mode_t mode : {04751u, 02640u, 06755u, 01600u}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(target().c_str(), mode), 0);
        ChildSetup setup;
        setup.as_nobody = true;
        ASSERT_EQ(run_child(setup).status, 0);
        struct stat status;
        ASSERT_EQ(stat(target().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode);
        EXPECT_EQ(status.st_uid, user);
        EXPECT_EQ(status.st_gid, group);
        EXPECT_EQ(status.st_nlink, 1u);
        EXPECT_EQ(read_file(target()), expected);
        EXPECT_EQ(names(), RUN_FILES);
    }
}


// Links keep their meaning in every build: a symbolic link stays a link with
// the new gazetteer in the file that it names, a second hard link sees the
// new gazetteer, and a link to the source changes nothing.
TEST_F(EndToEnd, LinksKeepTheirMeaningOnEveryPlatform) {
    write_file(source(), example_source());
    ASSERT_EQ(run().status, 0);
    const std::string expected = read_file(target());
    const std::string cannot_create =
        messages({"Loading LUSHGAZ.TXT...", "Sorting features..."}, "Couldn't create planet10.gaz");
    fs::create_directory(dir_ / "elsewhere");
    const fs::path named = dir_ / "elsewhere" / "named.gaz";

    fs::remove(target());
    write_file(named, OLD_TARGET);
    fs::create_symlink("elsewhere/named.gaz", target());
    RunResult result = run();
    EXPECT_EQ(result.output, complete_output());
    EXPECT_TRUE(fs::is_symlink(target()));
    EXPECT_EQ(read_file(named), expected);
    EXPECT_EQ(names_in(dir_ / "elsewhere"), std::vector<std::string>{"named.gaz"});

    fs::remove(target());
    write_file(target(), OLD_TARGET);
    fs::create_hard_link(target(), named.string() + ".second");
    result = run();
    EXPECT_EQ(result.output, complete_output());
    EXPECT_EQ(read_file(named.string() + ".second"), expected);
    EXPECT_TRUE(fs::equivalent(target(), named.string() + ".second"));
    fs::remove(named.string() + ".second");

    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard link to the source" : "symbolic link to the source");
        fs::remove(target());
        if (hard) {
            fs::create_hard_link(source(), target());
        } else {
            fs::create_symlink("lushgaz.txt", target());
        }
        result = run();
        EXPECT_EQ(result.output, cannot_create);
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(read_file(source()), example_source());
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"elsewhere", "lushgaz.txt", "planet10.gaz"}));
}

// The Windows attributes of a replaced target (wine keeps them as the
// extended attribute user.DOSATTRIB) stay on the file that replaces it.
TEST_F(EndToEnd, ReplacedTargetKeepsItsWindowsAttributes) {
    if (!windows_build()) GTEST_SKIP() << "Windows file attributes";
    write_file(source(), example_source());
    write_file(target(), OLD_TARGET);
    const std::string hidden = "0x2";
    if (setxattr(target().c_str(), "user.DOSATTRIB", hidden.data(), hidden.size(), 0) != 0) {
        GTEST_SKIP() << "no extended attributes here, where wine keeps the attributes";
    }
    ASSERT_EQ(run().output, complete_output());
    char kept[16] = {};
    const ssize_t size = getxattr(target().c_str(), "user.DOSATTRIB", kept, sizeof kept);
    EXPECT_EQ(std::string(kept, size > 0 ? static_cast<std::size_t>(size) : 0), hidden);
    EXPECT_NE(read_file(target()), OLD_TARGET);
}

// Resumes a traced process, passing on the signal that stopped it, until it
// stops at the entry to or exit from a system call: gives that call, or
// nothing once the process has ended. A signal met on the way is kept in
// `last_signal`.
std::optional<__ptrace_syscall_info> next_system_call(pid_t pid, int& raw, int& last_signal) {
    for (;;) {
        resume_to_next_system_call(pid, raw);
        if (waitpid(pid, &raw, 0) != pid || !WIFSTOPPED(raw)) return std::nullopt;
        if (WSTOPSIG(raw) == (SIGTRAP | 0x80)) break;
        if (WSTOPSIG(raw) != SIGTRAP) last_signal = WSTOPSIG(raw);
    }
    __ptrace_syscall_info call = {};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof call, &call) <= 0) {
        ADD_FAILURE() << "no PTRACE_GET_SYSCALL_INFO: " << std::strerror(errno);
        kill(pid, SIGKILL);
        return std::nullopt;
    }
    return call;
}

// Whether a system call, seen at its entry, writes to the temporary file:
// write, writev or pwrite64, in 32-bit or 64-bit numbering.
bool writes_temporary_file(pid_t pid, const __ptrace_syscall_info& call) {
    const std::uint64_t number = call.entry.nr;
    const bool write = call.arch == AUDIT_ARCH_I386 ? number == 4 || number == 146 || number == 181
                                                    : number == 1 || number == 18 || number == 20;
    if (!write) return false;
    char named[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(call.entry.args[0]);
    const ssize_t size = readlink(link.c_str(), named, sizeof named);
    return size > 4 && std::string_view(named, static_cast<std::size_t>(size)).ends_with(".tmp");
}

// Whether a system call numbered `number` returns from a signal handler.
bool returns_from_signal(std::uint32_t arch, std::uint64_t number) {
    return arch == AUDIT_ARCH_I386 ? number == 119 || number == 173 : number == 15;
}

// Ctrl-C, as wine passes SIGINT on to the console handler, at the entry to
// and the exit from each write to the temporary file. The run is held there
// while the handler removes the temporary file and ends the process, so it
// cannot finish first: each stop leaves the target as it was.
TEST_F(EndToEnd, ConsoleStopRemovesTheTemporaryFile) {
    if (!windows_build()) GTEST_SKIP() << "the console events of Windows, under wine";
    write_file(source(), example_source());
    ASSERT_EQ(run().status, 0);
    int held = 0;
    for (bool reached = true; reached; ++held) {
        ASSERT_LT(held, 1000);
        SCOPED_TRACE(held);
        write_file(target(), OLD_TARGET);
        ChildSetup setup;
        setup.traced = true;
        const pid_t pid = start(setup);
        int raw = 0;
        ASSERT_EQ(waitpid(pid, &raw, 0), pid);
        if (WIFEXITED(raw) && WEXITSTATUS(raw) == 126) GTEST_SKIP() << "ptrace is not permitted here";
        ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD);
        std::optional<__ptrace_syscall_info> call;
        int signalled = 0;
        bool writing = false;
        for (int seen = 0; (call = next_system_call(pid, raw, signalled));) {
            if (call->op == PTRACE_SYSCALL_INFO_ENTRY) writing = writes_temporary_file(pid, *call);
            if (writing && seen++ == held) break;
        }
        reached = call.has_value();
        if (reached) {
            // The held thread takes the signal, and wine's handler starts the
            // console handler's thread and returns. From that return on, the
            // run is held until the console handler has ended the process.
            kill(pid, SIGINT);
            std::uint64_t entered = 0;
            while ((call = next_system_call(pid, raw, signalled))) {
                if (call->op == PTRACE_SYSCALL_INFO_ENTRY) {
                    entered = call->entry.nr;
                } else if (signalled == SIGINT && returns_from_signal(call->arch, entered)) {
                    break;
                }
            }
        }
        const RunResult result = finish(pid);
        if (reached) {
            EXPECT_EQ(read_file(target()), OLD_TARGET);
            EXPECT_FALSE(result.output.ends_with("Done!")) << result.output;
        } else {
            EXPECT_EQ(result.output, complete_output());
        }
        EXPECT_EQ(names(), RUN_FILES);
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(held, 2) << "the entry to and exit from a write were held";
}


// A line longer than a read is taken in reads of 399 bytes, each starting
// at its own byte: the same gazetteer as the reads' bytes written as lines
// of their own. The bytes differ by their position, so a read that starts
// or ends a byte off shows.
TEST_F(EndToEnd, LongLinesAreTakenInReadsAtTheirBytes) {
    std::string long_line, split;
    for (int piece = 0; piece < 3; ++piece) {
        std::string read = make_line("Piece " + std::to_string(piece), std::to_string(piece + 1), "2.5", "12",
                                     piece == 1 ? "Crater" : "Mare");
        read += varied_bytes(399 - read.size());
        read[read.size() - 1 - static_cast<std::size_t>(piece)] = static_cast<char>('0' + piece);
        long_line += read;
        split += read.substr(0, 82) + "\n";
    }
    long_line.pop_back();  // the line's LF ends its third read
    write_file(source(), long_line + "\n" + varied_bytes(500) + "\n");
    ASSERT_EQ(run().status, 0);
    const std::string from_long = read_file(target());
    write_file(source(), split + varied_bytes(399).substr(0, 82) + "\n" + varied_bytes(500).substr(399, 82) + "\n");
    ASSERT_EQ(run().status, 0);
    EXPECT_EQ(from_long, read_file(target()));
    for (const char* name : {"Piece 0\r\n", "Piece 1\r\n", "Piece 2\r\n"}) {
        EXPECT_NE(from_long.find(name), std::string::npos) << name;
    }
}

// The temporary file is private (0600) while it is written; the replaced
// target's permission bits come once it is complete.
TEST_F(EndToEnd, TemporaryFileIsPrivateWhileWritten) {
    if (windows_build() || !runner().empty()) GTEST_SKIP() << "POSIX permissions, seen by tracing the program itself";
    write_file(source(), example_source());
    write_file(target(), OLD_TARGET);
    ASSERT_EQ(chmod(target().c_str(), 0644), 0);
    ChildSetup setup;
    setup.traced = true;
    setup.umask_bits = 0;
    const pid_t pid = start(setup);
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    if (WIFEXITED(raw) && WEXITSTATUS(raw) == 126) GTEST_SKIP() << "ptrace is not permitted here";
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD);
    std::optional<__ptrace_syscall_info> call;
    int signalled = 0;
    mode_t written_mode = 0;
    while ((call = next_system_call(pid, raw, signalled))) {
        if (call->op == PTRACE_SYSCALL_INFO_ENTRY && writes_temporary_file(pid, *call)) {
            struct stat status;
            const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(call->entry.args[0]);
            if (stat(link.c_str(), &status) == 0) written_mode = status.st_mode & 07777;
            break;
        }
    }
    kill(pid, SIGKILL);
    finish(pid);
    EXPECT_EQ(written_mode, 0600u) << "the temporary file while it is written";
    EXPECT_EQ(read_file(target()), OLD_TARGET);

    fs::remove_all(dir_);
    fs::create_directory(dir_);
    write_file(source(), example_source());
    write_file(target(), OLD_TARGET);
    ASSERT_EQ(chmod(target().c_str(), 0664), 0);
    ChildSetup plain;
    plain.umask_bits = 077;
    ASSERT_EQ(run_child(plain).status, 0);
    struct stat status;
    ASSERT_EQ(stat(target().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0664u);
}

// An access ACL as setfacl makes it, in the kernel's form: the owner rw,
// user 65534 r, the group r, the mask r, others nothing.
std::string access_acl() {
    std::string value;
    auto put = [&](std::uint32_t word, int bytes) {
        for (int i = 0; i < bytes; ++i) value += static_cast<char>((word >> (8 * i)) & 0xFF);
    };
    put(2, 4);  // the version
    const std::uint32_t entries[][3] = {{0x01, 6, 0}, {0x02, 4, 65534}, {0x04, 4, 0}, {0x10, 4, 0}, {0x20, 0, 0}};
    for (const auto& entry : entries) {
        put(entry[0], 2);
        put(entry[1], 2);
        put(entry[2], 4);
    }
    return value;
}

std::string attribute_of(const fs::path& path, const char* name) {
    char value[256];
    const ssize_t size = getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(size));
}

// A replaced target keeps its extended attributes and its ACL.
TEST_F(EndToEnd, ReplacedTargetKeepsExtendedAttributesAndAcl) {
    if (windows_build()) GTEST_SKIP() << "POSIX extended attributes";
    write_file(source(), example_source());
    ASSERT_EQ(run().status, 0);
    const std::string expected = read_file(target());
    write_file(target(), OLD_TARGET);
    if (setxattr(target().c_str(), "user.gazconv.note", "kept", 4, 0) != 0) {
        GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
    }
    const std::string acl = access_acl();
    const bool with_acl = setxattr(target().c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    const std::string acl_set = attribute_of(target(), "system.posix_acl_access");
    struct stat before;
    ASSERT_EQ(stat(target().c_str(), &before), 0);
    EXPECT_EQ(run().output, complete_output());
    struct stat after;
    ASSERT_EQ(stat(target().c_str(), &after), 0);
    // The cross builds, run under an emulator, have no libattr and libacl
    // for their target: they write such a target in place, which keeps
    // everything that it has too.
    if (runner().empty()) {
        EXPECT_NE(after.st_ino, before.st_ino) << "replaced";
    }
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(read_file(target()), expected);
    EXPECT_EQ(attribute_of(target(), "user.gazconv.note"), "kept");
    if (!with_acl) GTEST_SKIP() << "the user attribute is kept; no ACL here";
    EXPECT_EQ(attribute_of(target(), "system.posix_acl_access"), acl_set);
}

// SIGKILL at every moment of a run that writes a target in place (a second
// hard link), the old file longer than the new text: the target, through
// both links, is never empty nor cut short; it is the old file, the new one,
// or the new text's first part over the old bytes.
TEST_F(EndToEnd, InPlaceWriteKilledAtAnyMomentIsNeverEmpty) {
    if (windows_build()) GTEST_SKIP() << "no signals under wine";
    write_file(source(), example_source());
    ASSERT_EQ(run().status, 0);
    const std::string expected = read_file(target());
    const std::string old = OLD_TARGET + varied_bytes(expected.size() + 100);
    int olds = 0, news = 0;
    bool reached = true;
    for (int moment = 0; reached; moment += moment_step()) {
        ASSERT_LT(moment, 100000);
        fs::remove(dir_ / "second.gaz");
        write_file(target(), old);
        fs::create_hard_link(target(), dir_ / "second.gaz");
        const auto result = run_interrupted(moment, [&](pid_t pid) { kill(pid, SIGKILL); }, reached);
        if (!result) GTEST_SKIP() << "ptrace is not permitted here";
        const std::string left = read_file(target());
        bool new_over_old = left == expected;
        for (std::size_t k = 0; k <= expected.size() && !new_over_old; ++k) {
            new_over_old = left == expected.substr(0, k) + old.substr(k);
        }
        EXPECT_TRUE(left == old || new_over_old) << moment << ": \"" << left << "\"";
        EXPECT_EQ(read_file(dir_ / "second.gaz"), left) << moment;
        olds += left == old;
        news += left == expected;
        EXPECT_EQ(names(), (std::vector<std::string>{"lushgaz.txt", "planet10.gaz", "second.gaz"})) << moment;
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(olds, 10);
    EXPECT_GT(news, 1);
}

// A symbolic link in a folder whose path is longer than PATH_MAX: its file
// is replaced, as a shell's ">" could write it. The folders are made and
// removed by relative names, one at a time.
TEST_F(EndToEnd, SymbolicLinkInAFolderDeeperThanPathMax) {
    if (windows_build()) GTEST_SKIP() << "POSIX paths";
    write_file(source(), example_source());
    ASSERT_EQ(run().status, 0);
    const std::string expected = read_file(target());
    const fs::path back = fs::current_path();
    std::vector<std::string> levels;
    for (int level = 0; level < 25; ++level) levels.push_back(std::string(200, static_cast<char>('a' + level)));
    ASSERT_GT(levels.size() * 201, static_cast<std::size_t>(PATH_MAX));
    auto enter = [&] {
        fs::current_path(dir_);
        for (const std::string& level : levels) {
            mkdir(level.c_str(), 0755);
            if (chdir(level.c_str()) != 0) return false;
        }
        return true;
    };
    ASSERT_TRUE(enter());
    write_file("lushgaz.txt", example_source());
    write_file("named.gaz", OLD_TARGET);
    fs::create_directory("sub");
    fs::create_symlink("sub/../named.gaz", "planet10.gaz");
    fs::current_path(back);
    ChildSetup setup;
    setup.entered = levels;
    const RunResult result = run_child(setup);
    EXPECT_EQ(result.output, complete_output());
    ASSERT_TRUE(enter());
    EXPECT_EQ(read_file("named.gaz"), expected);
    EXPECT_TRUE(fs::is_symlink("planet10.gaz"));
    EXPECT_EQ(names_in("."), (std::vector<std::string>{"lushgaz.txt", "named.gaz", "planet10.gaz", "sub"}));
    for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
        for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path().filename());
        if (chdir("..") != 0) break;
    }
    fs::current_path(back);
    fs::remove_all(dir_ / levels.front());
}

// A symbolic link below a folder that the user may not search, entered
// before it was closed: its file is replaced or written in place, as a
// shell's ">" could write it.
TEST_F(EndToEnd, SymbolicLinkBelowAFolderThatMayNotBeSearched) {
    if (windows_build()) GTEST_SKIP() << "POSIX permissions";
    if (const auto reason = prepare_nobody()) GTEST_SKIP() << *reason;
    write_file(source(), example_source());
    ASSERT_EQ(run().status, 0);
    const std::string expected = read_file(target());
    const fs::path inner = dir_ / "inner";
    fs::create_directory(inner);
    ASSERT_EQ(chmod(inner.c_str(), 0777), 0);
    write_file(inner / "lushgaz.txt", example_source());
    write_file(inner / "named.gaz", OLD_TARGET);
    ASSERT_EQ(chmod((inner / "named.gaz").c_str(), 0666), 0);
    fs::create_symlink("named.gaz", inner / "planet10.gaz");
    ChildSetup setup;
    setup.as_nobody = true;
    setup.entered = {"inner"};
    setup.closed_after_entering = dir_.string();
    const RunResult result = run_child(setup);
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    EXPECT_EQ(result.output, complete_output());
    EXPECT_EQ(read_file(inner / "named.gaz"), expected);
    EXPECT_TRUE(fs::is_symlink(inner / "planet10.gaz"));
    EXPECT_EQ(names_in(inner), (std::vector<std::string>{"lushgaz.txt", "named.gaz", "planet10.gaz"}));
}

// Standard streams closed in a chroot that has no /dev/null: no file of the
// run takes descriptor 0, 1 or 2, so no message lands in planet10.gaz.
TEST_F(EndToEnd, ClosedStandardStreamsWithoutDevNullKeepMessagesOutOfTheGazetteer) {
    if (!runner().empty() || windows_build()) GTEST_SKIP() << "the program runs under " << runner();
    if (geteuid() != 0) GTEST_SKIP() << "only root may chroot";
    write_file(source(), example_source());
    ASSERT_EQ(run().output, complete_output());
    const std::string expected = read_file(target());
    const fs::path jail = root_ / "jail";
    fs::create_directory(jail);
    fs::copy_file(program_, jail / "gazconv");
    for (const std::vector<int>& closed : {std::vector<int>{0, 1}, std::vector<int>{0, 1, 2}, std::vector<int>{1}}) {
        SCOPED_TRACE(std::to_string(closed.size()) + " closed, the first " + std::to_string(closed.front()));
        std::error_code ignored;
        fs::remove(jail / "planet10.gaz", ignored);
        write_file(jail / "lushgaz.txt", example_source());
        const int status = run_jailed(jail, closed, {"/gazconv"});
        if (status == 127) GTEST_SKIP() << "the program does not start in a chroot (not linked statically)";
        ASSERT_NE(status, JAIL_STATUS_NO_ROOT) << "cannot enter the chroot";
        EXPECT_EQ(status, 0);
        EXPECT_EQ(read_file(jail / "planet10.gaz"), expected);
        EXPECT_EQ(names_in(jail), (std::vector<std::string>{"gazconv", "lushgaz.txt", "planet10.gaz"}));
    }
}

// Sets or clears chattr flags of `path`: false where that cannot be done
// here (no chattr, not root, a file system without them).
bool change_flags(const fs::path& path, const char* change) {
    const std::string command = "chattr " + std::string(change) + " " + shell_quoted(path.string()) + " 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// Clears a folder's flags when the test ends, whatever it found.
struct FlagsCleared {
    fs::path path;
    ~FlagsCleared() { change_flags(path, "-ai"); }
};

ino_t inode_of(const fs::path& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// An append-only folder (chattr +a) takes new names but neither renames
// nor removals: the target is written in place, with no temporary file
// made that could never be removed; a missing one is not created.
TEST_F(EndToEnd, AppendOnlyFolderIsWrittenInPlace) {
    if (windows_build()) GTEST_SKIP() << "no chattr flags on Windows";
    write_file(source(), example_source());
    write_file(target(), "old\r\n");
    const ino_t inode = inode_of(target());
    if (!change_flags(dir_, "+a")) GTEST_SKIP() << "chattr +a cannot be set here (root on ext4, XFS or btrfs)";
    const FlagsCleared cleared{dir_};
    const RunResult result = run();
    EXPECT_EQ(result.output, complete_output());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(inode_of(target()), inode) << "written in place";
    EXPECT_EQ(names(), (std::vector<std::string>{"lushgaz.txt", "planet10.gaz"}));
    change_flags(dir_, "-a");
    const std::string expected = read_file(target());
    fs::remove(target());
    ASSERT_TRUE(change_flags(dir_, "+a"));
    const RunResult missing = run();
    EXPECT_EQ(missing.output, messages({"Loading LUSHGAZ.TXT...", "Sorting features..."}, "Couldn't create planet10.gaz"));
    EXPECT_EQ(names(), std::vector<std::string>{"lushgaz.txt"});
    EXPECT_FALSE(expected.empty());
}

// A write-only planet10.gaz (0200) with a user attribute: the attribute
// cannot be read to be copied, which is a reason to write it in place,
// keeping it, not a failed write.
TEST_F(EndToEnd, WriteOnlyTargetWithAnAttributeIsWrittenInPlace) {
    if (windows_build()) GTEST_SKIP() << "no extended attributes on Windows";
    if (const auto reason = prepare_nobody()) GTEST_SKIP() << *reason;
    write_file(source(), example_source());
    ASSERT_EQ(chmod(source().c_str(), 0644), 0);
    write_file(target(), "old\r\n");
    if (setxattr(target().c_str(), "user.gazconv.note", "kept", 4, 0) != 0) {
        GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
    }
    ASSERT_EQ(chmod(target().c_str(), 0200), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(target().c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(dir_.c_str(), 65534, 65534), 0);
    }
    const ino_t inode = inode_of(target());
    ChildSetup setup;
    setup.as_nobody = true;
    const RunResult result = run_child(setup);
    EXPECT_EQ(result.output, complete_output());
    EXPECT_EQ(inode_of(target()), inode) << "written in place";
    EXPECT_EQ(names(), (std::vector<std::string>{"lushgaz.txt", "planet10.gaz"}));
    ASSERT_EQ(chmod(target().c_str(), 0600), 0);
    char value[16];
    EXPECT_EQ(getxattr(target().c_str(), "user.gazconv.note", value, sizeof value), 4);
    EXPECT_NE(read_file(target()), "old\r\n");
}

// A hard-linked planet10.gaz, written in place, that no byte of the write
// reached (a file-size limit of 0): not said to be incomplete, as it is
// as it was, its links alike.
TEST_F(EndToEnd, UntouchedHardLinkedTargetIsNotIncomplete) {
    if (windows_build()) GTEST_SKIP() << "wine meets a file-size limit otherwise than a POSIX program";
    write_file(source(), example_source());
    write_file(target(), "old\r\n");
    fs::create_hard_link(target(), dir_ / "second.gaz");
    ChildSetup setup;
    setup.file_size_limit = 0;
    const RunResult result = run_child(setup);
    EXPECT_EQ(result.output, messages({"Loading LUSHGAZ.TXT...", "Sorting features...", "Writing new PLANET10.GAZ..."},
                                      "Couldn't write planet10.gaz"));
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(read_file(target()), "old\r\n");
    EXPECT_EQ(read_file(dir_ / "second.gaz"), "old\r\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"lushgaz.txt", "planet10.gaz", "second.gaz"}));
}

// The chattr flags of planet10.gaz, as lsattr shows them, or nothing.
std::string flags_of(const fs::path& path) {
    const std::string command = "lsattr -d " + shell_quoted(path.string()) + " 2>/dev/null";
    FILE* shown = popen(command.c_str(), "r");
    if (shown == nullptr) return {};
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, shown) != nullptr;
    pclose(shown);
    const std::string text = read ? line : "";
    return text.substr(0, text.find(' '));
}

// A replaced planet10.gaz keeps the flags that its owner set (nodump,
// noatime, sync), as a new file would lose them.
TEST_F(EndToEnd, ReplacedTargetKeepsItsFlags) {
    if (windows_build()) GTEST_SKIP() << "no chattr flags on Windows";
    write_file(source(), example_source());
    write_file(target(), "old\r\n");
    if (!change_flags(target(), "+dAS")) GTEST_SKIP() << "chattr +dAS cannot be set here (ext4, XFS or btrfs)";
    const std::string before = flags_of(target());
    const ino_t inode = inode_of(target());
    const RunResult result = run();
    EXPECT_EQ(result.output, complete_output());
    EXPECT_NE(inode_of(target()), inode) << "replaced";
    EXPECT_EQ(flags_of(target()), before);
    EXPECT_NE(read_file(target()), "old\r\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"lushgaz.txt", "planet10.gaz"}));
}

// A dangling planet10.gaz under a file-size limit of 0: the run fails and
// leaves no file where the link leads, where there was none.
TEST_F(EndToEnd, DanglingLinkLeavesNoFileWhenTheRunFails) {
    if (windows_build()) GTEST_SKIP() << "wine meets a file-size limit otherwise than a POSIX program";
    write_file(source(), example_source());
    fs::create_directory(dir_ / "elsewhere");
    fs::create_symlink("elsewhere/made.gaz", target());
    ChildSetup setup;
    setup.file_size_limit = 0;
    const RunResult result = run_child(setup);
    EXPECT_EQ(result.output, messages({"Loading LUSHGAZ.TXT...", "Sorting features...", "Writing new PLANET10.GAZ..."},
                                      "Couldn't write planet10.gaz"));
    EXPECT_EQ(result.status, 255);
    EXPECT_TRUE(names_in(dir_ / "elsewhere").empty()) << "a file where there was none";
    EXPECT_EQ(names(), (std::vector<std::string>{"elsewhere", "lushgaz.txt", "planet10.gaz"}));
    EXPECT_EQ(run().output, complete_output());
    EXPECT_TRUE(fs::is_symlink(target()));
    EXPECT_EQ(names_in(dir_ / "elsewhere"), std::vector<std::string>{"made.gaz"});
}

}  // namespace
