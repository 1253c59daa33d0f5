// The hint printed when the batch command line read an absolute path as an option.
#pragma once

#include <string>

/// The path that leads from the absolute folder base to the absolute path target, without
/// touching the file system: "." for the folder itself, and "./" in front of a path that would
/// begin with '-' and so be read as an option again.
std::string relativePathFrom(const std::string& target, const std::string& base);

/// The line of standard error that explains a failed batch command line, or "" when none
/// applies: it names the first of argv[1] to argv[lastIndex] that begins with '/' (so was read
/// as an option) and names an existing file or folder, or a file in an existing folder other
/// than the root, and suggests the same path relative to the current folder. Two-character
/// arguments such as "/w" are options as written and never named.
std::string absolutePathHint(const char* program, int argc, char** argv, int lastIndex);
