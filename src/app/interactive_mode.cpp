// Interactive mode entry: opens the display, builds the windows and runs the event loop.
#include "app/interactive_mode.h"

#include <FL/Fl.H>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/command_line.h"
#include "app/interrupts.h"
#include "engine/parallel_render.h"
#include "engine/ray_tracer.h"
#include "ui/control_window.h"
#include "ui/display.h"
#include "ui/widget_report.h"
#include "util/worker_threads.h"

namespace {

// SIGINT or SIGTERM: the end Exit gives, its renders stopped and joined. A dialog still open
// (a file chooser, an alert) runs an event loop of its own that hiding the main windows does
// not end, and would then act on its preset answer, so the process ends here instead.
void endOnInterrupt(int fd, void* controls) {
    drainInterruptPipe(fd);
    static_cast<ControlWindow*>(controls)->exitProgram();
    if (Fl::first_window() != nullptr) {
        std::fflush(nullptr);
        std::exit(0);
    }
}

}  // namespace

int runInteractive() {
    std::string threadError;
    const int threads = renderThreadCount(&threadError);
    if (threads == 0) {
        std::fprintf(stderr, "%s: %s\n", programName, threadError.c_str());
        return 1;
    }
    // Reading and preparing scenes take as many threads as the render.
    setWorkerThreadCount(static_cast<size_t>(threads));
    if (!displayAvailable()) {
        std::fputs(
            "orv: cannot open the display; give a scene and an output file to render "
            "without one\n",
            stderr);
        return 1;
    }
    auto* controls = new ControlWindow();
    theControls = controls;
    theEngine = new RayTracer();
    controls->attachEngine(theEngine);
    controls->renderThreads = threads;
    const int interrupts = openInterruptPipe();
    if (interrupts >= 0) {
        Fl::add_fd(interrupts, FL_READ, endOnInterrupt, controls);
    }
    Fl::visual(FL_DOUBLE | FL_INDEX);
    controls->show();
    writeWidgetReport(*controls, "start");
    return Fl::run();
}
