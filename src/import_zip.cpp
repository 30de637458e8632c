// The zip archive's end record, central directory and one local entry.
#include "import_zip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace gazconv::import {

namespace {

constexpr std::string_view LOCAL_SIGNATURE = "PK\x03\x04";
constexpr std::string_view CENTRAL_SIGNATURE = "PK\x01\x02";
constexpr std::string_view END_SIGNATURE = "PK\x05\x06";
constexpr std::size_t END_SIZE = 22;
// The comment's length is a 16-bit field, which limits how far from the end of the file the end
// record can start.
constexpr std::size_t MAX_COMMENT = 0xFFFF;
constexpr std::size_t CENTRAL_SIZE = 46;
constexpr std::size_t LOCAL_SIZE = 30;
constexpr unsigned STORED = 0;
constexpr unsigned DEFLATED = 8;
constexpr std::uint32_t ZIP64_MARK = 0xFFFFFFFF;
// Deflate makes at most about 1032 bytes of one; a larger claim is broken.
constexpr std::uint64_t MAX_INFLATE_RATIO = 1100;
// This limit also keeps the table's size within the uInt that zlib takes.
constexpr std::uint64_t MAX_TABLE_SIZE = std::uint64_t{1} << 30;

std::uint32_t little_endian(std::string_view bytes, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    // The bytes are taken from the last to the first: 34 12 with a count of 2 gives 0x1234. The
    // caller makes sure that they exist, and a count above 4 would lose the upper ones.
    for (std::size_t i = count; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

bool ends_in_dbf(std::string_view name) {
    if (name.size() < 4) return false;
    std::string tail(name.substr(name.size() - 4));
    for (char& byte : tail) byte = (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte + 32) : byte;
    return tail == ".dbf";
}

struct Entry {
    // A view into the archive's bytes, which must outlive the entry.
    std::string_view name;
    unsigned flags = 0;
    unsigned method = 0;
    std::uint32_t crc = 0;
    std::uint32_t packed_size = 0;
    std::uint32_t size = 0;
    std::uint32_t local_offset = 0;
};

std::string inflate_entry(std::string_view packed, const Entry& entry, std::string& table) {
    // The whole output is allocated beforehand, as inflate is called once with Z_FINISH and has to
    // find room for everything. The caller has already bounded the size.
    table.assign(entry.size, '\0');
    z_stream stream{};
    // Negative window bits select raw deflate data, as zip entries carry no zlib header or
    // checksum of their own.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return "zlib could not start inflating";
    // zlib's field is not const by default, but inflate does not write to its input.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = reinterpret_cast<Bytef*>(table.data());
    stream.avail_out = static_cast<uInt>(table.size());
    int status = inflate(&stream, Z_FINISH);
    // A stream that ends early is refused as well as a broken one; otherwise the table would keep
    // zero bytes at its end.
    const bool complete = status == Z_STREAM_END && stream.total_out == entry.size;
    inflateEnd(&stream);
    if (!complete) return "its " + std::string(entry.name) + " does not inflate (a broken archive)";
    return {};
}

}  // namespace

// Input shorter than four bytes gives a shorter piece and compares unequal.
bool looks_like_zip(std::string_view bytes) { return bytes.substr(0, 4) == LOCAL_SIGNATURE; }

std::string read_zip_table(std::string_view bytes, std::string& table, std::string& name) {
    table.clear();
    name.clear();
    if (bytes.size() < END_SIZE) return "a broken zip archive: too short";
    std::size_t end = std::string_view::npos;
    // The lowest place where the end record can start. For 100000 bytes it is 99978 - 65535 =
    // 34443; a file shorter than the longest comment is searched from its beginning.
    const std::size_t lowest = bytes.size() - END_SIZE > MAX_COMMENT ? bytes.size() - END_SIZE - MAX_COMMENT : 0;
    // The search runs backwards from the last place where a whole record fits. The start is one
    // higher because the condition decrements before the body runs, and this form also reaches 0
    // without wrapping.
    for (std::size_t at = bytes.size() - END_SIZE + 1; at-- > lowest;) {
        if (bytes.substr(at, 4) == END_SIGNATURE) {
            end = at;
            break;
        }
    }
    if (end == std::string_view::npos) return "a broken zip archive: no end of its central directory";
    const std::uint32_t count = little_endian(bytes, end + 10, 2);
    const std::uint32_t directory_size = little_endian(bytes, end + 12, 4);
    const std::uint32_t directory = little_endian(bytes, end + 16, 4);
    // This comes before the bounds check, which would otherwise report these marks as a directory
    // outside the archive.
    if (directory == ZIP64_MARK || directory_size == ZIP64_MARK) return "a zip64 archive, which is not read";
    // The comparison with end - directory avoids a sum that could overflow, and the first test
    // keeps that difference from going below zero.
    if (directory > end || directory_size > end - directory) {
        return "a broken zip archive: its central directory lies outside it";
    }

    std::vector<Entry> tables;
    std::size_t at = directory;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The fixed part must lie before the end record so that the fields below can be read. The
        // step at the loop's end may carry the position too far, and this check catches that in
        // the next round.
        if (at + CENTRAL_SIZE > end || bytes.substr(at, 4) != CENTRAL_SIGNATURE) {
            return "a broken zip archive: its central directory is cut short";
        }
        Entry entry;
        entry.flags = little_endian(bytes, at + 8, 2);
        entry.method = little_endian(bytes, at + 10, 2);
        entry.crc = little_endian(bytes, at + 16, 4);
        entry.packed_size = little_endian(bytes, at + 20, 4);
        entry.size = little_endian(bytes, at + 24, 4);
        const std::size_t name_size = little_endian(bytes, at + 28, 2);
        const std::size_t extra_size = little_endian(bytes, at + 30, 2);
        const std::size_t comment_size = little_endian(bytes, at + 32, 2);
        entry.local_offset = little_endian(bytes, at + 42, 4);
        if (at + CENTRAL_SIZE + name_size > end) return "a broken zip archive: its central directory is cut short";
        entry.name = bytes.substr(at + CENTRAL_SIZE, name_size);
        // Archives made on macOS may hold companion files under __MACOSX/ whose names also end in
        // .dbf; counting them would make a package with one table look as if it had two.
        if (ends_in_dbf(entry.name) && entry.name.find("__MACOSX/") != 0) tables.push_back(entry);
        at += CENTRAL_SIZE + name_size + extra_size + comment_size;
    }
    if (tables.empty()) return "a zip archive that holds no .dbf (the attribute table of a shapefile package)";
    if (tables.size() > 1) {
        std::string names;
        for (const Entry& entry : tables) names += (names.empty() ? "" : ", ") + std::string(entry.name);
        return "a zip archive that holds more than one .dbf (" + names + "): unpack the one to import";
    }
    const Entry& entry = tables.front();
    // Set before the remaining checks, so the caller has the name even when one of them fails.
    name = entry.name;
    if (entry.flags & 1) return "its " + name + " is encrypted";
    if (entry.size == ZIP64_MARK || entry.packed_size == ZIP64_MARK || entry.local_offset == ZIP64_MARK) {
        return "a zip64 archive, which is not read";
    }
    const std::size_t local = entry.local_offset;
    // The offset is compared before the subtraction, and the whole fixed header must be present,
    // as two of its lengths are read next.
    if (local > bytes.size() || bytes.size() - local < LOCAL_SIZE || bytes.substr(local, 4) != LOCAL_SIGNATURE) {
        return "a broken zip archive: the entry of " + name + " is missing";
    }
    // The data's start depends on the local header's own name and extra lengths, as its extra
    // field may differ from the central one. The sizes stay those of the central directory, since
    // a local header may leave them zero.
    const std::size_t data = local + LOCAL_SIZE + little_endian(bytes, local + 26, 2) + little_endian(bytes, local + 28, 2);
    if (data > bytes.size() || bytes.size() - data < entry.packed_size) {
        return "a broken zip archive: " + name + " is cut short";
    }
    const std::string_view packed = bytes.substr(data, entry.packed_size);
    // The claim is checked before memory is allocated for it: 10 packed bytes may claim at most 10
    // * 1100 + 64 = 11064. The 64 leaves room for tiny entries.
    if (entry.size > MAX_TABLE_SIZE ||
        std::uint64_t{entry.size} > std::uint64_t{entry.packed_size} * MAX_INFLATE_RATIO + 64) {
        return "a broken zip archive: " + name + " claims an impossible size";
    }
    if (entry.method == STORED) {
        if (entry.packed_size != entry.size) return "a broken zip archive: the sizes of " + name + " differ";
        table.assign(packed);
    } else if (entry.method == DEFLATED) {
        if (std::string failure = inflate_entry(packed, entry, table); !failure.empty()) {
            // Inflating has already sized and partly filled the table, so it is emptied to leave
            // nothing behind on failure.
            table.clear();
            return failure;
        }
    } else {
        return "its " + name + " is packed by a method other than deflate (" + std::to_string(entry.method) + ")";
    }
    // The inner call gives the CRC's starting value. The sum covers the unpacked bytes, so it
    // checks stored and inflated tables alike.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(table.data()),
                            static_cast<uInt>(table.size()));
    if (crc != entry.crc) {
        table.clear();
        return "a broken zip archive: " + name + " fails its CRC check";
    }
    return {};
}

}  // namespace gazconv::import
