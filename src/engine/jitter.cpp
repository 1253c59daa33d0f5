// Jitter offsets from rand() or from a sequence seeded by render and row.
#include "engine/jitter.h"

#include <cstdlib>

namespace {

// The splitmix64 steps: successive states a fixed odd constant apart, each scrambled by the
// finaliser, so seeds that differ in one bit (neighbouring rows) give unrelated sequences.
constexpr std::uint64_t Golden = 0x9E3779B97F4A7C15ull;

std::uint64_t scramble(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Set only while a thread traces a row of a render; otherwise jitter comes from rand().
thread_local JitterSequence* threadSequence = nullptr;

}  // namespace

JitterSequence::JitterSequence(unsigned renderSeed, int row, JitterStream stream)
    : state(static_cast<std::uint64_t>(renderSeed) << 32 |
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(row)) * 2 +
             static_cast<std::uint64_t>(stream))) {}

int JitterSequence::nextStep() {
    state += Golden;
    return static_cast<int>(scramble(state) % 11) - 5;
}

int jitterStep() {
    if (threadSequence != nullptr) {
        return threadSequence->nextStep();
    }
    return std::rand() % 11 - 5;
}

ThreadJitter::ThreadJitter(JitterSequence& sequence) : previous(threadSequence) {
    threadSequence = &sequence;
}

ThreadJitter::~ThreadJitter() { threadSequence = previous; }
