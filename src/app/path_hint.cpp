// Explains absolute paths that the option scanner took for options, since '/' starts an option.
#include "app/path_hint.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Whether an argument read as an option looks like a path the user meant as a file name.
bool namesSomething(const fs::path& p) {
    std::error_code ec;
    if (fs::exists(p, ec)) {
        return true;
    }
    // A name still to be made (an output picture, a mistyped scene) in a folder that exists.
    // The root alone does not count: "/w" and "/t300" sit "in" it too.
    const fs::path folder = p.parent_path();
    return folder != p.root_path() && fs::is_directory(folder, ec);
}

// The path with the links of its folder resolved, so it compares with the current folder,
// which the system gives resolved; the last part stays as given.
fs::path resolved(const fs::path& p) {
    std::error_code ec;
    const fs::path normal = p.lexically_normal();
    if (fs::is_directory(normal, ec)) {
        const fs::path whole = fs::canonical(normal, ec);
        return ec ? normal : whole;
    }
    const fs::path folder = fs::canonical(normal.parent_path(), ec);
    return ec ? normal : folder / normal.filename();
}

}  // namespace

std::string relativePathFrom(const std::string& target, const std::string& base) {
    fs::path rel =
        fs::path(target).lexically_normal().lexically_relative(fs::path(base).lexically_normal());
    std::string text = rel.empty() ? target : rel.string();
    // lexically_normal keeps a trailing separator of a folder ("a/b/"), which adds nothing.
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    if (text.empty()) {
        return ".";
    }
    if (text[0] == '-') {
        text = "./" + text;
    }
    return text;
}

std::string absolutePathHint(const char* program, int argc, char** argv, int lastIndex) {
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    if (ec) {
        return "";
    }
    const int last = std::min(lastIndex, argc - 1);
    for (int i = 1; i <= last; ++i) {
        const std::string arg = argv[i];
        // Arguments up to lastIndex that begin with '/' were all read as options: a value in
        // the next argument never begins with '/', and the first name ends the options.
        if (arg.size() <= 2 || arg[0] != '/' || !namesSomething(arg)) {
            continue;
        }
        const std::string rel = relativePathFrom(resolved(arg).string(), here.string());
        return std::string(program) + ": \"" + arg + "\" was read as the option -" + arg[1] +
               " (options may begin with '/'); give the path relative to the current folder, " +
               "for example " + rel + "\n";
    }
    return "";
}
