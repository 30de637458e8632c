// The replacement policy as a table, and the real run over files in memory
// that fail at every operation, every call, every byte and every moment:
// each run leaves the old target or the complete new one, no temporary
// file, and the message that tells which. The one other outcome, a write in
// place that fails part way, leaves the new text's first part over the old
// bytes and says so.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "conversion_run.h"
#include "fake_files.h"
#include "file_bytes.h"
#include "record_builder.h"
#include "reference_gazetteer.h"
#include "target_replacement.h"

namespace gazconv {
namespace {

using namespace testing;

TEST(TargetPolicy, PlanFromTheTargetsFacts) {
    const struct {
        const char* name;
        TargetFacts facts;
        TargetPlan plan;
    } cases[] = {
        {"missing", {TargetKind::missing, 0, false, false}, TargetPlan::replace},
        {"one link", {TargetKind::regular, 1, false, false}, TargetPlan::replace},
        {"second hard link", {TargetKind::regular, 2, false, false}, TargetPlan::write_in_place},
        {"no link left after the open", {TargetKind::regular, 0, false, false}, TargetPlan::look_again},
        {"name now gives another file", {TargetKind::regular, 1, false, true}, TargetPlan::look_again},
        {"dangling link", {TargetKind::dangling_link, 0, false, false}, TargetPlan::write_in_place},
        {"dangling link, where it leads found", {TargetKind::dangling_link, 0, false, false, true}, TargetPlan::replace},
        {"made while it was looked at", {TargetKind::other, 0, false, true}, TargetPlan::look_again},
        {"device or pipe", {TargetKind::other, 1, false, false}, TargetPlan::write_in_place},
        {"the source, one link", {TargetKind::regular, 1, true, false}, TargetPlan::refuse},
        {"the source, hard link", {TargetKind::regular, 2, true, false}, TargetPlan::refuse},
        {"the source, renamed", {TargetKind::regular, 0, true, true}, TargetPlan::refuse},
        {"the source as a device", {TargetKind::other, 1, true, false}, TargetPlan::refuse},
    };
    for (const auto& c : cases) EXPECT_EQ(plan_target(c.facts), c.plan) << c.name;
}

TEST(TargetPolicy, PlanWhenTheTemporaryFileOrTheReplacementFails) {
    const TargetFacts existing{TargetKind::regular, 1, false, false};
    const TargetFacts missing{TargetKind::missing, 0, false, false};
    EXPECT_EQ(plan_without_temporary(existing, FileResult::not_permitted), TargetPlan::write_in_place);
    EXPECT_EQ(plan_without_temporary(missing, FileResult::not_permitted), TargetPlan::refuse);
    for (const FileResult result : {FileResult::exists, FileResult::failed, FileResult::busy}) {
        EXPECT_EQ(plan_without_temporary(existing, result), TargetPlan::refuse);
    }
    EXPECT_EQ(plan_after_replacing(FileResult::not_permitted), TargetPlan::write_in_place);
    EXPECT_EQ(plan_after_replacing(FileResult::busy), TargetPlan::write_in_place);
    EXPECT_EQ(plan_after_replacing(FileResult::failed), TargetPlan::refuse);
    EXPECT_EQ(plan_after_replacing(FileResult::changed), TargetPlan::refuse);
}

// The rule that both platforms share: a regular source is unchanged only
// when its size and time of change are those of the open and every byte of
// that size was read, no more; a pipe or a device always is.
TEST(SourceCheck, UnchangedOnlyWhenSizeTimeAndBytesAgree) {
    const SourceStatus opened{true, 100, 7, 3};
    const struct {
        const char* name;
        bool now_known;
        SourceStatus now;
        std::uint64_t bytes_read;
        bool unchanged;
    } cases[] = {
        {"as opened, read whole", true, {true, 100, 7, 3}, 100, true},
        {"fewer bytes read", true, {true, 100, 7, 3}, 99, false},
        {"more bytes read", true, {true, 100, 7, 3}, 101, false},
        {"grown", true, {true, 101, 7, 3}, 100, false},
        {"another second", true, {true, 100, 8, 3}, 100, false},
        {"another fraction", true, {true, 100, 7, 4}, 100, false},
        {"state unknown", false, {true, 100, 7, 3}, 100, false},
        {"no regular file now", true, {false, 0, 0, 0}, 100, false},
    };
    for (const auto& c : cases) EXPECT_EQ(source_unchanged(opened, c.now_known, c.now, c.bytes_read), c.unchanged) << c.name;
    EXPECT_TRUE(source_unchanged(SourceStatus{}, false, SourceStatus{}, 12345)) << "a pipe";
}

const std::string OLD_TARGET = "old gazetteer\r\n";

// Lines of every kind, one longer than a read and one without its line end.
std::string seam_source() {
    std::string source;
    for (const std::string* line : {&LACUS, &ALPHA, &MARE, &BETA, &VALLIS, &EPSILON}) source += *line + "\r\n";
    source += varied_bytes(450) + "\n";
    source += make_line("O\x92Neil", "1", "2", "3", "Mons") + "   ";
    return source;
}

// The target that a complete run writes: the exact road's.
std::string converted(const std::string& source) { return reference::conversion(source).value(); }

std::string messages_then(std::string_view last, int progress) {
    const char* const lines[] = {"Loading LUSHGAZ.TXT...\n", "Sorting features...\n", "Writing new PLANET10.GAZ...\n"};
    std::string text;
    for (int i = 0; i < progress; ++i) text += lines[i];
    return text + std::string(last);
}

// The targets that the run meets, each set up on fresh files.
struct Scenario {
    const char* name;
    std::function<void(FakeFiles&)> set_up;
    bool replaced;  // a complete run moves a new file over the target
};

const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> all = {
        {"missing target", [](FakeFiles& f) { f.kind = TargetKind::missing; f.target.clear(); }, true},
        {"one link", [](FakeFiles&) {}, true},
        {"names taken", [](FakeFiles& f) { f.taken_names = 3; }, true},
        {"changed while opened", [](FakeFiles& f) { f.changing_looks = 2; }, true},
        {"second hard link", [](FakeFiles& f) { f.links = 2; }, false},
        {"closed directory", [](FakeFiles& f) { f.temporary_refusal = FileResult::not_permitted; }, false},
        {"owner not kept", [](FakeFiles& f) { f.attributes_result = FileResult::not_permitted; }, false},
        {"mount point", [](FakeFiles& f) { f.replace_result = FileResult::busy; }, false},
        {"dangling link", [](FakeFiles& f) { f.kind = TargetKind::dangling_link; f.target.clear(); }, false},
        {"dangling link replaced where it leads",
         [](FakeFiles& f) { f.kind = TargetKind::dangling_link; f.destination_found = true; f.target.clear(); }, true},
        {"device", [](FakeFiles& f) { f.kind = TargetKind::other; f.target.clear(); }, false},
        {"hard link longer than the new text",
         [](FakeFiles& f) { f.links = 2; f.target = varied_bytes(converted(seam_source()).size() + 300); }, false},
        {"temporary file not removable", [](FakeFiles& f) { f.removal_refused = true; }, true},
    };
    return all;
}

FakeFiles fresh_files(const Scenario& scenario) {
    FakeFiles files;
    files.source = seam_source();
    files.target = OLD_TARGET;
    scenario.set_up(files);
    return files;
}

struct RunEnd {
    int status = 0;
    bool stopped = false;
};

RunEnd run(FakeFiles& files) {
    try {
        return {run_conversion(files.run_files()), false};
    } catch (const FakeStop&) {
        return {0, true};
    }
}

// Whether `left` is the new text's first part written over the old bytes,
// or the whole new text, cut.
bool new_over_old(const std::string& left, const std::string& old, const std::string& expected) {
    if (left == expected) return true;
    for (std::size_t k = 0; k <= expected.size(); ++k) {
        if (left == expected.substr(0, k) + (k < old.size() ? old.substr(k) : std::string())) return true;
    }
    return false;
}

// The one rule: the old target or the complete new one, nothing else left,
// and the output telling which. A temporary file is left only where the
// message names it: one that could not be removed, or the complete new
// gazetteer where the old target is gone.
void expect_old_or_new(const FakeFiles& before, const FakeFiles& files, const RunEnd& end) {
    const std::string expected = converted(seam_source());
    // A device "holds" what was written to it before the run: nothing.
    const bool existed = before.kind == TargetKind::regular || before.kind == TargetKind::other;
    const FakeOutcome left = end.stopped ? *files.stopped : files.outcome();
    EXPECT_FALSE(files.held) << "the stops are still held";
    if (!end.stopped) {
        EXPECT_FALSE(files.target_open || files.temporary_open) << "a file left open";
    }
    const std::string name(FAKE_TEMPORARY_NAME);
    if (!end.stopped && files.output.ends_with(std::string(TARGET_HELD_MESSAGE) + name)) {
        EXPECT_FALSE(left.target_exists);
        EXPECT_TRUE(left.temporary_left && left.temporary == expected) << "the new gazetteer is not kept";
        return;
    }
    const bool named_left = !end.stopped && files.output.ends_with(std::string(TEMPORARY_LEFT_MESSAGE) + name);
    EXPECT_EQ(left.temporary_left, named_left) << "a temporary file left, or said to be left";
    const bool is_new = left.target_exists && left.target == expected;
    const bool is_old = existed ? left.target_exists && left.target == before.target : !left.target_exists;
    if (end.stopped) {
        EXPECT_TRUE(is_old || is_new) << "stopped, leaving \"" << left.target << "\"";
        return;
    }
    if (end.status == EXIT_COMPLETE) {
        EXPECT_EQ(files.output, messages_then("Done!", 3));
        EXPECT_TRUE(is_new) << "complete, with \"" << left.target << "\"";
        return;
    }
    EXPECT_EQ(end.status, EXIT_FAILED);
    const bool incomplete = files.output.ends_with(TARGET_INCOMPLETE_MESSAGE);
    if (incomplete) {
        EXPECT_TRUE(left.target_exists);
        EXPECT_TRUE(new_over_old(left.target, before.target, expected)) << "not the new over the old: \"" << left.target << "\"";
        EXPECT_FALSE(left.target.empty() && !before.target.empty()) << "emptied";
        EXPECT_NE(before.kind, TargetKind::other) << "a device is not a file left incomplete";
    } else {
        EXPECT_TRUE(is_old || (before.kind == TargetKind::other)) << "failed, with \"" << left.target << "\"";
    }
    bool known = named_left;
    for (const std::string_view message :
         {SOURCE_NOT_OPENED_MESSAGE, SOURCE_NOT_READ_MESSAGE, TARGET_NOT_CREATED_MESSAGE, TARGET_NOT_WRITTEN_MESSAGE,
          TARGET_INCOMPLETE_MESSAGE, NO_MEMORY_MESSAGE}) {
        known = known || files.output.ends_with(message);
    }
    EXPECT_TRUE(known) << files.output;
}

TEST(RunOverFakeFiles, EveryTargetConvertsCompletely) {
    const std::string expected = converted(seam_source());
    for (const Scenario& scenario : scenarios()) {
        SCOPED_TRACE(scenario.name);
        FakeFiles files = fresh_files(scenario);
        ASSERT_EQ(run(files).status, EXIT_COMPLETE) << files.output;
        EXPECT_EQ(files.output, messages_then("Done!", 3));
        EXPECT_EQ(files.target, expected);
        EXPECT_FALSE(files.temporary_exists);
        EXPECT_FALSE(files.target_open || files.temporary_open) << "a file left open";
        const bool wrote_in_place = files.target_writes > 0;
        EXPECT_EQ(wrote_in_place, !scenario.replaced);
    }
}

// Each operation fails at each of its calls of a complete run.
TEST(RunOverFakeFiles, EachOperationFailingAtEachCall) {
    for (const Scenario& scenario : scenarios()) {
        FakeFiles complete = fresh_files(scenario);
        ASSERT_EQ(run(complete).status, EXIT_COMPLETE) << scenario.name;
        for (std::size_t operation = 0; operation < OPERATION_COUNT; ++operation) {
            for (unsigned call = 0; call < complete.calls[operation]; ++call) {
                SCOPED_TRACE(std::string(scenario.name) + ", " + operation_name(static_cast<Operation>(operation)) +
                             " call " + std::to_string(call));
                FakeFiles files = fresh_files(scenario);
                const FakeFiles before = files;
                files.failing = static_cast<Operation>(operation);
                files.failing_call = call;
                expect_old_or_new(before, files, run(files));
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

// Memory running out beside any operation that comes before the target
// changes (the writer's buffer is had while the temporary file is written):
// the old target, no temporary file, and the message that says so.
TEST(RunOverFakeFiles, MemoryRunningOutBeforeTheTargetChanges) {
    for (const Scenario& scenario : scenarios()) {
        FakeFiles complete = fresh_files(scenario);
        ASSERT_EQ(run(complete).status, EXIT_COMPLETE);
        for (const Operation operation : {Operation::read_source, Operation::open_target, Operation::create_temporary,
                                          Operation::write, Operation::open_in_place}) {
            const std::size_t index = static_cast<std::size_t>(operation);
            for (unsigned call = 0; call < complete.calls[index]; ++call) {
                SCOPED_TRACE(std::string(scenario.name) + ", " + operation_name(operation) + " call " +
                             std::to_string(call));
                FakeFiles files = fresh_files(scenario);
                files.failing = operation;
                files.failing_call = call;
                files.failing_for_memory = true;
                const RunEnd end = run(files);
                if (end.status == EXIT_COMPLETE) continue;  // a write in place, which allocates nothing
                EXPECT_EQ(end.status, EXIT_FAILED);
                if (files.removal_refused && files.temporary_exists) {
                    EXPECT_TRUE(files.output.ends_with(std::string(TEMPORARY_LEFT_MESSAGE) + std::string(FAKE_TEMPORARY_NAME)));
                    continue;
                }
                EXPECT_TRUE(files.output.ends_with(NO_MEMORY_MESSAGE)) << files.output;
                EXPECT_FALSE(files.temporary_exists);
                EXPECT_FALSE(files.target_open || files.temporary_open) << "a file left open";
                EXPECT_EQ(files.outcome().target, fresh_files(scenario).target);
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

// The messages of the first failure of each operation, where a run that
// replaces the target and one that writes it in place meet them.
TEST(RunOverFakeFiles, EachFailureHasItsMessage) {
    const struct {
        const char* scenario;
        Operation operation;
        std::string output;
    } cases[] = {
        {"one link", Operation::open_source, std::string(SOURCE_NOT_OPENED_MESSAGE)},
        {"one link", Operation::read_source, messages_then(SOURCE_NOT_READ_MESSAGE, 1)},
        {"one link", Operation::source_status, messages_then(SOURCE_NOT_READ_MESSAGE, 1)},
        {"one link", Operation::open_target, messages_then(TARGET_NOT_CREATED_MESSAGE, 2)},
        {"one link", Operation::create_temporary, messages_then(TARGET_NOT_CREATED_MESSAGE, 2)},
        {"one link", Operation::write, messages_then(TARGET_NOT_WRITTEN_MESSAGE, 3)},
        {"one link", Operation::keep_attributes, messages_then(TARGET_NOT_WRITTEN_MESSAGE, 3)},
        {"one link", Operation::close_temporary, messages_then(TARGET_NOT_WRITTEN_MESSAGE, 3)},
        {"one link", Operation::replace_target, messages_then(TARGET_NOT_WRITTEN_MESSAGE, 3)},
        {"second hard link", Operation::open_in_place, messages_then(TARGET_NOT_CREATED_MESSAGE, 2)},
        {"dangling link", Operation::make_target_file, messages_then(TARGET_NOT_WRITTEN_MESSAGE, 3)},
        {"second hard link", Operation::write, messages_then(TARGET_NOT_WRITTEN_MESSAGE, 3)},
        {"second hard link", Operation::cut_target, messages_then(TARGET_INCOMPLETE_MESSAGE, 3)},
        {"temporary file not removable", Operation::write,
         messages_then(std::string(TEMPORARY_LEFT_MESSAGE) + std::string(FAKE_TEMPORARY_NAME), 3)},
        {"second hard link", Operation::close_target, messages_then(TARGET_INCOMPLETE_MESSAGE, 3)},
        {"mount point", Operation::open_in_place, messages_then(TARGET_NOT_WRITTEN_MESSAGE, 3)},
        {"device", Operation::write, messages_then(TARGET_NOT_WRITTEN_MESSAGE, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scenario) + ", " + operation_name(c.operation));
        for (const Scenario& scenario : scenarios()) {
            if (std::string_view(scenario.name) != c.scenario) continue;
            FakeFiles files = fresh_files(scenario);
            files.failing = c.operation;
            EXPECT_EQ(run(files).status, EXIT_FAILED);
            EXPECT_EQ(files.output, c.output);
        }
    }
}

// A temporary file that cannot be removed is named in the last message,
// whether the write failed or the plan turned to writing in place (which is
// then not done): the old target stays.
TEST(RunOverFakeFiles, TemporaryFileThatCannotBeRemovedIsNamed) {
    const std::string left_message = std::string(TEMPORARY_LEFT_MESSAGE) + std::string(FAKE_TEMPORARY_NAME);
    const struct {
        const char* name;
        std::function<void(FakeFiles&)> set_up;
    } cases[] = {
        {"write failed", [](FakeFiles& f) { f.failing = Operation::write; }},
        {"owner not kept", [](FakeFiles& f) { f.attributes_result = FileResult::not_permitted; }},
        {"rename refused", [](FakeFiles& f) { f.replace_result = FileResult::failed; }},
        {"mount point", [](FakeFiles& f) { f.replace_result = FileResult::busy; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFiles files = fresh_files(scenarios()[1]);
        files.removal_refused = true;
        c.set_up(files);
        EXPECT_EQ(run(files).status, EXIT_FAILED);
        EXPECT_EQ(files.output, messages_then(left_message, 3));
        EXPECT_EQ(files.target, OLD_TARGET);
        EXPECT_TRUE(files.temporary_exists);
        EXPECT_EQ(files.target_writes, 0u);
        EXPECT_FALSE(files.target_open || files.temporary_open) << "a file left open";
    }
}

// A replacement that stops half way, the old target gone and the new
// gazetteer complete under the temporary name: the message names that file,
// which is kept, by a stop too.
TEST(RunOverFakeFiles, NewGazetteerHeldUnderTheTemporaryNameIsNamed) {
    FakeFiles files = fresh_files(scenarios()[1]);
    files.replace_result = FileResult::held_in_temporary;
    EXPECT_EQ(run(files).status, EXIT_FAILED);
    EXPECT_EQ(files.output, messages_then(std::string(TARGET_HELD_MESSAGE) + std::string(FAKE_TEMPORARY_NAME), 3));
    EXPECT_EQ(files.kind, TargetKind::missing);
    EXPECT_TRUE(files.temporary_exists);
    EXPECT_EQ(files.temporary, converted(seam_source()));
    EXPECT_EQ(files.calls[static_cast<std::size_t>(Operation::remove_temporary)], 0u);
    EXPECT_FALSE(files.target_open || files.temporary_open) << "a file left open";
}

// A source whose identity cannot be learned, or that changes while it is
// read: "Couldn't read", and the target is never looked at.
TEST(RunOverFakeFiles, SourceUnknownOrChangingIsNotConverted) {
    for (const bool unknown : {true, false}) {
        SCOPED_TRACE(unknown ? "identity unknown" : "changed while read");
        FakeFiles files = fresh_files(scenarios()[1]);
        (unknown ? files.source_unknown : files.source_changing) = true;
        EXPECT_EQ(run(files).status, EXIT_FAILED);
        EXPECT_EQ(files.output, messages_then(SOURCE_NOT_READ_MESSAGE, 1));
        EXPECT_EQ(files.calls[static_cast<std::size_t>(Operation::read_source)] == 0, unknown);
        EXPECT_EQ(files.calls[static_cast<std::size_t>(Operation::open_target)], 0u);
        EXPECT_EQ(files.changes, 0u);
        EXPECT_EQ(files.target, OLD_TARGET);
    }
}

// A write that fails at any byte of the file written: a full disk.
TEST(RunOverFakeFiles, WriteFailingAtEachByte) {
    const std::size_t size = converted(seam_source()).size();
    for (const Scenario& scenario : scenarios()) {
        for (std::size_t byte = 0; byte <= size; ++byte) {
            SCOPED_TRACE(std::string(scenario.name) + ", byte " + std::to_string(byte));
            FakeFiles files = fresh_files(scenario);
            const FakeFiles before = files;
            files.failing_byte = byte;
            const RunEnd end = run(files);
            expect_old_or_new(before, files, end);
            EXPECT_EQ(end.status == EXIT_COMPLETE, byte == size);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// A stop (a signal) before each operation of a complete run, held back
// where the run holds stops.
TEST(RunOverFakeFiles, StopBeforeEachOperation) {
    for (const Scenario& scenario : scenarios()) {
        FakeFiles complete = fresh_files(scenario);
        ASSERT_EQ(run(complete).status, EXIT_COMPLETE);
        for (unsigned moment = 0; moment < complete.all_calls; ++moment) {
            SCOPED_TRACE(std::string(scenario.name) + ", moment " + std::to_string(moment));
            FakeFiles files = fresh_files(scenario);
            const FakeFiles before = files;
            files.stop_at = moment;
            const RunEnd end = run(files);
            EXPECT_TRUE(end.stopped);
            expect_old_or_new(before, files, end);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// Reads of any size, each read of the source split across them, give the
// records of the whole source.
TEST(RunOverFakeFiles, ShortReadsGiveTheSameGazetteer) {
    const std::string expected = converted(seam_source());
    for (const std::size_t limit : {1u, 2u, 3u, 7u, 81u, 82u, 83u, 398u, 399u, 400u, 401u, 4096u}) {
        SCOPED_TRACE(limit);
        FakeFiles files = fresh_files(scenarios()[1]);
        files.read_limit = limit;
        ASSERT_EQ(run(files).status, EXIT_COMPLETE);
        EXPECT_EQ(files.target, expected);
    }
}

// A target that is the source, by any link: nothing is made or changed.
TEST(RunOverFakeFiles, TargetThatIsTheSourceIsRefused) {
    for (const std::uint64_t links : {1u, 2u}) {
        FakeFiles files = fresh_files(scenarios()[1]);
        files.same_as_source = true;
        files.links = links;
        EXPECT_EQ(run(files).status, EXIT_FAILED);
        EXPECT_EQ(files.output, messages_then(TARGET_NOT_CREATED_MESSAGE, 2));
        EXPECT_EQ(files.changes, 0u);
        EXPECT_EQ(files.target, OLD_TARGET);
        EXPECT_FALSE(files.target_open);
    }
}

// Names already taken are passed over, up to the last that is tried.
TEST(RunOverFakeFiles, TakenTemporaryNamesArePassedOver) {
    const std::string expected = converted(seam_source());
    for (const unsigned taken : {1u, 2u, TEMPORARY_ATTEMPTS - 1, TEMPORARY_ATTEMPTS}) {
        SCOPED_TRACE(taken);
        FakeFiles files = fresh_files(scenarios()[1]);
        files.taken_names = taken;
        const int status = run(files).status;
        if (taken < TEMPORARY_ATTEMPTS) {
            EXPECT_EQ(status, EXIT_COMPLETE);
            EXPECT_EQ(files.target, expected);
        } else {
            EXPECT_EQ(files.output, messages_then(TARGET_NOT_CREATED_MESSAGE, 2));
            EXPECT_EQ(files.changes, 0u);
        }
    }
}

// A target replaced by another program while the run opens it is looked at
// again; nothing goes into the file that no name gives any more.
TEST(RunOverFakeFiles, TargetChangingWhileOpenedIsLookedAtAgain) {
    const std::string expected = converted(seam_source());
    for (const std::uint64_t links : {1u, 2u}) {
        for (const unsigned changes : {1u, TARGET_LOOKS - 1, TARGET_LOOKS}) {
            SCOPED_TRACE(std::to_string(links) + " links, " + std::to_string(changes) + " changes");
            FakeFiles files = fresh_files(scenarios()[1]);
            files.links = links;
            files.changing_looks = changes;
            const int status = run(files).status;
            EXPECT_EQ(files.calls[static_cast<std::size_t>(Operation::open_target)], std::min(changes + 1, TARGET_LOOKS));
            if (changes < TARGET_LOOKS) {
                EXPECT_EQ(status, EXIT_COMPLETE);
                EXPECT_EQ(files.target, expected);
            } else {
                EXPECT_EQ(files.output, messages_then(TARGET_NOT_CREATED_MESSAGE, 2));
                EXPECT_EQ(files.target, OLD_TARGET);
            }
            EXPECT_FALSE(files.target_open);
        }
    }
}

}  // namespace
}  // namespace gazconv
