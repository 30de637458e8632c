// Runs the built gazconv-import (and then gazconv) in fresh temporary
// directories: exit statuses, standard output and error, and the files
// left behind, byte for byte. The programs are those built beside the
// tests, or those that the variables GAZCONV_IMPORT_EXE and GAZCONV_EXE
// name, run with the command that GAZCONV_RUNNER holds (wine).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "file_bytes.h"
#include "import_bad_inputs.h"
#include "jailed_run.h"

namespace {

namespace fs = std::filesystem;
using namespace gazconv::testing;

// Runs the built programs as child processes, each test in a Folder of its own, and compares exit
// status, streams and the files left with what is expected. import_in and gazconv_in pick the
// executable; run_in forks, enters the folder, runs the program and hands back a ProgramRun. Tests
// that use both programs run the importer first, since gazconv loads the lushgaz.txt that it
// wrote. The closed-streams test goes through run_jailed instead, as it needs a chroot and missing
// descriptors.
const std::string DATA = GAZCONV_TEST_DATA;
const std::string OLD_OUTPUT = "an old lushgaz.txt\r\n";

// Only an unset variable falls back to the built-in value: one that is set but empty gives an
// empty string.
std::string setting(const char* name, const char* built_in) {
    const char* value = std::getenv(name);
    return value ? value : built_in;
}

std::string import_executable() { return setting("GAZCONV_IMPORT_EXE", GAZCONV_DEFAULT_IMPORT_EXE); }
std::string gazconv_executable() { return setting("GAZCONV_EXE", GAZCONV_DEFAULT_EXE); }
std::string runner() { return setting("GAZCONV_RUNNER", ""); }

// Decided by the name's ending, so a program named through GAZCONV_IMPORT_EXE counts as a Windows
// one only if its name ends in lower-case .exe.
bool windows_build() { return import_executable().ends_with(".exe"); }

// The lines as a program writes them to a stream: each ends in the
// platform's text line end.
std::string text_lines(std::string_view text) {
    if (!windows_build()) return std::string(text);
    std::string lines;
    for (const char c : text) {
        // The text must come in with bare line feeds: "a\n" becomes "a\r\n", but an existing
        // "\r\n" would become "\r\r\n".
        if (c == '\n') lines += '\r';
        lines += c;
    }
    return lines;
}

struct ProgramRun {
    // Stays -1 until a run has ended; then the exit status, or 128 plus the signal's number.
    int status = -1;
    std::string out;
    std::string err;
};

// A fresh directory, removed at the end of the test.
struct Folder {
    // Owned by this object, whose destructor removes the directory. Pass a Folder by reference,
    // because a copy going out of scope would delete the directory under the test.
    fs::path path;
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "gazconv-import-XXXXXX").string();
        // mkdtemp fills in the X's inside the buffer of pattern and returns a pointer into it, so
        // pattern must be writable and path must copy the name before pattern goes.
        path = mkdtemp(pattern.data());
    }
    ~Folder() {
        std::error_code ignored;
        // The overload with an error code reports a failed removal there instead of throwing,
        // which in a destructor would end the whole test program.
        fs::remove_all(path, ignored);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(path)) found.push_back(entry.path().filename().string());
        // Directory order is unspecified, so the names are sorted to be compared with literal
        // lists. Subdirectories are not entered: sub/old.txt shows only as "sub".
        std::sort(found.begin(), found.end());
        return found;
    }
};

