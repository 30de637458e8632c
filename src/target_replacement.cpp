#include "target_replacement.h"

namespace gazconv {

TargetPlan plan_target(const TargetFacts& facts) {
    if (facts.same_as_source) return TargetPlan::refuse;
    switch (facts.kind) {
        case TargetKind::missing: return TargetPlan::replace;
        case TargetKind::dangling_link:
            if (facts.renamed) return TargetPlan::look_again;
            return facts.destination_found ? TargetPlan::replace : TargetPlan::write_in_place;
        case TargetKind::other: return facts.renamed ? TargetPlan::look_again : TargetPlan::write_in_place;
        case TargetKind::regular: break;
    }
    // A file with no links left was replaced or removed after it was opened:
    // what it held is not what the name gives any more.
    if (facts.renamed || facts.links == 0) return TargetPlan::look_again;
    return facts.links == 1 ? TargetPlan::replace : TargetPlan::write_in_place;
}

TargetPlan plan_without_temporary(const TargetFacts& facts, FileResult result) {
    if (result == FileResult::not_permitted && facts.kind == TargetKind::regular) return TargetPlan::write_in_place;
    return TargetPlan::refuse;
}

TargetPlan plan_after_replacing(FileResult result) {
    return result == FileResult::not_permitted || result == FileResult::busy ? TargetPlan::write_in_place
                                                                              : TargetPlan::refuse;
}

namespace {

void close_target(TargetFiles& files, TargetState& target) {
    if (target.target_open) files.close_target();
    target.target_open = false;
}

// Whether the record of the temporary file says that it is there to be removed.
bool temporary_there(const TargetFiles& files) {
    const TemporaryState state = files.temporary_state();
    return state == TemporaryState::open || state == TemporaryState::closed;
}

// False when the temporary file is still there.
bool remove_temporary(TargetFiles& files) {
    if (!temporary_there(files)) return true;
    files.hold_stops();
    const bool removed = files.remove_temporary();
    files.release_stops();
    return removed;
}

// Creates the first temporary file whose name is free.
FileResult create_temporary(TargetFiles& files) {
    FileResult result = FileResult::exists;
    for (unsigned attempt = 0; attempt < TEMPORARY_ATTEMPTS && result == FileResult::exists; ++attempt) {
        result = files.create_temporary(attempt);
    }
    return result;
}

// Opens the target to be written in place: the plan is then write_in_place,
// or false with the target closed and `result` telling why (changed when
// it has to be looked at again).
bool open_in_place(TargetFiles& files, TargetState& target, FileResult& result) {
    result = files.open_in_place();
    if (result != FileResult::done) {
        close_target(files, target);
        return false;
    }
    target.target_open = true;
    target.way = TargetPlan::write_in_place;
    return true;
}

}  // namespace

bool begin_target(TargetFiles& files, TargetState& target) {
    for (unsigned look = 0; look < TARGET_LOOKS; ++look) {
        target = TargetState{};
        if (files.open_target(target.facts) != FileResult::done) return false;
        target.target_open = target.facts.kind == TargetKind::regular || target.facts.kind == TargetKind::other;
        TargetPlan plan = plan_target(target.facts);
        if (plan == TargetPlan::replace) {
            const FileResult result = create_temporary(files);
            if (result == FileResult::done) {
                target.way = TargetPlan::replace;
                return true;
            }
            plan = plan_without_temporary(target.facts, result);
        }
        if (plan == TargetPlan::write_in_place) {
            FileResult opened = FileResult::done;
            if (open_in_place(files, target, opened)) return true;
            if (opened != FileResult::changed) return false;
            plan = TargetPlan::look_again;
        }
        close_target(files, target);
        if (plan != TargetPlan::look_again) return false;
    }
    return false;
}

namespace {

// The rename over the target, with the stops held, so that a stop finds the
// temporary file recorded exactly while it exists.
FileResult replace_target(TargetFiles& files) {
    files.hold_stops();
    const FileResult result = files.replace_target();
    files.release_stops();
    return result;
}

}  // namespace

CommitResult commit_replacement(TargetFiles& files, TargetState& target) {
    FileResult result = files.keep_attributes();
    if (result == FileResult::done) result = files.close_temporary() ? replace_target(files) : FileResult::failed;
    if (result == FileResult::done || result == FileResult::held_in_temporary) {
        close_target(files, target);
        return result == FileResult::done ? CommitResult::done : CommitResult::held_in_temporary;
    }
    if (!remove_temporary(files)) {
        close_target(files, target);
        return CommitResult::temporary_left;
    }
    // Where there was no file, none is made in place. Where the kernel
    // refuses the target to a shell's ">" (fs.protected_regular), it may
    // not be created.
    const bool a_file_there = target.facts.kind == TargetKind::regular || target.facts.kind == TargetKind::other ||
                              (target.facts.kind == TargetKind::dangling_link && !target.facts.destination_found);
    if (plan_after_replacing(result) == TargetPlan::write_in_place && a_file_there) {
        FileResult opened = FileResult::done;
        if (open_in_place(files, target, opened)) return CommitResult::write_in_place;
        if (opened == FileResult::not_permitted) return CommitResult::refused;
    }
    close_target(files, target);
    return CommitResult::failed;
}

InPlaceResult write_in_place(TargetFiles& files, TargetState& target, std::string_view bytes) {
    files.hold_stops();
    const bool made = target.facts.kind == TargetKind::dangling_link;
    const bool begun = !made || files.make_target_file() == FileResult::done;
    const std::size_t count = begun ? files.write(WrittenFile::target, bytes.data(), bytes.size()) : 0;
    const bool cut = count == bytes.size() && files.cut_target(bytes.size());
    files.release_stops();
    const bool closed = files.close_target();
    target.target_open = false;
    if (cut && closed) return InPlaceResult::done;
    // A file made now, or one of whose bytes the write or the cut reached.
    const bool changed = begun && (made || count > 0 || cut);
    const bool a_file = target.facts.kind == TargetKind::regular || made;
    return changed && a_file ? InPlaceResult::incomplete : InPlaceResult::failed;
}

bool abandon_target(TargetFiles& files, TargetState& target) {
    const bool removed = remove_temporary(files);
    close_target(files, target);
    return removed;
}

}  // namespace gazconv
