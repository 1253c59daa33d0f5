// Which vector instructions the hierarchy's kernels (node test, face filter) run on, chosen
// at run time from what the processor has.
#pragma once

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

}  // namespace accel
