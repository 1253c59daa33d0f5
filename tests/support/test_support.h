// Helpers shared by the tests: running the program, temporary folders, files.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
    int status = -1;  ///< exit status, or -1 when the program did not exit normally
    std::string out;  ///< standard output
    std::string err;  ///< standard error
};

/// Runs the orv executable with the given shell-quoted argument text, DISPLAY unset, in dir.
RunResult runOrv(const std::string& args, const std::string& dir = "", const std::string& env = "");
/// Runs a shell command line and captures its output streams.
RunResult runShell(const std::string& command);

/// A fresh empty folder under the system's temporary folder, removed at exit.
std::string makeTempDir();
void writeFile(const std::string& path, const std::string& contents);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
/// The names of the files in dir that end in suffix, sorted; hidden files are left out. Empty
/// when the folder cannot be read.
std::vector<std::string> listFiles(const std::string& dir, const std::string& suffix = "");
/// Every name in dir but "." and "..", hidden ones included, sorted. Empty when the folder
/// cannot be read.
std::vector<std::string> folderEntries(const std::string& dir);
/// Whether the file system of dir makes unnamed files (O_TMPFILE).
bool makesUnnamedFiles(const std::string& dir);
/// The text with every newline turned into a carriage return and a newline.
std::string withCrLf(const std::string& text);
/// Single-quotes a text for the shell.
std::string shellQuote(const std::string& text);

}  // namespace testing_support
