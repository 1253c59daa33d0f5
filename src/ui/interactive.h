// Interactive mode: the control window, the image view and the toolkit's event loop.
#pragma once

/// Creates the settings window and the engine, shows the window and runs the event loop;
/// returns 0 once the windows are closed.
int runInteractive();
