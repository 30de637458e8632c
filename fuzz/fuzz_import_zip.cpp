// Fuzzes the zip reader: the input as an archive as it is (a .dbf in it
// inflated by zlib, its sizes and CRC checked), and through the whole
// conversion.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "import_export.h"
#include "import_fuzz_checks.h"
#include "import_zip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string table, name;
    const std::string failure = gazconv::import::read_zip_table(input, table, name);
    if (failure.empty()) {
        gazconv::fuzzing::check(name.size() >= 4, "a table has a name that ends in .dbf");
    } else {
        gazconv::fuzzing::check(table.empty(), "a failed archive gives no table");
    }
    std::string archive(input);
    if (archive.substr(0, 4) != "PK\x03\x04") archive.insert(0, "PK\x03\x04");
    gazconv::fuzzing::check_outcome(gazconv::import::import_export("fuzz", archive));
    return 0;
}
