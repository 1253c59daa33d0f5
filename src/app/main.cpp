// Program entry: no arguments start the interactive interface, anything else batch mode.
#include <csignal>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/batch_mode.h"
#include "app/command_line.h"
#include "app/interactive_mode.h"
#include "app/message_box.h"

int main(int argc, char** argv) {
    programName = argv[0];
#ifdef __GLIBC__
    // Blocks of a mebibyte and more (a large scene's arrays and the temporaries of preparing
    // it) come straight from the system and go back to it when freed. By default the
    // allocator raises this limit after each such block is freed, up to 32 MiB, and then
    // keeps the memory of freed blocks below it: tens of mebibytes for a million-face mesh.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    // A file size limit then fails the write, which the BMP writer reports and cleans up after,
    // instead of killing the program with its temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc == 1) {
        return runInteractive();
    }
    return runBatch(argc, argv, showMessageBox);
}
