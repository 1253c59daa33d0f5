// Navigating the camera in the image view and asking what a pixel shows, while Live Preview is
// on.
#pragma once

#include <functional>
#include <string>

#include "scene/camera.h"
#include "scene/camera_parameters.h"
#include "scene/scene.h"

class Fl_Widget;
class RayTracer;
class TraceGLWindow;

/// The view's answers to the mouse and the keys. The navigated camera is kept as camera
/// parameters and turned into the scene's camera with cameraFrom, so that the camera line it
/// prints renders in batch mode exactly as the view shows it.
///
/// Mouse: left drag orbits about the pivot (what the ray through the picture's centre hits
/// first when the drag begins, or a point that far ahead as the scene box's centre), right drag
/// or Shift with left drag pans, the wheel moves toward and away from the pivot, a click (press
/// and release within ClickSlop pixels) prints what the pixel shows. Keys: w/s forward and
/// back, a/d left and right, q/e down and up, the arrows turn, +/- double and halve the steps,
/// r returns to the file's camera, c prints the camera line and puts it on both selections.
class ViewNavigation {
public:
    /// Runs change (which sets the scene's camera) with no render reading the scene, then
    /// renders again as any live change does.
    using Restart = std::function<void(const std::function<void()>& change)>;

    static constexpr int ClickSlop = 3;
    /// A fly step is this share of the scene box's diagonal, times the step scale.
    static constexpr double FlyShare = 0.05;
    /// Arrow keys turn by this many degrees, times the step scale.
    static constexpr double TurnDegrees = 5;
    /// A wheel notch toward the pivot keeps this share of the distance to it (away: divides).
    static constexpr double WheelFactor = 0.8;

    ViewNavigation(RayTracer& engine, TraceGLWindow& view, std::function<bool()> liveOn,
                   Restart restart);
    ~ViewNavigation();
    ViewNavigation(const ViewNavigation&) = delete;
    ViewNavigation& operator=(const ViewNavigation&) = delete;

    /// A new scene replaced the engine's: its camera is the file's from now on. With
    /// keepNavigation (a reload of the same file) a navigated camera stays, unless the file's
    /// camera changed.
    void sceneReplaced(const std::string& fileName, bool keepNavigation);

    /// The view's event, while Live Preview is on; -1 when it is off (the view then ignores the
    /// event as it always does), otherwise whether it was used.
    int handle(int event);

    /// The camera line of the camera shown now.
    std::string cameraLine() const;
    bool navigated() const { return moved; }

private:
    RayTracer& engine;
    TraceGLWindow& view;
    std::function<bool()> liveOn;
    Restart restart;

    std::string fileName;
    Camera fileCamera;
    CameraFields fileFields;
    CameraParameters current;
    bool moved = false;
    double stepScale = 1;

    // The pointer's press: where, with which button, whether it has become a drag, the last
    // place of the drag and the pivot chosen when it began.
    int pressX = 0, pressY = 0, lastX = 0, lastY = 0;
    int pressButton = 0;
    bool panning = false;
    bool dragging = false;
    Vec3 pivot;
    /// The widget that had the keyboard before the pointer entered the view.
    Fl_Widget* focusBefore = nullptr;

    bool haveScene() const;
    Scene& scene() const;
    /// The parameters of the camera shown now.
    CameraParameters shown() const;
    /// Shows the camera of these parameters, rendering again.
    void moveTo(const CameraParameters& next);
    void backToFile();
    Vec3 findPivot() const;
    double flyStep() const;
    /// Whether the pointer at (x, y) is within ClickSlop pixels of the press.
    bool nearPress(int x, int y) const;
    bool key(int event);
    void wheel(int dy);
    void drag(int x, int y);
    void click(int x, int y);
    void copyCamera();
    void watchFocus(Fl_Widget* widget);
};
