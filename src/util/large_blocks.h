// How the allocator takes memory from the system and gives it back.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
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

/// Makes each thread's heap start with a few mebibytes open for use, and the main heap grow by
/// as much each time it grows. By default a thread's heap is opened a page at a time, each page
/// a call that takes the process's address-space lock for writing, so that threads reading a
/// large scene at once queued on that lock and on each other's page faults (some 1,250 calls
/// for 10,000 spheres on seven threads; 21 now). The pages are only opened, not touched, so no
/// more memory is used. Called once, first thing in main.
inline void growHeapsInLargeSteps() {
#ifdef __GLIBC__
    mallopt(M_TOP_PAD, 4 << 20);
#endif
}

/// Asks for the whole 2 MiB stretches of a large block not yet touched (a picture, its file
/// rows) to come as huge pages when first touched: a 9 MB picture then costs a handful of page
/// faults instead of some 2,000, and tearing it down at exit is as much quicker. The block's
/// contents are not changed; elsewhere than on Linux, or for smaller blocks, nothing happens.
inline void adviseHugePages(void* block, std::size_t bytes) {
#ifdef __linux__
    constexpr std::uintptr_t Huge = std::uintptr_t(2) << 20;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + Huge - 1) & ~(Huge - 1);
    const std::uintptr_t last = (start + bytes) & ~(Huge - 1);
    if (block != nullptr && last > first) {
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#else
    (void)block;
    (void)bytes;
#endif
}
