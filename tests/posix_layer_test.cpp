// The real POSIX file layer under the real run, in a temporary folder, with
// its system calls replaced one by one through the table of
// posix_system_calls.h: each call failing at each of its calls with each
// error it can meet, short counts, a source or target changed between two
// calls, and every signal number. Each outcome is checked against one rule:
// the old target or the complete new one, the source untouched, no
// temporary file left unnamed, and the message that tells which.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "conversion_run.h"
#include "file_bytes.h"
#include "file_access.h"
#include "posix_call_hooks.h"
#include "posix_system_calls.h"
#include "record_builder.h"
#include "rendered_records.h"
#include "reference_gazetteer.h"

namespace gazconv {
namespace {

namespace fs = std::filesystem;
using namespace testing;

using Call = SystemCall;
constexpr std::size_t CALL_COUNT = SYSTEM_CALL_COUNT;
constexpr const auto& CALL_NAMES = SYSTEM_CALL_NAMES;

// The errors that the layer's calls can meet.
constexpr int ERRORS[] = {EIO, EACCES, EPERM, EBUSY, EXDEV, ENOSPC, EDQUOT, EINTR, ENOTSUP};

std::string layer_source() {
    std::string source;
    for (const std::string* line : {&LACUS, &ALPHA, &MARE, &BETA, &VALLIS, &EPSILON}) source += *line + "\r\n";
    return source + varied_bytes(450) + "\n" + make_line("O\x92Neil", "1", "2", "3", "Mons");
}

std::string converted(const std::string& source) { return reference::conversion(source).value(); }

const std::string COMPLETE =
    "Loading LUSHGAZ.TXT...\nSorting features...\nWriting new PLANET10.GAZ...\nDone!";

struct RunEnd {
    int status;
    std::string output;
};

// A target that the run meets, set up in the current directory. `old` is
// what the target's file holds before the run; `watched` is read through
// the name for what it holds after.
struct Scenario {
    const char* name;
    std::function<void(const std::string& old)> set_up;
    bool exists;  // a file holds `old` before the run
};

// The old target is longer than the new text, so that a write in place
// that is not cut shows.
std::string old_target() { return "old " + varied_bytes(converted(layer_source()).size() + 200, 'A'); }

const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> all = {
        {"one link", [](const std::string& old) { write_file("planet10.gaz", old); }, true},
        {"missing target", [](const std::string&) {}, false},
        {"second hard link",
         [](const std::string& old) {
             write_file("planet10.gaz", old);
             fs::create_hard_link("planet10.gaz", "second.gaz");
         },
         true},
        {"symbolic link into another directory",
         [](const std::string& old) {
             fs::create_directory("elsewhere");
             write_file("elsewhere/named.gaz", old);
             fs::create_symlink("../work/elsewhere/named.gaz", "planet10.gaz");
         },
         true},
        {"dangling link",
         [](const std::string&) {
             fs::create_directory("elsewhere");
             fs::create_symlink("elsewhere/made.gaz", "planet10.gaz");
         },
         false},
        {"extended attribute",
         [](const std::string& old) {
             write_file("planet10.gaz", old);
             setxattr("planet10.gaz", "user.gazconv", "kept", 4, 0);  // where the file system has them
         },
         true},
    };
    return all;
}

// The names in the current directory, sorted.
std::vector<std::string> names_here() {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(".")) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

class PosixLayer : public HookedFolderTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(set_up_in("gazconv-layer-XXXXXX", "work")); }

    static RunEnd run(const std::vector<Fault>& faults = {}) {
        injection.faults = faults;
        injection.counts = {};
        CapturedMessages messages;
        const auto files = make_platform_files(FileNames{}, messages);
        const int status = run_conversion({*files, *files, messages});
        return {status, messages.output};
    }

    // Fresh files of a scenario in the current directory.
    static void lay_out(const Scenario& scenario, const std::string& source, const std::string& old) {
        for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
        write_file("lushgaz.txt", source);
        scenario.set_up(old);
    }

    // The one rule, for a run over the files of `scenario`.
    static void expect_old_or_new(const Scenario& scenario, const std::string& source, const std::string& old,
                                  const RunEnd& end) {
        const std::string expected = converted(source);
        EXPECT_EQ(read_file("lushgaz.txt"), source) << "the source changed";
        const bool exists = fs::exists("planet10.gaz");
        const std::string left = read_file("planet10.gaz");
        if (fs::exists("second.gaz")) {
            EXPECT_EQ(read_file("second.gaz"), left) << "the hard links differ";
        }
        const std::vector<std::string> temporaries = temporary_files();
        const std::string left_message(TEMPORARY_LEFT_MESSAGE);
        if (end.output.find(left_message) != std::string::npos) {
            const std::string named = end.output.substr(end.output.find(left_message) + left_message.size());
            EXPECT_EQ(temporaries, std::vector<std::string>{named}) << "not the temporary file named";
        } else {
            EXPECT_TRUE(temporaries.empty()) << "a temporary file is left: " << temporaries.front();
        }
        const bool is_old = scenario.exists ? exists && left == old : !exists;
        if (end.output == COMPLETE) {
            EXPECT_EQ(end.status, EXIT_COMPLETE);
            EXPECT_TRUE(exists && left == expected) << "complete, with \"" << left << "\"";
            return;
        }
        EXPECT_EQ(end.status, EXIT_FAILED) << end.output;
        if (end.output.ends_with(TARGET_INCOMPLETE_MESSAGE)) {
            EXPECT_TRUE(exists && (!scenario.exists || !left.empty()) && new_over_old(left, scenario.exists ? old : "", expected))
                << "incomplete, with \"" << left << "\"";
        } else {
            EXPECT_TRUE(is_old) << end.output << ", with \"" << left << "\"";
        }
        bool known = end.output.find(left_message) != std::string::npos;
        for (const std::string_view message :
             {SOURCE_NOT_OPENED_MESSAGE, SOURCE_NOT_READ_MESSAGE, TARGET_NOT_CREATED_MESSAGE,
              TARGET_NOT_WRITTEN_MESSAGE, TARGET_INCOMPLETE_MESSAGE}) {
            known = known || end.output.ends_with(message);
        }
        EXPECT_TRUE(known) << end.output;
    }
};

