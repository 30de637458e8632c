// Files as byte strings for the tests that run the program or its file
// layers in a folder, and bytes that differ by their position.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace gazconv::testing {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Bytes that differ by their position, so that a read that starts or ends a
// byte off changes what is kept.
inline std::string varied_bytes(std::size_t size, char first = 'a') {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>(first + static_cast<char>(i * 7 % 26));
    return bytes;
}

}  // namespace gazconv::testing
