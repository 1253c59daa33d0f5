// Where the memory of large blocks goes when they are freed.
#pragma once

#ifdef __GLIBC__
#include <malloc.h>
#endif

/// Makes blocks of a mebibyte and more (a large scene's arrays and the temporaries of
/// preparing it) come straight from the system and go back to it when freed. By default glibc
/// raises that limit each time such a block is freed, up to 32 MiB, and then keeps the memory
/// of freed blocks below it: tens of mebibytes beside a million-face mesh. Called once, first
/// thing in main.
inline void returnLargeBlocksToSystem() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}
