// Runs a built gazconv in fresh temporary directories and checks its standard
// output, exit status and target gazetteer byte for byte. The executable and
// an optional command to run it with (wine, for the Windows build) are built
// in by CMake; the variables GAZCONV_EXE and GAZCONV_RUNNER override them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace gazconv::testing;

std::string setting(const char* name, const char* built_in) {
    const char* value = std::getenv(name);
    return value ? value : built_in;
}

std::string executable() { return setting("GAZCONV_EXE", GAZCONV_DEFAULT_EXE); }
std::string runner() { return setting("GAZCONV_RUNNER", GAZCONV_DEFAULT_RUNNER); }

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

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string quoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

struct RunResult {
    int status;
    std::string output;
    std::string errors;
};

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
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root_, ignored);
    }

    // Runs the executable in `dir_` with `arguments`, `prefix` (variable
    // assignments or a command) before it, capturing both output streams.
    RunResult run(const std::string& arguments = "", const std::string& prefix = "") {
        const fs::path out = root_ / "stdout", err = root_ / "stderr";
        const std::string command = "cd " + quoted(dir_.string()) + " && " + prefix + " " +
                                    runner() + " " + quoted(executable()) + " " +
                                    arguments + " >" + quoted(out.string()) + " 2>" + quoted(err.string()) +
                                    " </dev/null";
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(out), read_file(err)};
    }

    fs::path source() const { return dir_ / "lushgaz.txt"; }
    fs::path target() const { return dir_ / "planet10.gaz"; }

    std::string complete_output() const {
        return messages({"Loading LUSHGAZ.TXT...", "Sorting features...", "Writing new PLANET10.GAZ..."}, "Done!");
    }

    fs::path root_, dir_;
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
    // Root may read any file, so as root the program runs as nobody.
    std::string as_user;
    if (geteuid() == 0) {
        if (windows_build() || !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "root may read any file";
        as_user = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups";
        fs::permissions(root_, fs::perms::all);
        fs::permissions(dir_, fs::perms::all);
    }
    write_file(source(), example_source());
    fs::permissions(source(), fs::perms::none);
    const RunResult result = run("", as_user);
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
            case 2: source_text += std::string("Nul\0hidden", 11) + std::string(390, 'x'); break;  // 401 bytes: 2 reads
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

}  // namespace
