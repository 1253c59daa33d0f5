// The control window's widgets, menu, callbacks and render loop.
#include "ui/control_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Value_Slider.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/ray_tracer.h"
#include "engine/render_job.h"
#include "image/bmp_writer.h"
#include "ui/file_watch.h"
#include "ui/preview_load.h"
#include "ui/trace_gl_window.h"
#include "ui/view_navigation.h"
#include "ui/widget_report.h"

std::atomic<bool> stopRequested{false};

namespace {

constexpr const char* NotLoadedTitle = "Ray <Not Loaded>";
constexpr const char* ViewTitle = "Rendered Image";
constexpr const char* ReadingTitle = "Reading scene file ...";
constexpr const char* AboutText = "orv, a recursive ray tracer, written by the orv developers.";
// Events are handled at most this often during a render, in seconds of wall time.
constexpr double PollInterval = 0.5;
// Finished rows are shown and the progress title updated this often, in seconds.
constexpr double ShowInterval = 0.1;

// Menu callbacks receive the menu bar; the control window carries the owner as user data.
ControlWindow* ownerOfMenu(Fl_Widget* menu) {
    return static_cast<ControlWindow*>(menu->parent()->user_data());
}

void loadSceneItem(Fl_Widget* menu, void*) { ownerOfMenu(menu)->loadScene(); }
void saveImageItem(Fl_Widget* menu, void*) { ownerOfMenu(menu)->saveImage(); }
void exitItem(Fl_Widget* menu, void*) { ownerOfMenu(menu)->exitProgram(); }
void aboutItem(Fl_Widget* menu, void*) { ownerOfMenu(menu)->about(); }

Fl_Menu_Item menuItems[] = {
    {"&File", 0, nullptr, nullptr, FL_SUBMENU, FL_NORMAL_LABEL, 0, 14, 0},
    {"&Load Scene...", FL_ALT + 'l', loadSceneItem, nullptr, 0, FL_NORMAL_LABEL, 0, 14, 0},
    {"&Save Image...", FL_ALT + 's', saveImageItem, nullptr, 0, FL_NORMAL_LABEL, 0, 14, 0},
    {"&Exit", FL_ALT + 'e', exitItem, nullptr, 0, FL_NORMAL_LABEL, 0, 14, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"&Help", 0, nullptr, nullptr, FL_SUBMENU, FL_NORMAL_LABEL, 0, 14, 0},
    {"&About", FL_ALT + 'a', aboutItem, nullptr, 0, FL_NORMAL_LABEL, 0, 14, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
};

Fl_Value_Slider* makeSlider(int x, int y, const char* label, double low, double high, double step,
                            double value, Fl_Callback* callback, void* owner) {
    auto* slider = new Fl_Value_Slider(x, y, 180, 20, label);
    slider->type(FL_HOR_NICE_SLIDER);
    slider->labelfont(FL_COURIER);
    slider->labelsize(12);
    slider->align(FL_ALIGN_RIGHT);
    slider->bounds(low, high);
    slider->step(step);
    slider->value(value);
    slider->user_data(owner);
    slider->callback(callback);
    return slider;
}

Fl_Check_Button* makeCheckButton(int y, const char* label, bool value, Fl_Callback* callback,
                                 void* owner) {
    auto* button = new Fl_Check_Button(0, y, 180, 20, label);
    button->value(value ? 1 : 0);
    button->user_data(owner);
    button->callback(callback);
    return button;
}

Fl_Button* makeButton(int y, const char* label, Fl_Callback* callback, void* owner) {
    auto* button = new Fl_Button(240, y, 70, 25, label);
    button->user_data(owner);
    button->callback(callback);
    return button;
}

// How often a live render is looked at, and how often its new rows are drawn once the first
// coarse picture is on screen, in seconds: drawing takes processor time from the render.
constexpr double LiveTickInterval = 0.004;
constexpr double LiveDrawInterval = 0.03;

// When ORV_LIVE_TIMING names a file, appends the moment (wall clock, nanoseconds) an event of
// the live preview happened, for the benchmark that times it from outside.
void stampLive(const char* event, const std::string& detail = std::string()) {
    static const char* path = std::getenv("ORV_LIVE_TIMING");
    if (path == nullptr || *path == '\0') {
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (std::FILE* out = std::fopen(path, "a")) {
        std::fprintf(out, "%s %lld%s\n", event,
                     static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                     detail.c_str());
        std::fclose(out);
    }
}

// When ORV_LIVE_FRAMES names a folder, each coarse picture of a live render and its full
// picture are saved there as frame-1.bmp, frame-2.bmp, ..., for the pictures of the README.
const char* liveFramesFolder() {
    static const char* folder = std::getenv("ORV_LIVE_FRAMES");
    return folder != nullptr && *folder != '\0' ? folder : nullptr;
}

void saveLiveFrame(int number, int width, int height, const unsigned char* picture) {
    if (liveFramesFolder() != nullptr && picture != nullptr) {
        const std::string name =
            std::string(liveFramesFolder()) + "/frame-" + std::to_string(number) + ".bmp";
        writeBmpFile(name.c_str(), width, height, picture);
    }
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point then) {
    return std::chrono::duration<double>(Clock::now() - then).count();
}

}  // namespace

ControlWindow::ControlWindow() {
    // The slider bound and step are single-precision constants widened, like the defaults.
    const double fineStep = static_cast<double>(0.01f);
    mainWindow = std::make_unique<Fl_Window>(100, 40, 350, 310);
    mainWindow->copy_label(NotLoadedTitle);
    mainWindow->user_data(this);
    mainWindow->callback(closeCallback, this);

    menuBar = new Fl_Menu_Bar(0, 0, 320, 25);
    menuBar->menu(menuItems);

    depthSlider = makeSlider(10, 30, "Depth", 0, 10, 1, depth, sliderCallback, this);
    sizeSlider = makeSlider(10, 55, "Size", 64, 512, 1, size, sliderCallback, this);
    attenConstantSlider = makeSlider(0, 80, "Attenuation, Constant", 0, 1, fineStep, attenConstant,
                                     sliderCallback, this);
    attenLinearSlider = makeSlider(0, 105, "Attenuation, Linear", 0, 1, fineStep, attenLinear,
                                   sliderCallback, this);
    attenQuadraticSlider = makeSlider(0, 130, "Attenuation, Quadratic", 0, 1, fineStep,
                                      attenQuadratic, sliderCallback, this);
    ambientLightSlider =
        makeSlider(0, 155, "Ambient Light", 0, 1, fineStep, ambientLight, sliderCallback, this);
    intensityScaleSlider =
        makeSlider(0, 180, "Intensity Scale", 1, 10, 1, intensityScale, sliderCallback, this);
    distanceScaleSlider = makeSlider(0, 205, "Distance Scale (Log10)", static_cast<double>(-0.99f),
                                     3, fineStep, distanceScale, sliderCallback, this);
    antialiasButton =
        makeCheckButton(230, "Antialias Enabled", antialias, checkButtonCallback, this);
    jitterButton = makeCheckButton(255, "Jitter Enabled", jitter, checkButtonCallback, this);
    bspButton =
        makeCheckButton(280, "BSP Acceleration Enabled", bspEnabled, checkButtonCallback, this);
    renderButton = makeButton(27, "&Render", renderCallback, this);
    stopButton = makeButton(55, "&Stop", stopCallback, this);
    // Free space under the buttons, clear of the check buttons' labels.
    liveButton = new Fl_Check_Button(240, 280, 110, 20, "Li&ve Preview");
    liveButton->value(0);
    liveButton->user_data(this);
    liveButton->callback(checkButtonCallback);
    mainWindow->end();
    sceneWatch = std::make_unique<FileWatch>(sceneChanged, this);
    reader = std::make_unique<PreviewReader>();
    if (reader->descriptor() >= 0) {
        Fl::add_fd(reader->descriptor(), FL_READ, sceneRead, this);
    }
    viewTitle = ViewTitle;

    // A window of its own, not a child of the control window.
    imageView = std::make_unique<TraceGLWindow>(100, 150, size, size, ViewTitle);
    imageView->end();
    imageView->resizable(imageView.get());
}

ControlWindow::~ControlWindow() {
    Fl::remove_timeout(liveTick, this);
    if (reader->descriptor() >= 0) {
        Fl::remove_fd(reader->descriptor());
    }
    reader.reset();
    liveJob.reset();
}

void ControlWindow::show() { mainWindow->show(); }

void ControlWindow::attachEngine(RayTracer* engine) {
    rayTracer = engine;
    imageView->attachEngine(engine);
    navigation = std::make_unique<ViewNavigation>(
        *engine, *imageView, [this] { return livePreview(); },
        [this](const std::function<void()>& change) { changeView(change); });
    imageView->input = [this](int event) { return navigation->handle(event); };
}

void ControlWindow::changeView(const std::function<void()>& change) {
    stopLiveJob(false);
    stopActiveJob();
    change();
    startLiveRender();
}

void ControlWindow::loadScene() {
    const char* chosen = fl_file_chooser("Open Scene?", "*.ray", nullptr);
    if (chosen == nullptr) {
        return;
    }
    const std::string path = chosen;
    // Whatever the outcome, the scene and the buffer a running render works on are replaced:
    // its workers must be done with them first.
    stopLiveJob(false);
    stopActiveJob();
    reader->cancel();
    scenePath = path;
    sceneWatch->noteLoaded(path);
    updateWatch();
    // Where the last reload of the file watched before failed says nothing about this one.
    clearLiveError();
    if (rayTracer->loadScene(path.c_str())) {
        navigation->sceneReplaced(path, false);
        mainWindow->copy_label(("Ray <" + path + ">").c_str());
        stopRequested = true;
        if (livePreview()) {
            startLiveRender();
        }
    } else {
        mainWindow->copy_label(NotLoadedTitle);
    }
}

void ControlWindow::saveImage() {
    const char* chosen = fl_file_chooser("Save Image?", "*.bmp", "save.bmp");
    if (chosen == nullptr) {
        return;
    }
    const std::string path = chosen;
    if (imageView->saveImage(path.c_str()) != 0) {
        fl_alert("Couldn't save the image to %s.", path.c_str());
    }
}

void ControlWindow::exitProgram() {
    writeWidgetReport(*this, "exit");
    stopRequested = true;
    sceneWatch->stop();
    reader->cancel();
    stopLiveJob(false);
    stopActiveJob();
    imageView->hide();
    mainWindow->hide();
}

void ControlWindow::about() { fl_message("%s", AboutText); }

void ControlWindow::sizeViewForScene() {
    const double aspect = rayTracer != nullptr ? rayTracer->aspectRatio() : 1.0;
    const int height = imageHeightFor(size, aspect);
    if (height >= 0) {
        imageView->resizeView(size, height);
    }
}

void ControlWindow::stopActiveJob() {
    if (activeJob != nullptr) {
        activeJob->requestStop();
        activeJob->join();
    }
}

void ControlWindow::render() {
    if (rayTracer == nullptr || !rayTracer->hasLoadedScene()) {
        return;
    }
    const int width = size;
    const int height = imageHeightFor(width, rayTracer->aspectRatio());
    if (height < 0) {
        fl_alert("The scene's camera gives no usable image height at size %d.", width);
        return;
    }
    // Started from a poll of a running render: that one's workers must stop before the
    // buffer they trace for is replaced. The outer render then finds its job outdated and
    // ends without copying anything.
    stopActiveJob();
    if (liveJob) {
        stopLiveJob(false);
        imageView->copy_label(viewTitle.c_str());
    }
    if (!rayTracer->prepareRender(width, height)) {
        fl_alert("Couldn't allocate an image of %d x %d pixels.", width, height);
        return;
    }
    imageView->resizeView(width, height);
    imageView->show();
    const std::string baseTitle = imageView->label() != nullptr ? imageView->label() : "";

    RenderJob job(*rayTracer, renderThreads, [this] { return current(); });
    RenderJob* const outerJob = activeJob;
    activeJob = &job;
    stopRequested = false;
    job.start();
    Clock::time_point lastPoll = Clock::now();
    imageView->requestRedraw();
    Fl::check();
    Fl::flush();

    int shownRows = 0;
    for (;;) {
        // Events handled in a poll may have asked to stop, or replaced the buffer (a load, or
        // a render of its own, which has already stopped this job's workers).
        if (stopRequested || !job.stillCurrent()) {
            break;
        }
        const double toPoll = PollInterval - secondsSince(lastPoll);
        const bool done =
            job.waitFor(toPoll < ShowInterval ? (toPoll > 0 ? toPoll : 0.0) : ShowInterval);
        const int rows = job.publish();
        if (rows != shownRows) {
            shownRows = rows;
            imageView->requestRedraw();
            // The title after r rows reads as the single-threaded loop's after row r - 1.
            char title[32];
            std::snprintf(title, sizeof title, "(%d%%) ",
                          static_cast<int>(static_cast<double>(rows - 1) / height * 100.0));
            imageView->copy_label((title + baseTitle).c_str());
        }
        if (done) {
            break;
        }
        if (secondsSince(lastPoll) >= PollInterval) {
            lastPoll = Clock::now();
            if (Fl::ready()) {
                Fl::check();
            }
        }
        // Draws the new rows and sends the title on its way.
        Fl::flush();
    }

    // Stopped: the workers finish the pixel each is on; what they traced is kept.
    job.requestStop();
    job.join();
    job.publish();
    activeJob = outerJob;
    stopRequested = true;
    imageView->requestRedraw();
    imageView->copy_label(baseTitle.c_str());
}

void ControlWindow::sliderCallback(Fl_Widget* widget, void* data) {
    auto* self = static_cast<ControlWindow*>(data);
    const double value = static_cast<Fl_Value_Slider*>(widget)->value();
    if (widget == self->depthSlider) {
        self->depth = static_cast<int>(value);
    } else if (widget == self->sizeSlider) {
        self->size = static_cast<int>(value);
        self->sizeViewForScene();
    } else if (widget == self->attenConstantSlider) {
        self->attenConstant = value;
    } else if (widget == self->attenLinearSlider) {
        self->attenLinear = value;
    } else if (widget == self->attenQuadraticSlider) {
        self->attenQuadratic = value;
    } else if (widget == self->ambientLightSlider) {
        self->ambientLight = value;
    } else if (widget == self->intensityScaleSlider) {
        self->intensityScale = static_cast<int>(value);
    } else if (widget == self->distanceScaleSlider) {
        self->distanceScale = value;
    }
    self->settingChanged();
}

void ControlWindow::checkButtonCallback(Fl_Widget* widget, void* data) {
    auto* self = static_cast<ControlWindow*>(data);
    const bool on = static_cast<Fl_Check_Button*>(widget)->value() == 1;
    if (widget == self->antialiasButton) {
        self->antialias = on;
    } else if (widget == self->jitterButton) {
        self->jitter = on;
    } else if (widget == self->bspButton) {
        self->bspEnabled = on;
    } else if (widget == self->liveButton) {
        self->liveSwitched();
        return;
    }
    self->settingChanged();
}

void ControlWindow::renderCallback(Fl_Widget*, void* data) {
    auto* self = static_cast<ControlWindow*>(data);
    if (self->livePreview()) {
        self->startLiveRender();
    } else {
        self->render();
    }
}

void ControlWindow::stopCallback(Fl_Widget*, void* data) {
    stopRequested = true;
    static_cast<ControlWindow*>(data)->stopLiveJob(true);
}

void ControlWindow::closeCallback(Fl_Widget*, void* data) {
    static_cast<ControlWindow*>(data)->exitProgram();
}

bool ControlWindow::livePreview() const { return liveButton->value() == 1; }

void ControlWindow::updateWatch() {
    if (livePreview() && !scenePath.empty()) {
        if (sceneWatch->watchedPath() != scenePath) {
            if (!sceneWatch->watch(scenePath)) {
                std::fprintf(stderr, "orv: cannot watch %s for changes\n", scenePath.c_str());
            }
        }
    } else {
        sceneWatch->stop();
    }
}

void ControlWindow::liveSwitched() {
    if (!livePreview()) {
        // Ends the live render as Stop does, keeping what it traced; its error and a reload
        // in progress go with it.
        stopRequested = true;
        reader->cancel();
        if (viewTitle != ViewTitle) {
            // The file is read again when Live Preview comes back on, to show where it fails.
            sceneWatch->forgetSeen();
            clearLiveError();
        }
        stopLiveJob(true);
    }
    updateWatch();
    settingChanged();
}

void ControlWindow::clearLiveError() {
    viewTitle = ViewTitle;
    // A render of the window's own loop puts back the title it began with.
    if (activeJob == nullptr && !liveJob) {
        imageView->copy_label(viewTitle.c_str());
    }
}

void ControlWindow::settingChanged() {
    if (livePreview()) {
        startLiveRender();
    }
}

void ControlWindow::stopLiveJob(bool keepTraced) {
    if (!liveJob) {
        return;
    }
    Fl::remove_timeout(liveTick, this);
    liveJob->requestStop();
    liveJob->join();
    if (keepTraced) {
        liveJob->publish();
        imageView->requestRedraw();
        imageView->copy_label(viewTitle.c_str());
    }
    liveJob.reset();
}

void ControlWindow::startLiveRender(const std::vector<unsigned char>* keptPicture, int keptWidth,
                                    int keptHeight) {
    if (rayTracer == nullptr || !rayTracer->hasLoadedScene()) {
        return;
    }
    const int width = size;
    const int height = imageHeightFor(width, rayTracer->aspectRatio());
    if (height < 0) {
        return;
    }
    stopLiveJob(false);
    // A render of the window's own loop (running when Live Preview was switched on) ends at
    // its next poll, finding its buffer replaced.
    stopActiveJob();
    std::vector<unsigned char> shown;
    if (keptPicture == nullptr) {
        unsigned char* pixels = nullptr;
        rayTracer->getImage(pixels, keptWidth, keptHeight);
        if (pixels != nullptr) {
            shown.assign(pixels, pixels + static_cast<size_t>(keptWidth) * keptHeight * 3);
        }
        keptPicture = &shown;
    }
    if (!rayTracer->prepareRender(width, height)) {
        return;
    }
    if (keptWidth == width && keptHeight == height &&
        keptPicture->size() == static_cast<size_t>(width) * height * 3) {
        std::memcpy(rayTracer->buffer.get(), keptPicture->data(), keptPicture->size());
    }
    imageView->resizeView(width, height);
    imageView->show();
    imageView->copy_label(viewTitle.c_str());
    liveJob = std::make_unique<RenderJob>(
        *rayTracer, renderThreads, [this] { return current(); }, true);
    liveCoarseShown = false;
    liveFramesSaved = 0;
    liveJob->start();
    stampLive("started", " " + std::to_string(width) + "x" + std::to_string(height) + " " +
                             std::to_string(renderThreads) + " threads");
    Fl::remove_timeout(liveTick, this);
    Fl::add_timeout(LiveTickInterval, liveTick, this);
}

void ControlWindow::liveTick(void* data) {
    auto* self = static_cast<ControlWindow*>(data);
    RenderJob* job = self->liveJob.get();
    if (job == nullptr) {
        return;
    }
    const bool done = job->finished();
    if (done) {
        stampLive("traced");
        job->join();
    }
    // The first coarse picture as soon as it is there, the end at once, the rest at intervals.
    if (self->liveCoarseShown && !done && secondsSince(self->liveLastDraw) < LiveDrawInterval) {
        Fl::repeat_timeout(LiveTickInterval, liveTick, data);
        return;
    }
    const int rows = job->publish();
    const int height = self->rayTracer->bufferHeight;
    if (job->publishedNew()) {
        self->liveLastDraw = Clock::now();
        self->imageView->requestRedraw();
        if (rows > 0 && !done) {
            // As the window's own render loop writes it: after r rows, the percentage of r - 1.
            char title[32];
            std::snprintf(title, sizeof title, "(%d%%) ",
                          static_cast<int>(static_cast<double>(rows - 1) / height * 100.0));
            self->imageView->copy_label((title + self->viewTitle).c_str());
        }
        Fl::flush();
        if (!self->liveCoarseShown && job->coarsePassesShown() > 0) {
            self->liveCoarseShown = true;
            stampLive("coarse");
        }
        std::vector<unsigned char> frame;
        while (liveFramesFolder() != nullptr && job->coarsePicture(self->liveFramesSaved, frame)) {
            saveLiveFrame(++self->liveFramesSaved, self->rayTracer->bufferWidth, height,
                          frame.data());
        }
    }
    if (done) {
        self->imageView->copy_label(self->viewTitle.c_str());
        Fl::flush();
        if (rows == height) {
            stampLive("full");
            saveLiveFrame(RenderJob::CoarsePasses + 1, self->rayTracer->bufferWidth, height,
                          self->rayTracer->buffer.get());
        }
        self->liveJob.reset();
        return;
    }
    Fl::repeat_timeout(LiveTickInterval, liveTick, data);
}

void ControlWindow::sceneChanged(void* data) { static_cast<ControlWindow*>(data)->reloadScene(); }

void ControlWindow::reloadScene() {
    stampLive("quiet");
    if (reader->descriptor() < 0) {
        std::string failure;
        std::unique_ptr<Scene> next = readAndPrepareForPreview(scenePath, failure);
        showReload(std::move(next), failure);
        return;
    }
    // Read on the reader's thread; a reload still in progress is superseded.
    reader->request(scenePath);
    viewTitle = ReadingTitle;
    if (!liveJob) {
        imageView->copy_label(viewTitle.c_str());
    }
}

void ControlWindow::sceneRead(int, void* data) {
    auto* self = static_cast<ControlWindow*>(data);
    std::unique_ptr<Scene> next;
    std::string failure;
    std::string path;
    if (self->reader->take(next, failure, path) && path == self->scenePath && self->livePreview()) {
        self->showReload(std::move(next), failure);
    }
}

void ControlWindow::showReload(std::unique_ptr<Scene> next, const std::string& failure) {
    if (!next) {
        // The scene and the picture stay; the live render of them, if any, goes on.
        viewTitle = failure;
        if (!liveJob) {
            imageView->copy_label(viewTitle.c_str());
        }
        return;
    }
    std::vector<unsigned char> shown;
    unsigned char* pixels = nullptr;
    int shownWidth = 0;
    int shownHeight = 0;
    rayTracer->getImage(pixels, shownWidth, shownHeight);
    if (pixels != nullptr) {
        shown.assign(pixels, pixels + static_cast<size_t>(shownWidth) * shownHeight * 3);
    }
    stopLiveJob(false);
    stopActiveJob();
    rayTracer->setPreparedScene(std::move(next));
    navigation->sceneReplaced(scenePath, true);
    stampLive("loaded");
    mainWindow->copy_label(("Ray <" + scenePath + ">").c_str());
    viewTitle = ViewTitle;
    startLiveRender(&shown, shownWidth, shownHeight);
}
