// Describing the control window's live widget state as text, one line per widget.
#include "ui/widget_report.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Value_Slider.H>
#include <FL/Fl_Window.H>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "ui/control_window.h"
#include "ui/trace_gl_window.h"

namespace {

// Writes a text snapshot of the control window to the file named by ORV_WIDGET_REPORT. The small
// helpers turn labels, shortcuts and toolkit constants into words, and writeWidgetReport walks the
// window's children, picks a line format by each widget's class and hands the menu bar to
// describeMenu. The image view and the stored settings close the report. Nothing in the interface
// is changed by it.
std::string quoted(const char* text) { return text ? "\"" + std::string(text) + "\"" : "none"; }

// Splits a shortcut into its modifier bits and its key, with the modifiers in a fixed order:
// FL_CTRL + 's' gives "Ctrl+s", and FL_CTRL | FL_SHIFT with 's' gives "Ctrl+Shift+s".
std::string shortcutName(int shortcut) {
    if (shortcut == 0) {
        return "none";
    }
    std::string name;
    if (shortcut & FL_CTRL) {
        name += "Ctrl+";
    }
    if (shortcut & FL_ALT) {
        name += "Alt+";
    }
    if (shortcut & FL_SHIFT) {
        name += "Shift+";
    }
    const int key = shortcut & FL_KEY_MASK;
    // Printable ASCII keys appear as themselves. Space, control and function keys appear as their
    // decimal code, so Escape (0xff1b) reads 65307 and the line stays readable.
    if (key > ' ' && key < 127) {
        name += static_cast<char>(key);
    } else {
        name += std::to_string(key);
    }
    return name;
}

// A type other than the expected one is printed as its number, so a changed look still shows in
// the report; fontName and alignName do the same.
std::string sliderTypeName(int type) {
    return type == FL_HOR_NICE_SLIDER ? "FL_HOR_NICE_SLIDER" : std::to_string(type);
}

std::string fontName(int font) { return font == FL_COURIER ? "FL_COURIER" : std::to_string(font); }

std::string alignName(int align) {
    return align == FL_ALIGN_RIGHT ? "FL_ALIGN_RIGHT" : std::to_string(align);
}

void geometry(std::FILE* out, const Fl_Widget* w) {
    std::fprintf(out, " x=%d y=%d w=%d h=%d", w->x(), w->y(), w->w(), w->h());
}

// Walks the toolkit's flat menu array, in which a submenu's items follow its title and an item
// with null text closes the level. For File, Save, null, null the depth goes 0, 1, 1, 0, and the
// second null, met at depth 0, ends the menu.
void describeMenu(std::FILE* out, const Fl_Menu_Item* item) {
    int depth = 0;
    for (;; ++item) {
        if (item->text == nullptr) {
            if (depth == 0) {
                std::fputs("menu end\n", out);
                return;
            }
            std::fputs("menu endsubmenu\n", out);
            --depth;
            continue;
        }
        std::fprintf(out, "menu %s shortcut=%s%s\n", quoted(item->text).c_str(),
                     shortcutName(item->shortcut()).c_str(), item->submenu() ? " submenu" : "");
        // submenu() is also true for FL_SUBMENU_POINTER, whose items lie in another array. Only an
        // inline submenu has its own closing null here, so only that one may raise the depth.
        if (item->flags & FL_SUBMENU) {
            ++depth;
        }
    }
}

}  // namespace

