// Partitioning a long array on several threads into exactly the arrangement std::partition
// gives it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "util/worker_threads.h"

/// Moves the elements of [begin, end) of data for which pred holds before the others and
/// returns where the others start, on the worker threads, in chunks of chunk elements.
/// The arrangement is the one std::partition's two-ended swapping makes (as libstdc++ does it):
/// the k-th element from the left that fails pred among those before the returned place trades
/// places with the k-th element from the right that holds among those after it, and nothing
/// else moves. pred is called several times on every element and must give the same answer
/// each time.
template <typename T, typename Pred>
std::size_t partitionOnThreads(T* data, std::size_t begin, std::size_t end, std::size_t chunk,
                               Pred pred) {
    const std::size_t count = end - begin;
    const std::size_t chunks = chunkCount(count, chunk);
    // How many hold in each chunk: where the first part ends.
    std::vector<std::size_t> holding(chunks);
    forEachChunkOnThreads(count, chunk, [&](std::size_t c, std::size_t from, std::size_t to) {
        std::size_t n = 0;
        for (std::size_t i = begin + from; i < begin + to; ++i) {
            n += pred(data[i]) ? 1 : 0;
        }
        holding[c] = n;
    });
    std::size_t mid = begin;
    for (const std::size_t n : holding) {
        mid += n;
    }
    // Each chunk's misplaced elements: failing before mid, holding from mid on.
    std::vector<std::size_t> failingBefore(chunks), holdingAfter(chunks);
    forEachChunkOnThreads(count, chunk, [&](std::size_t c, std::size_t from, std::size_t to) {
        std::size_t failing = 0, held = 0;
        for (std::size_t i = begin + from; i < begin + to; ++i) {
            const bool holds = pred(data[i]);
            failing += i < mid && !holds ? 1 : 0;
            held += i >= mid && holds ? 1 : 0;
        }
        failingBefore[c] = failing;
        holdingAfter[c] = held;
    });
    // Ranks: the failing ones counted from the left, the holding ones from the right.
    std::vector<std::size_t> leftRank(chunks), rightRank(chunks);
    std::size_t misplaced = 0;
    for (std::size_t c = 0; c < chunks; ++c) {
        leftRank[c] = misplaced;
        misplaced += failingBefore[c];
    }
    std::size_t fromRight = 0;
    for (std::size_t c = chunks; c-- > 0;) {
        rightRank[c] = fromRight;
        fromRight += holdingAfter[c];
    }
    if (misplaced == 0) {
        return mid;
    }
    // Where the holding ones after mid are, by rank from the right; then the swaps.
    const std::unique_ptr<std::size_t[]> partner(new std::size_t[misplaced]);
    forEachChunkOnThreads(count, chunk, [&](std::size_t c, std::size_t from, std::size_t to) {
        std::size_t rank = rightRank[c];
        for (std::size_t i = begin + to; i-- > std::max(begin + from, mid);) {
            if (pred(data[i])) {
                partner[rank++] = i;
            }
        }
    });
    forEachChunkOnThreads(count, chunk, [&](std::size_t c, std::size_t from, std::size_t to) {
        std::size_t rank = leftRank[c];
        for (std::size_t i = begin + from; i < std::min(begin + to, mid); ++i) {
            if (!pred(data[i])) {
                std::swap(data[i], data[partner[rank++]]);
            }
        }
    });
    return mid;
}
