// Where jittered samples draw their offsets: rand(), or a sequence fixed by a render and a row.
#pragma once

#include <cstdint>

/// Which samples of a row a sequence serves: the pixels' own samples, or the row of corners
/// along the bottom of the row's pixels (shared with the row below when antialiasing).
enum class JitterStream { Pixels = 0, Corners = 1 };

/// The jitter offsets one row of one render draws, in order: a fixed function of the render's
/// seed, the row index and the stream, so that a row jitters alike whichever thread traces it
/// and whenever it is traced.
class JitterSequence {
public:
    JitterSequence(unsigned renderSeed, int row, JitterStream stream);
    /// The next offset in steps of the sample grid, from -5 to 5, each equally likely.
    int nextStep();

private:
    std::uint64_t state;
};

/// One jitter offset in steps of the sample grid, from -5 to 5: the next step of the sequence
/// the calling thread traces with, otherwise rand() % 11 - 5.
int jitterStep();

/// Makes the calling thread draw its jitter from a sequence for as long as the object lives,
/// then restores what the thread drew from before.
class ThreadJitter {
public:
    explicit ThreadJitter(JitterSequence& sequence);
    ~ThreadJitter();
    ThreadJitter(const ThreadJitter&) = delete;
    ThreadJitter& operator=(const ThreadJitter&) = delete;

private:
    JitterSequence* previous;
};
