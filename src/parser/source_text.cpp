// Reading scene texts whole, and counting lines and columns in them.
#include "parser/source_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "util/worker_threads.h"

namespace {

constexpr std::size_t BlockSize = std::size_t{1} << 20;
// A regular file's first read takes at most this much more than asked for, so that the rest
// of a large file is left to readAll.
constexpr std::size_t FirstReadBytes = std::size_t{64} << 10;
// A rest of a regular file this long or longer is read in stretches of this size on the
// worker threads.
constexpr std::size_t StretchBytes = std::size_t{1} << 20;

// Reads count bytes at offset into to, as far as the file has them; the number read.
std::size_t readFully(int fd, char* to, std::size_t count, std::size_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, to + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace

// Doubles the capacity or adds one block, whichever gives more, so an empty buffer starts at 1
// MiB. The old buffer is released only after the copy, so a failed allocation leaves the text
// intact.
void SourceText::grow() {
    const std::size_t wanted = std::max(capacity * 2, length + BlockSize);
    std::unique_ptr<char[]> larger(new char[wanted]);
    if (length > 0) {
        std::memcpy(larger.get(), bytes.get(), length);
    }
    bytes = std::move(larger);
    capacity = wanted;
}

SourceText::~SourceText() {
    if (fd >= 0) {
        ::close(fd);
    }
}

bool SourceText::open(const char* filename) {
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting forever; it is
    // cleared right after, so reads wait for data like ordinary reads.
    fd = ::open(filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        fd = -1;
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    ended = false;
    length = 0;
    regular = S_ISREG(st.st_mode);
    if (regular && st.st_size > 0) {
        // One byte more than the file, so that the read finding the end needs no new room.
        capacity = static_cast<std::size_t>(st.st_size) + 1;
        bytes.reset(new char[capacity]);
    }
    return true;
}

void SourceText::readAtLeast(std::size_t count) {
    while (!ended && length < count) {
        if (length == capacity) {
            grow();
        }
        std::size_t room = capacity - length;
        if (regular && count - length < room) {
            room = std::min(room, std::max(count - length, FirstReadBytes));
        }
        ssize_t n;
        do {
            n = ::read(fd, bytes.get() + length, room);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            ended = true;
        } else {
            length += static_cast<std::size_t>(n);
        }
    }
}

void SourceText::readAll() {
    readRestOnThreads();
    readAtLeast(SIZE_MAX);
    ::close(fd);
    fd = -1;
}

void SourceText::readRestOnThreads() {
    // The file as large as it was when opened, but for the byte kept for finding its end.
    const std::size_t rest = capacity > length ? capacity - 1 - length : 0;
    const std::size_t threads = workerThreadCount();
    if (ended || !regular || rest < 2 * StretchBytes || threads < 2) {
        return;
    }
    // Copying the file into fresh memory is the kernel's work, page by page; on several
    // threads it is done several times as fast.
    const std::size_t count = chunkCount(rest, StretchBytes);
    std::vector<std::size_t> got(count, 0);
    std::atomic<std::size_t> next{0};
    const auto job = [&] {
        for (std::size_t k; (k = next.fetch_add(1)) < count;) {
            const std::size_t from = k * StretchBytes;
            const std::size_t size = std::min(StretchBytes, rest - from);
            got[k] = readFully(fd, bytes.get() + length + from, size, length + from);
        }
    };
    if (!runOnParkedThreads(std::min(threads, count), job)) {
        return;
    }
    // The stretches count up to the first that came short (the file has shrunk since it was
    // opened): from there on it is read as any file is, to its end.
    std::size_t read = 0;
    for (std::size_t k = 0; k < count && read == k * StretchBytes; ++k) {
        read += got[k];
    }
    length += read;
    if (::lseek(fd, static_cast<off_t>(length), SEEK_SET) < 0) {
        ended = true;
    }
}

void SourceText::readStream(std::istream& in) {
    std::streambuf* buf = in.rdbuf();
    length = 0;
    if (buf == nullptr) {
        return;
    }
    for (;;) {
        if (length == capacity) {
            grow();
        }
        const std::streamsize n =
            buf->sgetn(bytes.get() + length, static_cast<std::streamsize>(capacity - length));
        if (n <= 0) {
            break;
        }
        length += static_cast<std::size_t>(n);
    }
}

SourcePosition positionIn(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) {
        offset = text.size();
        if (offset > 0 && text[offset - 1] == '\n') {
            --offset;
            if (offset > 0 && text[offset - 1] == '\r') {
                --offset;
            }
        }
    } else if (offset > 0 && text[offset] == '\n' && text[offset - 1] == '\r') {
        // The newline of a CR/LF pair stands where the pair does.
        --offset;
    }
    std::size_t lineStart = 0;
    if (offset > 0) {
        const std::size_t newline = text.rfind('\n', offset - 1);
        lineStart = newline == std::string_view::npos ? 0 : newline + 1;
    }
    std::size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) {
        lineEnd = text.size();
    } else if (lineEnd > lineStart && text[lineEnd - 1] == '\r') {
        --lineEnd;
    }
    SourcePosition position;
    position.line =
        1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + lineStart, '\n'));
    position.column = 1 + offset - lineStart;
    position.lineText = text.substr(lineStart, lineEnd - lineStart);
    return position;
}