TEST_F(PosixLayer, EveryTargetConvertsCompletely) {
    const std::string source = layer_source(), old = old_target();
    for (const Scenario& scenario : scenarios()) {
        SCOPED_TRACE(scenario.name);
        lay_out(scenario, source, old);
        const RunEnd end = run();
        EXPECT_EQ(end.output, COMPLETE);
        expect_old_or_new(scenario, source, old, end);
    }
}

// Files of other names, the target in another folder: read, replaced and
// made there by the same rules, the temporary file beside the target and
// named after it.
TEST_F(PosixLayer, OtherFileNamesTakeTheSameRoad) {
    const std::string source = layer_source(), expected = converted(source);
    fs::create_directory("out");
    write_file("export.txt", source);
    const FileNames names{"export.txt", "out/other.gaz"};
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "replaced" : "made");
        if (existing) write_file("out/other.gaz", "old\r\n");
        CapturedMessages messages;
        const auto files = make_platform_files(names, messages);
        ASSERT_EQ(run_conversion({*files, *files, messages}), EXIT_COMPLETE) << messages.output;
        EXPECT_EQ(messages.output, COMPLETE);
        EXPECT_EQ(read_file("out/other.gaz"), expected);
        EXPECT_FALSE(fs::exists("planet10.gaz"));
        EXPECT_TRUE(temporary_files().empty());
    }
    // A failed write names the temporary file that it could not remove.
    CapturedMessages messages;
    const auto files = make_platform_files(names, messages);
    injection.faults = {{Call::write, 0, ENOSPC}, {Call::unlinkat, 0, EIO}};
    injection.counts = {};
    EXPECT_EQ(run_conversion({*files, *files, messages}), EXIT_FAILED);
    const std::vector<std::string> left = temporary_files();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left.front().starts_with("out/.other.gaz.")) << left.front();
    EXPECT_TRUE(messages.output.ends_with(std::string(TEMPORARY_LEFT_MESSAGE) + left.front())) << messages.output;
    EXPECT_EQ(read_file("out/other.gaz"), expected);
}

// Each call of the layer failing at each of its calls in a complete run,
// with each error; then every read and write taking one byte, then three.
TEST_F(PosixLayer, EachSystemCallFailingAtEachCallWithEachError) {
    const std::string source = layer_source(), old = old_target();
    unsigned runs = 0;
    for (const Scenario& scenario : scenarios()) {
        lay_out(scenario, source, old);
        ASSERT_EQ(run().output, COMPLETE) << scenario.name;
        const std::array<unsigned, CALL_COUNT> complete = injection.counts;
        for (std::size_t call = 0; call < CALL_COUNT; ++call) {
            for (unsigned nth = 0; nth < complete[call]; ++nth) {
                for (const int error : ERRORS) {
                    SCOPED_TRACE(std::string(scenario.name) + ", " + CALL_NAMES[call] + " call " + std::to_string(nth) +
                                 ", " + std::strerror(error));
                    lay_out(scenario, source, old);
                    expect_old_or_new(scenario, source, old, run({{static_cast<Call>(call), nth, error}}));
                    ++runs;
                    if (::testing::Test::HasFailure()) return;
                }
            }
        }
        for (const std::size_t most : {1u, 3u}) {
            SCOPED_TRACE(std::string(scenario.name) + ", reads and writes of " + std::to_string(most));
            lay_out(scenario, source, old);
            injection.most_bytes = most;
            const RunEnd end = run();
            injection.most_bytes = std::numeric_limits<std::size_t>::max();
            EXPECT_EQ(end.output, COMPLETE);
            expect_old_or_new(scenario, source, old, end);
        }
    }
    std::printf("%u runs, each with one failing call\n", runs);
    EXPECT_GT(runs, 1000u);
}

// A source whose identity cannot be learned, with a target that is the
// source by a hard or a symbolic link: not read, and the target not even
// looked at.
TEST_F(PosixLayer, SourceWhoseIdentityIsUnknownIsNotRead) {
    const std::string source = layer_source();
    for (const bool hard : {true, false}) {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
        write_file("lushgaz.txt", source);
        if (hard) {
            fs::create_hard_link("lushgaz.txt", "planet10.gaz");
        } else {
            fs::create_symlink("lushgaz.txt", "planet10.gaz");
        }
        const RunEnd end = run({{Call::fstat, 0, EIO}});
        EXPECT_EQ(end.output, "Loading LUSHGAZ.TXT...\nCouldn't read lushgaz.txt");
        EXPECT_EQ(end.status, EXIT_FAILED);
        EXPECT_EQ(read_file("lushgaz.txt"), source);
        EXPECT_EQ(injection.counts[static_cast<std::size_t>(Call::openat)], 1u) << "the target was opened";
        EXPECT_EQ(injection.counts[static_cast<std::size_t>(Call::read)], 0u);

        // Known, the same file is refused, never written.
        const RunEnd known = run();
        EXPECT_EQ(known.output, "Loading LUSHGAZ.TXT...\nSorting features...\nCouldn't create planet10.gaz");
        EXPECT_EQ(read_file("lushgaz.txt"), source);
        EXPECT_TRUE(temporary_files().empty());
    }
}

// A change of the source made after the first read of the run, which takes
// 100 bytes; none: the second read gives the end, bytes still left.
void (*change_after_first_read)() = nullptr;
unsigned source_reads = 0;
ssize_t read_then_change(int descriptor, void* buffer, std::size_t size) {
    if (change_after_first_read == nullptr && source_reads == 1) return 0;
    const ssize_t got = REAL_SYSTEM_CALLS.read(descriptor, buffer, std::min<std::size_t>(size, 100));
    if (source_reads++ == 0 && change_after_first_read != nullptr) change_after_first_read();
    return got;
}

