// How planet10.gaz is replaced, the same on every platform: a decision from
// the target's facts, and the steps that carry it out over the TargetFiles of a platform.
// The existing target is only ever replaced by a complete new file; where a
// new file would change more than the content, it is written in place, all
// at once, with the stops held back.
#pragma once

#include <string_view>

#include "file_access.h"

namespace gazconv {

enum class TargetPlan {
    refuse,          // "Couldn't create planet10.gaz", nothing touched
    replace,         // a temporary file beside it, moved over it when complete
    write_in_place,  // written over its old bytes and cut, the gazetteer made in memory first
    look_again,      // it changed while it was opened
};

// The plan for a target as open_target found it:
//   the source itself, by any link           -> refuse
//   renamed, or a regular file with no links -> look_again
//   missing, or a regular file with one link -> replace
//   a dangling link whose destination the layer found -> replace there
//   a second hard link, another dangling link, a device or pipe -> write_in_place
TargetPlan plan_target(const TargetFacts& facts);

// The plan when no temporary file could be made (`result` is not done):
// a directory closed to new files leaves an existing target to be written
// in place; for a missing one, and for every other failure, refuse.
TargetPlan plan_without_temporary(const TargetFacts& facts, FileResult result);

// The plan when the complete temporary file could not keep the target's
// attributes, or could not be moved over it: write in place for
// not_permitted (an owner that cannot be kept) and busy (a mount point);
// refuse, which is then a failed write, for anything else.
TargetPlan plan_after_replacing(FileResult result);

// Names 0 to TEMPORARY_ATTEMPTS - 1 are tried, past those that exist; the
// target is looked at TARGET_LOOKS times at most while it keeps changing.
inline constexpr unsigned TEMPORARY_ATTEMPTS = 100;
inline constexpr unsigned TARGET_LOOKS = 8;

// The target while the run writes it.
struct TargetState {
    TargetFacts facts;
    TargetPlan way = TargetPlan::refuse;  // replace or write_in_place once begun
    bool target_open = false;             // open_target or open_in_place left it open
};

// Looks at the target and makes it ready for its plan: a temporary file
// created, or the target open to be written in place (not yet written).
// False when it is refused; then nothing is left open or made.
bool begin_target(TargetFiles& files, TargetState& target);

enum class CommitResult { done, write_in_place, failed, refused, temporary_left, held_in_temporary };

// After every byte went to the temporary file: gives it the target's
// attributes, closes it and moves it over the target. write_in_place when
// the plan changes (then the temporary file is gone and the target is open
// to be written in place); failed when the target is as it was and the
// temporary file gone; temporary_left when the target is as it was but the
// temporary file could not be removed; held_in_temporary when the old
// target is gone and the complete new gazetteer has the temporary name;
// refused when the target, as it was, may not be written in place either
// (the kernel refuses it to a shell's ">").
// Nothing is left open after any but write_in_place.
CommitResult commit_replacement(TargetFiles& files, TargetState& target);

enum class InPlaceResult { done, failed, incomplete };

// Writes `bytes` over the target's old bytes from its start, then cuts it
// to their length, all with the stops held back: it is never empty, or
// shorter than the old content, before it is complete. A dangling link's
// file is made first, new: where a file has appeared in the meantime,
// nothing is written (it may be the source). incomplete when a
// file may have changed but was not completely written and cut (a full disk
// part way: the new text's first part over the old bytes); failed when no
// byte of it was written or cut (a hard link left as it was), or when it is
// no file but a device or pipe.
InPlaceResult write_in_place(TargetFiles& files, TargetState& target, std::string_view bytes);

// Closes what is open and removes the temporary file, after any failure:
// false when the temporary file could not be removed.
bool abandon_target(TargetFiles& files, TargetState& target);

}  // namespace gazconv
