// Program entry: no arguments start the interactive interface, anything else batch mode.
#include <csignal>

#include "app/batch_mode.h"
#include "app/command_line.h"
#include "app/interactive_mode.h"
#include "app/message_box.h"
#include "util/large_blocks.h"

int main(int argc, char** argv) {
    programName = argv[0];
    returnLargeBlocksToSystem();
    growHeapsInLargeSteps();
    // A file size limit then fails the write, which the BMP writer reports and cleans up after,
    // instead of killing the program with its temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc == 1) {
        return runInteractive();
    }
    return runBatch(argc, argv, showMessageBox);
}
