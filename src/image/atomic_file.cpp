// Output files put in place only when complete.
#include "image/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// As many links as the system follows in one name before it reports a loop.
constexpr int MaxLinkHops = 40;

// The folder part of a name, with its slash ("" for a name without one).
std::string folderPart(const std::string& name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// The folder a new file of that name goes to, as a name open() takes.
std::string folderOf(const std::string& name) {
    const std::string folder = folderPart(name);
    return folder.empty() ? std::string(".") : folder;
}

// Follows a chain of dangling links from name to the name at its end that does not exist yet.
// A link's relative target counts from the link's own folder. False with errno on a loop or a
// link that cannot be read.
bool endOfDanglingChain(const std::string& name, std::string& end) {
    std::string at = name;
    for (int hop = 0; hop <= MaxLinkHops; ++hop) {
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            // Not there (the end of the chain), or made meanwhile: the file to write.
            end = at;
            return true;
        }
        std::vector<char> text(PATH_MAX + 1);
        const ssize_t n = ::readlink(at.c_str(), text.data(), text.size() - 1);
        if (n < 0) {
            return false;
        }
        const std::string link(text.data(), static_cast<size_t>(n));
        at = !link.empty() && link[0] == '/' ? link : folderPart(at) + link;
    }
    errno = ELOOP;
    return false;
}

// Gives the unnamed file open at fd the name path; false with errno when that fails.
bool linkUnnamed(int fd, const std::string& path) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    const int procError = errno;
    // Without /proc, a process allowed to may name the file through its descriptor alone.
    if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) {
        return true;
    }
    if (errno != EEXIST) {
        errno = procError;
    }
    return false;
}

// A name beside target for the moment between naming the unnamed file and renaming it over
// the target. Not from rand(), whose sequence the renders' jitter draws from.
std::string spareName(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long v = static_cast<unsigned long long>(now.tv_nsec) ^
                           (static_cast<unsigned long long>(::getpid()) << 32) ^
                           (static_cast<unsigned long long>(counter.fetch_add(1)) << 20);
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = target + ".";
    for (int k = 0; k < 6; ++k) {
        name += letters[v % 62];
        v /= 62;
    }
    return name;
}

}  // namespace

AtomicFile::AtomicFile(const char* filename) : given(filename == nullptr ? "" : filename) {
    if (filename == nullptr || *filename == '\0') {
        failure = ENOENT;
        return;
    }
    struct stat st;
    if (::stat(filename, &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            // A FIFO, a device or standard output in a pipeline: written directly.
            destination = given;
            placing = Kind::Direct;
            return;
        }
        // A link to a picture is followed, so the picture it names is replaced and the link
        // stays.
        char* resolved = ::realpath(filename, nullptr);
        if (resolved == nullptr) {
            // A file with no name to put a new one under, such as a deleted file standard
            // output still leads to: replacing would put the picture in place of the link.
            destination = given;
            placing = Kind::Direct;
            return;
        }
        destination = resolved;
        std::free(resolved);
        replacing = true;
    } else if (errno == ENOENT) {
        // A new file, or the end of a dangling link, which is created where the link leads.
        if (!endOfDanglingChain(given, destination)) {
            failure = errno;
            return;
        }
    } else {
        // A loop of links, a folder that is no folder, a folder that may not be read.
        failure = errno;
        return;
    }

    const mode_t mask = ::umask(0);
    ::umask(mask);
    const mode_t mode = replacing ? (st.st_mode & 07777) : (0666 & ~mask);
    struct stat proc;
    const bool canName = ::stat("/proc/self/fd", &proc) == 0;
#ifdef O_TMPFILE
    if (canName) {
        const int fd =
            ::open(folderOf(destination).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::fchmod(fd, mode);
            descriptor = fd;
            withoutName = true;
            placing = Kind::Replace;
            return;
        }
    }
#else
    (void)canName;
#endif
    // The file system has no unnamed files: a named one beside the target.
    std::string pattern = destination + ".XXXXXX";
    std::vector<char> chars(pattern.begin(), pattern.end());
    chars.push_back('\0');
    const int fd = ::mkstemp(chars.data());
    if (fd < 0) {
        failure = errno;
        return;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // mkstemp creates the file readable by its owner only; give it the usual permissions.
    ::fchmod(fd, mode);
    temp = chars.data();
    descriptor = fd;
    placing = Kind::Replace;
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
    if (descriptor < 0) {
        return;
    }
    ::close(descriptor);
    descriptor = -1;
    if (!temp.empty()) {
        ::unlink(temp.c_str());
        temp.clear();
    }
}

int AtomicFile::commit() {
    if (placing != Kind::Replace || descriptor < 0) {
        errno = placing == Kind::Failed && failure != 0 ? failure : EBADF;
        return -1;
    }
    const int fd = descriptor;
    descriptor = -1;
    if (!withoutName) {
        const bool closed = ::close(fd) == 0;
        const int closeError = errno;
        if (!closed || std::rename(temp.c_str(), destination.c_str()) != 0) {
            const int why = closed ? errno : closeError;
            ::unlink(temp.c_str());
            temp.clear();
            errno = why;
            return -1;
        }
        temp.clear();
        return 0;
    }
    // A new name is linked at once; linking fails rather than replace a file made meanwhile,
    // which is then replaced by rename like any other.
    std::string linked;
    if (!replacing) {
        if (linkUnnamed(fd, destination)) {
            linked = destination;
        } else if (errno != EEXIST) {
            const int why = errno;
            ::close(fd);
            errno = why;
            return -1;
        }
    }
    if (linked.empty()) {
        for (int attempt = 0; linked.empty(); ++attempt) {
            const std::string spare = spareName(destination);
            if (linkUnnamed(fd, spare)) {
                linked = spare;
            } else if (errno != EEXIST || attempt == 100) {
                const int why = errno;
                ::close(fd);
                errno = why;
                return -1;
            }
        }
    }
    if (::close(fd) != 0) {
        const int why = errno;
        ::unlink(linked.c_str());
        errno = why;
        return -1;
    }
    if (linked != destination && std::rename(linked.c_str(), destination.c_str()) != 0) {
        const int why = errno;
        ::unlink(linked.c_str());
        errno = why;
        return -1;
    }
    return 0;
}
