// Message boxes for batch mode, shown only when a display can be opened.
#pragma once

#include "app/batch_mode.h"

/// Shows the text in a toolkit message box when a display is available; otherwise does
/// nothing (the caller has already written the text to standard error).
void showMessageBox(MessageKind kind, const char* text);