// Runs `program` with `arguments` in `folder`, its output and errors in files.
ProgramRun run_in(const Folder& folder, const std::string& program, const std::vector<std::string>& arguments) {
    // Both stream files lie beside the folder, not in it, so that names() lists only what the
    // program left. They take the folder's unique name, which keeps parallel runs apart.
    const fs::path out = folder.path.parent_path() / (folder.path.filename().string() + ".out");
    const fs::path err = folder.path.parent_path() / (folder.path.filename().string() + ".err");
    const pid_t pid = fork();
    if (pid == 0) {
        // Only the child changes directory. It leaves by _exit, so that it neither flushes the
        // buffers copied from the parent nor runs the test program's exit handlers.
        if (chdir(folder.path.c_str()) != 0) _exit(127);
        const int out_file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err_file = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out_file < 0 || err_file < 0 || dup2(out_file, 1) < 0 || dup2(err_file, 2) < 0) _exit(127);
        const std::string run_by = runner();
        std::vector<char*> argv;
        // With a runner the program becomes the runner's first argument, as in wine,
        // gazconv-import.exe, excerpt.csv. The runner is one element of argv, so it must be a bare
        // command without options of its own.
        if (!run_by.empty()) argv.push_back(const_cast<char*>(run_by.c_str()));
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        if (run_by.empty()) {
            // execv takes the path as it stands, while execvp looks the runner up in PATH. The
            // child is already in the folder, so a relative program path would be looked for
            // there.
            execv(program.c_str(), argv.data());
        } else {
            execvp(run_by.c_str(), argv.data());
        }
        // Reached only when exec failed, since a successful exec does not return.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ProgramRun run;
    // A crash cannot pass for one of the statuses 0, 1 and 2 that the tests expect: a segmentation
    // fault, signal 11, gives 139.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Read only after waitpid, when the child has written everything. The files are then removed
    // here, as Folder's destructor does not reach them.
    run.out = read_file(out);
    run.err = read_file(err);
    fs::remove(out);
    fs::remove(err);
    return run;
}

ProgramRun import_in(const Folder& folder, const std::vector<std::string>& arguments) {
    return run_in(folder, import_executable(), arguments);
}

ProgramRun gazconv_in(const Folder& folder) { return run_in(folder, gazconv_executable(), {}); }

// The tests, skipped where a runner would run the host's own programs.
class ImportProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // Both names are required because the tests run both programs; with one missing, its
        // built-in default would be handed to the runner.
        const bool both_named = std::getenv("GAZCONV_IMPORT_EXE") != nullptr && std::getenv("GAZCONV_EXE") != nullptr;
        if (!runner().empty() && !both_named) {
            GTEST_SKIP() << "GAZCONV_RUNNER runs the programs that GAZCONV_IMPORT_EXE and GAZCONV_EXE name";
        }
    }
};

TEST_F(ImportProgram, ExcerptThroughImportAndGazconvGivesTheExpectedPlanet10) {
    Folder folder;
    write_file(folder.path / "excerpt.csv", read_file(DATA + "/import/excerpt.csv"));
    const ProgramRun imported = import_in(folder, {"excerpt.csv"});
    EXPECT_EQ(imported.status, 0);
    EXPECT_EQ(imported.out, "");
    // rfind with position 0 can match only at the start, so 0 means that the message begins with
    // this text. The counts and names that follow are compared in import_test.cpp.
    EXPECT_EQ(imported.err.rfind("gazconv-import: 30 features written to lushgaz.txt; 5 rows skipped", 0), 0u)
        << imported.err;
    // One line feed means that the summary came alone, without a warning line.
    EXPECT_EQ(std::count(imported.err.begin(), imported.err.end(), '\n'), 1);
    EXPECT_EQ(read_file(folder.path / "lushgaz.txt"), read_file(DATA + "/import/excerpt.lushgaz.txt"));
    const ProgramRun converted = gazconv_in(folder);
    EXPECT_EQ(converted.status, 0);
    EXPECT_EQ(read_file(folder.path / "planet10.gaz"), read_file(DATA + "/import/excerpt.planet10.gaz"));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"excerpt.csv", "lushgaz.txt", "planet10.gaz"}));
}

TEST_F(ImportProgram, BothRealDownloadsImportAndConvert) {
    for (const char* name : {"searchresults-2024-01-29.csv", "MOON_nomenclature-2015.zip"}) {
        Folder folder;
        // The program runs inside the folder, so the data directory has to be an absolute path
        // here.
        const ProgramRun imported = import_in(folder, {DATA + "/nomenclature/" + name});
        EXPECT_EQ(imported.status, 0) << imported.err;
        const ProgramRun converted = gazconv_in(folder);
        EXPECT_EQ(converted.status, 0) << name;
        EXPECT_EQ(converted.out,
                  text_lines("Loading LUSHGAZ.TXT...\nSorting features...\nWriting new PLANET10.GAZ...\nDone!"));
        // A floor rather than an exact size: 9000 * 20 = 180000 bytes, which a file holding only a
        // few features would not reach.
        EXPECT_GT(fs::file_size(folder.path / "planet10.gaz"), 9000u * 20);
    }
}

