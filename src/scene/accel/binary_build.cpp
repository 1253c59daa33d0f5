// Building the binary hierarchy: the first levels on this thread, the subtrees below on all
// cores, appended into one array afterwards.
#include "scene/accel/binary_build.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "scene/accel/box_tests.h"
#include "scene/accel/split_choice.h"
#include "scene/scene_element.h"
#include "util/worker_threads.h"

namespace accel {

namespace {

// When a run of entries becomes a leaf: always at up to `always` entries, and at up to
// `byCost` when testing them all costs no more than a split's two boxes and what they hold
// (the cost of a box test taken as that of an entry's).
struct LeafRule {
    uint32_t always;
    uint32_t byCost;
};

// What one builder writes: binary nodes and leaf entries in walk order.
struct BuildOutput {
    std::vector<BinaryNode> binary;
    std::vector<uint32_t> order;
};

// How the builders of one hierarchy split their tasks.
struct BuildRules {
    bool pairBoxes;
    LeafRule leaf;
    SpatialContext spatial;
};

// The entry of the object at position with the finite world box b.
Entry entryOf(const Bounds& b, uint32_t position) {
    const Bounds p = padded(b);
    constexpr double Largest = std::numeric_limits<float>::max();
    Entry e;
    for (int a = 0; a < 3; ++a) {
        e.box.lo[a] = floatBelow(p.min[a]);
        e.box.hi[a] = floatAbove(p.max[a]);
        const double centre = 0.5 * b.min[a] + 0.5 * b.max[a];  // no overflow near the limits
        e.centre[a] = static_cast<float>(std::min(Largest, std::max(-Largest, centre)));
    }
    e.position = position;
    return e;
}

// The box around a run's entries, the range of their centres and the axis it is widest on.
struct RunExtent {
    FloatBox box;
    double cmin[3], cmax[3];
    int axis = 0;
};

// The box and centre range of a stretch of entries, folded as one pass from its first entry
// on folds them: std::min and std::max keep the earlier of equal values, so stretches folded
// in order into the earlier ones give exactly that pass's result.
struct ExtentFold {
    bool any = false;
    FloatBox box{};
    double cmin[3] = {}, cmax[3] = {};

