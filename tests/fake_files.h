// The run's files in memory (source, target and messages in one object) that fails on demand: any operation at
// any of its calls, a write at any byte, the names of temporary files taken,
// a rename refused or stopped half way, a target that changes while it is
// opened, a source that cannot be identified or changes while it is read,
// reads of any size, and a stop (a signal) before any operation. The tests
// run the real conversion over it and check what it leaves.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "file_access.h"

namespace gazconv::testing {

enum class Operation {
    open_source,
    read_source,
    source_status,
    open_target,
    create_temporary,
    write,
    keep_attributes,
    close_temporary,
    replace_target,
    remove_temporary,
    open_in_place,
    make_target_file,
    cut_target,
    close_target,
    count,
};

inline constexpr std::size_t OPERATION_COUNT = static_cast<std::size_t>(Operation::count);
inline constexpr unsigned NEVER = std::numeric_limits<unsigned>::max();
inline constexpr std::string_view FAKE_TEMPORARY_NAME = ".planet10.gaz.1.0.tmp";

inline const char* operation_name(Operation operation) {
    constexpr const char* NAMES[] = {"open_source",      "read_source",      "source_status",    "open_target",
                                     "create_temporary", "write",            "keep_attributes",  "close_temporary",
                                     "replace_target",   "remove_temporary", "open_in_place",    "make_target_file",
                                     "cut_target",       "close_target"};
    static_assert(std::size(NAMES) == OPERATION_COUNT);
    return NAMES[static_cast<std::size_t>(operation)];
}

// Thrown out of the run when a stop reaches it: the process has ended.
struct FakeStop {};

// What the files hold when the run ends or is stopped.
struct FakeOutcome {
    bool target_exists = false;
    std::string target;  // its content
    bool temporary_left = false;
    std::string temporary;  // its content
};

struct FakeFiles final : SourceFile, TargetFiles, Messages {
    // The files before the run.
    std::string source;
    bool source_unknown = false;   // opened, but which file it is cannot be learned
    bool source_changing = false;  // it changes while it is read
    std::size_t read_limit = std::numeric_limits<std::size_t>::max();  // most bytes a read gives
    TargetKind kind = TargetKind::regular;
    std::uint64_t links = 1;
    bool same_as_source = false;
    bool destination_found = false;  // a dangling link whose file is replaced where it leads
    std::string target;
    unsigned taken_names = 0;                         // temporary names 0 to taken_names - 1 exist
    FileResult temporary_refusal = FileResult::done;  // what creating any temporary file gives
    FileResult attributes_result = FileResult::done;
    FileResult replace_result = FileResult::done;  // held_in_temporary: the target gone, the new one kept
    bool removal_refused = false;                   // remove_temporary leaves the file
    unsigned changing_looks = 0;  // the first so many open_target calls find a file just replaced

    // The faults: `failing` fails at its call `failing_call` (counted from
    // 0); a write fails once the file written would pass byte `failing_byte`,
    // having written the bytes before it; a stop comes before operation call
    // `stop_at`, counted over all operations from 0.
    Operation failing = Operation::count;
    unsigned failing_call = 0;
    bool failing_for_memory = false;  // the failing call throws std::bad_alloc, as an allocation beside it would
    std::size_t failing_byte = std::numeric_limits<std::size_t>::max();
    unsigned stop_at = NEVER;

    // What the run did.
    std::array<unsigned, OPERATION_COUNT> calls{};
    unsigned all_calls = 0;
    std::string output;
    std::string temporary;
    bool temporary_exists = false;
    bool temporary_recorded = false;  // a stop removes it
    bool temporary_open = false;
    bool target_open = false;
    bool stale_open = false;  // the open target is a file no name gives any more
    bool writing_target = false;  // within a write to the target
    std::size_t target_position = 0;  // where the next write to the target goes
    std::size_t source_position = 0;
    bool held = false;
    bool stop_pending = false;
    unsigned changes = 0;  // files made, written, emptied or renamed by the run
    unsigned target_writes = 0;  // writes in place
    std::optional<FakeOutcome> stopped;  // what a stop left

    RunFiles run_files() { return {*this, *this, *this}; }

    FakeOutcome outcome() const {
        return {kind != TargetKind::missing && kind != TargetKind::dangling_link, target, temporary_exists, temporary};
    }

    // Counts the call, delivers a stop that is due and tells whether it fails.
    bool fails(Operation operation) {
        const unsigned call = calls[static_cast<std::size_t>(operation)]++;
        if (all_calls++ == stop_at) {
            stop_pending = true;
            if (!held) deliver_stop();
        }
        const bool failed = operation == failing && call == failing_call;
        if (!failed || !failing_for_memory) return failed;
        // Nothing is allocated while the target is written in place.
        if (writing_target) return false;
        throw std::bad_alloc();
    }

    // As the signal handler does: the temporary file removed, the process ended.
    [[noreturn]] void deliver_stop() {
        if (temporary_recorded) temporary_exists = false;
        stopped = outcome();
        throw FakeStop{};
    }

    // A regular file whose time of change moves on when it changes.
    SourceOpening open_source(SourceStatus& status) override {
        status = SourceStatus{};
        if (fails(Operation::open_source)) return SourceOpening::not_opened;
        if (source_unknown) return SourceOpening::not_identified;
        status = {true, source.size(), 1, 0};
        return SourceOpening::opened;
    }