// A regular source that changes while it is read, or whose read ends before
// its size: "Couldn't read lushgaz.txt", and the target as it was.
TEST_F(PosixLayer, SourceChangingWhileReadIsNotConverted) {
    const std::string source = layer_source();
    const struct {
        const char* name;
        void (*change)();
    } cases[] = {
        {"grows", [] { std::ofstream("lushgaz.txt", std::ios::app) << "more\n"; }},
        {"shrinks", [] { fs::resize_file("lushgaz.txt", 10); }},
        {"rewritten, same size, another time",
         [] {
             const timespec times[2] = {{0, UTIME_OMIT}, {86400, 1}};
             utimensat(AT_FDCWD, "lushgaz.txt", times, 0);
         }},
        {"its read ends early", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("lushgaz.txt", source);
        write_file("planet10.gaz", "old\r\n");
        change_after_first_read = c.change;
        source_reads = 0;
        system_calls.read = read_then_change;
        const RunEnd end = run();
        EXPECT_EQ(end.output, "Loading LUSHGAZ.TXT...\nCouldn't read lushgaz.txt");
        EXPECT_EQ(end.status, EXIT_FAILED);
        EXPECT_EQ(read_file("planet10.gaz"), "old\r\n");
        EXPECT_TRUE(temporary_files().empty());
    }
    // Unchanged, the same reads convert.
    write_file("lushgaz.txt", source);
    change_after_first_read = [] {};
    source_reads = 0;
    EXPECT_EQ(run().output, COMPLETE);
    EXPECT_EQ(read_file("planet10.gaz"), converted(source));
}

// A pipe is read to its end, however its pieces come.
TEST_F(PosixLayer, PipeSourceIsReadToItsEnd) {
    const std::string source = layer_source();
    ASSERT_EQ(mkfifo("lushgaz.txt", 0600), 0);
    const pid_t writer = fork();
    if (writer == 0) {
        const int pipe = open("lushgaz.txt", O_WRONLY);
        for (std::size_t at = 0; at < source.size(); at += 50) {
            if (::write(pipe, source.data() + at, std::min<std::size_t>(50, source.size() - at)) < 0) _exit(1);
        }
        _exit(0);
    }
    const RunEnd end = run();
    int raw = 0;
    waitpid(writer, &raw, 0);
    EXPECT_EQ(end.output, COMPLETE);
    EXPECT_EQ(read_file("planet10.gaz"), converted(source));
}

// The temporary file is private while it is written, and gets the target's
// permission bits (a new target's: 0666 less the umask) once complete.
mode_t first_written_mode = 0;
ssize_t write_noting_mode(int descriptor, const void* bytes, std::size_t size) {
    struct stat status;
    if (first_written_mode == 0 && REAL_SYSTEM_CALLS.fstat(descriptor, &status) == 0) {
        first_written_mode = status.st_mode & 07777;
    }
    return REAL_SYSTEM_CALLS.write(descriptor, bytes, size);
}

TEST_F(PosixLayer, TemporaryFileIsPrivateUntilComplete) {
    const std::string source = layer_source();
    const mode_t before = umask(027);
    for (const mode_t mode : {mode_t{0644}, mode_t{0600}, mode_t{0666}, mode_t{0}}) {
        SCOPED_TRACE(mode);
        write_file("lushgaz.txt", source);
        fs::remove("planet10.gaz");
        if (mode != 0) {
            write_file("planet10.gaz", "old\r\n");
            ASSERT_EQ(chmod("planet10.gaz", mode), 0);
        }
        first_written_mode = 0;
        system_calls.write = write_noting_mode;
        const RunEnd end = run();
        EXPECT_EQ(end.output, COMPLETE);
        EXPECT_EQ(first_written_mode, 0600u);
        struct stat status;
        ASSERT_EQ(stat("planet10.gaz", &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode != 0 ? mode : 0640u) << "a new target: 0666 less the umask 027";
        EXPECT_EQ(read_file("planet10.gaz"), converted(source));
    }
    umask(before);
}

// An access ACL of the form that setfacl gives: the owner rw, user 65534 r,
// the group r, the mask r, others nothing (little-endian, as the kernel
// takes it on every Linux).
// With `named` the permissions of user 65534 and of the mask.
std::string crafted_acl(std::uint16_t named = 4) {
    const std::uint16_t entries[][4] = {
        {0x01, 6, 0, 0},          // user::rw-
        {0x02, named, 65534, 0},  // user:65534
        {0x04, 4, 0, 0},          // group::r--
        {0x10, named, 0, 0},      // mask
        {0x20, 0, 0, 0},          // other::---
    };
    std::string value;
    auto put32 = [&](std::uint32_t word) {
        for (int i = 0; i < 4; ++i) value += static_cast<char>((word >> (8 * i)) & 0xFF);
    };
    auto put16 = [&](std::uint16_t word) {
        value += static_cast<char>(word & 0xFF);
        value += static_cast<char>(word >> 8);
    };
    put32(2);  // the version
    for (const auto& entry : entries) {
        put16(entry[0]);
        put16(entry[1]);
        put32(entry[2]);
    }
    return value;
}

std::string attribute(const char* path, const char* name) {
    char value[256];
    const ssize_t size = getxattr(path, name, value, sizeof value);
    return size < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(size));
}

ino_t inode_of(const char* path) {
    struct stat status;
    return stat(path, &status) == 0 ? status.st_ino : 0;
}

// A replaced target keeps its extended attributes and its ACL; where one
// cannot be set on the new file, the target is written in place, keeping
// them all.
TEST_F(PosixLayer, ReplacedTargetKeepsExtendedAttributesAndAcl) {
    const std::string source = layer_source(), expected = converted(source);
    write_file("lushgaz.txt", source);
    write_file("planet10.gaz", "old\r\n");
    if (setxattr("planet10.gaz", "user.gazconv.note", "kept", 4, 0) != 0) {
        GTEST_SKIP() << "no user extended attributes on this file system: " << std::strerror(errno);
    }
    const std::string acl = crafted_acl();
    const bool with_acl = setxattr("planet10.gaz", "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    const std::string acl_set = attribute("planet10.gaz", "system.posix_acl_access");
    struct stat before;
    ASSERT_EQ(stat("planet10.gaz", &before), 0);

    ino_t inode = inode_of("planet10.gaz");
    EXPECT_EQ(run().output, COMPLETE);
    EXPECT_NE(inode_of("planet10.gaz"), inode) << "replaced";
    EXPECT_EQ(read_file("planet10.gaz"), expected);
    EXPECT_EQ(attribute("planet10.gaz", "user.gazconv.note"), "kept");
    if (with_acl) {
        EXPECT_EQ(attribute("planet10.gaz", "system.posix_acl_access"), acl_set);
    }
    struct stat after;
    ASSERT_EQ(stat("planet10.gaz", &after), 0);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);

    // An attribute that cannot be set on the new file: written in place.
    for (const int error : {EPERM, ENOTSUP, ENOSPC}) {
        SCOPED_TRACE(std::strerror(error));
        write_file("planet10.gaz", "old\r\n");
        inode = inode_of("planet10.gaz");
        EXPECT_EQ(run({{Call::attr_copy_fd, 0, error}}).output, COMPLETE);
        EXPECT_EQ(inode_of("planet10.gaz"), inode) << "written in place";
        EXPECT_EQ(read_file("planet10.gaz"), expected);
        EXPECT_EQ(attribute("planet10.gaz", "user.gazconv.note"), "kept");
        EXPECT_TRUE(temporary_files().empty());
    }
    if (!with_acl) GTEST_SKIP() << "the user attribute is kept; no ACL on this file system";
}

// On a file system without extended attributes the replacement goes on.
TEST_F(PosixLayer, FileSystemWithoutExtendedAttributesReplaces) {
    const std::string source = layer_source();
    write_file("lushgaz.txt", source);
    write_file("planet10.gaz", "old\r\n");
    const ino_t inode = inode_of("planet10.gaz");
    // As libattr does there: nothing to copy, no error.
    system_calls.attr_copy_fd = [](const char*, int, const char*, int, int (*)(const char*, struct error_context*),
                                   struct error_context*) { return 0; };
    EXPECT_EQ(run().output, COMPLETE);
    EXPECT_NE(inode_of("planet10.gaz"), inode);
    EXPECT_EQ(read_file("planet10.gaz"), converted(source));
}

// Another program renames its file over planet10.gaz just before the run
// opens it again to write it in place: the run looks again and replaces the
// new file; the old one, which no name gives any more but the second hard
// link, is not written.
int rename_before_reopen(int directory, const char* path, int flags, mode_t mode) {
    if (std::string_view(path) == "planet10.gaz" && (flags & O_CREAT) != 0) {
        write_file("theirs.gaz", "another program's file\r\n");
        fs::rename("theirs.gaz", "planet10.gaz");
        system_calls.openat = REAL_SYSTEM_CALLS.openat;
    }
    return REAL_SYSTEM_CALLS.openat(directory, path, flags, mode);
}

TEST_F(PosixLayer, TargetRenamedOverBeforeTheInPlaceOpenIsLookedAtAgain) {
    const std::string source = layer_source();
    write_file("lushgaz.txt", source);
    write_file("planet10.gaz", "old\r\n");
    fs::create_hard_link("planet10.gaz", "second.gaz");
    system_calls.openat = rename_before_reopen;
    EXPECT_EQ(run().output, COMPLETE);
    EXPECT_EQ(read_file("planet10.gaz"), converted(source));
    EXPECT_EQ(read_file("second.gaz"), "old\r\n");
    EXPECT_TRUE(temporary_files().empty());
}

// A temporary file that cannot be removed after a failed write is named.
TEST_F(PosixLayer, TemporaryFileThatCannotBeRemovedIsNamed) {
    write_file("lushgaz.txt", layer_source());
    write_file("planet10.gaz", "old\r\n");
    const RunEnd end = run({{Call::write, 0, ENOSPC}, {Call::unlinkat, 0, EIO}});
    const std::string named = temporary_files().empty() ? "" : temporary_files().front();
    EXPECT_EQ(end.output, "Loading LUSHGAZ.TXT...\nSorting features...\nWriting new PLANET10.GAZ...\n" +
                              std::string(TEMPORARY_LEFT_MESSAGE) + named);
    EXPECT_TRUE(named.starts_with(".planet10.gaz.")) << named;
    EXPECT_EQ(read_file("planet10.gaz"), "old\r\n");
}

// Makes `depth` directories of 200-byte names, one in the other, from the
// current directory, and enters the last; the way back out removes them.
struct DeepFolder {
    int depth;
    explicit DeepFolder(int levels) : depth(levels) {
        for (int level = 0; level < depth; ++level) {
            const std::string name(200, static_cast<char>('a' + level % 26));
            if (mkdir(name.c_str(), 0755) != 0 || chdir(name.c_str()) != 0) {
                ADD_FAILURE() << "cannot make the deep folder: " << std::strerror(errno);
            }
        }
    }
    ~DeepFolder() {
        for (int level = depth - 1; level >= 0; --level) {
            for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path().filename());
            if (chdir("..") != 0) return;
            rmdir(std::string(200, static_cast<char>('a' + level % 26)).c_str());
        }
    }
};

