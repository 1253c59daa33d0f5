// A file written in full before it gets its name, so that no reader ever sees part of it.
#pragma once

#include <string>

/// Writing one output file so that its name shows either the old file or the complete new one.
/// The name's target is found first: a link to an existing file is followed (the file it
/// leads to is replaced and the link kept), and so is a dangling link, chains of them
/// included (the file it names is created in that file's own folder and the link kept); a
/// loop of links is refused with ELOOP. The new file is then made in the target's folder as
/// an unnamed file (O_TMPFILE) where the file system allows it, so that nothing is left behind
/// whatever ends the process, and otherwise as a named temporary beside the target (target.XXXXXX),
/// removed again on every failure. A FIFO, a device, or a file with no name
/// to put another under (a deleted file that standard output still leads to) is not replaced
/// but written directly.
class AtomicFile {
public:
    enum class Kind {
        Replace,  ///< write to fd(), then commit()
        Direct,   ///< open name() yourself and write to it in place
        Failed,   ///< nothing was made; error() tells why
    };

    /// Finds the target of filename and opens the new file.
    explicit AtomicFile(const char* filename);
    /// Discards the new file unless it was committed.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    Kind kind() const { return placing; }
    /// The descriptor to write the new file to (Replace only), -1 once committed or discarded.
    int fd() const { return descriptor; }
    /// The errno of a Failed file.
    int error() const { return failure; }
    /// The name as given.
    const std::string& name() const { return given; }
    /// Where the picture ends up: the name with its links followed.
    const std::string& target() const { return destination; }
    /// Whether the new file has no name until it is committed.
    bool unnamed() const { return withoutName; }

    /// Closes the new file and puts it in place of the target. Returns 0, or -1 with errno
    /// telling why, having then removed whatever it made.
    int commit();
    /// Closes and removes the new file; the target stays as it was.
    void discard();

private:
    std::string given;
    std::string destination;
    std::string temp;
    int descriptor = -1;
    int failure = 0;
    Kind placing = Kind::Failed;
    bool withoutName = false;
    // Whether the target existed when the file was opened (it is then replaced by rename).
    bool replacing = false;
};
