// Opening the display without letting the toolkit end the process when there is none.
#pragma once

/// Opens the display named by DISPLAY once and remembers the outcome; false when DISPLAY is
/// unset or empty or the display cannot be opened.
bool displayAvailable();
