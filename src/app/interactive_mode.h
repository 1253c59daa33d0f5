// Interactive mode: the control window, the image view and the toolkit's event loop.
#pragma once

/// Creates the settings window and the engine, shows the window and runs the event loop;
/// returns 0 once the windows are closed. Renders use ORV_THREADS threads, or every hardware
/// thread when it is not set; a bad ORV_THREADS, like a display that cannot be opened, is
/// reported on standard error and returns 1 at once.
int runInteractive();