TEST_F(ImportProgram, EachBadExportFailsWithItsMessageAndLeavesTheOldOutput) {
    for (const BadExport& bad : bad_exports()) {
        Folder folder;
        // The file must be called "export", because the messages in the table name it so.
        write_file(folder.path / "export", bad.bytes);
        write_file(folder.path / "lushgaz.txt", OLD_OUTPUT);
        const ProgramRun run = import_in(folder, {"export"});
        EXPECT_EQ(run.status, 1) << bad.what;
        EXPECT_EQ(run.out, "") << bad.what;
        EXPECT_EQ(run.err, text_lines("gazconv-import: " + bad.message + "\n")) << bad.what;
        EXPECT_EQ(read_file(folder.path / "lushgaz.txt"), OLD_OUTPUT) << bad.what;
        EXPECT_EQ(read_file(folder.path / "export"), bad.bytes) << bad.what;
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"export", "lushgaz.txt"})) << bad.what;
    }
}

TEST_F(ImportProgram, WritesStandardOutputOrTheNamedFile) {
    Folder folder;
    write_file(folder.path / "excerpt.zip", read_file(DATA + "/import/excerpt.zip"));
    const ProgramRun to_output = import_in(folder, {"-o", "-", "excerpt.zip"});
    EXPECT_EQ(to_output.status, 0);
    // Taken without text_lines and compared below with the bytes of a written file, so standard
    // output must carry the data without any change to its line ends.
    const std::string expected = to_output.out;
    EXPECT_EQ(expected.substr(0, 12), "Sinus Lunicu");
    EXPECT_EQ(to_output.err.rfind("gazconv-import: 31 features written to standard output;", 0), 0u) << to_output.err;
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"excerpt.zip"}));

    fs::create_directory(folder.path / "sub");
    write_file(folder.path / "sub" / "old.txt", OLD_OUTPUT);
    // The option stands after EXPORT here and before it above; both orders must work.
    const ProgramRun named = import_in(folder, {"excerpt.zip", "-o", "sub/old.txt"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, "");
    EXPECT_EQ(read_file(folder.path / "sub" / "old.txt"), expected);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"excerpt.zip", "sub"}));

    // A warning does not fail the import.
    write_file(folder.path / "new.csv", good_csv() + csv_row("Statio X", "1", "2", "3", "SX", "Statio"));
    const ProgramRun warned = import_in(folder, {"new.csv"});
    EXPECT_EQ(warned.status, 0);
    EXPECT_EQ(warned.err.rfind("gazconv-import: warning: new.csv: line 3: unknown feature type code \"SX\"", 0), 0u)
        << warned.err;
}

TEST_F(ImportProgram, RefusesToWriteOverTheExportItself) {
    Folder folder;
    const std::string csv = good_csv();
    write_file(folder.path / "lushgaz.txt", csv);
    // Without -o the output is lushgaz.txt, so an export of that name is already its own output.
    const ProgramRun itself = import_in(folder, {"lushgaz.txt"});
    EXPECT_EQ(itself.status, 1);
    EXPECT_EQ(itself.err, text_lines("gazconv-import: Couldn't write lushgaz.txt: it is the export itself\n"));
    EXPECT_EQ(read_file(folder.path / "lushgaz.txt"), csv);

    fs::create_symlink("lushgaz.txt", folder.path / "link");
    fs::create_hard_link(folder.path / "lushgaz.txt", folder.path / "hard");
    // A symbolic link, a hard link and another spelling of the path: comparing the names as text
    // would miss all three.
    for (const char* other : {"link", "hard", "./lushgaz.txt"}) {
        const ProgramRun linked = import_in(folder, {"lushgaz.txt", "-o", other});
        EXPECT_EQ(linked.status, 1) << other;
        EXPECT_EQ(read_file(folder.path / "lushgaz.txt"), csv) << other;
    }
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"hard", "link", "lushgaz.txt"}));
}

