// read_write_rename: the floor under a conversion, for whole-run timings: reads
// lushgaz.txt, writes BYTES of it to a new file and renames that over planet10.gaz.
//   read_write_rename [BYTES]   (default 267 KiB, about what a real list converts to)
// Timed beside cp and gazconv (run_in_turns), it shows what reading the source
// and replacing the target cost any program, without the conversion's work.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "floor_replace.h"

namespace {

constexpr std::size_t DEFAULT_BYTES = 267 * 1024;
constexpr std::size_t READ_PIECE = 1 << 20;
constexpr const char* TEMPORARY = ".planet10.gaz.read_write_rename";

}  // namespace

int main(int argc, char** argv) {
    const std::size_t bytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : DEFAULT_BYTES;
    const int source = open("lushgaz.txt", O_RDONLY | O_CLOEXEC);
    if (source < 0) return 1;
    const auto buffer = std::make_unique_for_overwrite<char[]>(READ_PIECE);
    std::size_t kept = 0;  // the source's bytes, up to READ_PIECE
    for (ssize_t got; kept < READ_PIECE && (got = read(source, buffer.get() + kept, READ_PIECE - kept)) > 0;) {
        kept += static_cast<std::size_t>(got);
    }
    close(source);
    if (kept == 0) return 1;
    return replace_target(TEMPORARY, buffer.get(), kept, bytes);
}
