// Drives the program's whole run, run_conversion, on arbitrary bytes as the
// source, through files in memory that give it in pieces of a size taken
// from its first byte, and checks what must hold for any input: the target
// is the same whatever the pieces, and byte for byte the exact road's; every
// line ends in CR LF and holds no other CR or LF; there is one feature line
// per record, ending in its name and starting with a tag only for a crater,
// a header line exactly where the type text changes, and the comment mark
// exactly from the first "Lacus" record on. A source of too many reads
// fails with its message and leaves no target.
#include <algorithm>
#include <optional>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conversion_run.h"
#include "fake_files.h"
#include "fuzz_check.h"
#include "reference_gazetteer.h"

using namespace gazconv;
using fuzzing::check;

namespace {

// The next line of `text` from `position`, without its CR LF.
std::string_view next_line(std::string_view text, std::size_t& position) {
    const std::size_t end = text.find("\r\n", position);
    check(end != std::string_view::npos, "every line ends in CR LF");
    const std::string_view line = text.substr(position, end - position);
    check(line.find_first_of("\r\n") == std::string_view::npos, "no CR or LF inside a line");
    position = end + 2;
    return line;
}

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The run over files in memory: the source given at most `limit` bytes a
// read, no target before it. Gives the target, or nothing when the run fails.
std::optional<std::string> run_over(std::string_view source, std::size_t limit) {
    testing::FakeFiles files;
    files.source = source;
    files.read_limit = limit;
    files.kind = TargetKind::missing;
    const int status = run_conversion(files.run_files());
    check(!files.temporary_exists, "no temporary file left");
    if (status != EXIT_COMPLETE) {
        check(files.kind == TargetKind::missing, "a failed run leaves no target");
        check(ends_with(files.output, TOO_MANY_FEATURES_MESSAGE), "the one failure in memory: too many features");
        return std::nullopt;
    }
    check(ends_with(files.output, "Done!"), "a complete run says so");
    return files.target;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> whole = run_over(bytes, SIZE_MAX);
    const std::size_t limit = size == 0 ? 1 : std::size_t{data[0]} % 97 * 13 + 1;
    check(run_over(bytes, limit) == whole, "the same target, whatever the pieces");
    const std::optional<std::string> exact = reference::conversion(bytes);
    check(whole.has_value() == exact.has_value(), "the run fails exactly where there are too many reads");
    if (!whole) return 0;
    check(*whole == *exact, "the target is the exact road's, byte for byte");
    const std::string& first = *whole;

    std::vector<char> source(bytes.begin(), bytes.end());  // cleaned in place by loading
    reference::RecordTable table;
    reference::load_records(source, table);
    reference::sort_records(table.records);
    std::size_t position = 0;
    bool commenting = false;
    for (std::size_t i = 0; i < table.records.size(); ++i) {
        const std::string_view record = table.records[i];
        const std::string_view type = reference::type_text_of(record);
        if (i > 0 && compare_ignoring_case(type, reference::type_text_of(table.records[i - 1])) != 0) {
            std::string header = "# Start of ";
            header += type;
            header += ':';
            check(next_line(first, position) == header, "a header line where the type changes");
        }
        const std::string_view line = next_line(first, position);
        std::string tail = " ";
        tail += reference::name_text_of(record);
        check(ends_with(line, tail), "a feature line ends in its name");
        const bool crater = compare_ignoring_case(type, "Crater") == 0;
        check(crater == (!line.empty() && line.front() == 'C'), "a crater tag exactly on crater lines");
        commenting = commenting || compare_ignoring_case(type, "Lacus") == 0;
        // The mark follows the tag: "C", a number with blanks in front, a blank.
        std::size_t mark = 0;
        if (crater) {
            mark = line.find_first_not_of(' ', 1);
            mark = mark == std::string_view::npos ? line.size() : line.find(' ', mark);
            mark = mark == std::string_view::npos ? line.size() : mark + 1;
        }
        check(commenting == (mark < line.size() && line[mark] == '#'), "the comment mark from the first Lacus on");
    }
    check(position == first.size(), "nothing after the last feature line");
    return 0;
}
