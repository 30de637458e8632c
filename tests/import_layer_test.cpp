// gazconv-import's run over the real POSIX file layer, in a temporary
// folder, with each system call failing in turn at each of its calls: the
// old lushgaz.txt or the complete new one, the export untouched, no
// temporary file left but one that the message names, and the exit status
// that tells which.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "file_access.h"
#include "file_bytes.h"
#include "import_bad_inputs.h"
#include "import_export.h"
#include "import_run.h"
#include "posix_call_hooks.h"
#include "posix_system_calls.h"

namespace gazconv {
namespace {

namespace fs = std::filesystem;
using namespace gazconv::testing;
using namespace gazconv::import;

// Runs run_import over the real file layer while the shared injection object counts its system
// calls and fails the chosen ones. A clean run first tells how often each call is made; the loops
// then fail each of these once per error, every time from a newly laid out folder. run_over_layer
// resets the counts but not the faults, so a test sets the faults just before a run and clears
// them just after. Exit status and messages then decide which contents of the output are
// acceptable.
constexpr std::size_t CALL_COUNT = SYSTEM_CALL_COUNT;

struct RunEnd {
    int status;
    std::string messages;
};

RunEnd run_over_layer(const std::string& output_name) {
    // The faults are numbered by call within a run, so counting has to start from zero each time.
    injection.counts = {};
    CapturedMessages messages;
    ImportCommand command;
    command.request = ImportRequest::import;
    command.export_name = "export.csv";
    command.output_name = output_name;
    const auto files = make_platform_files({command.export_name, command.output_name}, messages);
    const auto no_output = [](std::string_view) { return false; };
    // The same object serves as the files to read from and the files to write to.
    const int status = run_import(command, *files, *files, messages, no_output);
    return {status, messages.output};
}

class ImportLayer : public HookedFolderTest {
protected:
    // The tests use relative names and lay_out empties the current directory, so they must not go
    // on unless the fixture has entered its own folder. A fatal failure in a helper returns only
    // from the helper; the macro makes SetUp stop too.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(set_up_in("gazconv-import-layer-XXXXXX")); }
};

// Every call of a clean run fails in turn, with each error, for an old
// output of one link, one of two hard links and a missing one.
TEST_F(ImportLayer, EveryFailedCallLeavesTheOldOutputOrTheCompleteNewOne) {
    const std::string source = good_csv() + csv_row("Abel", "137.35", "-34.63", "85.78");
    // Converted in memory, without the file layer, so that a difference can only come from reading
    // or writing.
    const std::string expected = import_export("export.csv", source).lushgaz;
    // Longer than the new output, so that writing over it without cutting it off would leave a
    // visible tail.
    const std::string old = "an old lushgaz.txt, longer than the new one " + varied_bytes(expected.size());
    enum class Old { one_link, hard_links, missing };
    for (const Old kind : {Old::one_link, Old::hard_links, Old::missing}) {
        // The run before may have replaced the output or left a temporary file, so every run gets
        // the same start.
        const auto lay_out = [&] {
            for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
            write_file("export.csv", source);
            if (kind != Old::missing) write_file("lushgaz.txt", old);
            if (kind == Old::hard_links) fs::create_hard_link("lushgaz.txt", "second.txt");
        };
        lay_out();
        injection.faults.clear();
        const RunEnd clean = run_over_layer("lushgaz.txt");
        ASSERT_EQ(clean.status, EXIT_IMPORTED) << clean.messages;
        ASSERT_EQ(read_file("lushgaz.txt"), expected);
        // A copy, since each later run resets injection.counts.
        const std::array<unsigned, CALL_COUNT> counts = injection.counts;
        for (std::size_t call = 0; call < CALL_COUNT; ++call) {
            // Counted from 0: three calls in the clean run are failed as 0, 1 and 2.
            for (unsigned nth = 0; nth < counts[call]; ++nth) {
                // A run may get over a fault and still succeed, so both ends are accepted below,
                // each with its own conditions.
                for (const int error : {EIO, EACCES, ENOSPC, EXDEV, EINTR}) {
                    SCOPED_TRACE(std::string(SYSTEM_CALL_NAMES[call]) + " #" + std::to_string(nth) + " errno " +
                                 std::to_string(error) + (kind == Old::missing ? ", missing" : ""));
                    lay_out();
                    injection.faults = {{static_cast<SystemCall>(call), nth, error}};
                    const RunEnd end = run_over_layer("lushgaz.txt");
                    // Cleared before the checks, so that no fault is armed while the test itself
                    // looks at the files.
                    injection.faults.clear();
                    EXPECT_EQ(read_file("export.csv"), source);
                    const bool exists = fs::exists("lushgaz.txt");
                    const std::string left = read_file("lushgaz.txt");
                    if (kind == Old::hard_links) {
                        // The two names must still show the same contents. Renaming a new file
                        // over one of them would part them, leaving the old text under the other.
                        EXPECT_EQ(read_file("second.txt"), left);
                    }
                    const std::vector<std::string> temporaries = temporary_files();
                    // A temporary file may stay only if the message admits it, and then exactly
                    // one.
                    const std::size_t named = end.messages.find("; couldn't remove ");
                    if (named != std::string::npos) {
                        EXPECT_EQ(temporaries.size(), 1u);
                    } else {
                        EXPECT_TRUE(temporaries.empty()) << end.messages;
                    }
                    if (end.status == EXIT_IMPORTED) {
                        // One feature from good_csv and the added Abel.
                        EXPECT_EQ(end.messages.rfind("gazconv-import: 2 features written to lushgaz.txt", 0), 0u);
                        EXPECT_EQ(left, expected);
                        continue;
                    }
                    EXPECT_EQ(end.status, EXIT_BAD_INPUT) << end.messages;
                    EXPECT_EQ(end.messages.rfind("gazconv-import: ", 0), 0u);
                    // Only a message that says so excuses a partly written output; new_over_old
                    // then checks the contents against both texts. Without that message the old
                    // state must be intact, which for a missing output means no file at all.
                    if (end.messages.find("it is incomplete") != std::string::npos) {
                        EXPECT_TRUE(exists && new_over_old(left, old, expected)) << left;
                    } else if (kind == Old::missing) {
                        EXPECT_FALSE(exists) << end.messages;
                    } else {
                        EXPECT_EQ(left, old) << end.messages;
                    }
                }
            }
        }
    }
}

// An output that is the export, by its own name or a link, is refused
// before anything is written.
TEST_F(ImportLayer, TheExportItselfIsNeverTheOutput) {
    const std::string source = good_csv();
    write_file("export.csv", source);
    fs::create_symlink("export.csv", "link.txt");
    // The message must repeat the name as it was given, while the file is recognised through any
    // of these names.
    for (const char* name : {"export.csv", "link.txt", "./export.csv"}) {
        const RunEnd end = run_over_layer(name);
        EXPECT_EQ(end.status, EXIT_BAD_INPUT) << name;
        EXPECT_EQ(end.messages, "gazconv-import: Couldn't write " + std::string(name) + ": it is the export itself\n");
        EXPECT_EQ(read_file("export.csv"), source);
    }
}

}  // namespace
}  // namespace gazconv
