// Every line that the program writes, held byte for byte against the exact
// road: boundary records (crater sizes at and beside each tag threshold,
// halfway values of every field, after 360 - v too, longitudes 0 and 360,
// lines behind the comment mark) and random ones, each number in the shapes
// that each tier of the renderer takes (the usual layout, a plain field
// outside it, a field that only the exact path reads), run by run_conversion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "program_run.h"
#include "random_texts.h"
#include "record_builder.h"
#include "reference_gazetteer.h"

namespace gazconv {
namespace {

using testing::make_line;

long round_count() {
    const char* setting = std::getenv("GAZCONV_DIFFERENTIAL_CASES");
    const long cases = setting ? std::strtol(setting, nullptr, 10) : 1000000;
    return cases / 200000 + 1;
}

// The first line in which the two texts differ, with the lines of both.
std::string first_difference(const std::string& program, const std::string& exact) {
    std::size_t at = 0;
    while (at < program.size() && at < exact.size() && program[at] == exact[at]) ++at;
    const std::size_t start = program.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    return "program: \"" + program.substr(from, program.find('\n', at) - from) + "\"\nexact:   \"" +
           exact.substr(from, exact.find('\n', at) - from) + "\"";
}

void expect_same_lines(const std::string& source) {
    const std::optional<std::string> program = testing::run_over(source);
    const std::optional<std::string> exact = reference::conversion(source);
    ASSERT_TRUE(program && exact);
    if (*program != *exact) FAIL() << first_difference(*program, *exact);
}

// The numbers at which a tag, a rounding or the longitude's conversion
// changes, and their neighbours.
const std::vector<std::string>& boundary_numbers() {
    static const std::vector<std::string> numbers = [] {
        std::vector<std::string> all = {
            "9.9", "9.90", "9.900", "9.9000000", "9.900000000", "9.89999", "9.8999999", "9.900001", "9.9000001",
            "9.900000001", "9.9000000000000004", "9.8999999999999986", "9.95", "9.949999", "9.9500001", "9.85", "9.850000001", "9.849999", "10", "10.0", "9",
            "0.05", "0.04999", "0.0500001", "0.95", "0.25", "0.35", "99.95", "999", "999.5", "999.95", "999.99", "1000",
            "1000.5", "9999.9", "99999", "99999.995", "0", "0.0", "00", ".", "", "0.125", "2.675", "12.315",
            "1.005", "0.005", "0.015", "0.004999999", "359.995", "359.985", "360", "360.0", "360.00", "360.005",
            "359.999", "0.001", "180", "179.995", "180.005", "720", "99.995", "100", "-99.995"};
        std::vector<std::string> signed_numbers;
        for (const std::string& number : all) {
            signed_numbers.push_back(number);
            signed_numbers.push_back("-" + number);
        }
        return signed_numbers;
    }();
    return numbers;
}

// The same value in the shapes that each tier takes: the usual layout, a
// plain field that the usual layout leaves (a plus sign, a tab), and a field
// with an exponent, which only the exact path reads.
std::vector<std::string> shapes_of(const std::string& number) {
    std::vector<std::string> shapes = {number, "\t" + number};
    if (number.empty() || number[0] != '-') shapes.push_back("+" + number);
    if (number.find_first_of("123456789") != std::string::npos) shapes.push_back(number + "e0");
    return shapes;
}

const char* const TYPES[] = {"Crater", "CRATER", "Mare", "Lacus", "Vallis", "Rima", "Albedo"};

TEST(LineDifferential, BoundaryNumbersInEveryFieldAndShape) {
    std::vector<std::string> lines;
    int name = 0;
    for (const std::string& number : boundary_numbers()) {
        for (const std::string& shape : shapes_of(number)) {
            for (const char* type : {"Crater", "Lacus", "Vallis"}) {
                std::string id = "N";
                id += std::to_string(name++);
                lines.push_back(make_line(id, shape, "1.5", shape, type));
                lines.push_back(make_line(id + "b", "-2.25", shape, "12.5", type));
            }
        }
    }
    // Sizes far out, and a crater's size given as ten times a tenth.
    for (const char* size : {"2147483647.9", "2147483648", "1e10", "1e400", "-1e400", "99e-1", "0.99D1", "9.9E0"}) {
        lines.push_back(make_line("Far", "0", "0", size, "Crater"));
    }
    expect_same_lines(testing::crlf_lines(lines));
}

using testing::below;
using testing::halfway_decimals;
using testing::random_digits;

// A number as a field may hold it: white space, a sign, digits, sometimes
// an exponent or bytes that only look as if they continued it.
std::string random_field(std::mt19937_64& random) {
    std::string text(below(random, 4), ' ');
    if (below(random, 16) == 0) text += "\t\v\f"[below(random, 3)];
    if (below(random, 3) == 0) text += below(random, 4) == 0 ? '+' : '-';
    switch (below(random, 6)) {
        case 0: text += boundary_numbers()[below(random, boundary_numbers().size())]; break;
        case 1: text += random_digits(random, below(random, 4)) + "." + halfway_decimals(random); break;
        case 2: text += random_digits(random, 1 + below(random, 3)) + "." + random_digits(random, below(random, 12)); break;
        case 3: text += "3" + random_digits(random, 2) + "." + halfway_decimals(random); break;
        default: text += random_digits(random, 1 + below(random, 3)) + "." + random_digits(random, 1 + below(random, 3)); break;
    }
    static const char* const TAILS[] = {"", "", "", "", "e1", "E-2", "d", "D+1", "e", "x", "1"};
    return text + TAILS[below(random, std::size(TAILS))];
}

TEST(LineDifferential, RandomRecordsOfEveryType) {
    std::mt19937_64 random(20261226);
    for (long round = 0; round < round_count(); ++round) {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < MAX_FEATURES; ++i) {
            std::string name = "F";
            name += std::to_string(i);
            std::string line = make_line(name, random_field(random), random_field(random),
                                         random_field(random), TYPES[below(random, std::size(TYPES))]);
            if (below(random, 32) == 0) line.resize(below(random, line.size() + 1));  // cut short
            lines.push_back(line);
        }
        expect_same_lines(testing::crlf_lines(lines));
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace gazconv
