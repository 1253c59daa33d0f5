// The BMP writer.
#include "image/bmp_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

void put16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v & 0xff);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xff);
    }
}

// Rows are laid out into chunks of about this size and written a chunk at a time.
constexpr size_t ChunkBytes = 1 << 20;
// Rows laid out ahead are written once this many are ready, so that little is left for the
// end while each write stays long.
constexpr size_t WriteAheadBytes = 512 << 10;

// The pixel rows of the file: either RGB rows to lay out, or rows laid out already.
struct PixelRows {
    const unsigned char* data;
    bool laidOut;
};

// The file header and the information header of a picture of width x height.
constexpr size_t BmpHeaderBytes = 54;
void bmpHeader(int width, int height, unsigned char* out) {
    const size_t rowSize = bmpRowSize(width);
    const size_t rows = static_cast<size_t>(height > 0 ? height : 0);
    unsigned char* const fileHeader = out;
    unsigned char* const info = out + 14;
    put16(fileHeader, 19778);  // 'B', 'M'
    put32(fileHeader + 2, static_cast<uint32_t>(54 + rowSize * rows));
    put16(fileHeader + 6, 0);
    put16(fileHeader + 8, 0);
    put32(fileHeader + 10, 54);

    std::memset(info, 0, 40);
    put32(info, 40);
    put32(info + 4, static_cast<uint32_t>(width));
    put32(info + 8, static_cast<uint32_t>(height));
    put16(info + 12, 1);
    put16(info + 14, 24);
    put32(info + 16, 0);
    put32(info + 20, 0);
    put32(info + 24, 2834);
    put32(info + 28, 2834);
    put32(info + 32, 0);
    put32(info + 36, 0);
}

// Writes the whole file to an open stream; false on any write error.
bool writeStream(std::FILE* f, int width, int height, const PixelRows& pixels) {
    const size_t pixelBytes = 3 * static_cast<size_t>(width > 0 ? width : 0);
    const size_t rowSize = bmpRowSize(width);
    const size_t rows = static_cast<size_t>(height > 0 ? height : 0);

    unsigned char header[BmpHeaderBytes];
    bmpHeader(width, height, header);
    if (std::fwrite(header, 1, BmpHeaderBytes, f) != BmpHeaderBytes) {
        return false;
    }
    if (rows == 0 || rowSize == 0) {
        return true;
    }
    if (pixels.laidOut) {
        return std::fwrite(pixels.data, rowSize, rows, f) == rows;
    }
    // Whole rows per chunk, at least one; nothing is read past a row.
    const size_t chunkRows = rowSize >= ChunkBytes ? 1 : ChunkBytes / rowSize;
    std::vector<unsigned char> chunk(rowSize * (chunkRows < rows ? chunkRows : rows));
    for (size_t j = 0; j < rows;) {
        size_t n = 0;
        for (; n < chunkRows && j < rows; ++n, ++j) {
            layOutBmpRow(pixels.data + j * pixelBytes, width, chunk.data() + n * rowSize);
        }
        if (std::fwrite(chunk.data(), rowSize, n, f) != n) {
            return false;
        }
    }
    return true;
}

int writeDirectly(const char* filename, int width, int height, const PixelRows& data) {
    std::FILE* f = std::fopen(filename, "wb");
    if (!f) {
        return -1;
    }
    const bool ok = writeStream(f, width, height, data);
    const int closed = std::fclose(f);
    return ok && closed == 0 ? 0 : -1;
}

// Where a picture goes when it replaces a file: the file (links followed) and a new file
// beside it, open for writing, which is renamed over it once complete.
struct Replacement {
    std::string target;
    std::string temp;
    int fd = -1;
};

enum class Placing { Replace, Direct, Failed };

// Opens the new file beside the target of filename, or tells that the file is written directly
// (a FIFO, a device, a file with no name to put another under) or cannot be opened (errno).
Placing openReplacement(const char* filename, Replacement& out) {
    struct stat st;
    const bool exists = ::stat(filename, &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A FIFO, a device or standard output in a pipeline: written directly.
        return Placing::Direct;
    }

    // A link to a picture is followed, so the picture it names is replaced and the link stays.
    std::string target = filename;
    if (exists) {
        char* resolved = ::realpath(filename, nullptr);
        if (resolved == nullptr) {
            // A file with no name to put a new one under, such as a deleted file standard
            // output still leads to: replacing would put the picture in place of the link.
            return Placing::Direct;
        }
        target = resolved;
        std::free(resolved);
    }
    std::string temp = target + ".XXXXXX";
    std::vector<char> pattern(temp.begin(), temp.end());
    pattern.push_back('\0');
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        return Placing::Failed;
    }
    // mkstemp creates the file readable by its owner only; give it the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, exists ? (st.st_mode & 07777) : (0666 & ~mask));
    out.target = std::move(target);
    out.temp = pattern.data();
    out.fd = fd;
    return Placing::Replace;
}

