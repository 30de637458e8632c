// What the two platform layers share above the seam: the rule that tells a
// source unchanged, and the messages on standard output.
#include "file_access.h"

#include <cstdio>

namespace gazconv {

bool source_unchanged(const SourceStatus& opened, bool now_known, const SourceStatus& now, std::uint64_t bytes_read) {
    if (!opened.regular) return true;
    return now_known && now.regular && now.size == opened.size && now.modified == opened.modified &&
           now.modified_fraction == opened.modified_fraction && bytes_read == opened.size;
}

namespace {

struct StandardOutput final : Messages {
    // Written out at once, so that a console shows it before the next stage.
    void show_message(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
};

}  // namespace

Messages& standard_output() {
    static StandardOutput output;
    return output;
}

}  // namespace gazconv
