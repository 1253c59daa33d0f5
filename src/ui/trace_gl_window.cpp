// Drawing and saving the engine's image in the OpenGL view.
#include "ui/trace_gl_window.h"

#include <FL/gl.h>

#include <algorithm>

#include "engine/ray_tracer.h"
#include "image/bmp_writer.h"

namespace {

// X keeps window sizes in 16 bits and refuses an empty window.
constexpr int MaxViewExtent = 32767;

// Brings a size into the range the window system takes: 0 becomes 1, and 40000 becomes 32767.
int viewExtent(int n) { return std::clamp(n, 1, MaxViewExtent); }

}  // namespace

TraceGLWindow::TraceGLWindow(int x, int y, int width, int height, const char* title)
    : Fl_Gl_Window(x, y, width, height, title), windowWidth(width), windowHeight(height) {}

void TraceGLWindow::draw() {
    // The toolkit clears valid() after a resize or with a new context, so the projection and the
    // recorded size are renewed only then.
    if (!valid()) {
        glClearColor(0.7f, 0.7f, 0.7f, 1.0f);
        glDisable(GL_DEPTH_TEST);
        ortho();
        windowWidth = w();
        windowHeight = h();
    }
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char* pixels = nullptr;
    if (rayTracer != nullptr) {
        rayTracer->getImage(pixels, drawWidth, drawHeight);
    }
    if (pixels != nullptr && drawWidth > 0 && drawHeight > 0) {
        glRasterPos2i(0, 0);
        // Rows are packed without padding: at width 5 a row is 15 bytes, and the default alignment
        // of 4 would step 16 and skew the picture.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, drawWidth);
        glDrawBuffer(GL_BACK);
        glDrawPixels(drawWidth, drawHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    }
    glFlush();
}

int TraceGLWindow::handle(int event) {
    if (input) {
        const int used = input(event);
        // Zero is an answer too and goes back to the toolkit as "not used"; only a negative value
        // falls through to be swallowed.
        if (used >= 0) {
            return used;
        }
    }
    return 1;
}

void TraceGLWindow::requestRedraw() { redraw(); }

void TraceGLWindow::resizeView(int width, int height) {
    resize(x(), y(), viewExtent(width), viewExtent(height));
    // Read back from the window, as the size asked for may have been clamped.
    windowWidth = w();
    windowHeight = h();
}

int TraceGLWindow::saveImage(const char* filename) {
    if (rayTracer == nullptr) {
        return 0;
    }
    unsigned char* pixels = nullptr;
    rayTracer->getImage(pixels, drawWidth, drawHeight);
    if (pixels == nullptr) {
        return 0;
    }
    return writeBmpFile(filename, drawWidth, drawHeight, pixels);
}

// Only the pointer is kept, so the engine must outlive its use by draw() and saveImage().
void TraceGLWindow::attachEngine(RayTracer* engine) { rayTracer = engine; }
