// The scene file's watch read from the toolkit's event loop, and its quiet period.
#include "ui/file_watch.h"

#include <FL/Fl.H>

#include <fstream>
#include <functional>
#include <iterator>
#include <string_view>

FileWatch::FileWatch(Callback onChange, void* owner) : callback(onChange), data(owner) {}

FileWatch::~FileWatch() { stop(); }

void FileWatch::noteLoaded(const std::string& path) {
    file = path;
    seenExists = digest(seenHash, seenSize);
    seenKnown = true;
}

bool FileWatch::watch(const std::string& path) {
    stop();
    if (path != file) {
        noteLoaded(path);
    }
    if (!paths.watch(path)) {
        return false;
    }
    watched = path;
    Fl::add_fd(paths.descriptor(), FL_READ, readable, this);
    // Changed while it was not watched: read again at once.
    Fl::add_timeout(0.0, quietCallback, this);
    return true;
}

void FileWatch::stop() {
    Fl::remove_timeout(quietCallback, this);
    if (paths.descriptor() >= 0) {
        Fl::remove_fd(paths.descriptor());
        paths.stop();
    }
    watched.clear();
}

void FileWatch::readable(int, void* self) {
    auto* w = static_cast<FileWatch*>(self);
    if (w->paths.readEvents()) {
        // Every change starts the quiet period again.
        w->lastChange = std::chrono::steady_clock::now();
        Fl::remove_timeout(quietCallback, w);
        Fl::add_timeout(QuietSeconds, quietCallback, w);
    }
}

void FileWatch::quietCallback(void* self) { static_cast<FileWatch*>(self)->quiet(); }

void FileWatch::quiet() {
    // The toolkit may fire a timeout early by as much as another one was late; the period is
    // measured here.
    const double quietFor =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - lastChange).count();
    if (quietFor < QuietSeconds) {
        Fl::add_timeout(QuietSeconds - quietFor, quietCallback, this);
        return;
    }
    std::size_t hash = 0;
    std::size_t size = 0;
    const bool exists = digest(hash, size);
    if (seenKnown && exists == seenExists && hash == seenHash && size == seenSize) {
        return;
    }
    seenKnown = true;
    seenExists = exists;
    seenHash = hash;
    seenSize = size;
    callback(data);
}

bool FileWatch::digest(std::size_t& hash, std::size_t& size) const {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        hash = 0;
        size = 0;
        return false;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    hash = std::hash<std::string_view>()(bytes);
    size = bytes.size();
    return true;
}
