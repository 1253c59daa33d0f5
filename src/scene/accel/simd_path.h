// Which vector instructions the hierarchy's kernels (node test, face filter) run on, chosen
// at run time from what the processor has.
#pragma once

#include <atomic>

namespace accel {

/// From the widest to the portable code that builds everywhere.
enum class SimdPath { Avx2, Sse2, Portable };

/// The widest path this processor runs: AVX2 where it has it, SSE2 on any other x86-64,
/// portable elsewhere.
SimdPath widestSimdPath();
/// The wanted path, or the widest this processor runs if it lacks the wanted one.
SimdPath supportedSimdPath(SimdPath wanted);
/// The path at start-up: the widest, unless ORV_NODE_TEST names sse2 or portable.
SimdPath initialSimdPath();

/// Whether the AVX2 walk sweeps the boxes of a short list eight at a time with AVX-512F: at
/// start-up on a processor that has it, unless ORV_NODE_TEST names avx2 or a narrower set.
bool wideFlatSweep();
/// Turns the eight-wide sweep off, or on again where the processor has it (for the tests).
void forceWideFlatSweep(bool wanted);

/// The implementation of one kernel in use: one function per path, the one of the start-up
/// path first, switchable later (for the tests) to another the processor runs.
template <typename Kernel>
class SimdChoice {
public:
    /// Processors without AVX2 or SSE2 code pass the portable one in their place.
    SimdChoice(Kernel avx2, Kernel sse2, Kernel portable)
        : kernels{avx2, sse2, portable}, path(initialSimdPath()), kernel(of(path.load())) {}

    Kernel get() const { return kernel.load(std::memory_order_relaxed); }
    SimdPath current() const { return path.load(); }
    /// Makes later calls use the given path, or the widest the processor runs if it lacks it.
    void force(SimdPath wanted) {
        const SimdPath used = supportedSimdPath(wanted);
        path.store(used);
        kernel.store(of(used));
    }

private:
    Kernel of(SimdPath p) const { return kernels[static_cast<int>(p)]; }

    const Kernel kernels[3];
    std::atomic<SimdPath> path;
    std::atomic<Kernel> kernel;
};

}  // namespace accel
