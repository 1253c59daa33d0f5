// Surface-area binning: where a build splits a run of entries in two.
#include "scene/accel/sah_binning.h"

#include <algorithm>
#include <limits>

namespace accel {

namespace {

// Half the surface area of a box: the relative chance that a ray through its parent meets it.
double halfArea(const Bounds& b) {
    const double dx = b.max.x - b.min.x;
    const double dy = b.max.y - b.min.y;
    const double dz = b.max.z - b.min.z;
    return dx * dy + dy * dz + dz * dx;
}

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

}  // namespace

uint32_t splitEntries(std::vector<Entry>& entries, uint32_t begin, uint32_t end,
                      const double* cmin, const double* cmax, int widestAxis, bool byArea) {
    double bestCost = std::numeric_limits<double>::infinity();
    int bestAxis = -1;
    int bestSplit = 0;
    // One pass over the entries bins their centres along all three axes.
    uint32_t binCounts[3][BinCount] = {};
    Bounds binBoxes[3][BinCount];
    double scales[3];
    const double inf = std::numeric_limits<double>::infinity();
    for (int a = 0; a < 3; ++a) {
        const double extent = cmax[a] - cmin[a];
        scales[a] = extent > 0 ? BinCount / extent : 0;
        for (int b = 0; b < BinCount; ++b) {
            binBoxes[a][b] = Bounds(Vec3(inf, inf, inf), Vec3(-inf, -inf, -inf));
        }
    }
    for (uint32_t i = begin; i < end && byArea; ++i) {
        const Entry& e = entries[i];
        for (int a = 0; a < 3; ++a) {
            const int b = binOf(e.centre[a], cmin[a], scales[a]);
            ++binCounts[a][b];
            binBoxes[a][b] = enclosing(binBoxes[a][b], e.box);
        }
    }
    for (int a = 0; a < 3 && byArea; ++a) {
        if (!(scales[a] > 0)) {
            continue;
        }
        const uint32_t* counts = binCounts[a];
        const Bounds* boxes = binBoxes[a];
        // Areas and counts of everything right of each split plane.
        double rightArea[BinCount] = {};
        uint32_t rightCount[BinCount] = {};
        Bounds grown;
        uint32_t seen = 0;
        for (int b = BinCount - 1; b > 0; --b) {
            if (counts[b] > 0) {
                grown = seen == 0 ? boxes[b] : enclosing(grown, boxes[b]);
                seen += counts[b];
            }
            rightArea[b] = seen > 0 ? halfArea(grown) : 0;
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
            const double cost = seen * halfArea(grown) + right * rightArea[b + 1];
            if (cost < bestCost) {
                bestCost = cost;
                bestAxis = a;
                bestSplit = b + 1;
            }
        }
    }
    if (bestAxis >= 0) {
        const double lo = cmin[bestAxis];
        const double scale = BinCount / (cmax[bestAxis] - cmin[bestAxis]);
        const auto middle = std::partition(
            entries.begin() + begin, entries.begin() + end, [&](const Entry& e) {
                return binOf(e.centre[bestAxis], lo, scale) < bestSplit;
            });
        const auto mid = static_cast<uint32_t>(middle - entries.begin());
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
