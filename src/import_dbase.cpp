// The dBase III header, its field descriptors and its fixed-width records.
#include "import_dbase.h"

#include <cstdint>

#include "import_text.h"

namespace gazconv::import {

namespace {

constexpr std::size_t HEADER_SIZE = 32;
constexpr std::size_t DESCRIPTOR_SIZE = 32;
constexpr char HEADER_END = 0x0D;
// The name fills bytes 0 to 10 of a descriptor, so the type letter follows at byte 11.
constexpr std::size_t FIELD_NAME_SIZE = 11;

unsigned byte_at(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

// Folds the bytes in from the last to the first, so the bytes 61 01 give 0x0161, 353. The 32-bit
// result holds a count of at most 4.
std::uint32_t little_endian(std::string_view bytes, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = count; i-- > 0;) value = (value << 8) | byte_at(bytes, at + i);
    return value;
}

std::string record_failure(std::size_t record, std::string_view what) {
    return "record " + std::to_string(record) + ": " + std::string(what);
}

}  // namespace

bool looks_like_dbase(std::string_view bytes) {
    // Keeps the reads below, and read_dbase's reads of the fixed header, within the bytes.
    if (bytes.size() < HEADER_SIZE) return false;
    const unsigned version = byte_at(bytes, 0);
    const unsigned month = byte_at(bytes, 2);
    const unsigned day = byte_at(bytes, 3);
    return (version == 0x03 || version == 0x83) && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

std::string read_dbase(std::string_view bytes, RowSink sink, std::size_t& deleted) {
    deleted = 0;
    if (!looks_like_dbase(bytes)) return "not a dBase III table";
    const std::uint32_t records = little_endian(bytes, 4, 4);
    const std::size_t header_size = little_endian(bytes, 8, 2);
    const std::size_t record_size = little_endian(bytes, 10, 2);
    // The header must have room for at least the end mark after its fixed part. Its upper bound
    // also keeps the subtraction before the record count check from wrapping.
    if (header_size < HEADER_SIZE + 1 || header_size > bytes.size()) {
        return "a broken dBase table: its header ends beyond the file";
    }

    struct Field {
        std::size_t offset = 0;
        std::size_t size = 0;
        bool text = false;
        std::string_view name;
    };
    std::array<Field, ROLE_COUNT> fields{};
    RolePresence present{};
    std::size_t offset = 1;  // after the deletion mark
    std::size_t at = HEADER_SIZE;
    for (;; at += DESCRIPTOR_SIZE) {
        // Checked before bytes[at] is read. A last descriptor may end exactly at header_size, but
        // the next turn then fails here for want of the end mark.
        if (at >= header_size) return "a broken dBase table: its field descriptors have no end";
        if (bytes[at] == HEADER_END) break;
        if (at + DESCRIPTOR_SIZE > header_size) return "a broken dBase table: its field descriptors have no end";
        std::string_view name = bytes.substr(at, FIELD_NAME_SIZE);
        name = name.substr(0, name.find('\0'));
        const char type = bytes[at + 11];
        const std::size_t size = byte_at(bytes, at + 16);
        Role role;
        // The first field of a role counts; a later one with the same role is passed over.
        if (role_of_heading(name, role) && !present[static_cast<std::size_t>(role)]) {
            present[static_cast<std::size_t>(role)] = true;
            fields[static_cast<std::size_t>(role)] = {offset, size, type == 'C', name};
        }
        // Fields without a role advance the offset too, since their bytes still lie in each
        // record: sizes 10 and 5 put the fields at 1 and 11 and end at 16.
        offset += size;
    }
    // Past this check every field's slice lies within its record, and record_size is at least 1
    // for the division below and the deletion mark.
    if (offset > record_size || record_size == 0) {
        return "a broken dBase table: its fields are longer than its records";
    }
    if (const std::string missing = missing_columns(present, true); !missing.empty()) {
        return "missing field: " + missing;
    }
    // Dividing avoids a product that could overflow. Bytes after the last record are allowed: 100
    // bytes left at 30 a record hold 3 records, so a count of 4 fails.
    if ((bytes.size() - header_size) / record_size < records) {
        return "a broken dBase table: it ends before its " + std::to_string(records) + " records";
    }

    ExportRow row;
    for (std::size_t record = 0; record < records; ++record) {
        const std::string_view bytes_of_record = bytes.substr(header_size + record * record_size, record_size);
        // Deleted records are numbered too, so the number gives the place in the table.
        const std::size_t number = record + 1;
        if (bytes_of_record[0] == '*') {
            ++deleted;
            continue;
        }
        if (bytes_of_record[0] != ' ') return record_failure(number, "neither a record nor a deleted one");
        for (std::size_t role = 0; role < ROLE_COUNT; ++role) {
            if (!present[role]) {
                // The row is reused, so an absent role is cleared explicitly.
                row.fields[role] = {};
                continue;
            }
            std::string_view value = bytes_of_record.substr(fields[role].offset, fields[role].size);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.remove_suffix(1);
            if (fields[role].text && find_bad_utf8(value) != value.size()) {
                return record_failure(number, "bad UTF-8 in the field " + std::string(fields[role].name));
            }
            row.fields[role] = value;
        }
        row.position = number;
        // A stop by the sink gives the same empty text as a full read, and deleted then counts
        // only the records passed so far.
        if (!sink(row)) return {};
    }
    return {};
}

}  // namespace gazconv::import
