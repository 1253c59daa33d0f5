// Reading the scene file again for the live preview, with where a failure is, off the
// interface thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "scene/scene.h"

/// Reads and prepares nothing but the scene in the file, printing what any load prints. On
/// failure returns null and sets failure to the text the view's title shows: "LINE:COLUMN:
/// message" when the error has a place in the file, the message alone otherwise.
std::unique_ptr<Scene> readSceneForPreview(const std::string& path, std::string& failure);
/// readSceneForPreview, and the scene prepared for rendering (RayTracer::prepareForRender);
/// a scene too large to prepare is a failure too.
std::unique_ptr<Scene> readAndPrepareForPreview(const std::string& path, std::string& failure);

/// Reads and prepares scene files for the live preview on a thread of its own, so that the
/// windows keep answering while a big file is read. One file is read at a time. A request made
/// while another is read supersedes it: the older read is finished (a read cannot be broken
/// off) and dropped, and the newest request is read next, so only the newest request's
/// outcome is ever handed over. Knows nothing of the toolkit: the owner waits on descriptor()
/// and calls take() when it is readable.
class PreviewReader {
public:
    PreviewReader();
    /// Waits for the read in progress, if any, and drops it.
    ~PreviewReader();
    PreviewReader(const PreviewReader&) = delete;
    PreviewReader& operator=(const PreviewReader&) = delete;

    /// Reads path as soon as the thread is free, in place of any request not handed over yet.
    void request(const std::string& path);
    /// Nothing requested so far is handed over.
    void cancel();
    /// Readable once the newest request has been read; -1 when it could not be made.
    int descriptor() const { return signal; }
    /// The newest request's outcome once it has been read: true with the prepared scene, or
    /// null and the failure's text as readSceneForPreview gives it; false (leaving both
    /// alone) while it is not read yet, or when it was cancelled or superseded.
    bool take(std::unique_ptr<Scene>& scene, std::string& failure, std::string& path);

private:
    void work();
    void drain();

    mutable std::mutex lock;
    std::condition_variable wake;
    /// Numbers each request; the newest number is the only one whose outcome counts, unless
    /// it is settled: handed over or cancelled, as every request up to settled is.
    std::uint64_t newest = 0;
    std::uint64_t settled = 0;
    /// The request waiting for the thread, if any.
    std::string waitingPath;
    std::uint64_t waiting = 0;
    /// The newest request's outcome, once read.
    std::uint64_t doneNumber = 0;
    std::unique_ptr<Scene> doneScene;
    std::string doneFailure;
    std::string donePath;
    bool quit = false;
    int signal = -1;
    std::thread thread;
};
