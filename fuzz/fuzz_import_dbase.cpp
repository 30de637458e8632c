// Fuzzes the dBase reader through the whole conversion: the input as a
// table as it is, and as the records of a table with the package's fields,
// whose header is made to fit them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "import_export.h"
#include "import_fuzz_checks.h"

namespace {

// A dBase III header with the fields name (C 12), diameter, center_lon,
// center_lat (N 8), type (C 10), code (C 2), approval (C 14): records of 63 bytes.
std::string table_of(std::string_view records) {
    struct Field {
        const char* name;
        char type;
        unsigned char size;
    };
    constexpr Field FIELDS[] = {{"name", 'C', 12},      {"diameter", 'N', 8}, {"center_lon", 'N', 8},
                                {"center_lat", 'N', 8}, {"type", 'C', 10},    {"code", 'C', 2},
                                {"approval", 'C', 14}};
    constexpr std::size_t RECORD = 1 + 12 + 8 * 3 + 10 + 2 + 14;
    const std::size_t count = records.size() / RECORD;
    const std::size_t header = 32 + 32 * (sizeof FIELDS / sizeof FIELDS[0]) + 1;
    std::string table(32, '\0');
    table[0] = 3, table[1] = 115, table[2] = 9, table[3] = 22;
    for (std::size_t i = 0; i < 4; ++i) table[4 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
    table[8] = static_cast<char>(header & 0xFF), table[9] = static_cast<char>(header >> 8);
    table[10] = static_cast<char>(RECORD), table[11] = 0;
    for (const Field& field : FIELDS) {
        std::string descriptor(32, '\0');
        descriptor.replace(0, std::string_view(field.name).size(), field.name);
        descriptor[11] = field.type;
        descriptor[16] = static_cast<char>(field.size);
        table += descriptor;
    }
    table += '\x0D';
    table += records;
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    gazconv::fuzzing::check_outcome(gazconv::import::import_export("fuzz", input));
    gazconv::fuzzing::check_outcome(gazconv::import::import_export("fuzz", table_of(input)));
    return 0;
}
