// The BMP writer.
#include "image/bmp_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The pixel rows of the file: either RGB rows to lay out, or rows laid out already.
struct PixelRows {
    const unsigned char* data;
    bool laidOut;
};

// Writes the whole file to an open stream; false on any write error.
bool writeStream(std::FILE* f, int width, int height, const PixelRows& pixels) {
    const size_t pixelBytes = 3 * static_cast<size_t>(width > 0 ? width : 0);
    const size_t rowSize = bmpRowSize(width);
    const size_t rows = static_cast<size_t>(height > 0 ? height : 0);

    unsigned char fileHeader[14];
    put16(fileHeader, 19778);  // 'B', 'M'
    put32(fileHeader + 2, static_cast<uint32_t>(54 + rowSize * rows));
    put16(fileHeader + 6, 0);
    put16(fileHeader + 8, 0);
    put32(fileHeader + 10, 54);

    unsigned char info[40] = {};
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

    if (std::fwrite(fileHeader, 1, 14, f) != 14 || std::fwrite(info, 1, 40, f) != 40) {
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

int writeFile(const char* filename, int width, int height, const PixelRows& data) {
    struct stat st;
    const bool exists = ::stat(filename, &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A FIFO, a device or standard output in a pipeline: written directly.
        return writeDirectly(filename, width, height, data);
    }

    // A link to a picture is followed, so the picture it names is replaced and the link stays.
    std::string target = filename;
    if (exists) {
        char* resolved = ::realpath(filename, nullptr);
        if (resolved == nullptr) {
            // A file with no name to put a new one under, such as a deleted file standard
            // output still leads to: replacing would put the picture in place of the link.
            return writeDirectly(filename, width, height, data);
        }
        target = resolved;
        std::free(resolved);
    }
    std::string temp = target + ".XXXXXX";
    std::vector<char> pattern(temp.begin(), temp.end());
    pattern.push_back('\0');
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        return -1;
    }
    // mkstemp creates the file readable by its owner only; give it the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, exists ? (st.st_mode & 07777) : (0666 & ~mask));
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        ::unlink(pattern.data());
        return -1;
    }
    bool ok = writeStream(f, width, height, data);
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(pattern.data(), target.c_str()) != 0) {
        ::unlink(pattern.data());
        return -1;
    }
    return 0;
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
