// The run's file operations, three small interfaces over the operating
// system, one for each thing that the run serves: the source (opened once,
// read to its end), the target (looked at, written through a temporary file
// moved over it, or written in place) and the messages. A POSIX and a Win32
// implementation of the first two are built, one per platform; the tests
// drive the run through one that fails on demand, and keep the messages of
// the real layers with a Messages of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace gazconv {

// The names of the two files of a run, each relative to the current
// directory or not. A program that converts another file, or writes
// another, gives its own; the layer's rules are the same for any name.
inline constexpr const char* SOURCE_FILE_NAME = "lushgaz.txt";
inline constexpr const char* TARGET_FILE_NAME = "planet10.gaz";

struct FileNames {
    std::string source = SOURCE_FILE_NAME;
    std::string target = TARGET_FILE_NAME;
};

// How an operation ended, as the replacement policy tells the outcomes apart.
enum class FileResult {
    done,
    exists,         // a file of that name is there already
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

// What the system tells of the source: for a regular file its size and the
// time of its last change (seconds and a fraction in the platform's unit);
// a pipe or a device is no regular file and tells nothing.
struct SourceStatus {
    bool regular = false;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t modified_fraction = 0;
};

// The rule of every platform: the bytes read are the source as it was
// opened unless it is a regular file whose size or time of change now
// differ from those at the open (or whose state could not be learned,
// `now_known` false), or that gave fewer or more bytes than its size then.
// A pipe or a device is read to its end and is always unchanged.
bool source_unchanged(const SourceStatus& opened, bool now_known, const SourceStatus& now, std::uint64_t bytes_read);

// The source, opened once, then read in pieces.
struct SourceFile {
    virtual ~SourceFile() = default;

    // Opens the source and learns which file it is (so that a target that
    // is the source is never written) and its status; not_identified when
    // that fails.
    virtual SourceOpening open_source(SourceStatus& status) = 0;

    // The count of bytes read, 0 at the end, -1 when reading fails.
    virtual long read_source(char* buffer, std::size_t size) = 0;

    // The source's status now, once it is read: false when it cannot be learned.
    virtual bool source_status(SourceStatus& now) = 0;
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
    bool destination_found = false;  // a dangling link: the layer found where it leads, and
                                     // replaces the file that it names there
};

// Which file a write goes to.
enum class WrittenFile { temporary, target };

// The temporary file of a run, as its one record tells it (the stop handler
// reads the same record): none made, or none left; open, being written;
// closed, complete and waiting to be moved over the target; kept, the one
// copy of the new gazetteer once the old target is gone, which nothing
// removes.
enum class TemporaryState { none, open, closed, kept };

// The target: the operations come in the order that target_replacement.cpp
// gives them.
struct TargetFiles {
    virtual ~TargetFiles() = default;

    // Opens the target through its name for writing, without changing it,
    // and tells what it is. done with `facts` filled in; not_permitted when it
    // may not be written (or is a directory); failed otherwise. A missing
    // target or a dangling link is done too, with nothing open. Called again
    // after close_target when the policy looks at the target again.
    virtual FileResult open_target(TargetFacts& facts) = 0;

    // The temporary file number `attempt` (0, 1, ...), created new beside the
    // file that the target is, so that a stop removes it from then on.
    virtual FileResult create_temporary(unsigned attempt) = 0;

    // Writes the bytes: gives the count written, `size` when all of them
    // are, fewer when writing failed part way.
    virtual std::size_t write(WrittenFile file, const char* bytes, std::size_t size) = 0;

    // The temporary file is made private to its owner. keep_attributes
    // gives it what the replaced target has and a new file would lose (on
    // POSIX the owner, group, extended attributes, an ACL among them, and
    // the permission bits), or for a missing target (or a dangling link's
    // file) what the system gives a new file there. Called once every byte
    // is written. not_permitted when they cannot all be kept; changed when
    // the target's name led elsewhere meanwhile.
    virtual FileResult keep_attributes() = 0;

    // Closes the temporary file, every byte written; false when that fails.
    virtual bool close_temporary() = 0;

    // Moves the closed temporary file over the target's file: done, busy,
    // not_permitted, failed (the target as it was, the temporary file still
    // there), or held_in_temporary (the old target gone, the complete new
    // gazetteer under the temporary file's name, which is then kept). After
    // done there is no temporary file left. Called with the stops held, as
    // remove_temporary is.
    virtual FileResult replace_target() = 0;

    // Removes the temporary file, closed first if it is still open: false
    // when it is still there. temporary_name gives its name as a message
    // shows it (relative to the current directory where it can be), and
    // temporary_state what the record of it says.
    virtual bool remove_temporary() = 0;
    virtual std::string temporary_name() = 0;
    virtual TemporaryState temporary_state() const = 0;

    // Makes the target ready to be written in place: done when the file that
    // open_target opened is still the one that the name gives (opened by the
    // name once more, with the checks of a shell's ">"), changed when it is
    // not, not_permitted or failed. Then, with the stops held: for a
    // dangling link, make_target_file makes the file that it names, through
    // the name as the system follows the link, only where there is none:
    // done, open to be written; exists when a file is there (nothing
    // changed); failed. write writes the new gazetteer from the file's start
    // over its old bytes, so the file is never empty while it is written;
    // cut_target cuts it at `length`, the end of what was written (a device
    // or a pipe: nothing). close_target closes it, and also closes what
    // open_target left open.
    virtual FileResult open_in_place() = 0;
    virtual FileResult make_target_file() = 0;
    virtual bool cut_target(std::uint64_t length) = 0;
    virtual bool close_target() = 0;

    // Holds back the signals (or console events) that stop the run, and lets
    // them through again; nested calls are not made. On POSIX every signal
    // that may be caught is held, but the program's own faults.
    virtual void hold_stops() = 0;
    virtual void release_stops() = 0;
};

// The messages of a run.
struct Messages {
    virtual ~Messages() = default;

    // Shows a message at once (a console shows it before the stage that it
    // announces begins); "\n" is the platform's line end.
    virtual void show_message(std::string_view text) = 0;
};

// The three parts that a run goes through.
struct RunFiles {
    SourceFile& source;
    TargetFiles& target;
    Messages& messages;
};

// Standard output, as the program shows its messages.
Messages& standard_output();

// The files of this platform, built by CMake from posix_files.cpp or
// windows_files.cpp: one object serves both the source and the target, as
// the target's checks need the source's identity. The layer shows a message
// of its own (on Windows, an old file that could not be removed) through
// `messages`, which must outlive it.
struct PlatformFiles : SourceFile, TargetFiles {};
std::unique_ptr<PlatformFiles> make_platform_files(const FileNames& names, Messages& messages);

// prepare_process sets the process up first: the standard descriptors, the
// signals and the stop handling; false when a closed standard descriptor
// cannot be filled, so that the run must not open a file. platform_files
// gives the program's files, "lushgaz.txt" and "planet10.gaz", with the
// messages on standard output.
bool prepare_process();
RunFiles platform_files();

}  // namespace gazconv
