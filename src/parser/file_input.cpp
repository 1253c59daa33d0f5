// Block-wise reading of scene files through a file descriptor.
#include "parser/file_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr size_t BlockSize = 1 << 16;

}  // namespace

FileInputBuffer::~FileInputBuffer() {
    if (fd >= 0) {
        ::close(fd);
    }
}

bool FileInputBuffer::open(const char* filename) {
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
    block.resize(BlockSize);
    setg(block.data(), block.data(), block.data());
    return true;
}

FileInputBuffer::int_type FileInputBuffer::underflow() {
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    if (fd < 0) {
        return traits_type::eof();
    }
    ssize_t n;
    do {
        n = ::read(fd, block.data(), block.size());
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        return traits_type::eof();
    }
    setg(block.data(), block.data(), block.data() + n);
    return traits_type::to_int_type(*gptr());
}

bool FileInput::open(const char* filename) {
    if (!buffer.open(filename)) {
        setstate(std::ios::failbit);
        return false;
    }
    return true;
}
