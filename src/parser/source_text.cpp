// Reading scene texts whole, and counting lines and columns in them.
#include "parser/source_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// Loads a file or stream into one growing buffer and turns byte offsets into lines and columns. A
// file goes through open, then readAtLeast as needed, then readAll, which also closes the
// descriptor. Growth replaces the buffer, so a view taken from text() earlier must be fetched
// again after more reading.
constexpr std::size_t BlockSize = std::size_t{1} << 20;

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
        // The destructor closes any descriptor that is not negative, so a closed one must not stay
        // here.
        fd = -1;
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    ended = false;
    length = 0;
    // The size is only a first guess at the room needed; pipes, devices and files reporting zero
    // bytes rely on grow instead.
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        // One byte more than the file, so that the read finding the end needs no new room.
        capacity = static_cast<std::size_t>(st.st_size) + 1;
        bytes.reset(new char[capacity]);
    }
    return true;
}

void SourceText::readAtLeast(std::size_t count) {
    while (!ended && length < count) {
        // With no room left, read would be asked for zero bytes and its result of 0 taken for the
        // end of the file.
        if (length == capacity) {
            grow();
        }
        ssize_t n;
        do {
            n = ::read(fd, bytes.get() + length, capacity - length);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            ended = true;
        } else {
            length += static_cast<std::size_t>(n);
        }
    }
}

void SourceText::readAll() {
    // No text reaches this count, so the loop stops only when the file ends.
    readAtLeast(SIZE_MAX);
    ::close(fd);
    fd = -1;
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
