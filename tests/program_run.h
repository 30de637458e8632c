// The program's own run, run_conversion through the file interface, over a
// source held in memory: what the tests, the fuzzers and the benchmarks
// compare with the exact road and time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "conversion_run.h"
#include "fake_files.h"

namespace gazconv::testing {

// planet10.gaz as the run writes it from `source`, or nothing when the run
// fails (too many features: the only failure that files in memory meet).
inline std::optional<std::string> run_over(std::string_view source) {
    FakeFiles files;
    files.source = source;
    files.kind = TargetKind::missing;
    if (run_conversion(files.run_files()) != EXIT_COMPLETE) return std::nullopt;
    return std::move(files.target);
}

}  // namespace gazconv::testing