// Symbolic links in a folder whose path is longer than PATH_MAX, followed as
// the kernel follows them: relative, through "..", in chains, absolute, up
// to the kernel's 40 links; a loop is refused as the kernel refuses it.
TEST_F(PosixLayer, LinksAreFollowedAtAnyPathLength) {
    const std::string source = layer_source(), expected = converted(source);
    const fs::path absolute = root_ / "absolute.gaz";
    DeepFolder deep(25);
    ASSERT_GT(25 * 201, PATH_MAX);
    const struct {
        const char* name;
        std::function<void()> set_up;
        const char* holder;  // the file that gets the gazetteer, or none when refused
    } cases[] = {
        {"relative", [] { fs::create_symlink("named.gaz", "planet10.gaz"); }, "named.gaz"},
        {"through a folder and ..",
         [] {
             fs::create_directory("sub");
             fs::create_directory("sub/inner");
             write_file("sub/named.gaz", "old\r\n");
             fs::create_symlink("sub/inner/../named.gaz", "planet10.gaz");
         },
         "sub/named.gaz"},
        {"a chain through a linked folder",
         [] {
             fs::create_directory("sub");
             fs::create_symlink("sub", "folder");
             fs::create_symlink("folder/next", "planet10.gaz");
             fs::create_symlink("../named.gaz", "sub/next");
         },
         "named.gaz"},
        {"absolute", [&] { fs::create_symlink(absolute, "planet10.gaz"); }, nullptr},
        {"forty links",
         [] {
             fs::create_symlink("link1", "planet10.gaz");
             for (int i = 1; i < 40; ++i) fs::create_symlink("link" + std::to_string(i + 1), "link" + std::to_string(i));
             fs::rename("named.gaz", "link40");
         },
         "link40"},
        {"forty-one links",
         [] {
             fs::create_symlink("link1", "planet10.gaz");
             for (int i = 1; i <= 40; ++i) fs::create_symlink("link" + std::to_string(i + 1), "link" + std::to_string(i));
             fs::rename("named.gaz", "link41");
         },
         ""},
        {"a loop", [] { fs::create_symlink("planet10.gaz", "planet10.gaz"); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path().filename());
        write_file("lushgaz.txt", source);
        write_file("named.gaz", "old\r\n");
        write_file(absolute, "old\r\n");
        c.set_up();
        const RunEnd end = run();
        if (c.holder != nullptr && *c.holder == '\0') {
            EXPECT_EQ(end.output, "Loading LUSHGAZ.TXT...\nSorting features...\nCouldn't create planet10.gaz");
        } else {
            EXPECT_EQ(end.output, COMPLETE);
            EXPECT_TRUE(fs::is_symlink("planet10.gaz"));
            EXPECT_EQ(read_file(c.holder != nullptr ? fs::path(c.holder) : absolute), expected);
        }
        EXPECT_TRUE(temporary_files().empty());
        if (::testing::Test::HasFailure()) return;
    }
}

// Every signal to its default action and let through, as a process may not
// have been started with them so.
void default_signals() {
    for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number) {
        if (signal_number != SIGKILL && signal_number != SIGSTOP) std::signal(signal_number, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Every signal number from 1 to the last: after the process is set up, one
// that ends a process and may be caught is handled (the C library's own 32
// and 33 too), but the program's own faults; SIGPIPE and SIGXFSZ are
// ignored; the others keep their default; one ignored before stays ignored,
// and one of those that waits, held, when the process is set up is dropped,
// never handled; the held signals are as they were.
TEST_F(PosixLayer, EverySignalThatEndsTheProcessIsHandled) {
    const int last = SIGRTMAX;
    const pid_t child = fork();
    if (child == 0) {
        default_signals();
        std::signal(SIGHUP, SIG_IGN);
        std::signal(SIGRTMIN + 1, SIG_IGN);
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGRTMIN + 1);
        sigprocmask(SIG_BLOCK, &held, nullptr);
        raise(SIGRTMIN + 1);  // held, so it waits though it is ignored
        prepare_process();
        sigset_t now_held;
        sigprocmask(SIG_SETMASK, nullptr, &now_held);
        if (!sigismember(&now_held, SIGRTMIN + 1) || sigismember(&now_held, SIGTERM)) _exit(99);
        sigprocmask(SIG_UNBLOCK, &held, nullptr);  // a handled one would end the process here
        struct sigaction stop = {};
        sigaction(SIGTERM, nullptr, &stop);
        if (stop.sa_handler == SIG_DFL || stop.sa_handler == SIG_IGN) _exit(100);
        for (int signal_number = 1; signal_number <= last; ++signal_number) {
            struct sigaction now = {};
            if (sigaction(signal_number, nullptr, &now) != 0) {
                // One that the C library keeps for its threads (32, 33):
                // handled through the kernel's own call, as is asked here.
                struct {
                    void (*handler)(int);
                    unsigned long flags;
                    void (*restorer)();
                    std::uint64_t mask;
                } kernel = {};
                if (syscall(SYS_rt_sigaction, signal_number, nullptr, &kernel, 8) != 0) _exit(signal_number);
                if (kernel.handler != stop.sa_handler) _exit(signal_number);
                continue;
            }
            const bool ours = now.sa_handler == stop.sa_handler;
            bool right;
            switch (signal_number) {
                case SIGKILL: case SIGSTOP: case SIGCHLD: case SIGCONT: case SIGURG: case SIGWINCH:
                case SIGTSTP: case SIGTTIN: case SIGTTOU: right = now.sa_handler == SIG_DFL; break;
                case SIGSEGV: case SIGBUS: case SIGILL: case SIGFPE: case SIGTRAP: case SIGSYS: case SIGABRT:
                    right = !ours; break;  // a sanitizer may have its own
                case SIGPIPE: case SIGXFSZ: case SIGHUP: right = now.sa_handler == SIG_IGN; break;
                default: right = signal_number == SIGRTMIN + 1 ? now.sa_handler == SIG_IGN : ours;
            }
            if (!right) _exit(signal_number);
        }
        _exit(0);
    }
    int raw = 0;
    ASSERT_EQ(waitpid(child, &raw, 0), child);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << "wrong handling of signal " << WEXITSTATUS(raw) << " ("
                                   << strsignal(WEXITSTATUS(raw)) << ")";
}

// The signal that the hook sends to its own process at the first write.
int sent_signal = 0;
ssize_t write_after_signal(int descriptor, const void* bytes, std::size_t size) {
    if (sent_signal != 0) kill(getpid(), sent_signal);
    sent_signal = 0;
    return REAL_SYSTEM_CALLS.write(descriptor, bytes, size);
}

// A run in a child process, as the program starts it, that sends itself
// `signal_number` at its first write; `raw` is its wait status.
void run_signalled_at_first_write(int signal_number, int& raw) {
    const pid_t child = fork();
    if (child == 0) {
        const rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        if (!freopen("/dev/null", "w", stdout)) _exit(120);
        default_signals();
        prepare_process();
        sent_signal = signal_number;
        system_calls = REAL_SYSTEM_CALLS;
        system_calls.write = write_after_signal;
        _exit(run_conversion(platform_files()) == EXIT_COMPLETE ? 0 : 1);
    }
    ASSERT_EQ(waitpid(child, &raw, 0), child);
}

// Every signal that ends a process and may be caught, sent at the first
// write of the temporary file, and of a target written in place (a second
// hard link), the two that the C library keeps for its threads (32 and 33)
// among them: the process ends by that signal, leaving the old target (the
// temporary file removed) or the complete new one written in place, its
// links alike. A signal that ends no process lets the run complete.
TEST_F(PosixLayer, EverySignalDuringTheWriteLeavesOldOrNew) {
    const std::string source = layer_source(), old = old_target(), expected = converted(source);
    int handled = 0;
    for (const bool in_place : {false, true}) {
        for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number) {
            switch (signal_number) {
                case SIGKILL: case SIGSTOP: case SIGSEGV: case SIGBUS: case SIGILL: case SIGFPE: case SIGTRAP:
                case SIGSYS: case SIGABRT: case SIGTSTP: case SIGTTIN: case SIGTTOU: continue;
                default: break;
            }
            if (signal_number > SIGSYS && signal_number < 32) continue;  // no such signal
            SCOPED_TRACE(std::string(in_place ? "in place, " : "replaced, ") + strsignal(signal_number));
            for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
            write_file("lushgaz.txt", source);
            write_file("planet10.gaz", old);
            if (in_place) fs::create_hard_link("planet10.gaz", "second.gaz");
            int raw = 0;
            ASSERT_NO_FATAL_FAILURE(run_signalled_at_first_write(signal_number, raw));
            const bool ends = signal_number != SIGPIPE && signal_number != SIGXFSZ && signal_number != SIGCHLD &&
                              signal_number != SIGCONT && signal_number != SIGURG && signal_number != SIGWINCH;
            const std::string left = read_file("planet10.gaz");
            if (ends) {
                ++handled;
                EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == signal_number) << raw;
                EXPECT_EQ(left, in_place ? expected : old);
            } else {
                EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
                EXPECT_EQ(left, expected);
            }
            if (in_place) {
                EXPECT_EQ(read_file("second.gaz"), left);
            }
            EXPECT_TRUE(temporary_files().empty()) << "a temporary file is left";
            if (::testing::Test::HasFailure()) return;
        }
    }
    EXPECT_GT(handled, 2 * (SIGRTMAX - 32 + 10));
}

