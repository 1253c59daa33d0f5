// Toolkit message boxes that fall back to silence when no display can be opened.
#include "app/message_box.h"

#include <FL/Fl.H>
#include <FL/fl_ask.H>
#include <FL/x.H>

#include <cstdlib>

namespace {

struct NoDisplay {};

[[noreturn]] void throwNoDisplay(const char*, ...) { throw NoDisplay(); }

// Opens the display once; FLTK's own handler would end the process when there is none.
bool displayAvailable() {
    static int state = -1;
    if (state < 0) {
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || *name == '\0') {
            state = 0;
        } else {
            void (*previous)(const char*, ...) = Fl::fatal;
            Fl::fatal = throwNoDisplay;
            try {
                fl_open_display();
                state = 1;
            } catch (const NoDisplay&) {
                state = 0;
            }
            Fl::fatal = previous;
        }
    }
    return state == 1;
}

}  // namespace

void showMessageBox(MessageKind kind, const char* text) {
    if (!displayAvailable()) {
        return;
    }
    if (kind == MessageKind::Alert) {
        fl_alert("%s", text);
    } else {
        fl_message("%s", text);
    }
}
