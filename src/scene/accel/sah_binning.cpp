// Surface-area binning: where a build splits a run of entries in two.
#include "scene/accel/sah_binning.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

#include "util/parallel_partition.h"
#include "util/worker_threads.h"

namespace accel {

namespace {

constexpr int BinCount = 16;

// The bin of a centre; clamped before the conversion, which an infinite or not-a-number
// product (from coordinates near the limits of double) would not survive.
inline int binOf(double centre, double lo, double scale) {
    const double x = (centre - lo) * scale;
    if (!(x > 0)) {
        return 0;
    }
    return x >= BinCount ? BinCount - 1 : static_cast<int>(x);
}

// Entries per bin along each axis and the box around them.
struct Bins {
    uint32_t counts[3][BinCount];
    FloatBox boxes[3][BinCount];

    Bins() {
        const float inf = std::numeric_limits<float>::infinity();
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < BinCount; ++b) {
                counts[a][b] = 0;
                boxes[a][b] = FloatBox{{inf, inf, inf}, {-inf, -inf, -inf}};
            }
        }
    }

    void add(const Bins& other) {
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < BinCount; ++b) {
                counts[a][b] += other.counts[a][b];
                boxes[a][b] = enclosing(boxes[a][b], other.boxes[a][b]);
            }
        }
    }
};

// One pass over entries [begin, end) bins their centres along all three axes.
void binRange(const std::vector<Entry>& entries, uint32_t begin, uint32_t end, const double* cmin,
              const double* scales, Bins& bins) {
    for (uint32_t i = begin; i < end; ++i) {
        const Entry& e = entries[i];
        for (int a = 0; a < 3; ++a) {
            const int b = binOf(e.centre[a], cmin[a], scales[a]);
            ++bins.counts[a][b];
            bins.boxes[a][b] = enclosing(bins.boxes[a][b], e.box);
        }
    }
}

// Runs of at least this many entries are binned on several threads when allowed.
constexpr uint32_t ParallelBinning = 1u << 16;
// Runs at least this long are partitioned on all cores where the caller allows it.
constexpr uint32_t ParallelPartition = 1u << 16;

}  // namespace

ObjectSplit findObjectSplit(const std::vector<Entry>& entries, uint32_t begin, uint32_t end,
                            const double* cmin, const double* cmax, bool mayUseThreads) {
    ObjectSplit best{std::numeric_limits<double>::infinity(), -1, 0, {}, {}};
    double scales[3];
    for (int a = 0; a < 3; ++a) {
        const double extent = cmax[a] - cmin[a];
        scales[a] = extent > 0 ? BinCount / extent : 0;
    }
    Bins bins;
    if (mayUseThreads && end - begin >= ParallelBinning) {
        // Each chunk is binned apart and the bins are summed: counts and boxes come out the
        // same as from one pass, whatever the order.
        foldInChunks(begin, end, ParallelBinning / 2, bins,
                     [&](uint32_t from, uint32_t to, Bins& part) {
                         binRange(entries, from, to, cmin, scales, part);
                     });
    } else {
        binRange(entries, begin, end, cmin, scales, bins);
    }
    for (int a = 0; a < 3; ++a) {
        if (!(scales[a] > 0)) {
            continue;
        }
        const uint32_t* counts = bins.counts[a];
        const FloatBox* boxes = bins.boxes[a];
        // Boxes and counts of everything right of each split plane.
        FloatBox rightBox[BinCount];
        uint32_t rightCount[BinCount] = {};
        FloatBox grown{};
        uint32_t seen = 0;
        for (int b = BinCount - 1; b > 0; --b) {
            if (counts[b] > 0) {
                grown = seen == 0 ? boxes[b] : enclosing(grown, boxes[b]);
                seen += counts[b];
            }
            rightBox[b] = grown;
            rightCount[b] = seen;
        }
        seen = 0;
        for (int b = 0; b < BinCount - 1; ++b) {
            if (counts[b] > 0) {
                grown = seen == 0 ? boxes[b] : enclosing(grown, boxes[b]);
                seen += counts[b];
            }
            const uint32_t right = rightCount[b + 1];
            if (seen == 0 || right == 0) {
                continue;
            }
            const double cost = seen * halfArea(grown) + right * halfArea(rightBox[b + 1]);
            if (cost < best.cost) {
                best = ObjectSplit{cost, a, b + 1, grown, rightBox[b + 1]};
            }
        }
    }
    return best;
}

uint32_t applyObjectSplit(std::vector<Entry>& entries, uint32_t begin, uint32_t end,
                          const double* cmin, const double* cmax, int widestAxis,
                          const ObjectSplit& split, bool mayUseThreads) {
    if (split.axis >= 0) {
        const int axis = split.axis;
        const double lo = cmin[axis];
        const double scale = BinCount / (cmax[axis] - cmin[axis]);
        const auto left = [&](const Entry& e) {
            return binOf(e.centre[axis], lo, scale) < split.bin;
        };
        // A long run is split on all cores into the same order as std::partition's.
        const auto mid = static_cast<uint32_t>(
            mayUseThreads && end - begin >= ParallelPartition
                ? partitionOnThreads(entries.data(), begin, end, ParallelPartition / 4, left)
                : static_cast<size_t>(
                      std::partition(entries.begin() + begin, entries.begin() + end, left) -
                      entries.begin()));
        if (mid > begin && mid < end) {
            return mid;
        }
    }
    const uint32_t mid = begin + (end - begin) / 2;
    std::nth_element(entries.begin() + begin, entries.begin() + mid, entries.begin() + end,
                     [widestAxis](const Entry& x, const Entry& y) {
                         return x.centre[widestAxis] < y.centre[widestAxis];
                     });
    return mid;
}

}  // namespace accel
