// Memory for the many small objects of a scene, handed out a block at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

/// A bump allocator: pieces are taken from large blocks one after another and are never given
/// back one by one; the blocks go when the arena does. A million mesh faces so cost neither a
/// heap allocation each nor the allocator's bookkeeping beside each.
class ObjectArena {
public:
    ObjectArena() = default;
    ObjectArena(const ObjectArena&) = delete;
    ObjectArena& operator=(const ObjectArena&) = delete;

    /// size bytes at a multiple of align (a power of two, at most that of std::max_align_t).
    void* allocate(std::size_t size, std::size_t align);

private:
    std::vector<std::unique_ptr<unsigned char[]>> blocks;
    unsigned char* next = nullptr;
    std::size_t left = 0;
    /// Blocks grow from a page to a mebibyte, so a small scene takes little.
    std::size_t nextBlockSize = 4096;
};
