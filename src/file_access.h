// The run's file operations, one small interface over the operating system:
// read the source, look at the target, write a temporary file beside it and
// move it over the target, or write the target in place. A POSIX and a Win32
// implementation are built, one per platform; the tests drive the run
// through one that fails on demand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gazconv {

// How an operation ended, as the replacement policy tells the outcomes apart.
enum class FileResult {
    done,
    exists,         // a temporary file of that name is there already
    not_permitted,  // the rights forbid it (a directory closed to new files, an owner not kept)
    busy,           // the rename is refused where writing in place works (a mount point, another device)
    changed,        // the target's name now leads to another file than the one opened
    failed,         // anything else: a full disk, an I/O error
    held_in_temporary,  // replace_target only: the old target is gone, the new gazetteer is
                        // complete under the temporary file's name
};

// How opening the source ended.
enum class SourceOpening {
    opened,
    not_opened,      // no such file, or it may not be read
    not_identified,  // opened, but which file it is cannot be learned: it is closed again
};

// What the target's name leads to when it is opened for writing.
enum class TargetKind {
    missing,        // no file of that name
    dangling_link,  // a symbolic link to no file
    regular,        // a regular file, reached by links or not
    other,          // a device, a pipe: anything else that may be written
};

struct TargetFacts {
    TargetKind kind = TargetKind::missing;
    std::uint64_t links = 0;      // of the file that was opened; 0 once it has none left
    bool same_as_source = false;  // the very file that the source is, by any link
    bool renamed = false;         // the name no longer leads to the file that was opened
};

// Which file a write goes to.
enum class WrittenFile { temporary, target };

struct FileAccess {
    virtual ~FileAccess() = default;

    // The source: opened once, then read in pieces. open_source learns which
    // file it is (so that a target that is the source is never written) and,
    // for a regular file, its size and modification time; not_identified
    // when that fails. read_source gives the count of bytes read, 0 at the
    // end, -1 when reading fails. Once it gave 0, source_unchanged tells
    // whether the bytes read are the file as it was opened: false for a
    // regular file whose size or modification time now differ from those at
    // the open, or that gave fewer or more bytes than its size then, or
    // whose state cannot be learned. A pipe or a device is read to its end
    // and always gives true.
    virtual SourceOpening open_source() = 0;
    virtual long read_source(char* buffer, std::size_t size) = 0;
    virtual bool source_unchanged() = 0;

    // The size of the source as it was opened where the system tells it (a
    // regular file), else 0: a hint for the run's memory only, as the bytes
    // that read_source gives are what count.
    virtual std::uint64_t source_size() const { return 0; }

    // Opens the target through its name for writing, without changing it,
    // and tells what it is. done with `facts` filled in; not_permitted when it
    // may not be written (or is a directory); failed otherwise. A missing
    // target or a dangling link is done too, with nothing open. Called again
    // after close_target when the policy looks at the target again.
    virtual FileResult open_target(TargetFacts& facts) = 0;

    // The temporary file number `attempt` (0, 1, ...), created new beside the
    // file that the target is, so that a stop removes it from then on.
    virtual FileResult create_temporary(unsigned attempt) = 0;

    // Writes all of the bytes, or gives false.
    virtual bool write(WrittenFile file, const char* bytes, std::size_t size) = 0;

    // The temporary file is made private to its owner. keep_attributes
    // gives it what the replaced target has and a new file would lose (on
    // POSIX the owner, group, extended attributes, an ACL among them, and
    // the permission bits), or for a missing target the permission bits
    // that a new file gets (0666 less the umask). Called once every byte is
    // written. not_permitted when they cannot all be kept.
    virtual FileResult keep_attributes() = 0;

    // Closes the temporary file, every byte written; false when that fails.
    virtual bool close_temporary() = 0;

    // Moves the closed temporary file over the target's file: done, busy,
    // not_permitted, failed (the target as it was, the temporary file still
    // there), or held_in_temporary (the old target gone, the complete new
    // gazetteer under the temporary file's name, which is then no longer
    // removed, by a stop either). After done there is no temporary file left
    // to remove. Called with the stops held, as remove_temporary is.
    virtual FileResult replace_target() = 0;

    // Removes the temporary file, closed first if it is still open: false
    // when it is still there. temporary_name gives its name as a message
    // shows it (relative to the current directory where it can be).
    virtual bool remove_temporary() = 0;
    virtual std::string temporary_name() = 0;

    // Makes the target ready to be written in place: done when the file that
    // open_target opened is still the one that the name gives (opened by the
    // name once more, with the checks of a shell's ">"), changed when it is
    // not, not_permitted or failed. Then, with the stops held, begin_in_place
    // makes a dangling link's file, new where the link leads (false when it
    // cannot be made, or what it opens is the source: then nothing changed),
    // and for any other target does nothing; write writes the new gazetteer
    // from the file's start over its old bytes, so the file is never empty
    // while it is written; cut_target cuts it at the end of what was written
    // (a device or a pipe: nothing). close_target closes it, and also closes
    // what open_target left open.
    virtual FileResult open_in_place() = 0;
    virtual bool begin_in_place() = 0;
    virtual bool cut_target() = 0;
    virtual bool close_target() = 0;

    // Holds back the signals (or console events) that stop the run, and lets
    // them through again; nested calls are not made. On POSIX every signal
    // that may be caught is held, but the program's own faults.
    virtual void hold_stops() = 0;
    virtual void release_stops() = 0;

    // Shows a message on standard output at once (a console shows it before
    // the stage that it announces begins); "\n" is the platform's line end.
    virtual void show_message(std::string_view text) = 0;
};

// The implementation of this platform, built by CMake from posix_files.cpp or
// windows_files.cpp. prepare_process sets the process up first: the standard
// descriptors, the signals and the stop handling.
void prepare_process();
FileAccess& platform_files();

}  // namespace gazconv
