// The control window: menu, setting sliders and buttons, and the interactive render loop.
#pragma once

#include <memory>

#include "app/trace_controls.h"

class Fl_Button;
class Fl_Check_Button;
class Fl_Menu_Bar;
class Fl_Value_Slider;
class Fl_Widget;
class Fl_Window;
class RayTracer;
class TraceGLWindow;

/// Set to end the running render; cleared when a render starts.
extern bool stopRequested;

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
    void exit();
    /// Shows the one-line about box.
    void about();
    /// Resizes the image view to the current size and the scene's aspect ratio.
    void sizeViewForScene();
    /// Renders the loaded scene pixel by pixel, polling the toolkit at most every half second
    /// of processor time, with the progress in the view's title. Returns when the image is
    /// done, Stop or Exit was chosen, or a load or another render replaced the image.
    void render();

private:
    /// Counts loads and render starts, so that a render can tell that an event processed
    /// during one of its polls replaced the scene or the image under it.
    unsigned long imageGeneration = 0;

    static void sliderCallback(Fl_Widget* widget, void* data);
    static void checkButtonCallback(Fl_Widget* widget, void* data);
    static void renderCallback(Fl_Widget* widget, void* data);
    static void stopCallback(Fl_Widget* widget, void* data);
    static void closeCallback(Fl_Widget* widget, void* data);
};