// The same with a source large enough that loading takes the helper
// thread, which is alive until the run ends: a stop at the first write,
// the reserved signals 32 and 33 among them, still ends the run by that
// signal with the old target and no temporary file left.
TEST_F(PosixLayer, SignalsWithTheHelperThreadLeaveTheOldTarget) {
    std::string source = layer_source() + "\n";
    for (int line = 0; source.size() < RenderedRecords::TWO_THREADS_FROM + 4096; ++line) {
        source += make_line("Name " + std::to_string(line % 500), "-43.8747", "143.2994", "15.55",
                            line % 7 == 0 ? "Mare" : "Crater") + "\r\n";
    }
    const std::string old = old_target();
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, 32, 33, SIGRTMIN + 1, SIGRTMAX}) {
        SCOPED_TRACE(strsignal(signal_number));
        for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
        write_file("lushgaz.txt", source);
        write_file("planet10.gaz", old);
        int raw = 0;
        ASSERT_NO_FATAL_FAILURE(run_signalled_at_first_write(signal_number, raw));
        EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == signal_number) << raw;
        EXPECT_EQ(read_file("planet10.gaz"), old);
        EXPECT_TRUE(temporary_files().empty()) << "a temporary file is left";
        if (::testing::Test::HasFailure()) return;
    }
}

