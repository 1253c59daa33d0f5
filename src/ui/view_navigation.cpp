// The image view's navigation and picking.
#include "ui/view_navigation.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include <cmath>
#include <cstdio>

#include "engine/ray_tracer.h"
#include "scene/camera_moves.h"
#include "scene/pick.h"
#include "ui/trace_gl_window.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

}  // namespace

ViewNavigation::ViewNavigation(RayTracer& engine_, TraceGLWindow& view_,
                               std::function<bool()> liveOn_, Restart restart_)
    : engine(engine_), view(view_), liveOn(std::move(liveOn_)), restart(std::move(restart_)) {}

ViewNavigation::~ViewNavigation() { watchFocus(nullptr); }

bool ViewNavigation::haveScene() const { return engine.hasLoadedScene() && engine.scene; }

Scene& ViewNavigation::scene() const { return *engine.scene; }

void ViewNavigation::sceneReplaced(const std::string& name, bool keepNavigation) {
    fileName = name;
    if (!haveScene()) {
        moved = false;
        return;
    }
    Scene& s = scene();
    const bool sameFileCamera = sameCamera(s.getCamera(), fileCamera);
    fileCamera = s.getCamera();
    fileFields = s.cameraFields;
    if (keepNavigation && moved && sameFileCamera) {
        s.camera = cameraFrom(current);
    } else {
        moved = false;
    }
}

CameraParameters ViewNavigation::shown() const {
    return moved ? current : parametersOf(fileCamera, fileFields);
}

std::string ViewNavigation::cameraLine() const { return cameraDirective(shown()); }

void ViewNavigation::moveTo(const CameraParameters& next) {
    restart([this, next] {
        current = next;
        moved = true;
        scene().camera = cameraFrom(current);
    });
}

void ViewNavigation::backToFile() {
    restart([this] {
        moved = false;
        scene().camera = fileCamera;
    });
}

Vec3 ViewNavigation::findPivot() const {
    const Scene& s = scene();
    Ray ray;
    s.getCamera().primaryRay(0.5, 0.5, ray);
    Intersection hit;
    if (s.intersectWithHierarchy(ray, hit)) {
        return ray.at(hit.t);
    }
    const Vec3 centre = 0.5 * (s.sceneBounds.min + s.sceneBounds.max);
    double distance = length(centre - ray.origin);
    if (!(distance > 0) || !std::isfinite(distance)) {
        distance = 1;
    }
    return ray.origin + distance * ray.direction;
}

double ViewNavigation::flyStep() const {
    const Scene& s = scene();
    double size = length(s.sceneBounds.max - s.sceneBounds.min);
    if (!(size > 0) || !std::isfinite(size)) {
        size = 1;
    }
    return size * FlyShare * stepScale;
}

int ViewNavigation::handle(int event) {
    if (!liveOn()) {
        return -1;
    }
    switch (event) {
        case FL_ENTER:
            // The keys belong to the view while the pointer is over it, the arrows included,
            // which a widget of the control window holding the focus would take otherwise;
            // the widget gets the focus back when the pointer leaves.
            if (Fl::focus() != &view) {
                watchFocus(Fl::focus());
            }
            Fl::focus(&view);
            return 1;
        case FL_LEAVE:
            if (Fl::focus() == &view && focusBefore != nullptr) {
                Fl::focus(focusBefore);
            }
            watchFocus(nullptr);
            return 1;
        case FL_FOCUS:
        case FL_UNFOCUS:
        case FL_MOVE:
            return 1;
        case FL_PUSH:
            Fl::focus(&view);
            pressX = lastX = Fl::event_x();
            pressY = lastY = Fl::event_y();
            pressButton = Fl::event_button();
            panning = pressButton == FL_RIGHT_MOUSE ||
                      (pressButton == FL_LEFT_MOUSE && (Fl::event_state() & FL_SHIFT) != 0);
            dragging = false;
            if (haveScene()) {
                pivot = findPivot();
            }
            return 1;
        case FL_DRAG:
            if (!dragging && nearPress(Fl::event_x(), Fl::event_y())) {
                return 1;
            }
            dragging = true;
            drag(Fl::event_x(), Fl::event_y());
            return 1;
        case FL_RELEASE:
            // The toolkit merges the pointer motions it reads in one go and sends the last of
            // them after the other events of that batch: when the program is slow to read its
            // events, a drag arrives as a press and a release far from it, the motions
            // between them after the release or not at all. The release's own place therefore
            // decides, and ends the drag there.
            if (!dragging && !nearPress(Fl::event_x(), Fl::event_y())) {
                dragging = true;
            }
            if (dragging) {
                drag(Fl::event_x(), Fl::event_y());
            } else if (pressButton == FL_LEFT_MOUSE) {
                click(Fl::event_x(), Fl::event_y());
            }
            dragging = false;
            return 1;
        case FL_MOUSEWHEEL:
            wheel(Fl::event_dy());
            return 1;
        case FL_KEYBOARD:
        case FL_SHORTCUT:
            return key(event) ? 1 : 0;
        default:
            return 1;
    }
}

