// Opening the display: the toolkit's own fatal handler would end the process silently.
#include "ui/display.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdlib>

namespace {

// Opens the X display one time and remembers the outcome. Fl::fatal is swapped for a function that
// throws, so a failed fl_open_display unwinds to the catch here instead of ending the process.
struct NoDisplay {};

[[noreturn]] void throwNoDisplay(const char*, ...) { throw NoDisplay(); }

}  // namespace

bool displayAvailable() {
    // -1 means not tried yet; later calls skip straight to the return.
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