int writeFile(const char* filename, int width, int height, const PixelRows& data) {
    Replacement file;
    switch (openReplacement(filename, file)) {
        case Placing::Direct:
            return writeDirectly(filename, width, height, data);
        case Placing::Failed:
            return -1;
        case Placing::Replace:
            break;
    }
    std::FILE* f = ::fdopen(file.fd, "wb");
    if (!f) {
        ::close(file.fd);
        ::unlink(file.temp.c_str());
        return -1;
    }
    bool ok = writeStream(f, width, height, data);
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(file.temp.c_str(), file.target.c_str()) != 0) {
        ::unlink(file.temp.c_str());
        return -1;
    }
    return 0;
}

// Writes all of [data, data + size) to fd; false with errno on an error.
bool writeAll(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Starts the bytes just written on their way to the disk, while the render goes on, instead of
// all at the rename: replacing a file makes ext4 push out every unwritten block of the new one
// at once, some 4 ms for a picture of 9 MB.
void startWriteBack(int fd, size_t offset, size_t size) {
#ifdef __linux__
    ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(size),
                      SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
    (void)offset;
    (void)size;
#endif
}

}  // namespace

size_t bmpRowSize(int width) {
    return (3 * static_cast<size_t>(width > 0 ? width : 0) + 3) / 4 * 4;
}

void layOutBmpRow(const unsigned char* rgb, int width, unsigned char* row) {
    const size_t pixelBytes = 3 * static_cast<size_t>(width > 0 ? width : 0);
    for (size_t i = 0; i < pixelBytes; i += 3) {
        row[i] = rgb[i + 2];
        row[i + 1] = rgb[i + 1];
        row[i + 2] = rgb[i];
    }
    for (size_t i = pixelBytes; i < bmpRowSize(width); ++i) {
        row[i] = 0;
    }
}

int writeBmpFile(const char* filename, int width, int height, const unsigned char* data) {
    if (filename == nullptr || (data == nullptr && width > 0 && height > 0)) {
        return -1;
    }
    return writeFile(filename, width, height, PixelRows{data, false});
}

int writeBmpRows(const char* filename, int width, int height, const unsigned char* rows) {
    if (filename == nullptr || (rows == nullptr && width > 0 && height > 0)) {
        return -1;
    }
    return writeFile(filename, width, height, PixelRows{rows, true});
}

BmpRowWriter::BmpRowWriter(const char* filename, int pictureWidth, int pictureHeight,
                           const unsigned char* laidOut)
    : name(filename == nullptr ? "" : filename),
      width(pictureWidth),
      height(pictureHeight),
      rows(laidOut),
      rowSize(bmpRowSize(pictureWidth)),
      ready(new (std::nothrow) std::atomic<bool>[pictureHeight > 0 ? pictureHeight : 1]) {
    if (filename == nullptr || rows == nullptr || !ready || height < 1 || rowSize == 0) {
        return;
    }
    for (int j = 0; j < height; ++j) {
        ready[j].store(false, std::memory_order_relaxed);
    }
    Replacement file;
    if (openReplacement(filename, file) != Placing::Replace) {
        // Written at the end by writeBmpRows, which meets the same fault or writes directly.
        return;
    }
    unsigned char header[BmpHeaderBytes];
    bmpHeader(width, height, header);
    if (!writeAll(file.fd, header, BmpHeaderBytes)) {
        failedErrno = errno;
    }
    fd = file.fd;
    temp = std::move(file.temp);
    target = std::move(file.target);
}

BmpRowWriter::~BmpRowWriter() {
    if (fd >= 0) {
        ::close(fd);
        ::unlink(temp.c_str());
    }
}

void BmpRowWriter::writeReadyRows(bool all) {
    while (scanned < height && ready[scanned].load(std::memory_order_acquire)) {
        ++scanned;
    }
    if (failedErrno != 0 || scanned == written ||
        (!all && static_cast<size_t>(scanned - written) * rowSize < WriteAheadBytes)) {
        return;
    }
    const size_t bytes = static_cast<size_t>(scanned - written) * rowSize;
    if (!writeAll(fd, rows + static_cast<size_t>(written) * rowSize, bytes)) {
        failedErrno = errno;
    } else if (!all) {
        startWriteBack(fd, BmpHeaderBytes + static_cast<size_t>(written) * rowSize, bytes);
    }
    written = scanned;
}

void BmpRowWriter::rowReady(int row) {
    if (fd < 0 || row < 0 || row >= height) {
        return;
    }
    ready[row].store(true, std::memory_order_release);
    // One thread writes at a time; a row another thread is busy past is written by the next
    // call or by finish.
    std::unique_lock<std::mutex> hold(writing, std::try_to_lock);
    if (hold.owns_lock()) {
        writeReadyRows(false);
    }
}

int BmpRowWriter::finish() {
    if (fd < 0) {
        return writeBmpRows(name.empty() ? nullptr : name.c_str(), width, height, rows);
    }
    {
        std::lock_guard<std::mutex> hold(writing);
        for (int j = scanned; j < height; ++j) {
            ready[j].store(true, std::memory_order_relaxed);
        }
        writeReadyRows(true);
    }
    const int file = fd;
    fd = -1;
    const bool closed = ::close(file) == 0;
    if (failedErrno == 0 && !closed) {
        failedErrno = errno;
    }
    if (failedErrno == 0 && std::rename(temp.c_str(), target.c_str()) != 0) {
        failedErrno = errno;
    }
    if (failedErrno != 0) {
        ::unlink(temp.c_str());
        errno = failedErrno;
        return -1;
    }
    return 0;
}