bool ViewNavigation::nearPress(int x, int y) const {
    return std::abs(x - pressX) <= ClickSlop && std::abs(y - pressY) <= ClickSlop;
}

void ViewNavigation::watchFocus(Fl_Widget* widget) {
    if (focusBefore != nullptr) {
        Fl::release_widget_pointer(focusBefore);
    }
    focusBefore = widget;
    if (focusBefore != nullptr) {
        // Cleared by the toolkit should the widget go away meanwhile.
        Fl::watch_widget_pointer(focusBefore);
    }
}

void ViewNavigation::drag(int x, int y) {
    const int dx = x - lastX, dy = y - lastY;
    lastX = x;
    lastY = y;
    if (!haveScene() || (dx == 0 && dy == 0)) {
        return;
    }
    const CameraParameters p = shown();
    if (panning) {
        // The point under the pointer at the pivot's distance follows the pointer.
        const Camera camera = cameraFrom(p);
        const double distance = length(pivot - p.position);
        const double perPixel = camera.planeHeight * distance / std::max(1, engine.bufferHeight);
        moveTo(pan(p, -dx * perPixel, dy * perPixel));
        return;
    }
    // Half a turn across the whole picture; the scene turns with the pointer.
    const double perPixel = Pi / std::max(1, engine.bufferWidth);
    moveTo(orbit(p, pivot, -dx * perPixel, dy * perPixel));
}

void ViewNavigation::wheel(int dy) {
    if (!haveScene() || dy == 0) {
        return;
    }
    // Wheel down (toward the user) moves away.
    const double factor = std::pow(WheelFactor, -dy * stepScale);
    moveTo(dolly(shown(), findPivot(), factor));
}

bool ViewNavigation::key(int event) {
    const int k = Fl::event_key();
    const char* text = Fl::event_text();
    const char c = text != nullptr && Fl::event_length() > 0 ? text[0] : '\0';
    if ((Fl::event_state() & (FL_CTRL | FL_ALT | FL_META)) != 0) {
        return false;
    }
    // A key no window took is offered to every window; one typed over another window is
    // that window's.
    if (event == FL_SHORTCUT && Fl::focus() != &view && Fl::belowmouse() != &view) {
        return false;
    }
    if (c == '+' || k == FL_KP + '+') {
        stepScale *= 2;
        return true;
    }
    if (c == '-' || k == FL_KP + '-') {
        stepScale /= 2;
        return true;
    }
    if (!haveScene()) {
        return c == 'r' || c == 'c';
    }
    const double step = flyStep();
    const double angle = TurnDegrees * stepScale * Pi / 180;
    const CameraParameters p = shown();
    switch (k) {
        case 'w':
            moveTo(fly(p, step, 0, 0));
            return true;
        case 's':
            moveTo(fly(p, -step, 0, 0));
            return true;
        case 'a':
            moveTo(fly(p, 0, -step, 0));
            return true;
        case 'd':
            moveTo(fly(p, 0, step, 0));
            return true;
        case 'q':
            moveTo(fly(p, 0, 0, -step));
            return true;
        case 'e':
            moveTo(fly(p, 0, 0, step));
            return true;
        case FL_Left:
            moveTo(turn(p, angle, 0));
            return true;
        case FL_Right:
            moveTo(turn(p, -angle, 0));
            return true;
        case FL_Up:
            moveTo(turn(p, 0, angle));
            return true;
        case FL_Down:
            moveTo(turn(p, 0, -angle));
            return true;
        case 'r':
            backToFile();
            return true;
        case 'c':
            copyCamera();
            return true;
        default:
            return false;
    }
}

void ViewNavigation::copyCamera() {
    const std::string line = cameraLine();
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    const int length = static_cast<int>(line.size());
    Fl::copy(line.c_str(), length, 0);
    Fl::copy(line.c_str(), length, 1);
}

void ViewNavigation::click(int x, int y) {
    if (!haveScene() || !engine.buffer) {
        return;
    }
    // The picture sits in the view's lower-left corner.
    const int width = engine.bufferWidth, height = engine.bufferHeight;
    const int px = x, py = y - (view.h() - height);
    if (px < 0 || py < 0 || px >= width || py >= height) {
        return;
    }
    const Pick pick = pickPixel(scene(), px, py, width, height, PickSearch::Hierarchy);
    std::printf("%s\n", pickLine(fileName, pick).c_str());
    std::fflush(stdout);
    view.copy_label(pickText(pick).c_str());
}
