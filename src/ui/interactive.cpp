// Interactive mode entry.
#include "ui/interactive.h"

#include <cstdio>

int runInteractive() {
    std::fputs("interactive mode is not available in this build\n", stderr);
    return 1;
}
