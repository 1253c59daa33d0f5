// The run-time choice of the kernels' instruction set.
#include "scene/accel/simd_path.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace accel {

// Asks the processor what it can run and lets ORV_NODE_TEST narrow that to the path kernels start
// on. The eight-wide sweep is a separate flag, derived from that starting path and kept in one
// atomic that its reader and its switch share.
SimdPath widestSimdPath() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        return SimdPath::Avx2;
    }
    return SimdPath::Sse2;
#else
    return SimdPath::Portable;
#endif
}

SimdPath supportedSimdPath(SimdPath wanted) {
    const SimdPath widest = widestSimdPath();
    // The enum runs from widest to portable, so a smaller number asks for more: Avx2 (0) wanted
    // where Sse2 (1) is widest gives Sse2.
    return static_cast<int>(wanted) < static_cast<int>(widest) ? widest : wanted;
}

namespace {

bool hasAvx512() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
#else
    return false;
#endif
}

// On where the AVX2 walk starts, unless ORV_NODE_TEST names avx2 itself.
std::atomic<bool>& wideSweep() {
    // Worked out once, on the first call; the environment is not read again for it.
    static std::atomic<bool> wide{[] {
        const char* named = std::getenv("ORV_NODE_TEST");
        return hasAvx512() && initialSimdPath() == SimdPath::Avx2 &&
               !(named != nullptr && std::strcmp(named, "avx2") == 0);
    }()};
    return wide;
}

}  // namespace

bool wideFlatSweep() { return wideSweep().load(std::memory_order_relaxed); }

void forceWideFlatSweep(bool wanted) { wideSweep().store(wanted && hasAvx512()); }

SimdPath initialSimdPath() {
    const char* named = std::getenv("ORV_NODE_TEST");
    if (named != nullptr) {
        if (std::strcmp(named, "sse2") == 0) {
            return supportedSimdPath(SimdPath::Sse2);
        }
        if (std::strcmp(named, "portable") == 0) {
            return SimdPath::Portable;
        }
    }
    // An unset variable, avx2 and unknown names all end here.
    return widestSimdPath();
}

}  // namespace accel
