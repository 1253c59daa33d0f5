// Watching a path name, as the user gave it, for changes to the file it leads to.
#pragma once

#include <string>
#include <vector>

/// Watches a path through inotify on every folder its resolution passes, so that it keeps up
/// with what the name means: a folder on the way moved, deleted or made again, a symbolic link
/// on the way (to the file or to a folder) made or pointed elsewhere, and the file written in
/// place, truncated and rewritten, or replaced by rename. Each folder is watched before the
/// next name is looked up in it, so no change between the two is missed. Knows nothing of the
/// toolkit: the owner waits on descriptor() and calls readEvents() when it is readable.
class PathWatch {
public:
    PathWatch() = default;
    ~PathWatch();
    PathWatch(const PathWatch&) = delete;
    PathWatch& operator=(const PathWatch&) = delete;

    /// Watches path (a relative one from the current folder) from now on, in place of what was
    /// watched before. False when not even its first folder can be watched.
    bool watch(const std::string& path);
    /// Watches nothing.
    void stop();
    /// Readable when events are waiting; -1 while nothing is watched. Stays the same while a
    /// path is watched.
    int descriptor() const { return fd; }
    /// Reads every waiting event; true when one concerns the path, the file's bytes or a name
    /// on the way to it. After a change on the way the path is resolved and watched afresh.
    bool readEvents();
    /// The folders watched now, in the order the resolution passed them.
    std::vector<std::string> folders() const;

private:
    /// One folder watched, and the names looked up in it.
    struct Folder {
        int descriptor;
        std::string path;
        std::vector<std::string> names;
    };

    /// Resolves the path again and watches what the resolution passes.
    bool arm();
    /// Watches the folder for the name; false when the folder cannot be watched.
    bool watchName(const std::string& folder, const std::string& name);
    const Folder* folderOf(int descriptor) const;

    int fd = -1;
    std::string named;
    std::vector<Folder> watched;
};
