// Toolkit message boxes that fall back to silence when no display can be opened.
#include "app/message_box.h"

#include <FL/fl_ask.H>

#include "ui/display.h"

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
