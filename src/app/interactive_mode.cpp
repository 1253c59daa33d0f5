// Interactive mode entry: opens the display, builds the windows and runs the event loop.
#include "app/interactive_mode.h"

#include <FL/Fl.H>

#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "engine/parallel_render.h"
#include "engine/ray_tracer.h"
#include "ui/control_window.h"
#include "ui/display.h"
#include "ui/widget_report.h"
#include "util/worker_threads.h"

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
    Fl::visual(FL_DOUBLE | FL_INDEX);
    controls->show();
    writeWidgetReport(*controls, "start");
    return Fl::run();
}
