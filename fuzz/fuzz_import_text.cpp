// Fuzzes the CSV and TSV reader through the whole conversion: the input is
// taken as an export as it is, and again after a heading of the search
// page's CSV, so that the rows get past the heading.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "import_export.h"
#include "import_fuzz_checks.h"

namespace {

constexpr std::string_view HEADING =
    "Feature Name,Target,Diameter,Center Latitude,Center Longitude,Coordinate System,Feature Type,"
    "Feature Type Code,Approval Status\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    gazconv::fuzzing::check_outcome(gazconv::import::import_export("fuzz", input));
    std::string with_heading(HEADING);
    with_heading += input;
    gazconv::fuzzing::check_outcome(gazconv::import::import_export("fuzz", with_heading));
    std::string tabbed(HEADING);
    for (char& byte : tabbed) byte = byte == ',' ? '\t' : byte;
    tabbed += input;
    gazconv::fuzzing::check_outcome(gazconv::import::import_export("fuzz", tabbed));
    return 0;
}
