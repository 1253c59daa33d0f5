// Interactive mode entry: opens the display, builds the windows and runs the event loop.
#include "ui/interactive.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/command_line.h"
#include "engine/parallel_render.h"
#include "engine/ray_tracer.h"
#include "ui/control_window.h"
#include "ui/widget_report.h"

// Starts interactive mode and stays in it until the event loop ends. The thread count and then the
// display are checked first, and either failure prints a message and returns 1 before any window
// exists. After that the window and the engine are built, linked and shown, and Fl::run takes
// over.
extern RayTracer* theEngine;

namespace {

struct NoDisplay {};

[[noreturn]] void throwNoDisplay(const char*, ...) { throw NoDisplay(); }

// FLTK's own fatal handler would end the process silently when there is no display.
bool openDisplay() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        return false;
    }
    void (*previous)(const char*, ...) = Fl::fatal;
    Fl::fatal = throwNoDisplay;
    bool opened = true;
    try {
        fl_open_display();
    } catch (const NoDisplay&) {
        opened = false;
    }
    Fl::fatal = previous;
    return opened;
}

}  // namespace

int runInteractive() {
    std::string threadError;
    // Zero marks a failure, with its reason left in threadError.
    const int threads = renderThreadCount(&threadError);
    if (threads == 0) {
        std::fprintf(stderr, "%s: %s\n", programName, threadError.c_str());
        return 1;
    }
    if (!openDisplay()) {
        std::fputs("orv: cannot open the display; give a scene and an output file to render "
                   "without one\n",
                   stderr);
        return 1;
    }
    auto* controls = new ControlWindow();
    // Set before the engine is built, because the engine reads its settings through theControls.
    theControls = controls;
    theEngine = new RayTracer();
    controls->attachEngine(theEngine);
    controls->renderThreads = threads;
    // The toolkit takes a choice of visual only before the first window is shown.
    Fl::visual(FL_DOUBLE | FL_INDEX);
    controls->show();
    writeWidgetReport(*controls, "start");
    return Fl::run();
}
