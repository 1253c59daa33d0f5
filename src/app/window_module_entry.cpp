// The module's side of the window module: the entry points the program looks up.
#include "app/interactive_mode.h"
#include "app/message_box.h"
#include "app/window_module.h"

extern "C" {
// Looked up by name (WindowModuleSymbol) with dlsym.
__attribute__((visibility("default"))) extern const WindowModule orvWindowModule;
const WindowModule orvWindowModule = {runInteractive, showMessageBox};
}
