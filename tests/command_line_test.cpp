// The command line: which arguments are answered, and which convert.
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace gazconv {
namespace {

// An answer needs exactly two entries: the program's name and one argument equal to --help, -h or
// --version byte for byte. A third entry, even an empty one, another case, an added space or a
// shortened form such as --hel all give a conversion.
TEST(CommandLine, OnlyHelpOrVersionAloneIsAnswered) {
    struct Case {
        std::vector<const char*> arguments;
        Request request;
    };
    // The list may be empty, and a null pointer may stand in either place, so the reader must
    // check the count and the pointer before it compares text.
    const Case cases[] = {
        {{}, Request::convert},
        {{"gazconv"}, Request::convert},
        {{"gazconv", "--help"}, Request::help},
        {{"gazconv", "--version"}, Request::version},
        {{nullptr, "--help"}, Request::help},  // the program's name does not matter
        {{"/usr/bin/gazconv", "--version"}, Request::version},
        {{"--help"}, Request::convert},  // a name, not an argument
        {{"gazconv", "--help", "--version"}, Request::convert},
        {{"gazconv", "--version", "--version"}, Request::convert},
        {{"gazconv", "--help", ""}, Request::convert},
        {{"gazconv", "--", "--help"}, Request::convert},
        {{"gazconv", "--HELP"}, Request::convert},
        {{"gazconv", "-h"}, Request::help},  // the short form, as GNU programs take it
        {{"gazconv", "-h", "-h"}, Request::convert},
        {{"gazconv", "-H"}, Request::convert},
        {{"gazconv", "-hv"}, Request::convert},
        {{"gazconv", "-h "}, Request::convert},
        {{"gazconv", "-help"}, Request::convert},
        {{"gazconv", "help"}, Request::convert},
        {{"gazconv", "/?"}, Request::convert},
        {{"gazconv", "--help="}, Request::convert},
        {{"gazconv", "--help "}, Request::convert},
        {{"gazconv", " --help"}, Request::convert},
        {{"gazconv", "--hel"}, Request::convert},
        {{"gazconv", "--versions"}, Request::convert},
        {{"gazconv", "-V"}, Request::convert},
        {{"gazconv", ""}, Request::convert},
        {{"gazconv", nullptr}, Request::convert},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const char* argument : c.arguments) {
            shown += '[';
            // Appending a null char pointer to a std::string is undefined, so the null rows get a
            // text of their own. The brackets make empty arguments and trailing spaces visible in
            // a failure.
            shown += argument ? argument : "(null)";
            shown += ']';
        }
        EXPECT_EQ(read_command_line(c.arguments), c.request) << shown;
    }
}

TEST(CommandLine, ConversionIsNotAnsweredAndWritesNothing) {
    const std::vector<const char*> arguments = {"gazconv", "-o", "other.gaz"};
    ::testing::internal::CaptureStdout();
    // The result is kept and checked only after the capture has ended, because GoogleTest prints
    // its failures to standard output too.
    const auto status = answer_command_line(arguments);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(status.has_value());
    EXPECT_EQ(answer_text(Request::convert), "");
}

// Both answers are whole lines that fit an 80-column console.
TEST(CommandLine, AnswersAreShortWholeLines) {
    for (Request request : {Request::help, Request::version}) {
        const std::string_view text = answer_text(request);
        // This has to end the test at once, as back() on an empty view is undefined.
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        for (std::size_t begin = 0; begin < text.size();) {
            // For "ab\ncd\n" the line feeds are found at 2 and 5, both lines measure 2, and begin
            // moves from 0 to 3 to 6, the size, which ends the loop.
            const std::size_t end = text.find('\n', begin);
            EXPECT_LT(end - begin, 80u) << text.substr(begin, end - begin);
            begin = end + 1;
        }
    }
    const std::string_view version = answer_text(Request::version);
    // With position 0, rfind tries only the start of the text, so this is a prefix check.
    EXPECT_EQ(version.rfind("gazconv ", 0), 0u);
    // The first line feed is also the last character, so the version is a single line.
    EXPECT_EQ(version.find('\n'), version.size() - 1);
    const std::string_view help = answer_text(Request::help);
    EXPECT_NE(help.find("--help"), std::string_view::npos);
    EXPECT_NE(help.find("--version"), std::string_view::npos);
}

}  // namespace
}  // namespace gazconv
