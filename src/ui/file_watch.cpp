// The scene file's watch read from the toolkit's event loop, and its quiet period.
#include "ui/file_watch.h"

#include <FL/Fl.H>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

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
    hash = 0;
    size = 0;
    const int in = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    // Runs on the interface thread, once per quiet period: a big file is hashed a word at a
    // time (a multiply and a rotation per eight bytes) rather than byte by byte through a
    // stream, so that a scene of a hundred megabytes costs tens of milliseconds, not a second.
    static constexpr std::size_t Chunk = 1 << 20;
    std::vector<unsigned char> chunk(Chunk);
    std::uint64_t h = 0x9e3779b97f4a7c15ULL;
    for (bool end = false; !end;) {
        // Whole chunks, so that the same bytes give the same digest however reads split them.
        std::size_t got = 0;
        while (got < Chunk) {
            const ssize_t n = read(in, chunk.data() + got, Chunk - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                end = true;
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        std::size_t at = 0;
        for (; at + 8 <= got; at += 8) {
            std::uint64_t word;
            std::memcpy(&word, chunk.data() + at, 8);
            h = ((h ^ word) * 0x100000001b3ULL);
            h = (h << 29) | (h >> 35);
        }
        for (; at < got; ++at) {
            h = (h ^ chunk[at]) * 0x100000001b3ULL;
        }
        size += got;
    }
    close(in);
    hash = static_cast<std::size_t>(h ^ size);
    return true;
}
