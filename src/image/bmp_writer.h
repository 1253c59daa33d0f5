// Writing an image buffer as an uncompressed 24-bit BMP file.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

class AtomicFile;

/// Writes width x height RGB pixels (bottom row first, rows without gaps) to the named file.
/// A regular or new file is made complete under no name (or a temporary one) in its target's
/// folder and only then put in place (see AtomicFile), so a failed write never leaves a
/// truncated picture or destroys an existing one. Returns 0 on success and a non-zero value,
/// with errno telling why, when the file could not be written completely. When cancel is given
/// and becomes set, the write stops, nothing is put in place and the result is -1 with errno
/// ECANCELED.
int writeBmpFile(const char* filename, int width, int height, const unsigned char* data,
                 const std::atomic<bool>* cancel = nullptr);

/// Bytes of one row of pixels in the file: three per pixel, padded to a multiple of four.
std::size_t bmpRowSize(int width);

/// Lays out width RGB pixels as one row of the file: blue, green, red per pixel, then zero fill
/// up to bmpRowSize(width). Rows may be laid out by several threads at once.
void layOutBmpRow(const unsigned char* rgb, int width, unsigned char* row);

/// writeBmpFile for pixel rows already laid out by layOutBmpRow, bottom row first, each
/// bmpRowSize(width) bytes: the same file, the same replacement and the same result.
int writeBmpRows(const char* filename, int width, int height, const unsigned char* rows,
                 const std::atomic<bool>* cancel = nullptr);

/// writeBmpRows for rows that are still being made: each row, once laid out by layOutBmpRow
/// in rows (bottom row first, each bmpRowSize(width) bytes), is marked ready by any thread,
/// and the ready rows above those in the file go to it whenever they make half a megabyte, so
/// that little is left to write when the last row is done. finish then writes the rest and puts
/// the file in place: the same file, the same replacement and the same result as writeBmpRows.
/// Where the file is not replaced but written directly (a FIFO, a device), or the new file
/// cannot be made, nothing is written ahead and finish calls writeBmpRows.
class BmpRowWriter {
public:
    BmpRowWriter(const char* filename, int pictureWidth, int pictureHeight,
                 const unsigned char* laidOut);
    /// A file that was not finished is removed and the one it was to replace left alone.
    ~BmpRowWriter();
    BmpRowWriter(const BmpRowWriter&) = delete;
    BmpRowWriter& operator=(const BmpRowWriter&) = delete;

    /// Marks a row laid out; safe to call from several threads at once.
    void rowReady(int row);
    /// Takes every row as laid out, writes what is left and puts the file in place. Returns 0
    /// on success and -1 with errno telling why when the file could not be written completely.
    /// A set cancel flag, seen before the file is put in place, makes it -1 with ECANCELED and
    /// nothing changed.
    int finish(const std::atomic<bool>* cancel = nullptr);

private:
    // Writes the ready rows after those written, unless they make less than a chunk and all is
    // false. Called with writing held.
    void writeReadyRows(bool all, const std::atomic<bool>* cancel);

    std::string name;
    int width;
    int height;
    const unsigned char* rows;
    std::size_t rowSize;
    std::unique_ptr<std::atomic<bool>[]> ready;
    std::mutex writing;
    // Rows in the file, and rows known ready from the bottom up; guarded by writing.
    int written = 0;
    int scanned = 0;
    // The new file, open while rows go to it; fd is -1 when nothing is written ahead.
    std::unique_ptr<AtomicFile> file;
    int fd = -1;
    int failedErrno = 0;
};