    long read_source(char* buffer, std::size_t size) override {
        if (fails(Operation::read_source)) return -1;
        const std::size_t count = std::min({size, read_limit, source.size() - source_position});
        source.copy(buffer, count, source_position);
        source_position += count;
        return static_cast<long>(count);
    }

    bool source_status(SourceStatus& now) override {
        if (source_position != source.size()) throw "the source asked about before its end";
        if (fails(Operation::source_status)) return false;
        now = {true, source.size(), source_changing ? 2 : 1, 0};
        return true;
    }

    FileResult open_target(TargetFacts& facts) override {
        if (fails(Operation::open_target)) return FileResult::failed;
        facts = TargetFacts{};
        facts.kind = kind;
        facts.links = links;
        facts.same_as_source = same_as_source;
        facts.destination_found = destination_found;
        stale_open = calls[static_cast<std::size_t>(Operation::open_target)] <= changing_looks;
        if (stale_open) facts.links = 0;
        target_open = kind == TargetKind::regular || kind == TargetKind::other;
        return FileResult::done;
    }

    FileResult create_temporary(unsigned attempt) override {
        if (fails(Operation::create_temporary)) return FileResult::failed;
        if (temporary_refusal != FileResult::done) return temporary_refusal;
        if (attempt < taken_names) return FileResult::exists;
        temporary.clear();
        temporary_exists = temporary_open = temporary_recorded = true;
        ++changes;
        return FileResult::done;
    }

    std::size_t temporary_end = 0;

    std::size_t write(WrittenFile file, const char* bytes, std::size_t size) override {
        writing_target = file == WrittenFile::target;
        const bool failed = fails(Operation::write);
        writing_target = false;
        const bool open = file == WrittenFile::temporary ? temporary_open : target_open;
        if (!open) throw "a write to a file that is not open";
        if (file == WrittenFile::target && !held) throw "writing in place with the stops let through";
        if (file == WrittenFile::target) ++target_writes;
        // The temporary file grows at its end; the target is written over
        // from its start, a failing byte counted from there.
        std::size_t& position = file == WrittenFile::temporary ? temporary_end : target_position;
        if (file == WrittenFile::temporary) position = temporary.size();
        std::size_t kept = size;
        if (position + size > failing_byte) kept = failing_byte > position ? failing_byte - position : 0;
        if (failed) kept = 0;
        std::string& content = file == WrittenFile::temporary ? temporary : target;
        if (!(file == WrittenFile::target && stale_open)) {
            content.replace(std::min(position, content.size()), kept, bytes, kept);
        }
        position += kept;
        ++changes;
        return kept;
    }

    FileResult keep_attributes() override {
        if (fails(Operation::keep_attributes)) return FileResult::failed;
        return attributes_result;
    }

    bool close_temporary() override {
        if (!temporary_open) throw "closing a temporary file that is not open";
        temporary_open = false;
        return !fails(Operation::close_temporary);
    }

    FileResult replace_target() override {
        if (temporary_open) throw "replacing with a temporary file still open";
        if (!held) throw "replacing with the stops let through";
        if (fails(Operation::replace_target)) return FileResult::failed;
        if (replace_result == FileResult::held_in_temporary) {
            // The old file gone, the new one still under its temporary name.
            kind = TargetKind::missing;
            target.clear();
            temporary_recorded = false;
            ++changes;
            return replace_result;
        }
        if (replace_result != FileResult::done) return replace_result;
        target = temporary;
        kind = TargetKind::regular;
        temporary_exists = temporary_recorded = false;
        ++changes;
        return FileResult::done;
    }

    bool remove_temporary() override {
        if (!held) throw "removing the temporary file with the stops let through";
        temporary_open = false;
        if (fails(Operation::remove_temporary) || removal_refused) return false;
        temporary_exists = temporary_recorded = false;
        return true;
    }

    std::string temporary_name() override { return std::string(FAKE_TEMPORARY_NAME); }

    TemporaryState temporary_state() const override {
        if (!temporary_exists) return TemporaryState::none;
        if (!temporary_recorded) return TemporaryState::kept;
        return temporary_open ? TemporaryState::open : TemporaryState::closed;
    }

    FileResult open_in_place() override {
        if (fails(Operation::open_in_place)) return FileResult::failed;
        target_open = kind != TargetKind::dangling_link;
        target_position = 0;
        return FileResult::done;
    }

    FileResult make_target_file() override {
        if (!held) throw "making the target's file with the stops let through";
        if (kind != TargetKind::dangling_link) throw "making the file of a target that is there";
        if (fails(Operation::make_target_file)) return FileResult::failed;
        kind = TargetKind::regular;  // the file that the link names, made now
        target_open = true;
        ++changes;
        return FileResult::done;
    }

    bool cut_target(std::uint64_t length) override {
        if (!held) throw "cutting the target with the stops let through";
        if (length != target_position) throw "cut elsewhere than at the end of what was written";
        if (fails(Operation::cut_target)) return false;
        if (kind == TargetKind::regular && !stale_open) target.resize(target_position);
        ++changes;
        return true;
    }

    bool close_target() override {
        target_open = false;
        return !fails(Operation::close_target);
    }

    void hold_stops() override {
        if (held) throw "stops held twice";
        held = true;
    }

    void release_stops() override {
        held = false;
        if (stop_pending) deliver_stop();
    }

    void show_message(std::string_view text) override { output += text; }
};

}  // namespace gazconv::testing