    // Folds entries [from, to), to > from, into a fold that has none yet.
    void fold(const std::vector<Entry>& entries, uint32_t from, uint32_t to) {
        any = true;
        box = entries[from].box;
        for (int a = 0; a < 3; ++a) {
            cmin[a] = cmax[a] = entries[from].centre[a];
        }
        for (uint32_t i = from; i < to; ++i) {
            include(entries[i]);
        }
    }
    void include(const Entry& e) {
        box = enclosing(box, e.box);
        for (int a = 0; a < 3; ++a) {
            cmin[a] = std::min<double>(cmin[a], e.centre[a]);
            cmax[a] = std::max<double>(cmax[a], e.centre[a]);
        }
    }
    void add(const ExtentFold& o) {
        if (!o.any) {
            return;
        }
        if (!any) {
            *this = o;
            return;
        }
        box = enclosing(box, o.box);
        for (int a = 0; a < 3; ++a) {
            cmin[a] = std::min(cmin[a], o.cmin[a]);
            cmax[a] = std::max(cmax[a], o.cmax[a]);
        }
    }
};

// Runs at least this long are folded on all cores where the caller allows it.
constexpr uint32_t ParallelExtent = 1u << 15;

RunExtent extentOf(const BuildTask& task, bool mayUseThreads) {
    const std::vector<Entry>& entries = *task.store;
    ExtentFold extent;
    if (mayUseThreads && task.end - task.begin >= ParallelExtent) {
        foldInChunks(
            task.begin, task.end, ParallelExtent / 4, extent,
            [&](uint32_t from, uint32_t to, ExtentFold& part) { part.fold(entries, from, to); });
    } else {
        extent.fold(entries, task.begin, task.end);
    }
    RunExtent r;
    r.box = extent.box;
    for (int a = 0; a < 3; ++a) {
        r.cmin[a] = extent.cmin[a];
        r.cmax[a] = extent.cmax[a];
    }
    for (int a = 1; a < 3; ++a) {
        if (r.cmax[a] - r.cmin[a] > r.cmax[r.axis] - r.cmin[r.axis]) {
            r.axis = a;
        }
    }
    return r;
}

// Appends the task's entries to the order as a leaf and hangs it from its slot (a root leaf
// hangs from nothing).
void placeLeaf(const BuildTask& task, BuildOutput& out, bool pairBoxes) {
    if (pairBoxes && out.order.size() % 2 != 0) {
        out.order.push_back(out.order.back());
    }
    const auto first = static_cast<uint32_t>(out.order.size());
    for (uint32_t i = task.begin; i < task.end; ++i) {
        out.order.push_back((*task.store)[i].position);
    }
    if (task.depth > 0) {
        out.binary[task.node].child[task.slot] = first;
        out.binary[task.node].count[task.slot] = task.end - task.begin;
    }
}

// Pushes the two halves of the split task as tasks under the new node inner, the left one on
// top; mid is where the right half starts for a split by centres.
void pushHalves(std::vector<BuildTask>& stack, BuildTask& task, const Split& split, uint32_t mid,
                uint32_t inner) {
    const uint32_t count = task.end - task.begin;
    if (split.left) {
        // The budget left over is shared by the sides as their references are.
        const auto nl = static_cast<uint32_t>(split.left->size());
        const auto nr = static_cast<uint32_t>(split.right->size());
        const uint32_t rest = task.budget - (nl + nr - count);
        const auto leftBudget = static_cast<uint32_t>(static_cast<uint64_t>(rest) * nl / (nl + nr));
        task.store.reset();
        stack.push_back({inner, 1, split.right, 0, nr, task.depth + 1, rest - leftBudget});
        stack.push_back({inner, 0, split.left, 0, nl, task.depth + 1, leftBudget});
        return;
    }
    const auto leftBudget =
        static_cast<uint32_t>(static_cast<uint64_t>(task.budget) * (mid - task.begin) / count);
    stack.push_back(
        {inner, 1, task.store, mid, task.end, task.depth + 1, task.budget - leftBudget});
    stack.push_back({inner, 0, task.store, task.begin, mid, task.depth + 1, leftBudget});
}

// Splits the stack's tasks down to leaves. A task below deferBelow entries (and above a
// leaf's size) is handed back in deferred instead, when deferred is given. The task's box goes
// into its parent's slot first; a run small enough for the leaf rule's cost test is weighed
// against a leaf there, so that its split is not worked out twice.
void growHierarchy(std::vector<BuildTask>& stack, BuildOutput& out, uint32_t deferBelow,
                   std::vector<BuildTask>* deferred, const BuildRules& rules) {
    while (!stack.empty()) {
        BuildTask task = std::move(stack.back());
        stack.pop_back();
        // Only the first levels, worked out before the subtrees go to threads, use them here.
        const RunExtent run = extentOf(task, deferred != nullptr);
        const bool isRoot = task.depth == 0;
        if (!isRoot) {
            BinaryNode& parent = out.binary[task.node];
            for (int a = 0; a < 3; ++a) {
                parent.lo[a][task.slot] = run.box.lo[a];
                parent.hi[a][task.slot] = run.box.hi[a];
            }
        }
        const uint32_t count = task.end - task.begin;
        bool makeLeaf = count <= rules.leaf.always || run.cmax[run.axis] == run.cmin[run.axis];
        bool weighed = false;
        Split split;
        uint32_t mid = 0;
        auto splitByCentres = [&] {
            if (!split.left) {
                mid = applyObjectSplit(*task.store, task.begin, task.end, run.cmin, run.cmax,
                                       run.axis, split.object, deferred != nullptr);
            }
        };
        if (!makeLeaf && count <= rules.leaf.byCost && task.depth < AreaSplitDepth) {
            split = chooseSplit(task, run.box, run.cmin, run.cmax, false, rules.spatial);
            weighed = true;
            splitByCentres();
            const double area = halfArea(run.box);
            makeLeaf = count * area <= area + split.cost;
        }
        if (makeLeaf) {
            placeLeaf(task, out, rules.pairBoxes);
            continue;
        }
        if (deferred != nullptr && !isRoot && count < deferBelow) {
            deferred->push_back(std::move(task));
            continue;
        }
        // Only the first levels, split before the subtrees go to threads, bin on threads.
        if (!weighed) {
            if (task.depth < AreaSplitDepth) {
                split = chooseSplit(task, run.box, run.cmin, run.cmax, deferred != nullptr,
                                    rules.spatial);
            }
            splitByCentres();
        }
        const auto inner = static_cast<uint32_t>(out.binary.size());
        out.binary.push_back(BinaryNode{});
        if (!isRoot) {
            out.binary[task.node].child[task.slot] = inner;
            out.binary[task.node].count[task.slot] = 0;
        }
        pushHalves(stack, task, split, mid, inner);
    }
}

// Builds the deferred subtrees on all cores, each into a part of its own that hangs from
// slot 0 of a stand-in parent, node 0 of the part.
std::vector<BuildOutput> buildSubtrees(std::vector<BuildTask>& deferred, const BuildRules& rules) {
    // The subtrees share the stores of the first levels: those are kept here while the
    // workers run, and the tasks point at them without a share of the ownership, so that
    // the workers never count their uses on one counter from every core.
    std::vector<EntryStore> firstLevelStores;
    for (BuildTask& task : deferred) {
        if (firstLevelStores.empty() || firstLevelStores.back() != task.store) {
            firstLevelStores.push_back(task.store);
        }
        task.store = EntryStore(EntryStore(), task.store.get());
    }
    std::vector<BuildOutput> parts(deferred.size());
    forEachOnThreads(deferred.size(), [&](size_t k) {
        BuildOutput& part = parts[k];
        // Room for the most a subtree can need (a node per entry, a padding entry per leaf),
        // so the arrays are never copied while they grow; pages never written take no memory.
        const size_t count = deferred[k].end - deferred[k].begin + deferred[k].budget;
        part.binary.reserve(count + 1);
        part.order.reserve(2 * count);
        part.binary.push_back(BinaryNode{});
        std::vector<BuildTask> local;
        local.push_back(deferred[k]);
        local.back().node = 0;
        local.back().slot = 0;
        local.back().store = std::move(deferred[k].store);
        growHierarchy(local, part, 0, nullptr, rules);
    });
    // Everything the entries held is in the parts now; their memory is gone before the parts
    // are put together, which is when a large build needs the most.
    return parts;
}

// Appends each part to the first levels, shifting its node and entry numbers, and hangs it
// from the slot its task was deferred from.
void appendSubtrees(BuildOutput& top, std::vector<BuildOutput>& parts,
                    const std::vector<BuildTask>& deferred, bool pairBoxes) {
    // Reserved once, so that appending never holds two copies of the arrays.
    size_t nodeTotal = top.binary.size(), entryTotal = top.order.size() + 1;
    for (const BuildOutput& part : parts) {
        nodeTotal += part.binary.size() - 1;
        entryTotal += part.order.size() + 1;
    }
    top.binary.reserve(nodeTotal);
    top.order.reserve(entryTotal);
    for (size_t k = 0; k < parts.size(); ++k) {
        BuildOutput& part = parts[k];
        if (pairBoxes && top.order.size() % 2 != 0) {
            top.order.push_back(top.order.back());
        }
        const auto nodeShift = static_cast<uint32_t>(top.binary.size()) - 1;  // stand-in dropped
        const auto entryShift = static_cast<uint32_t>(top.order.size());
        auto shifted = [&](uint32_t child, uint32_t count) {
            return count == 0 ? child + nodeShift : child + entryShift;
        };
        BinaryNode& parent = top.binary[deferred[k].node];
        const uint32_t slot = deferred[k].slot;
        const BinaryNode& standIn = part.binary[0];
        for (int a = 0; a < 3; ++a) {
            parent.lo[a][slot] = standIn.lo[a][0];
            parent.hi[a][slot] = standIn.hi[a][0];
        }
        parent.child[slot] = shifted(standIn.child[0], standIn.count[0]);
        parent.count[slot] = standIn.count[0];
        for (size_t n = 1; n < part.binary.size(); ++n) {
            BinaryNode node = part.binary[n];
            for (int c = 0; c < 2; ++c) {
                node.child[c] = shifted(node.child[c], node.count[c]);
            }
            top.binary.push_back(node);
        }
        top.order.insert(top.order.end(), part.order.begin(), part.order.end());
        part = BuildOutput{};
    }
}

}  // namespace

ListEntries listEntries(const std::vector<const Geometry*>& objects) {
    // Every object's entry in its own place; an object without a finite box is marked and
    // taken out after.
    constexpr uint32_t NotBounded = ~0u;
    ListEntries list;
    std::vector<Entry>& entries = list.entries;
    entries.resize(objects.size());
    constexpr size_t Chunk = 2048;
    forEachChunkOnThreads(objects.size(), Chunk, [&](size_t, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const Bounds b = objects[i]->worldBounds();
            entries[i] =
                finiteBox(b) ? entryOf(b, static_cast<uint32_t>(i)) : Entry{{}, {}, NotBounded};
        }
    });
    size_t bounded = 0;
    for (uint32_t i = 0; i < entries.size(); ++i) {
        if (entries[i].position == NotBounded) {
            list.unboxed.push_back(i);
        } else {
            entries[bounded++] = entries[i];
        }
    }
    entries.resize(bounded);
    return list;
}

