// The scene's bump allocator.
#include "scene/object_arena.h"

#include <algorithm>
#include <cstdint>

// Carves aligned pieces off the current block, opening a new one when padding plus size no longer
// fits.
void* ObjectArena::allocate(std::size_t size, std::size_t align) {
    // With align 16, an address ending 4 past a multiple skips 12; the outer remainder turns 16
    // into 0.
    const std::size_t skip = (align - reinterpret_cast<std::uintptr_t>(next) % align) % align;
    if (next == nullptr || skip + size > left) {
        constexpr std::size_t LargestBlock = std::size_t(1) << 20;
        const std::size_t blockSize = std::max(nextBlockSize, size);
        // Left unset: pages never written take no memory.
        blocks.emplace_back(new unsigned char[blockSize]);
        next = blocks.back().get();
        left = blockSize;
        nextBlockSize = std::min(LargestBlock, 2 * nextBlockSize);
        // Recurses once: a fresh block needs no skip and holds at least size bytes.
        return allocate(size, align);
    }
    unsigned char* piece = next + skip;
    next = piece + size;
    left -= skip + size;
    return piece;
}
