// Batch mode: options and two file names, one scene rendered into one BMP file.
#pragma once

/// How batch mode shows its usage and timing texts: the program passes a function that shows
/// a message box when a display is available.
enum class MessageKind { Alert, Information };
using MessageFunction = void (*)(MessageKind kind, const char* text);

/// Runs one batch render and returns the exit status (1 after every run, as scripts expect).
/// The texts of usage errors and the timing report go to standard error and, through
/// showMessage when it is not null, to a message box.
int runBatch(int argc, char** argv, MessageFunction showMessage);
