// read_reused_write_rename: the tighter floor under a conversion, for
// whole-run timings: reads lushgaz.txt through one reused 64 KiB buffer,
// writes BYTES from it to a new file and renames that over planet10.gaz.
//   read_reused_write_rename [BYTES]   (default 273143, what the real list converts to)
// It pays what any program that replaces the target pays (start and exit,
// the read, the new file, the write, the rename and the old file's blocks)
// and nothing more: no fresh buffer whose pages fault in one by one, as
// read_write_rename's does. A run's own work is its time less this floor's,
// round by round.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "floor_replace.h"

namespace {

constexpr std::size_t DEFAULT_BYTES = 273143;
constexpr std::size_t PIECE = 64 * 1024;
constexpr const char* TEMPORARY = ".planet10.gaz.read_reused_write_rename";
char buffer[PIECE];

}  // namespace

int main(int argc, char** argv) {
    const std::size_t bytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : DEFAULT_BYTES;
    const int source = open("lushgaz.txt", O_RDONLY | O_CLOEXEC);
    if (source < 0) return 1;
    std::size_t kept = 0;
    for (ssize_t got; (got = read(source, buffer, PIECE)) > 0;) kept += static_cast<std::size_t>(got);
    close(source);
    if (kept == 0) return 1;
    return replace_target(TEMPORARY, buffer, PIECE, bytes);
}