// What a kernel that refuses to follow planet10.gaz when a file is made
// through it gives (fs.protected_symlinks for another user's link in a
// sticky folder, a nosymfollow mount): EACCES for an open of that name with
// O_CREAT. The layer makes the file only through the name, so nothing is
// made where the link leads.
int refusing_to_follow(int directory, const char* path, int flags, mode_t mode) {
    if (std::string_view(path) == "planet10.gaz" && (flags & O_CREAT) != 0) {
        errno = EACCES;
        return -1;
    }
    return REAL_SYSTEM_CALLS.openat(directory, path, flags, mode);
}

// A link planted where planet10.gaz leads, at the run's first hold of the
// stops (after it looked at the target, before it makes a file): another
// user's, in a sticky world-writable folder.
bool planted = false;
int plant_link(int how, const sigset_t* set, sigset_t* old) {
    if (!planted && how == SIG_BLOCK) {
        planted = true;
        if (symlink("../victim/secret.gaz", "made.gaz") != 0 || lchown("made.gaz", 65534, 65534) != 0) {
            ADD_FAILURE() << "cannot plant the link: " << std::strerror(errno);
        }
    }
    return REAL_SYSTEM_CALLS.sigprocmask(how, set, old);
}

// A dangling planet10.gaz: the file that it names is made through the name,
// so that the kernel decides whether the link is followed at that moment;
// and a run that fails or is stopped leaves no file where there was none.
TEST_F(PosixLayer, DanglingLinkIsFollowedOnlyAsTheKernelFollowsIt) {
    const std::string source = layer_source(), expected = converted(source);
    const std::string failed = "Loading LUSHGAZ.TXT...\nSorting features...\nWriting new PLANET10.GAZ...\n" +
                               std::string(TARGET_NOT_WRITTEN_MESSAGE);
    fs::create_directory("elsewhere");
    write_file("lushgaz.txt", source);
    fs::create_symlink("elsewhere/made.gaz", "planet10.gaz");
    {
        SCOPED_TRACE("the kernel refuses to follow it");
        system_calls.openat = refusing_to_follow;
        EXPECT_EQ(run().output, failed);
        EXPECT_FALSE(fs::exists("elsewhere/made.gaz"));
        EXPECT_TRUE(temporary_files().empty());
        system_calls = hooked_calls();
    }
    for (const int error : {ENOSPC, EFBIG, EIO}) {
        SCOPED_TRACE(std::string("the first write fails: ") + std::strerror(error));
        EXPECT_EQ(run({{Call::write, 0, error}}).output, failed);
        EXPECT_FALSE(fs::exists("elsewhere/made.gaz"));
        EXPECT_TRUE(fs::is_symlink("planet10.gaz"));
        EXPECT_TRUE(temporary_files().empty());
    }
    {
        SCOPED_TRACE("killed at the first write");
        const pid_t child = fork();
        if (child == 0) {
            system_calls = REAL_SYSTEM_CALLS;
            system_calls.write = [](int, const void*, std::size_t) -> ssize_t {
                kill(getpid(), SIGKILL);
                return -1;
            };
            CapturedMessages messages;
            const auto files = make_platform_files(FileNames{}, messages);
            run_conversion({*files, *files, messages});
            _exit(0);
        }
        int raw = 0;
        ASSERT_EQ(waitpid(child, &raw, 0), child);
        EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL);
        EXPECT_FALSE(fs::exists("elsewhere/made.gaz")) << "a file where there was none";
        for (const std::string& left : temporary_files()) fs::remove(left);  // what SIGKILL leaves, as for any run
    }
    EXPECT_EQ(run().output, COMPLETE);
    EXPECT_EQ(read_file("elsewhere/made.gaz"), expected);
    EXPECT_TRUE(fs::is_symlink("planet10.gaz"));
    EXPECT_TRUE(temporary_files().empty());
}

