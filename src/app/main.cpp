// Program entry: no arguments start the interactive interface, anything else batch mode.
#include "app/batch_mode.h"
#include "app/command_line.h"
#include "app/message_box.h"
#include "ui/interactive.h"

int main(int argc, char** argv) {
    programName = argv[0];
    if (argc == 1) {
        return runInteractive();
    }
    return runBatch(argc, argv, showMessageBox);
}
