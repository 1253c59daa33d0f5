// Where jittered samples draw their offsets: rand(), or a generator of the render thread.
#pragma once

/// One jitter offset in steps of the sample grid, from -5 to 5, distributed as rand() % 11 - 5.
/// A thread that installed its own generator with useThreadJitter draws from that one.
int jitterStep();

/// Gives the calling thread a generator of its own for jitter (seeded with seed), so that
/// render threads never share one.
void useThreadJitter(unsigned seed);
