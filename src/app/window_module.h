// The window module: interactive mode and the message boxes, with the toolkit they need, in a
// module of their own that the program loads only when it shows a window, so that a batch run
// starts without loading and relocating the toolkit's libraries.
#pragma once

#include <string>

#include "app/batch_mode.h"

/// What the module offers the program; the module defines one of these under the name
/// WindowModuleSymbol.
struct WindowModule {
    /// Interactive mode (runInteractive).
    int (*runInteractive)();
    /// A message box when a display is available (showMessageBox).
    void (*showMessageBox)(MessageKind kind, const char* text);
};

/// The module's file name, and the symbol it defines.
inline constexpr const char* WindowModuleFile = "orv_window.so";
inline constexpr const char* WindowModuleSymbol = "orvWindowModule";

/// Loads the module, once; later calls return the same module or the same failure. It is
/// looked for in two places relative to the executable's own folder (links followed): beside
/// it, as in the build tree, then where the installation puts it; never in the current folder
/// or where an environment variable points. Returns null and fills error (one line, without a
/// newline) when the module is missing or cannot be loaded.
const WindowModule* loadWindowModule(std::string* error);

/// Interactive mode through the module; without the module it says why on standard error and
/// returns 1.
int runInteractiveWindows();

/// A message box through the module when DISPLAY is set; the module is not loaded otherwise.
/// The text is already on standard error, so a missing module only adds one line saying so.
void showMessageBoxWindows(MessageKind kind, const char* text);
