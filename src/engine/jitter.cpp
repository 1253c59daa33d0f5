// Jitter offsets from rand() or from a generator of the render thread.
#include "engine/jitter.h"

#include <cstdlib>
#include <random>

namespace {

// Set only on render threads; the main thread keeps drawing from rand().
thread_local std::minstd_rand* threadJitter = nullptr;

}  // namespace

void useThreadJitter(unsigned seed) {
    thread_local std::minstd_rand generator;
    generator.seed(seed);
    threadJitter = &generator;
}

int jitterStep() {
    if (threadJitter != nullptr) {
        return static_cast<int>((*threadJitter)() % 11) - 5;
    }
    return std::rand() % 11 - 5;
}