void writeWidgetReport(const ControlWindow& c, const char* moment) {
    const char* path = std::getenv("ORV_WIDGET_REPORT");
    if (path == nullptr || *path == '\0') {
        return;
    }
    // Appending keeps the reports of earlier moments in the same file.
    std::FILE* out = std::fopen(path, "a");
    if (out == nullptr) {
        return;
    }
    // Compared as a plain address with the widgets' user data, to tell whether their callbacks are
    // given this very object.
    const void* self = &c;
    Fl_Window& win = *c.mainWindow;
    std::fprintf(out, "moment %s\n", moment);
    std::fprintf(out, "window title=%s", quoted(win.label()).c_str());
    geometry(out, &win);
    std::fprintf(out, " resizable=%s shown=%d data=%s\n", win.resizable() ? "yes" : "no",
                 win.shown() && win.visible() ? 1 : 0,
                 win.user_data() == self ? "controls" : "other");

    // Maps widget pointers to field names. The order of this table does not matter, as the report
    // follows the window's own child order; a child not listed here is reported as "unknown".
    const std::vector<std::pair<const Fl_Widget*, const char*>> names = {
        {c.menuBar, "menuBar"},
        {c.depthSlider, "depthSlider"},
        {c.sizeSlider, "sizeSlider"},
        {c.attenConstantSlider, "attenConstantSlider"},
        {c.attenLinearSlider, "attenLinearSlider"},
        {c.attenQuadraticSlider, "attenQuadraticSlider"},
        {c.ambientLightSlider, "ambientLightSlider"},
        {c.intensityScaleSlider, "intensityScaleSlider"},
        {c.distanceScaleSlider, "distanceScaleSlider"},
        {c.antialiasButton, "antialiasButton"},
        {c.jitterButton, "jitterButton"},
        {c.bspButton, "bspButton"},
        {c.renderButton, "renderButton"},
        {c.stopButton, "stopButton"},
    };
    for (int i = 0; i < win.children(); ++i) {
        const Fl_Widget* w = win.child(i);
        // Only the widgets of the settings and the buttons are described.
        if (w == c.liveButton) {
            continue;
        }
        const char* name = "unknown";
        for (const auto& n : names) {
            if (n.first == w) {
                name = n.second;
            }
        }
        // The order of these casts matters: Fl_Check_Button derives from Fl_Button, so testing for
        // the plain button first would report check boxes as buttons and lose their value.
        if (auto* menu = dynamic_cast<const Fl_Menu_Bar*>(w)) {
            std::fprintf(out, "%s Fl_Menu_Bar", name);
            geometry(out, menu);
            std::fputc('\n', out);
            describeMenu(out, menu->menu());
        } else if (auto* slider = dynamic_cast<const Fl_Value_Slider*>(w)) {
            std::fprintf(out, "%s Fl_Value_Slider", name);
            geometry(out, slider);
            // Seventeen significant digits identify a double exactly, so a step of 0.1 prints as
            // 0.10000000000000001.
            std::fprintf(out,
                         " label=%s min=%.17g max=%.17g step=%.17g value=%.17g type=%s font=%s "
                         "size=%d align=%s data=%s\n",
                         quoted(slider->label()).c_str(), slider->minimum(), slider->maximum(),
                         slider->step(), slider->value(), sliderTypeName(slider->type()).c_str(),
                         fontName(slider->labelfont()).c_str(), slider->labelsize(),
                         alignName(slider->align()).c_str(),
                         slider->user_data() == self ? "controls" : "other");
        } else if (auto* check = dynamic_cast<const Fl_Check_Button*>(w)) {
            std::fprintf(out, "%s Fl_Check_Button", name);
            geometry(out, check);
            std::fprintf(out, " label=%s value=%d data=%s\n", quoted(check->label()).c_str(),
                         check->value(), check->user_data() == self ? "controls" : "other");
        } else if (auto* button = dynamic_cast<const Fl_Button*>(w)) {
            std::fprintf(out, "%s Fl_Button", name);
            geometry(out, button);
            std::fprintf(out, " label=%s data=%s\n", quoted(button->label()).c_str(),
                         button->user_data() == self ? "controls" : "other");
        } else {
            std::fprintf(out, "%s other", name);
            geometry(out, w);
            std::fputc('\n', out);
        }
    }

    TraceGLWindow& view = *c.imageView;
    std::fprintf(out, "imageView title=%s", quoted(view.label()).c_str());
    geometry(out, &view);
    // "self" means that the view is its own resizable widget.
    std::fprintf(out, " resizable=%s shown=%d toplevel=%d\n",
                 view.resizable() == &view ? "self" : (view.resizable() ? "other" : "no"),
                 view.shown() && view.visible() ? 1 : 0, view.parent() == nullptr ? 1 : 0);

    // These are the stored settings, while the slider and check box lines above give the widgets'
    // own values, so a mismatch between the two shows up in one report.
    std::fprintf(out,
                 "settings size=%d depth=%d bspEnabled=%d attenConstant=%.17g attenLinear=%.17g "
                 "attenQuadratic=%.17g ambientLight=%.17g intensityScale=%d "
                 "distanceScale=%.17g antialias=%d jitter=%d\n",
                 c.size.load(), c.depth.load(), c.bspEnabled.load() ? 1 : 0, c.attenConstant.load(),
                 c.attenLinear.load(), c.attenQuadratic.load(), c.ambientLight.load(),
                 c.intensityScale.load(), c.distanceScale.load(), c.antialias.load() ? 1 : 0,
                 c.jitter.load() ? 1 : 0);
    std::fclose(out);
}
