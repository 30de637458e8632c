// Holds the forms of name_text against each other: byte by byte, eight bytes
// at a time and sixteen at a time, over random records of blanks and other
// bytes near the name's end, and over named edge cases.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "fast_paths.h"
#include "source_gazetteer.h"

namespace gazconv {
namespace {

void expect_forms_agree(const std::string& record) {
    const std::string_view portable = detail::name_text_portable(record);
    EXPECT_EQ(detail::name_text_words(record), portable) << "\"" << record << "\"";
#if GAZCONV_SSE2
    EXPECT_EQ(detail::name_text_sse2(record), portable) << "\"" << record << "\"";
#endif
    EXPECT_EQ(name_text(record), portable) << "\"" << record << "\"";
    EXPECT_EQ(portable.data(), record.data());
}

TEST(NameTextDifferential, RandomRecords) {
    std::mt19937_64 random(20261226);
    // Mostly blanks, so that the name's last byte falls anywhere; now and
    // then a byte that only looks like a blank to a careless test.
    static const char BYTES[] = {' ', ' ', ' ', ' ', 'a', '\t', '\0', static_cast<char>(0xA0), static_cast<char>(0x20 | 0x80)};
    for (int i = 0; i < 200000; ++i) {
        std::string record(static_cast<std::size_t>(random() % 90), ' ');
        for (char& byte : record) byte = BYTES[static_cast<std::size_t>(random() % sizeof BYTES)];
        expect_forms_agree(record);
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(NameTextDifferential, EdgeCases) {
    const std::string cases[] = {
        "",
        " ",
        "a",
        std::string(35, ' ') + "x",
        std::string(36, ' '),
        std::string(36, ' ') + "x",
        "x" + std::string(40, ' '),
        std::string(15, 'n') + std::string(30, ' '),
        std::string(16, 'n') + std::string(30, ' '),
        std::string(20, ' ') + "y" + std::string(30, ' '),
        std::string(36, 'n'),
        std::string(82, 'n'),
        "Mare Imbrium" + std::string(25, ' ') + "32.8",
    };
    for (const std::string& record : cases) expect_forms_agree(record);
}

}  // namespace
}  // namespace gazconv
