// inotify on the scene file's folder, read from the toolkit's event loop.
#include "ui/file_watch.h"

#include <FL/Fl.H>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string_view>

namespace {

// What changes a file's bytes, or the file behind its name.
constexpr unsigned WatchedEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                   IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

FileWatch::FileWatch(Callback onChange, void* owner) : callback(onChange), data(owner) {}

FileWatch::~FileWatch() { stop(); }

void FileWatch::noteLoaded(const std::string& path) {
    file = path;
    seenExists = digest(seenHash, seenSize);
    seenKnown = true;
}

bool FileWatch::watch(const std::string& path) {
    stop();
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (path != file) {
        noteLoaded(path);
    }
    fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    if (inotify_add_watch(fd, folder.c_str(), WatchedEvents) < 0) {
        close(fd);
        fd = -1;
        return false;
    }
    watched = path;
    Fl::add_fd(fd, FL_READ, readable, this);
    // Changed while it was not watched: read again at once.
    Fl::add_timeout(0.0, quietCallback, this);
    return true;
}

void FileWatch::stop() {
    Fl::remove_timeout(quietCallback, this);
    if (fd >= 0) {
        Fl::remove_fd(fd);
        close(fd);
        fd = -1;
    }
    watched.clear();
}

void FileWatch::readable(int, void* self) {
    auto* w = static_cast<FileWatch*>(self);
    alignas(inotify_event) char events[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    bool ours = false;
    for (;;) {
        const ssize_t n = read(w->fd, events, sizeof events);
        if (n <= 0) {
            break;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + at);
            // Events of the folder itself (moved or deleted) concern the file too.
            if (e->len == 0 || w->name == e->name) {
                ours = true;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    if (ours) {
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
