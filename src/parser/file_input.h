// A read-only input stream over a file descriptor, for scene files of any kind.
#pragma once

#include <istream>
#include <memory>
#include <streambuf>
#include <vector>

/// Stream buffer reading a file descriptor in large blocks. Opening never blocks: a FIFO
/// without a writer reads as an empty file; a directory does not open.
class FileInputBuffer : public std::streambuf {
public:
    FileInputBuffer() = default;
    FileInputBuffer(const FileInputBuffer&) = delete;
    FileInputBuffer& operator=(const FileInputBuffer&) = delete;
    ~FileInputBuffer() override;

    /// Opens the named file for reading; false when it cannot be opened or is a directory.
    bool open(const char* filename);

protected:
    int_type underflow() override;

private:
    int fd = -1;
    std::vector<char> block;
};

/// An input stream over a FileInputBuffer.
class FileInput : public std::istream {
public:
    FileInput() : std::istream(&buffer) {}
    /// Opens the file; on failure the stream's failbit is set.
    bool open(const char* filename);

private:
    FileInputBuffer buffer;
};