BinaryHierarchy buildBinary(const std::vector<const Geometry*>& objects, std::vector<Entry> entries,
                            bool withFaces) {
    const auto total = static_cast<uint32_t>(entries.size());
    // A hierarchy far larger than the caches spends its time loading nodes: fewer, fuller
    // leaves pay there, while smaller ones are quicker with leaves of one packet.
    BuildRules rules{!withFaces,
                     total >= LargeList ? LeafRule{LargeLeafEntries, MaxLeafEntries}
                                        : LeafRule{SmallLeafEntries, 0},
                     {}};
    // Faces may be split where the boxes of an object split overlap, adding up to
    // SpatialBudget references per entry in all.
    const SplittableFaces faces(objects);
    uint32_t budget = 0;
    if (withFaces) {
        FloatBox rootBox = entries[0].box;
        for (const Entry& e : entries) {
            rootBox = enclosing(rootBox, e.box);
        }
        rules.spatial.faces = &faces;
        rules.spatial.rootArea = halfArea(rootBox);
        budget = static_cast<uint32_t>(total * SpatialBudget);
    }
    // The first levels are split here; the subtrees below them, over disjoint stretches of
    // the entries, are built on several threads and then appended one after another. Lists of
    // a few thousand entries (ten thousand spheres) are split into subtrees of at least 512,
    // longer ones of at least 4096; small lists are not worth a thread.
    const uint32_t deferBelow = std::max<uint32_t>(total >= 4 * 4096 ? 4096 : 512, total / 8);
    BuildOutput top;
    top.binary.reserve(64);
    std::vector<BuildTask> stack;
    stack.push_back(
        {0, 0, std::make_shared<std::vector<Entry>>(std::move(entries)), 0, total, 0, budget});
    std::vector<BuildTask> deferred;
    growHierarchy(stack, top, deferBelow, total >= 4 * deferBelow ? &deferred : nullptr, rules);
    std::vector<BuildOutput> parts = buildSubtrees(deferred, rules);
    appendSubtrees(top, parts, deferred, rules.pairBoxes);
    return BinaryHierarchy{std::move(top.binary), std::move(top.order)};
}

}  // namespace accel
