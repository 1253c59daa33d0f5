// The control window: menu, setting sliders and buttons, and the interactive render loop.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings/trace_controls.h"

class Fl_Button;
class Fl_Check_Button;
class Fl_Menu_Bar;
class Fl_Value_Slider;
class Fl_Widget;
class Fl_Window;
class FileWatch;
class PreviewReader;
class Scene;
class RayTracer;
class RenderJob;
class TraceGLWindow;
class ViewNavigation;

/// Set to end the running render; cleared when a render starts.
extern std::atomic<bool> stopRequested;

/// The settings holder of interactive mode together with the widgets that edit it, the image
/// view and the render loop. The widgets write the settings; each render takes their current
/// value as it begins a row (settingsSource).
class ControlWindow : public TraceControls {
public:
    /// Owns every widget below except the image view, which is a window of its own.
    std::unique_ptr<Fl_Window> mainWindow;
    Fl_Menu_Bar* menuBar = nullptr;
    Fl_Value_Slider* sizeSlider = nullptr;
    Fl_Value_Slider* depthSlider = nullptr;
    Fl_Value_Slider* attenConstantSlider = nullptr;
    Fl_Value_Slider* attenLinearSlider = nullptr;
    Fl_Value_Slider* attenQuadraticSlider = nullptr;
    Fl_Value_Slider* ambientLightSlider = nullptr;
    Fl_Value_Slider* distanceScaleSlider = nullptr;
    Fl_Value_Slider* intensityScaleSlider = nullptr;
    Fl_Check_Button* antialiasButton = nullptr;
    Fl_Check_Button* jitterButton = nullptr;
    Fl_Check_Button* bspButton = nullptr;
    Fl_Button* renderButton = nullptr;
    Fl_Button* stopButton = nullptr;
    /// "Live Preview": re-renders when the scene file changes on disk or a setting changes.
    Fl_Check_Button* liveButton = nullptr;
    std::unique_ptr<TraceGLWindow> imageView;
    /// Not owned; set by attachEngine.
    RayTracer* rayTracer = nullptr;
    /// How many threads trace a render.
    int renderThreads = 1;

    /// Builds the control window with the default settings and the hidden image view.
    ControlWindow();
    ~ControlWindow() override;

    /// Shows the control window; the image view appears with the first render.
    void show();
    /// Links the engine to the window and to the image view.
    void attachEngine(RayTracer* engine);

    /// Asks for a scene file and loads it; a successful load ends a running render.
    void loadScene();
    /// Asks for a file name and saves the current image there; alerts when writing fails.
    void saveImage();
    /// Ends any render and hides both windows, which ends the event loop.
    void exitProgram();
    /// Shows the one-line about box.
    void about();
    /// Resizes the image view to the current size and the scene's aspect ratio.
    void sizeViewForScene();
    /// Renders the loaded scene on renderThreads worker threads while this thread copies the
    /// finished rows into the engine's buffer, shows them with the progress in the view's
    /// title and handles the toolkit's events at most every half second. Returns when the
    /// image is done, Stop or Exit was chosen, or a load or another render replaced the image.
    void render();
    /// Whether Live Preview is on.
    bool livePreview() const;
    /// Starts a progressive render of the loaded scene on worker threads and returns at once;
    /// the toolkit's timer shows its coarse pictures and rows as they come. A live render in
    /// progress is stopped and joined first and none of its rows is shown any more. The view
    /// keeps the picture it shows until the new render's first coarse picture replaces it
    /// (when given, keptPicture of keptWidth x keptHeight is that picture).
    void startLiveRender(const std::vector<unsigned char>* keptPicture = nullptr, int keptWidth = 0,
                         int keptHeight = 0);
    /// Reads the watched scene file again on the reader's thread, superseding a reload still
    /// in progress, while the view's title says the file is being read; then showReload.
    void reloadScene();
    /// A reload's outcome: a good file replaces the scene and renders; a bad one keeps the
    /// scene and the picture and shows where the error is in the view's title.
    void showReload(std::unique_ptr<Scene> next, const std::string& failure);
    /// Stops and joins any render, runs change (which may change the scene's camera) and
    /// renders again live.
    void changeView(const std::function<void()>& change);

    /// The camera moves and picks of the view.
    std::unique_ptr<ViewNavigation> navigation;

private:
    /// The job of the render in progress, if any. Events handled during its polls that replace
    /// the scene or the buffer stop and join it first, so that no worker still reads them.
    RenderJob* activeJob = nullptr;

    /// The progressive render started by startLiveRender, while it runs.
    std::unique_ptr<RenderJob> liveJob;
    /// The scene file last chosen with Load Scene, and its watch while Live Preview is on.
    std::string scenePath;
    std::unique_ptr<FileWatch> sceneWatch;
    /// Reads the scene file again for Live Preview off the interface thread.
    std::unique_ptr<PreviewReader> reader;
    /// The view's title when no render is in progress: "Rendered Image", or where the last
    /// reload of the scene file failed.
    std::string viewTitle;
    bool liveCoarseShown = false;
    int liveFramesSaved = 0;
    std::chrono::steady_clock::time_point liveLastDraw;

    void stopActiveJob();
    /// Stops and joins the live render; with keepTraced its traced pixels are shown.
    void stopLiveJob(bool keepTraced);
    /// Starts or ends watching the scene file as Live Preview and the loaded file say.
    void updateWatch();
    /// Live Preview was switched on or off.
    void liveSwitched();
    /// No reload's failure is current any more: the view's title is "Rendered Image" again.
    void clearLiveError();
    /// A setting changed: with Live Preview on, renders again.
    void settingChanged();
    static void liveTick(void* data);
    static void sceneChanged(void* data);
    static void sceneRead(int fd, void* data);

    static void sliderCallback(Fl_Widget* widget, void* data);
    static void checkButtonCallback(Fl_Widget* widget, void* data);
    static void renderCallback(Fl_Widget* widget, void* data);
    static void stopCallback(Fl_Widget* widget, void* data);
    static void closeCallback(Fl_Widget* widget, void* data);
};
