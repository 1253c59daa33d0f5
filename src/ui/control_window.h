// The control window: menu, setting sliders and buttons, and the interactive render loop.
#pragma once

#include <atomic>
#include <memory>

#include "settings/trace_controls.h"

class Fl_Button;
class Fl_Check_Button;
class Fl_Menu_Bar;
class Fl_Value_Slider;
class Fl_Widget;
class Fl_Window;
class RayTracer;
class RenderJob;
class TraceGLWindow;

/// Set to end the running render; cleared when a render starts.
extern std::atomic<bool> stopRequested;

/// The settings holder of interactive mode together with the widgets that edit it, the image
/// view and the render loop. The widgets write the settings that the engine reads through
/// theControls.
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

private:
    /// The job of the render in progress, if any. Events handled during its polls that replace
    /// the scene or the buffer stop and join it first, so that no worker still reads them.
    RenderJob* activeJob = nullptr;

    void stopActiveJob();

    static void sliderCallback(Fl_Widget* widget, void* data);
    static void checkButtonCallback(Fl_Widget* widget, void* data);
    static void renderCallback(Fl_Widget* widget, void* data);
    static void stopCallback(Fl_Widget* widget, void* data);
    static void closeCallback(Fl_Widget* widget, void* data);
};
