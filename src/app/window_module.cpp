// Finding and loading the window module.
#include "app/window_module.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#ifndef ORV_WINDOW_MODULE_RELATIVE
// Where the installation puts the module, relative to the installed executable's folder.
#define ORV_WINDOW_MODULE_RELATIVE "../lib/orv"
#endif

namespace {

// The folder of the running executable, links followed; empty when the system cannot tell.
std::string programFolder() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return "";
    }
    // readlink writes no terminator, so the length comes from its result.
    const std::string file(path, static_cast<size_t>(n));
    const size_t slash = file.rfind('/');
    // "/opt/bin/orv" gives "/opt/bin"; a program directly in the root keeps its slash and gives
    // "/".
    return slash == std::string::npos ? "" : file.substr(0, slash == 0 ? 1 : slash);
}

// Outcome of one load: either module is set or error says why it is not.
struct Loaded {
    const WindowModule* module = nullptr;
    std::string error;
};

Loaded load() {
    Loaded out;
    const std::string folder = programFolder();
    if (folder.empty()) {
        out.error = "cannot load the window module: the program's own folder is unknown";
        return out;
    }
    const std::vector<std::string> places = {
        folder + "/" + WindowModuleFile,
        folder + "/" ORV_WINDOW_MODULE_RELATIVE "/" + WindowModuleFile,
    };
    for (const std::string& place : places) {
        // Only a file that is not found moves the search on. One that is there but fails to load
        // ends it, so its own error is reported rather than a later "no such module".
        if (::access(place.c_str(), F_OK) != 0) {
            continue;
        }
        // RTLD_NOW resolves every function here, so a missing one is reported through dlerror
        // instead of ending the program at a later call. The handle is never closed, because the
        // returned pointer refers to data inside the module.
        void* handle = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = ::dlerror();
            out.error = std::string("cannot load the window module: ") + (why ? why : place);
            return out;
        }
        out.module = static_cast<const WindowModule*>(::dlsym(handle, WindowModuleSymbol));
        if (out.module == nullptr) {
            out.error = "cannot load the window module: " + place + " has no " + WindowModuleSymbol;
        }
        return out;
    }
    // Reached only when neither place has the file; cutting each path at its last slash names the
    // two folders searched.
    out.error = std::string("cannot load the window module: no ") + WindowModuleFile + " in " +
                places[0].substr(0, places[0].rfind('/')) + " or " +
                places[1].substr(0, places[1].rfind('/'));
    return out;
}

}  // namespace

const WindowModule* loadWindowModule(std::string* error) {
    // Initialised by the first call, even with several threads calling; a failure is kept too, so
    // later calls do not search again.
    static const Loaded loaded = load();
    if (loaded.module == nullptr && error != nullptr) {
        *error = loaded.error;
    }
    return loaded.module;
}

int runInteractiveWindows() {
    std::string error;
    const WindowModule* module = loadWindowModule(&error);
    if (module == nullptr) {
        std::fprintf(stderr, "orv: %s\n", error.c_str());
        return 1;
    }
    return module->runInteractive();
}

void showMessageBoxWindows(MessageKind kind, const char* text) {
    // An empty DISPLAY counts as unset. This cheap test avoids loading the toolkit; the module's
    // showMessageBox still checks that the display can be opened.
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        return;
    }
    std::string error;
    const WindowModule* module = loadWindowModule(&error);
    if (module == nullptr) {
        std::fprintf(stderr, "orv: no message box: %s\n", error.c_str());
        std::fflush(stderr);
        return;
    }
    module->showMessageBox(kind, text);
}
