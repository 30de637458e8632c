// make_gazetteer: writes a source gazetteer for the benchmarks.
//   make_gazetteer realistic FILE [COUNT]   a realistic mix of features, numbers at the start of their fields
//   make_gazetteer published FILE [COUNT]   the same mix in the layout of the published lists
//   make_gazetteer worst FILE [COUNT]       the fixed sort's worst case; prints its comparisons
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "make_gazetteer.h"

namespace {

bool write_file(const char* path, const std::string& bytes) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace gazconv::bench;
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: make_gazetteer realistic|published|worst FILE [COUNT [SEED]]\n");
        return 2;
    }
    const std::string_view kind = argv[1];
    const std::size_t count = argc >= 4 ? std::strtoul(argv[3], nullptr, 10) : BENCH_FEATURES;
    // The realistic file of another seed; the worst case has one form for each count.
    const auto seed = static_cast<std::uint32_t>(argc == 5 ? std::strtoul(argv[4], nullptr, 10) : 1);
    std::string bytes;
    if (kind == "realistic") {
        bytes = make_realistic_gazetteer(count, seed);
    } else if (kind == "published") {
        bytes = make_realistic_gazetteer(count, seed, Layout::published);
    } else if (kind == "worst") {
        bytes = make_worst_case_gazetteer(count);
        // The sort must really go quadratic on these bytes, not just on the adversary's values.
        const std::uint64_t comparisons = count_sort_comparisons(bytes);
        const double half_square = static_cast<double>(count) * static_cast<double>(count) / 2;
        std::printf("worst case: %llu comparisons for %zu records (n^2/2 = %.0f)\n",
                    static_cast<unsigned long long>(comparisons), count, half_square);
        if (static_cast<double>(comparisons) < half_square / 2) {
            std::fprintf(stderr, "make_gazetteer: the sort is not driven to its worst case\n");
            return 1;
        }
    } else {
        std::fprintf(stderr, "make_gazetteer: unknown kind %s\n", argv[1]);
        return 2;
    }
    if (!write_file(argv[2], bytes)) {
        std::fprintf(stderr, "make_gazetteer: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
