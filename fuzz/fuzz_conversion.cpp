// Drives the whole conversion in memory on arbitrary bytes and checks what
// must hold for any input: the output is the same when converted twice;
// every line ends in CR LF and holds no other CR or LF; there is one feature
// line per record, ending in its name and starting with a tag only for a
// crater, a header line exactly where the type text changes, and the
// comment mark exactly from the first "Lacus" record on. The records come
// in the order of the fixed sort driven by compare_features itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conversion_run.h"
#include "feature_ordering.h"
#include "fuzz_check.h"
#include "piece_source.h"
#include "rendered_records.h"
#include "source_gazetteer.h"
#include "target_gazetteer.h"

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

// The source as pieces of at most `limit` bytes a read.
testing::PieceSource pieces_of(const std::uint8_t* data, std::size_t size, std::size_t limit) {
    return {std::string(reinterpret_cast<const char*>(data), size), limit};
}

// Loading from pieces of the source, their size taken from its first byte,
// gives the records that loading the whole source in memory gives.
void check_loading_in_pieces(const std::uint8_t* data, std::size_t size, const RecordTable& whole) {
    std::vector<std::string> records;
    testing::PieceSource pieces = pieces_of(data, size, size == 0 ? 1 : std::size_t{data[0]} % 97 * 13 + 1);
    check(testing::take_records(testing::piece_reader(pieces), records) == LoadStatus::loaded,
          "a source loads in pieces");
    check(std::ranges::equal(records, whole.records), "the same records, whatever the pieces");
}

// The records rendered at loading from the same pieces, ordered by their
// keys and written as finished lines, give the bytes that the records
// themselves give, sorted and written.
void check_rendering_in_pieces(const std::uint8_t* data, std::size_t size, const std::string& written) {
    static RenderedRecords records;
    reserve_rendered_records(records);
    testing::PieceSource pieces = pieces_of(data, size, size == 0 ? 1 : std::size_t{data[0]} % 89 * 17 + 1);
    check(load_rendered_records(testing::piece_reader(pieces), records) == LoadStatus::loaded,
          "a source renders in pieces");
    const std::span<std::uint32_t> order(records.order, records.count);
    sort_rendered_records(records, order);
    std::string target;
    check(write_rendered_gazetteer(records, order, string_sink(target)) && target == written,
          "the rendered lines give the bytes of the records");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const char> bytes(reinterpret_cast<const char*>(data), size);
    std::string first;
    std::string second;
    const ConversionStatus status = convert_in_memory(bytes, first);
    check(convert_in_memory(bytes, second) == status && first == second, "the same output twice");

    std::vector<char> source(bytes.begin(), bytes.end());  // cleaned in place by loading

    RecordTable table;
    if (load_feature_records(source, table) == LoadStatus::too_many_features) {
        check(status == ConversionStatus::too_many_features && first.empty(), "too many reads write nothing");
        return 0;
    }
    check(status == ConversionStatus::complete, "a loadable source converts");
    check_loading_in_pieces(data, size, table);
    std::vector<std::string_view> plainly_sorted(table.records);
    sort_entries(plainly_sorted.data(), plainly_sorted.size(), compare_features);
    sort_feature_records(table.records);
    for (std::size_t i = 0; i < plainly_sorted.size(); ++i) {
        check(table.records[i].data() == plainly_sorted[i].data(), "the order of the plain fixed sort");
    }
    std::string written;
    check(write_target_gazetteer(table.records, string_sink(written)) && written == first,
          "the conversion writes the sorted records");
    check_rendering_in_pieces(data, size, written);

    std::size_t position = 0;
    bool commenting = false;
    for (std::size_t i = 0; i < table.records.size(); ++i) {
        const std::string_view record = table.records[i];
        const std::string_view type = field_text(record, TYPE_COLUMN);
        if (i > 0 && compare_ignoring_case(type, field_text(table.records[i - 1], TYPE_COLUMN)) != 0) {
            std::string header = "# Start of ";
            header += type;
            header += ':';
            check(next_line(first, position) == header, "a header line where the type changes");
        }
        const std::string_view line = next_line(first, position);
        std::string tail = " ";
        tail += name_text(record);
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
