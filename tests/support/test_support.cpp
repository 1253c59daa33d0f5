// Helpers shared by the tests.
#include "support/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace testing_support {

namespace {

// The folders made by makeTempDir, removed when the process ends. The list and its cleanup
// live in one object, so the list cannot be gone before the cleanup runs.
struct TempDirs {
    std::vector<std::string> dirs;
    ~TempDirs() {
        for (const auto& d : dirs) {
            const std::string cmd = "rm -rf " + shellQuote(d);
            if (std::system(cmd.c_str()) != 0) {
                // A leftover temporary folder is harmless.
            }
        }
    }
};

// The list is created on first use and destroyed at normal process exit, which is when the folders
// are removed.
std::vector<std::string>& tempDirs() {
    static TempDirs all;
    return all.dirs;
}

}  // namespace

// Inside single quotes the shell treats everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'. Empty text
// gives '', still one argument.
std::string shellQuote(const std::string& text) {
    std::string q = "'";
    for (char c : text) {
        if (c == '\'') {
            q += "'\\''";
        } else {
            q += c;
        }
    }
    return q + "'";
}

std::string makeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/orv-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer ending in a
    // null character.
    buf.push_back('\0');
    const char* made = ::mkdtemp(buf.data());
    std::string dir = made ? made : "/tmp";
    tempDirs().push_back(dir);
    return dir;
}

// Replaces an existing file. Binary mode keeps CR/LF pairs and lone newlines as given.
void writeFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary);
    out << contents;
}

// A file that cannot be opened reads as an empty string; use fileExists to tell it from an empty
// file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// True for folders too, since only the success of stat counts.
bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

RunResult runShell(const std::string& command) {
    const std::string dir = makeTempDir();
    const std::string outPath = dir + "/stdout";
    const std::string errPath = dir + "/stderr";
    // The parentheses make the redirections cover the whole command, including both sides of an
    // &&. Input from /dev/null means a program that reads it gets end of file instead of waiting.
    const std::string full =
        "( " + command + " ) </dev/null >" + shellQuote(outPath) + " 2>" + shellQuote(errPath);
    const int raw = std::system(full.c_str());
    RunResult r;
    // -1 stands for a shell that did not exit normally, which no real exit status can equal.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    return r;
}

RunResult runOrv(const std::string& args, const std::string& dir, const std::string& env) {
    std::string cmd;
    if (!dir.empty()) {
        cmd += "cd " + shellQuote(dir) + " && ";
    }
    // env and args are pasted in unquoted so that they can hold several words; callers quote
    // special characters themselves. DISPLAY is removed before env's assignments apply, so a test
    // can still set its own.
    cmd += "env -u DISPLAY " + env + " " + shellQuote(ORV_EXECUTABLE) + " " + args;
    return runShell(cmd);
}

// Expects plain newlines: an existing CR/LF pair would gain a second '\r'.
std::string withCrLf(const std::string& text) {
    std::string converted;
    for (char ch : text) {
        if (ch == '\n') {
            converted += '\r';
        }
        converted += ch;
    }
    return converted;
}

std::vector<std::string> listFiles(const std::string& dir, const std::string& suffix) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            // The length check comes first because the subtraction would wrap around for a name
            // shorter than the suffix.
            if (name[0] != '.' && name.size() >= suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                names.push_back(name);
            }
        }
        ::closedir(d);
    }
    // readdir promises no order, so sorting makes results comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// Unlike listFiles, this keeps hidden names, so stray dot files show up as well.
std::vector<std::string> folderEntries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool makesUnnamedFiles(const std::string& dir) {
#ifdef O_TMPFILE
    // Tries the real operation, since support depends on the file system holding dir. The file
    // never has a name, so closing it leaves nothing behind.
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
#endif
    return false;
}

}  // namespace testing_support