// The same for real where the kernel protects links (fs.protected_symlinks
// is 1, the tests run as root to plant another user's link): a link planted
// after the run looked at the target is not followed.
TEST_F(PosixLayer, LinkPlantedInAStickyFolderIsNotFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can plant another user's link";
    if (read_file("/proc/sys/fs/protected_symlinks") != "1\n") {
        GTEST_SKIP() << "fs.protected_symlinks is not 1 on this machine";
    }
    fs::create_directory("../victim");
    ASSERT_EQ(chmod(".", 01777), 0);
    write_file("lushgaz.txt", layer_source());
    fs::create_symlink("made.gaz", "planet10.gaz");
    planted = false;
    system_calls.sigprocmask = plant_link;
    EXPECT_EQ(run().output, "Loading LUSHGAZ.TXT...\nSorting features...\nWriting new PLANET10.GAZ...\n" +
                                std::string(TARGET_NOT_WRITTEN_MESSAGE));
    EXPECT_TRUE(planted);
    EXPECT_FALSE(fs::exists("../victim/secret.gaz")) << "the planted link was followed";
    EXPECT_TRUE(temporary_files().empty());
}

// What a kernel under fs.protected_fifos and fs.protected_regular gives for
// another user's planet10.gaz in a sticky world-writable folder: EACCES for
// an open of that name with O_CREAT, as for a shell's ">".
int refusing_as_a_shell(int directory, const char* path, int flags, mode_t mode) {
    if (std::string_view(path) == "planet10.gaz" && (flags & O_CREAT) != 0) {
        errno = EACCES;
        return -1;
    }
    return REAL_SYSTEM_CALLS.openat(directory, path, flags, mode);
}

