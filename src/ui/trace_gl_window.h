// The image view: an OpenGL window that shows the engine's image buffer.
#pragma once

#include <FL/Fl_Gl_Window.H>

#include <functional>

class RayTracer;

/// Draws the engine's buffer in its lower-left corner on a grey background and saves it.
/// It swallows every keyboard and mouse event that its input handler does not take; only the
/// close box hides it.
class TraceGLWindow : public Fl_Gl_Window {
public:
    /// Not owned; set by attachEngine before the view is first shown.
    RayTracer* rayTracer = nullptr;
    int windowWidth;
    int windowHeight;
    int drawWidth = 0;
    int drawHeight = 0;
    /// Offered every event first: returns whether it used it, or -1 to leave it to the view,
    /// which then swallows it.
    std::function<int(int event)> input;

    /// A view at (x, y) of the given size and title, not yet shown.
    TraceGLWindow(int x, int y, int width, int height, const char* title);

    /// Draws whatever the buffer holds now, row 0 at the bottom of the window.
    void draw() override;
    /// Hands the event to input; consumes every event input leaves.
    int handle(int event) override;

    /// Asks the toolkit to redraw the view.
    void requestRedraw();
    /// Resizes the view at its current position and records the resulting size.
    void resizeView(int width, int height);
    /// Writes the engine's current image as a BMP file. Returns 0 when it was written or
    /// when there is no image yet (nothing is written then), non-zero when writing failed.
    int saveImage(const char* filename);
    /// Sets the engine whose buffer is drawn and saved.
    void attachEngine(RayTracer* engine);
};
