// The program's operator new: blocks of several mebibytes come in huge pages.
//
// Linked into the program only (not into the libraries or the tests), so that a library user
// keeps the standard allocation. A large scene's arrays (the text of its file, the lists read
// from it, the mesh's faces, the entries and nodes of its search) are blocks of megabytes that
// the allocator takes straight from the system (returnLargeBlocksToSystem) and that are filled
// once, front to back. In ordinary pages each 4 KiB of them is a page fault when first written
// and a page to tear down at exit: some 90,000 of each for a million-face mesh, a third of its
// loading time. Asked for as huge pages, the same memory takes a few hundred. The contents and
// the addresses of the blocks do not change, so nothing the program computes does; only the
// memory of a block's last, partly used 2 MiB may be taken whole.
#include <cstdlib>
#include <new>

#include "util/large_blocks.h"

// Under a sanitizer the sanitizer's own operator new stays, which checks the pairing of new
// and delete.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORV_SANITIZED_NEW 1
#endif
#endif
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(ORV_SANITIZED_NEW)

namespace {

// Smaller blocks hold no whole huge page.
constexpr std::size_t HugePageBlock = std::size_t(2) << 20;

// Takes a block from alloc and advises it as huge pages when it is large enough.
template <class Alloc>
void* allocate(std::size_t size, Alloc alloc) {
    for (;;) {
        if (void* block = alloc(size)) {
            if (size >= HugePageBlock) {
                adviseHugePages(block, size);
            }
            return block;
        }
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        handler();
    }
}

}  // namespace

// The standard operator new[] and the nothrow forms call these, and the standard operator
// delete frees with std::free what std::malloc and std::aligned_alloc gave.
void* operator new(std::size_t size) {
    return allocate(size, [](std::size_t n) { return std::malloc(n != 0 ? n : 1); });
}

void* operator new(std::size_t size, std::align_val_t alignment) {
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc takes whole multiples of the alignment.
    const std::size_t rounded = size == 0 ? align : (size + align - 1) / align * align;
    return allocate(rounded, [align](std::size_t n) { return std::aligned_alloc(align, n); });
}

#endif
