// inotify on each folder a path's resolution passes, following symbolic links by hand.
#include "ui/path_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <deque>

namespace {

// What changes the file's bytes, and what changes which file (or folder) a name stands for.
constexpr unsigned FileEvents = IN_MODIFY | IN_CLOSE_WRITE;
constexpr unsigned NameEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// A folder on the way is resolved already: should it turn into a link or a file meanwhile,
// the watch of the folder above sees that.
constexpr unsigned WatchFlags = FileEvents | NameEvents | IN_ONLYDIR | IN_DONT_FOLLOW;
// Links followed on the way at most, as the system's own resolution allows on Linux.
constexpr int MaxLinks = 40;

std::deque<std::string> componentsOf(const std::string& path) {
    std::deque<std::string> parts;
    size_t at = 0;
    while (at < path.size()) {
        const size_t end = std::min(path.find('/', at), path.size());
        if (end > at) {
            parts.push_back(path.substr(at, end - at));
        }
        at = end + 1;
    }
    return parts;
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The folders are resolved, free of links and dots, so their parent is plain text.
std::string parentOf(const std::string& folder) {
    const size_t slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

bool readLink(const std::string& path, std::string& target) {
    char text[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), text, sizeof text);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof text)) {
        return false;
    }
    target.assign(text, static_cast<size_t>(n));
    return true;
}

}  // namespace

PathWatch::~PathWatch() { stop(); }

bool PathWatch::watch(const std::string& path) {
    stop();
    named = path;
    if (named.empty() || named[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr) {
            return false;
        }
        named = joined(cwd, path);
    }
    fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    if (!arm()) {
        stop();
        return false;
    }
    return true;
}

void PathWatch::stop() {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
    watched.clear();
    named.clear();
}

bool PathWatch::arm() {
    // Watches removed here report their end with descriptors no folder has any more; the
    // kernel does not hand a descriptor out again soon, so those reports are passed over.
    for (const Folder& folder : watched) {
        inotify_rm_watch(fd, folder.descriptor);
    }
    watched.clear();
    std::deque<std::string> pending = componentsOf(named);
    std::string folder = "/";
    int links = 0;
    while (!pending.empty()) {
        const std::string name = pending.front();
        pending.pop_front();
        if (name == ".") {
            continue;
        }
        if (name == "..") {
            folder = parentOf(folder);
            continue;
        }
        // Watched before the name is looked up, so that no change after the look-up is lost.
        if (!watchName(folder, name)) {
            break;
        }
        const std::string here = joined(folder, name);
        struct stat status {};
        if (lstat(here.c_str(), &status) != 0) {
            // Not there (yet): its making is seen in the folder.
            break;
        }
        if (S_ISLNK(status.st_mode)) {
            std::string target;
            if (++links > MaxLinks || !readLink(here, target)) {
                break;
            }
            const std::deque<std::string> parts = componentsOf(target);
            pending.insert(pending.begin(), parts.begin(), parts.end());
            if (target[0] == '/') {
                folder = "/";
            }
            continue;
        }
        if (pending.empty() || !S_ISDIR(status.st_mode)) {
            break;
        }
        folder = here;
    }
    return !watched.empty();
}

bool PathWatch::watchName(const std::string& folder, const std::string& name) {
    const int descriptor = inotify_add_watch(fd, folder.c_str(), WatchFlags);
    if (descriptor < 0) {
        return false;
    }
    // One folder reached by two ways (through links) has one watch.
    auto known = std::find_if(watched.begin(), watched.end(),
                              [&](const Folder& f) { return f.descriptor == descriptor; });
    if (known == watched.end()) {
        watched.push_back(Folder{descriptor, folder, {}});
        known = watched.end() - 1;
    }
    known->names.push_back(name);
    return true;
}

const PathWatch::Folder* PathWatch::folderOf(int descriptor) const {
    for (const Folder& folder : watched) {
        if (folder.descriptor == descriptor) {
            return &folder;
        }
    }
    return nullptr;
}

bool PathWatch::readEvents() {
    if (fd < 0) {
        return false;
    }
    alignas(inotify_event) char events[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    bool concerned = false;
    bool moved = false;
    for (;;) {
        const ssize_t n = read(fd, events, sizeof events);
        if (n <= 0) {
            break;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if ((e->mask & IN_Q_OVERFLOW) != 0) {
                // Events were lost: anything may have happened.
                concerned = moved = true;
                continue;
            }
            const Folder* folder = folderOf(e->wd);
            if (folder == nullptr) {
                continue;
            }
            if (e->len == 0) {
                // The folder itself was moved or deleted.
                concerned = moved = true;
                continue;
            }
            if (std::find(folder->names.begin(), folder->names.end(), e->name) !=
                folder->names.end()) {
                concerned = true;
                moved = moved || (e->mask & FileEvents) == 0;
            }
        }
    }
    if (moved) {
        arm();
    }
    return concerned;
}

std::vector<std::string> PathWatch::folders() const {
    std::vector<std::string> paths;
    for (const Folder& folder : watched) {
        paths.push_back(folder.path);
    }
    return paths;
}
