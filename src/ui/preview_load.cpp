// The scene reader's located error turned into the live preview's title text, and the thread
// that reads the scene file again.
#include "ui/preview_load.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "engine/parallel_render.h"
#include "engine/ray_tracer.h"
#include "parser/scene_loader.h"
#include "parser/scene_read_error.h"

// Reads a scene file and prepares it for rendering, in the calling thread or on a worker thread; a
// failure becomes a null scene and a text. For the worker, request() numbers a path and wakes
// work(), which reads with the lock released, stores the outcome and writes to an eventfd, on
// which the owner calls take(). The numbers decide what counts: an outcome older than newest, or
// not above settled, is dropped.
std::unique_ptr<Scene> readSceneForPreview(const std::string& path, std::string& failure) {
    SceneReadError error;
    std::unique_ptr<Scene> scene =
        readSceneFile(path.c_str(), error, std::max(1, renderThreadCount()));
    if (!scene) {
        failure = error.hasPosition() ? std::to_string(error.line) + ":" +
                                            std::to_string(error.column) + ": " + error.message
                                      : error.message;
    }
    return scene;
}

namespace {

// Prepares a scene read from path for rendering; one too large to prepare becomes a failure.
void prepareForPreview(std::unique_ptr<Scene>& scene, const std::string& path,
                       std::string& failure) {
    // A null scene passes through untouched, so the text of a failed read is kept.
    if (scene && !RayTracer::prepareForRender(*scene)) {
        std::cerr << "Error: not enough memory to prepare scene file " << path << std::endl;
        scene.reset();
        failure = "not enough memory to prepare the scene";
    }
}

}  // namespace

std::unique_ptr<Scene> readAndPrepareForPreview(const std::string& path, std::string& failure) {
    std::unique_ptr<Scene> scene = readSceneForPreview(path, failure);
    prepareForPreview(scene, path, failure);
    return scene;
}

// Non-blocking, because drain() reads it with the lock held and the counter is often zero.
PreviewReader::PreviewReader() { signal = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

PreviewReader::~PreviewReader() {
    {
        std::lock_guard<std::mutex> hold(lock);
        // Set under the lock, so that the worker cannot miss it between testing its condition and
        // going to sleep.
        quit = true;
    }
    wake.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
    // Closed only after the join, since the worker writes to it.
    if (signal >= 0) {
        close(signal);
    }
}

void PreviewReader::request(const std::string& path) {
    {
        std::lock_guard<std::mutex> hold(lock);
        // Numbers start at 1, as 0 stands for no request. One still waiting is overwritten: if 2
        // and 3 arrive while 1 is read, 2 is never read.
        waiting = ++newest;
        waitingPath = path;
        // Started with the first request: most sessions never read a file again.
        if (!thread.joinable()) {
            thread = std::thread(&PreviewReader::work, this);
        }
    }
    wake.notify_all();
}

void PreviewReader::cancel() {
    // Freed once the lock is given up.
    std::unique_ptr<Scene> dropped;
    {
        std::lock_guard<std::mutex> hold(lock);
        // With request 3 still being read, settled becomes 3 and the worker drops its outcome; the
        // next request is 4 and counts again.
        settled = newest;
        waiting = 0;
        dropped = std::move(doneScene);
        drain();
    }
}

bool PreviewReader::take(std::unique_ptr<Scene>& scene, std::string& failure, std::string& path) {
    std::lock_guard<std::mutex> hold(lock);
    // Drained even when nothing is handed over, or the descriptor would stay readable and keep
    // waking the event loop.
    drain();
    if (doneNumber == 0 || doneNumber != newest || doneNumber <= settled) {
        return false;
    }
    scene = std::move(doneScene);
    failure = std::move(doneFailure);
    path = std::move(donePath);
    // Handed over: nothing is pending any more.
    settled = doneNumber;
    doneNumber = 0;
    return true;
}

void PreviewReader::drain() {
    std::uint64_t count = 0;
    if (signal >= 0) {
        // One read resets the whole eventfd counter to zero, however many writes it holds.
        [[maybe_unused]] const ssize_t n = read(signal, &count, sizeof count);
    }
}

void PreviewReader::work() {
    pthread_setname_np(pthread_self(), "orv-reader");
    for (;;) {
        std::string path;
        std::uint64_t number = 0;
        {
            std::unique_lock<std::mutex> hold(lock);
            wake.wait(hold, [this] { return quit || waiting != 0; });
            if (quit) {
                return;
            }
            path = std::move(waitingPath);
            number = waiting;
            waiting = 0;
        }
        std::string failure;
        std::unique_ptr<Scene> scene = readSceneForPreview(path, failure);
        // Takes the lock itself, so it must be called without it: the mutex is not recursive.
        const auto superseded = [&] {
            std::lock_guard<std::mutex> hold(lock);
            return quit || number != newest || number <= settled;
        };
        // A superseded scene is not worth preparing.
        if (!superseded()) {
            prepareForPreview(scene, path, failure);
        }
        {
            std::lock_guard<std::mutex> hold(lock);
            // Tested again, since a request, a cancel or the destructor may have come during the
            // preparation. Storing and signalling under the same lock keeps the descriptor in step
            // with the outcome.
            if (!quit && number == newest && number > settled) {
                doneNumber = number;
                doneScene = std::move(scene);
                doneFailure = std::move(failure);
                donePath = std::move(path);
                const std::uint64_t one = 1;
                [[maybe_unused]] const ssize_t n = write(signal, &one, sizeof one);
            }
        }
        // A superseded scene is freed here, off the interface thread.
    }
}
