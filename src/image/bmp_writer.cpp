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

#include "image/atomic_file.h"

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

// Writes all of [data, data + size) to fd, a chunk at a time, checking cancel before each;
// false with errno on an error (ECANCELED when cancelled).
bool writeAll(int fd, const unsigned char* data, size_t size,
              const std::atomic<bool>* cancel = nullptr) {
    while (size > 0) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            errno = ECANCELED;
            return false;
        }
        const ssize_t n = ::write(fd, data, size < ChunkBytes ? size : ChunkBytes);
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

// Writes the whole file to fd; false with errno on any write error or when cancelled.
bool writePicture(int fd, int width, int height, const PixelRows& pixels,
                  const std::atomic<bool>* cancel) {
    const size_t pixelBytes = 3 * static_cast<size_t>(width > 0 ? width : 0);
    const size_t rowSize = bmpRowSize(width);
    const size_t rows = static_cast<size_t>(height > 0 ? height : 0);

    unsigned char header[BmpHeaderBytes];
    bmpHeader(width, height, header);
    if (!writeAll(fd, header, BmpHeaderBytes, cancel)) {
        return false;
    }
    if (rows == 0 || rowSize == 0) {
        return true;
    }
    if (pixels.laidOut) {
        return writeAll(fd, pixels.data, rowSize * rows, cancel);
    }
    // Whole rows per chunk, at least one; nothing is read past a row.
    const size_t chunkRows = rowSize >= ChunkBytes ? 1 : ChunkBytes / rowSize;
    std::vector<unsigned char> chunk(rowSize * (chunkRows < rows ? chunkRows : rows));
    for (size_t j = 0; j < rows;) {
        size_t n = 0;
        for (; n < chunkRows && j < rows; ++n, ++j) {
            layOutBmpRow(pixels.data + j * pixelBytes, width, chunk.data() + n * rowSize);
        }
        if (!writeAll(fd, chunk.data(), n * rowSize, cancel)) {
            return false;
        }
    }
    return true;
}

int writeDirectly(const char* filename, int width, int height, const PixelRows& data,
                  const std::atomic<bool>* cancel) {
    const int fd = ::open(filename, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return -1;
    }
    const bool ok = writePicture(fd, width, height, data, cancel);
    const int why = errno;
    const bool closed = ::close(fd) == 0;
    if (!ok) {
        errno = why;
    }
    return ok && closed ? 0 : -1;
}

int writeFile(const char* filename, int width, int height, const PixelRows& data,
              const std::atomic<bool>* cancel) {
    AtomicFile file(filename);
    switch (file.kind()) {
        case AtomicFile::Kind::Direct:
            return writeDirectly(filename, width, height, data, cancel);
        case AtomicFile::Kind::Failed:
            errno = file.error();
            return -1;
        case AtomicFile::Kind::Replace:
            break;
    }
    if (!writePicture(file.fd(), width, height, data, cancel)) {
        const int why = errno;
        file.discard();
        errno = why;
        return -1;
    }
    // The last moment to give up: the old file is still in place.
    if (cancel != nullptr && cancel->load()) {
        file.discard();
        errno = ECANCELED;
        return -1;
    }
    return file.commit();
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

int writeBmpFile(const char* filename, int width, int height, const unsigned char* data,
                 const std::atomic<bool>* cancel) {
    if (filename == nullptr || (data == nullptr && width > 0 && height > 0)) {
        return -1;
    }
    return writeFile(filename, width, height, PixelRows{data, false}, cancel);
}

int writeBmpRows(const char* filename, int width, int height, const unsigned char* rows,
                 const std::atomic<bool>* cancel) {
    if (filename == nullptr || (rows == nullptr && width > 0 && height > 0)) {
        return -1;
    }
    return writeFile(filename, width, height, PixelRows{rows, true}, cancel);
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
    auto opened = std::make_unique<AtomicFile>(filename);
    if (opened->kind() != AtomicFile::Kind::Replace) {
        // Written at the end by writeBmpRows, which meets the same fault or writes directly.
        return;
    }
    unsigned char header[BmpHeaderBytes];
    bmpHeader(width, height, header);
    if (!writeAll(opened->fd(), header, BmpHeaderBytes)) {
        failedErrno = errno;
    }
    fd = opened->fd();
    file = std::move(opened);
}

BmpRowWriter::~BmpRowWriter() = default;

void BmpRowWriter::writeReadyRows(bool all, const std::atomic<bool>* cancel) {
    while (scanned < height && ready[scanned].load(std::memory_order_acquire)) {
        ++scanned;
    }
    if (failedErrno != 0 || scanned == written ||
        (!all && static_cast<size_t>(scanned - written) * rowSize < WriteAheadBytes)) {
        return;
    }
    const size_t bytes = static_cast<size_t>(scanned - written) * rowSize;
    if (!writeAll(fd, rows + static_cast<size_t>(written) * rowSize, bytes, cancel)) {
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
        writeReadyRows(false, nullptr);
    }
}

int BmpRowWriter::finish(const std::atomic<bool>* cancel) {
    if (fd < 0) {
        return writeBmpRows(name.empty() ? nullptr : name.c_str(), width, height, rows, cancel);
    }
    {
        std::lock_guard<std::mutex> hold(writing);
        for (int j = scanned; j < height; ++j) {
            ready[j].store(true, std::memory_order_relaxed);
        }
        writeReadyRows(true, cancel);
    }
    fd = -1;
    // The last moment to give up: the old file is still in place.
    if (failedErrno == 0 && cancel != nullptr && cancel->load()) {
        failedErrno = ECANCELED;
    }
    if (failedErrno == 0 && file->commit() != 0) {
        failedErrno = errno;
    }
    file.reset();
    if (failedErrno != 0) {
        errno = failedErrno;
        return -1;
    }
    return 0;
}