// A FIFO or a device named planet10.gaz is opened as ">" opens it: where
// the kernel refuses that, nothing reaches it and the run says "Couldn't
// create planet10.gaz". A regular file that may not be replaced, and that
// the kernel refuses to ">", is not written in place either: the same
// message, the old target kept.
TEST_F(PosixLayer, TargetRefusedToAShellIsNotCreated) {
    const std::string source = layer_source();
    const std::string not_created = "Loading LUSHGAZ.TXT...\nSorting features...\n" +
                                    std::string(TARGET_NOT_CREATED_MESSAGE);
    write_file("lushgaz.txt", source);
    {
        SCOPED_TRACE("another user's FIFO");
        ASSERT_EQ(mkfifo("planet10.gaz", 0666), 0);
        // A reader already there, so that an open for writing never waits.
        const int reader = open("planet10.gaz", O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        system_calls.openat = refusing_as_a_shell;
        EXPECT_EQ(run().output, not_created);
        char received[256];
        EXPECT_LE(::read(reader, received, sizeof received), 0) << "the FIFO received the gazetteer";
        close(reader);
        fs::remove("planet10.gaz");
        system_calls = hooked_calls();
        // Its owner's own: written as ">" writes it.
        ASSERT_EQ(mkfifo("planet10.gaz", 0666), 0);
        const int own_reader = open("planet10.gaz", O_RDONLY | O_NONBLOCK);
        ASSERT_GE(own_reader, 0);
        EXPECT_EQ(run().output, COMPLETE);
        std::string got(converted(source).size() + 1, '\0');
        EXPECT_EQ(::read(own_reader, got.data(), got.size()), static_cast<ssize_t>(converted(source).size()));
        close(own_reader);
        fs::remove("planet10.gaz");
    }
    {
        SCOPED_TRACE("another user's file, the rename refused by the sticky folder");
        write_file("planet10.gaz", "old\r\n");
        system_calls.openat = refusing_as_a_shell;
        const RunEnd end = run({{Call::renameat, 0, EPERM}});
        EXPECT_EQ(end.output, "Loading LUSHGAZ.TXT...\nSorting features...\nWriting new PLANET10.GAZ...\n" +
                                  std::string(TARGET_NOT_CREATED_MESSAGE));
        EXPECT_EQ(read_file("planet10.gaz"), "old\r\n");
        EXPECT_TRUE(temporary_files().empty());
    }
}

// The same for real, where the kernel protects FIFOs (fs.protected_fifos
// is 1, the tests run as root to make another user's FIFO).
TEST_F(PosixLayer, AnotherUsersFifoInAStickyFolderGetsNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can make another user's FIFO";
    if (read_file("/proc/sys/fs/protected_fifos") == "0\n" || !fs::exists("/proc/sys/fs/protected_fifos")) {
        GTEST_SKIP() << "fs.protected_fifos is 0 on this machine";
    }
    ASSERT_EQ(chmod(".", 01777), 0);
    write_file("lushgaz.txt", layer_source());
    ASSERT_EQ(mkfifo("planet10.gaz", 0666), 0);
    ASSERT_EQ(lchown("planet10.gaz", 65534, 65534), 0);
    const int reader = open("planet10.gaz", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(run().output, "Loading LUSHGAZ.TXT...\nSorting features...\n" + std::string(TARGET_NOT_CREATED_MESSAGE));
    char received[256];
    EXPECT_LE(::read(reader, received, sizeof received), 0) << "the FIFO received the gazetteer";
    close(reader);
}

// A new planet10.gaz in a folder with a default ACL that lets a colleague
// (user 65534) write: the new file gets exactly the mode and the ACL that
// the kernel gives any file made there with 0666, so the colleague may
// write it, and convert there afterwards.
TEST_F(PosixLayer, NewTargetGetsWhatTheKernelGivesANewFile) {
    const std::string acl = crafted_acl(6);
    if (setxattr(".", "system.posix_acl_default", acl.data(), acl.size(), 0) != 0) {
        GTEST_SKIP() << "no default ACL on this file system: " << std::strerror(errno);
    }
    const int made = open("made-by-hand", O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(made, 0);
    close(made);
    struct stat by_hand;
    ASSERT_EQ(stat("made-by-hand", &by_hand), 0);
    write_file("lushgaz.txt", layer_source());
    const mode_t before = umask(022);
    EXPECT_EQ(run().output, COMPLETE);
    umask(before);
    struct stat made_by_run;
    ASSERT_EQ(stat("planet10.gaz", &made_by_run), 0);
    EXPECT_EQ(made_by_run.st_mode & 07777, by_hand.st_mode & 07777);
    EXPECT_EQ(attribute("planet10.gaz", "system.posix_acl_access"), attribute("made-by-hand", "system.posix_acl_access"));
    EXPECT_EQ(made_by_run.st_mode & 070, 060u) << "the mask lets the colleague write";
    EXPECT_TRUE(temporary_files().empty());
}

// Flags that cannot be given to the new file (a file system that refuses
// one, or drops it): the target is written in place, keeping them.
// The flags as get_flags gives them: nodump for the old target, none for
// any other file.
ino_t flagged = 0;
TEST_F(PosixLayer, FlagsThatCannotBeCopiedAreKeptInPlace) {
    const std::string source = layer_source();
    write_file("lushgaz.txt", source);
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "dropped");
        write_file("planet10.gaz", "old\r\n");
        const ino_t inode = inode_of("planet10.gaz");
        flagged = inode;
        system_calls.get_flags = [](int descriptor, int* flags) {
            struct stat status;
            *flags = fstat(descriptor, &status) == 0 && status.st_ino == flagged ? 0x40 : 0;  // FS_NODUMP_FL
            return 0;
        };
        if (refused) {
            system_calls.set_flags = [](int, const int*) {
                errno = EPERM;
                return -1;
            };
        } else {
            system_calls.set_flags = [](int, const int*) { return 0; };  // the flags read stay as they were
        }
        EXPECT_EQ(run().output, COMPLETE);
        EXPECT_EQ(inode_of("planet10.gaz"), inode) << "written in place";
        EXPECT_EQ(read_file("planet10.gaz"), converted(source));
        EXPECT_TRUE(temporary_files().empty());
        system_calls = hooked_calls();
    }
}

// What must still succeed: a signal interrupting any call that the layer
// repeats when interrupted (an open of a FIFO, a read, a write, a cut), at
// each of its calls; an attribute list that grows while libattr reads it
// (ERANGE, once); a link through a folder that is missing, refused as the
// kernel refuses it, nothing made.
TEST_F(PosixLayer, InterruptedOrGrowingCallsStillComplete) {
    const std::string source = layer_source(), old = old_target(), expected = converted(source);
    for (const Scenario& scenario : scenarios()) {
        lay_out(scenario, source, old);
        ASSERT_EQ(run().output, COMPLETE) << scenario.name;
        const std::array<unsigned, CALL_COUNT> complete = injection.counts;
        for (const Call call : {Call::openat, Call::read, Call::write, Call::ftruncate}) {
            for (unsigned nth = 0; nth < complete[static_cast<std::size_t>(call)]; ++nth) {
                SCOPED_TRACE(std::string(scenario.name) + ", EINTR at " + CALL_NAMES[static_cast<std::size_t>(call)] +
                             " call " + std::to_string(nth));
                lay_out(scenario, source, old);
                const RunEnd end = run({{call, nth, EINTR}});
                EXPECT_EQ(end.output, COMPLETE);
                expect_old_or_new(scenario, source, old, end);
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
    {
        SCOPED_TRACE("an attribute list that grows while it is read");
        lay_out(scenarios()[0], source, old);
        const ino_t inode = inode_of("planet10.gaz");
        EXPECT_EQ(run({{Call::attr_copy_fd, 0, ERANGE}}).output, COMPLETE);
        EXPECT_NE(inode_of("planet10.gaz"), inode) << "replaced, the copy made again";
        EXPECT_EQ(read_file("planet10.gaz"), expected);
    }
    {
        SCOPED_TRACE("a link through a missing folder");
        for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
        write_file("lushgaz.txt", source);
        fs::create_symlink("missing/made.gaz", "planet10.gaz");
        EXPECT_EQ(run().output, "Loading LUSHGAZ.TXT...\nSorting features...\n" + std::string(TARGET_NOT_CREATED_MESSAGE));
        EXPECT_EQ(names_here(), (std::vector<std::string>{"lushgaz.txt", "planet10.gaz"}));
    }
}

}  // namespace
}  // namespace gazconv
