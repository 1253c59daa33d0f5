// Watching one scene file on disk for the live preview.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "ui/path_watch.h"

/// Watches one file by the name it was given (PathWatch), so that a write in place, a
/// truncation and rewrite, a replacement by rename (as many editors save), its folder made
/// again and a link to it pointed elsewhere are all seen, also when the file's time stamp does
/// not move. Once the file has been quiet for QuietSeconds after a change, and only when its
/// bytes differ from those seen last, the callback runs on the interface thread (from the
/// toolkit's event loop).
class FileWatch {
public:
    static constexpr double QuietSeconds = 0.1;
    using Callback = void (*)(void* data);

    FileWatch(Callback callback, void* data);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    /// Takes the bytes path holds now as the ones seen, as a load reads them.
    void noteLoaded(const std::string& path);
    /// Forgets the bytes seen last, so that the file counts as changed when it is next looked
    /// at (at once when watch() starts watching it).
    void forgetSeen() { seenKnown = false; }
    /// Watches path from now on, in place of any file watched before. Bytes that differ from
    /// those seen at its load count as a change at once. False when it cannot be watched.
    bool watch(const std::string& path);
    /// Watches nothing.
    void stop();
    /// The file watched now; empty when none is.
    const std::string& watchedPath() const { return watched; }

private:
    static void readable(int fd, void* self);
    static void quietCallback(void* self);
    void quiet();
    /// A digest of the file's bytes and their count; a missing file gives the empty digest.
    bool digest(std::size_t& hash, std::size_t& size) const;

    Callback callback;
    void* data;
    PathWatch paths;
    /// The file whose bytes were seen last, and the one watched.
    std::string file;
    std::string watched;
    /// When the last change was seen; the quiet period runs from there.
    std::chrono::steady_clock::time_point lastChange;
    std::size_t seenHash = 0;
    std::size_t seenSize = 0;
    bool seenExists = false;
    /// False once forgetSeen() was called, until the bytes are seen again.
    bool seenKnown = true;
};
