/* xclose.c - asks the X client owning a window to close it, the way a window manager's
 * close box would: by sending the window a WM_DELETE_WINDOW protocol message. The window
 * tests run on a bare X server without a window manager and need this to reach a window's
 * close callback. (Destroying the window instead, as "xdotool windowclose" does, bypasses
 * the toolkit entirely.)
 *
 * Build: cc -o xclose xclose.c -lX11      Run: xclose WINDOW_ID   (decimal or 0x hex)
 */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s WINDOW_ID\n", argv[0]);
        return 2;
    }
    Display *display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "xclose: no X display\n");
        return 2;
    }
    XEvent event = {0};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window)strtoul(argv[1], NULL, 0);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