TEST_F(ImportProgram, AnswersHelpVersionAndAWrongCommandLine) {
    Folder folder;
    const ProgramRun help = import_in(folder, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(text_lines("Usage: gazconv-import [-o FILE] EXPORT\n"), 0), 0u);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(import_in(folder, {"-h"}).out, help.out);
    const ProgramRun version = import_in(folder, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, text_lines("gazconv-import " GAZCONV_VERSION "\n"));

    // Pairs of arguments and the problem reported. Help is accepted only alone: beside another
    // argument it is an unknown option. None of the files named here exists, so status 2 instead
    // of 1 also shows that the command line is judged before anything is opened.
    const std::vector<std::pair<std::vector<std::string>, std::string>> wrong = {
        {{}, "no EXPORT given"},
        {{"a.csv", "b.csv"}, "more than one EXPORT"},
        {{"-x", "a.csv"}, "unknown option \"-x\""},
        {{"a.csv", "-o"}, "-o needs a file name"},
        {{"-o", "x", "-o", "y", "a.csv"}, "-o is given twice"},
        {{"--help", "a.csv"}, "unknown option \"--help\""},
        {{"-h", "-o", "x"}, "unknown option \"-h\""},
        {{"-"}, "EXPORT must be a file: standard input is not read"},
    };
    for (const auto& [arguments, problem] : wrong) {
        const ProgramRun run = import_in(folder, arguments);
        EXPECT_EQ(run.status, 2) << problem;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, text_lines("gazconv-import: " + problem +
                                      "\nUsage: gazconv-import [-o FILE] EXPORT\n       gazconv-import --help | -h | "
                                      "--version\n"));
    }
    const ProgramRun missing = import_in(folder, {"nothing.csv"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, text_lines("gazconv-import: nothing.csv: Couldn't open it\n"));
    // Holds for all the runs above, including those that named an output x.
    EXPECT_TRUE(folder.names().empty());
}

// With standard streams closed and no /dev/null to fill them (a chroot), no
// file that the run opens takes descriptor 0, 1 or 2, so that no message goes
// into the new lushgaz.txt.
TEST_F(ImportProgram, ClosedStandardStreamsWithoutDevNullKeepMessagesOutOfTheOutput) {
    if (!runner().empty() || windows_build()) GTEST_SKIP() << "the program runs under " << runner();
    if (geteuid() != 0) GTEST_SKIP() << "only root may chroot";
    Folder folder;
    write_file(folder.path / "excerpt.csv", read_file(DATA + "/import/excerpt.csv"));
    const std::string expected = read_file(DATA + "/import/excerpt.lushgaz.txt");
    // After the chroot only the folder can be reached, so the program has to lie in it.
    fs::copy_file(import_executable(), folder.path / "gazconv-import");
    // POSIX gives a newly opened file the lowest free descriptor. With 2 closed, the output could
    // become descriptor 2 and receive the messages.
    for (const std::vector<int>& closed : {std::vector<int>{2}, std::vector<int>{1, 2}, std::vector<int>{0, 1, 2}}) {
        SCOPED_TRACE(std::to_string(closed.size()) + " closed, the first " + std::to_string(closed.front()));
        std::error_code ignored;
        // Each round starts without the last round's output, so the comparison below cannot pass
        // on an old file.
        fs::remove(folder.path / "lushgaz.txt", ignored);
        const int status = run_jailed(folder.path, closed, {"/gazconv-import", "excerpt.csv"});
        // A dynamically linked program needs its loader and libraries, which the folder does not
        // hold.
        if (status == 127) GTEST_SKIP() << "the program does not start in a chroot (not linked statically)";
        ASSERT_NE(status, JAIL_STATUS_NO_ROOT) << "cannot enter the chroot";
        EXPECT_EQ(status, 0);
        EXPECT_EQ(read_file(folder.path / "lushgaz.txt"), expected);
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"excerpt.csv", "gazconv-import", "lushgaz.txt"}));
    }
}

}  // namespace
