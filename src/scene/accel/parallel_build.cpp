// Building the binary hierarchy: the first levels on this thread, the subtrees below on all
// cores, appended into one array afterwards.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "scene/accel/box_tests.h"
#include "scene/accel/object_bvh.h"
#include "scene/accel/sah_binning.h"
#include "scene/accel/spatial_split.h"
#include "scene/accel/wide_node.h"
#include "scene/scene_element.h"
#include "util/worker_threads.h"

namespace {

using accel::enclosing;
using accel::Entry;
using accel::FloatBox;

// When a run of entries becomes a leaf: always at up to `always` entries, and at up to
// `byCost` when testing them all costs no more than a split's two boxes and what they hold
// (the cost of a box test taken as that of an entry's).
struct LeafRule {
    uint32_t always;
    uint32_t byCost;
};
constexpr uint32_t AreaSplitDepth = ObjectBvh::AreaSplitDepth;

// What one builder writes: binary nodes and leaf entries in walk order.
struct BuildOutput {
    std::vector<ObjectBvh::BinaryNode> binary;
    std::vector<uint32_t> order;
    bool rootLeaf = false;
    uint32_t rootFirst = 0;
    uint32_t rootCount = 0;
};

// The entry of the object at position with the finite world box b.
Entry entryOf(const Bounds& b, uint32_t position) {
    const Bounds p = accel::padded(b);
    constexpr double Largest = std::numeric_limits<float>::max();
    Entry e;
    for (int a = 0; a < 3; ++a) {
        e.box.lo[a] = accel::floatBelow(p.min[a]);
        e.box.hi[a] = accel::floatAbove(p.max[a]);
        const double centre = 0.5 * b.min[a] + 0.5 * b.max[a];  // no overflow near the limits
        e.centre[a] = static_cast<float>(std::min(Largest, std::max(-Largest, centre)));
    }
    e.position = position;
    return e;
}

// Whether any of the objects is a triangle.
bool anyTriangle(const std::vector<const Geometry*>& objects) {
    TriangleRecord probe;
    for (const Geometry* g : objects) {
        if (g->triangleRecord(probe)) {
            return true;
        }
    }
    return false;
}

// The references a task splits live in a store shared with the tasks split from the same
// run; a spatial split makes new stores for its two sides.
using EntryStore = std::shared_ptr<std::vector<Entry>>;

// A task fills one child slot of a node with the entries [begin, end) of its store; the task
// of depth 0 makes the root instead. budget is how many references spatial splits below it
// may add.
struct BuildTask {
    uint32_t node;
    uint32_t slot;
    EntryStore store;
    uint32_t begin, end;
    uint32_t depth;
    uint32_t budget;
};

// What the splits may use beyond the centres: the faces to clip (null for none) and the root
// box's area, against which the overlap of an object split's two boxes is weighed.
struct SpatialContext {
    const accel::SplittableFaces* faces = nullptr;
    double rootArea = 0;
};

// An object split whose two boxes overlap by less than this share of the root's area is
// taken without looking for a spatial one: on meshes of even faces that skips nearly every
// search.
constexpr double SpatialOverlap = 1e-4;
// Runs shorter than this are split by their centres only: near the leaves a spatial split
// rarely pays for its search.
constexpr uint32_t SpatialMinimum = 64;
// Nor unless the object split's two boxes share at least this share of the run's extent
// along its axis: faces all much smaller than their run leave the boxes of an object split
// side by side, with little for a plane to gain.
constexpr double SpatialSpan = 0.25;
// Spatial splits may add up to this many references per entry of the list.
constexpr double SpatialBudget = 0.5;

// The overlap of two boxes, by half area (0 when they are apart).
double overlapArea(const FloatBox& a, const FloatBox& b) {
    FloatBox o;
    for (int k = 0; k < 3; ++k) {
        o.lo[k] = std::max(a.lo[k], b.lo[k]);
        o.hi[k] = std::min(a.hi[k], b.hi[k]);
        if (!(o.lo[k] <= o.hi[k])) {
            return 0;
        }
    }
    return accel::halfArea(o);
}

// The split of a task: by centres, or at a plane with the two sides' references in stores
// of their own.
struct Split {
    double cost = std::numeric_limits<double>::infinity();
    accel::ObjectSplit object{std::numeric_limits<double>::infinity(), -1, 0, {}, {}};
    EntryStore left, right;  ///< set for a spatial split
};

// Finds the cheaper of the best object split and, where the object split's boxes overlap
// and the budget allows, the best spatial split.
Split chooseSplit(const BuildTask& task, const FloatBox& box, const double* cmin,
                  const double* cmax, bool mayUseThreads, const SpatialContext& spatial) {
    Split split;
    split.object =
        accel::findObjectSplit(*task.store, task.begin, task.end, cmin, cmax, mayUseThreads);
    split.cost = split.object.cost;
    if (spatial.faces == nullptr || task.budget == 0 || task.end - task.begin < SpatialMinimum) {
        return split;
    }
    if (split.object.axis >= 0) {
        const double overlap = overlapArea(split.object.left, split.object.right);
        if (overlap <= SpatialOverlap * spatial.rootArea) {
            return split;
        }
        const int a = split.object.axis;
        const double shared =
            static_cast<double>(std::min(split.object.left.hi[a], split.object.right.hi[a])) -
            std::max(split.object.left.lo[a], split.object.right.lo[a]);
        if (shared < SpatialSpan * (static_cast<double>(box.hi[a]) - box.lo[a])) {
            return split;
        }
    }
    const accel::SpatialSplit plane = accel::findSpatialSplit(*task.store, task.begin, task.end,
                                                              box, *spatial.faces, mayUseThreads);
    if (!(plane.cost < split.cost)) {
        return split;
    }
    // Either side holds at most every reference once; room for that is reserved, so the
    // sides are never copied while they grow (pages of a large block never written take no
    // memory).
    const size_t count = task.end - task.begin;
    auto left = std::make_shared<std::vector<Entry>>();
    auto right = std::make_shared<std::vector<Entry>>();
    left->reserve(count);
    right->reserve(count);
    accel::applySpatialSplit(*task.store, task.begin, task.end, plane, *spatial.faces, *left,
                             *right);
    if (left->empty() || right->empty() || left->size() + right->size() > count + task.budget) {
        return split;
    }
    split.cost = plane.cost;
    split.left = std::move(left);
    split.right = std::move(right);
    return split;
}

// Splits the stack's tasks down to leaves. A task below deferBelow entries (and above a
// leaf's size) is handed back in deferred instead, when deferred is given. With pairBoxes,
// leaves start at even places.
void growHierarchy(std::vector<BuildTask>& stack, BuildOutput& out, uint32_t deferBelow,
                   std::vector<BuildTask>* deferred, bool pairBoxes, LeafRule rule,
                   const SpatialContext& spatial) {
    while (!stack.empty()) {
        BuildTask task = std::move(stack.back());
        stack.pop_back();
        std::vector<Entry>& entries = *task.store;
        FloatBox box = entries[task.begin].box;
        double cmin[3], cmax[3];
        for (int a = 0; a < 3; ++a) {
            cmin[a] = cmax[a] = entries[task.begin].centre[a];
        }
        for (uint32_t i = task.begin; i < task.end; ++i) {
            box = enclosing(box, entries[i].box);
            for (int a = 0; a < 3; ++a) {
                cmin[a] = std::min<double>(cmin[a], entries[i].centre[a]);
                cmax[a] = std::max<double>(cmax[a], entries[i].centre[a]);
            }
        }
        const bool isRoot = task.depth == 0;
        if (!isRoot) {
            ObjectBvh::BinaryNode& parent = out.binary[task.node];
            for (int a = 0; a < 3; ++a) {
                parent.lo[a][task.slot] = box.lo[a];
                parent.hi[a][task.slot] = box.hi[a];
            }
        }
        int axis = 0;
        for (int a = 1; a < 3; ++a) {
            if (cmax[a] - cmin[a] > cmax[axis] - cmin[axis]) {
                axis = a;
            }
        }
        const uint32_t count = task.end - task.begin;
        bool makeLeaf = count <= rule.always || cmax[axis] == cmin[axis];
        // A split weighed against a leaf, so that it is not worked out twice.
        bool weighed = false;
        Split split;
        uint32_t mid = 0;
        if (!makeLeaf && count <= rule.byCost && task.depth < AreaSplitDepth) {
            split = chooseSplit(task, box, cmin, cmax, false, spatial);
            weighed = true;
            if (!split.left) {
                mid = accel::applyObjectSplit(entries, task.begin, task.end, cmin, cmax, axis,
                                              split.object);
            }
            const double area = accel::halfArea(box);
            makeLeaf = count * area <= area + split.cost;
        }
        if (makeLeaf) {
            if (pairBoxes && out.order.size() % 2 != 0) {
                out.order.push_back(out.order.back());
            }
            const auto first = static_cast<uint32_t>(out.order.size());
            for (uint32_t i = task.begin; i < task.end; ++i) {
                out.order.push_back(entries[i].position);
            }
            if (isRoot) {
                out.rootLeaf = true;
                out.rootFirst = first;
                out.rootCount = count;
            } else {
                out.binary[task.node].child[task.slot] = first;
                out.binary[task.node].count[task.slot] = count;
            }
            continue;
        }
        if (deferred != nullptr && !isRoot && count < deferBelow) {
            deferred->push_back(std::move(task));
            continue;
        }
        // Only the first levels, split before the subtrees go to threads, bin on threads.
        if (!weighed) {
            if (task.depth < AreaSplitDepth) {
                split = chooseSplit(task, box, cmin, cmax, deferred != nullptr, spatial);
            }
            if (!split.left) {
                mid = accel::applyObjectSplit(entries, task.begin, task.end, cmin, cmax, axis,
                                              split.object);
            }
        }
        const auto inner = static_cast<uint32_t>(out.binary.size());
        out.binary.push_back(ObjectBvh::BinaryNode{});
        if (!isRoot) {
            out.binary[task.node].child[task.slot] = inner;
            out.binary[task.node].count[task.slot] = 0;
        }
        if (split.left) {
            // The budget left over is shared by the sides as their references are.
            const auto nl = static_cast<uint32_t>(split.left->size());
            const auto nr = static_cast<uint32_t>(split.right->size());
            const uint32_t rest = task.budget - (nl + nr - count);
            const auto leftBudget =
                static_cast<uint32_t>(static_cast<uint64_t>(rest) * nl / (nl + nr));
            task.store.reset();
            stack.push_back({inner, 1, split.right, 0, nr, task.depth + 1, rest - leftBudget});
            stack.push_back({inner, 0, split.left, 0, nl, task.depth + 1, leftBudget});
            continue;
        }
        const auto leftBudget =
            static_cast<uint32_t>(static_cast<uint64_t>(task.budget) * (mid - task.begin) / count);
        stack.push_back(
            {inner, 1, task.store, mid, task.end, task.depth + 1, task.budget - leftBudget});
        stack.push_back({inner, 0, task.store, task.begin, mid, task.depth + 1, leftBudget});
    }
}

}  // namespace

void ObjectBvh::build(const std::vector<const Geometry*>& objects) {
    nodes.clear();
    order.clear();
    leafObjects.clear();
    triangles.clear();
    packets.clear();
    leafBoxes.clear();
    flatBoxes.clear();
    flatMask = 0;
    alwaysTested.clear();
    earlyOther = nullptr;
    rootLeaf = false;
    flat = false;
    // Every object's entry in its own place, worked out on all cores (a million world boxes
    // take a while on one); an object without a finite box is marked and taken out after.
    constexpr uint32_t NotBounded = ~0u;
    std::vector<Entry> entries(objects.size());
    {
        constexpr size_t Chunk = 2048;
        forEachChunkOnThreads(objects.size(), Chunk, [&](size_t, size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) {
                const Bounds b = objects[i]->worldBounds();
                entries[i] = accel::finiteBox(b) ? entryOf(b, static_cast<uint32_t>(i))
                                                 : Entry{{}, {}, NotBounded};
            }
        });
    }
    size_t bounded = 0;
    for (uint32_t i = 0; i < entries.size(); ++i) {
        if (entries[i].position == NotBounded) {
            alwaysTested.push_back(i);
        } else {
            entries[bounded++] = entries[i];
        }
    }
    entries.resize(bounded);
    if (entries.empty()) {
        return;
    }
    if (entries.size() <= FlatLimit) {
        // A handful of objects: one leaf of them all, in list order, whose exact boxes the
        // walk tests in one sweep, eight at a time (four on the narrower paths); a mask keeps
        // the lanes beyond the last entry out.
        flatBoxes.resize((entries.size() + 7) / 8);
        for (size_t k = 0; k < entries.size(); ++k) {
            order.push_back(entries[k].position);
            const Bounds box = accel::padded(objects[entries[k].position]->worldBounds());
            for (int a = 0; a < 3; ++a) {
                flatBoxes[k / 8].lo[a][k % 8] = box.min[a];
                flatBoxes[k / 8].hi[a][k % 8] = box.max[a];
            }
        }
        flat = true;
        flatMask = entries.size() >= 32 ? ~0u : (1u << entries.size()) - 1;
        rootLeaf = true;
        rootFirst = 0;
        rootCount = static_cast<uint32_t>(entries.size());
        layOutLeaves(objects);
        return;
    }
    // The walk tests the boxes of leaf entries two at a time, so leaves start at even places,
    // unless the entries are tested from their triangle records.
    const bool pairBoxes = !anyTriangle(objects);
    // The first levels are split here; the subtrees below them, over disjoint stretches of
    // the entries, are built on several threads and then appended one after another.
    BuildOutput top;
    top.binary.reserve(64);
    std::vector<BuildTask> deferred;
    const uint32_t total = static_cast<uint32_t>(entries.size());
    // Lists of a few thousand entries (ten thousand spheres) are split into subtrees of at
    // least 512, longer ones of at least 4096.
    const uint32_t deferBelow = std::max<uint32_t>(total >= 4 * 4096 ? 4096 : 512, total / 8);
    // Faces may be split where the boxes of an object split overlap, adding up to
    // SpatialBudget references per entry in all.
    const accel::SplittableFaces faces(objects);
    SpatialContext spatial;
    uint32_t budget = 0;
    if (!pairBoxes) {
        FloatBox rootBox = entries[0].box;
        for (const Entry& e : entries) {
            rootBox = enclosing(rootBox, e.box);
        }
        spatial.faces = &faces;
        spatial.rootArea = accel::halfArea(rootBox);
        budget = static_cast<uint32_t>(total * SpatialBudget);
    }
    std::vector<BuildTask> stack;
    stack.push_back(
        {0, 0, std::make_shared<std::vector<Entry>>(std::move(entries)), 0, total, 0, budget});
    // A hierarchy far larger than the caches spends its time loading nodes: fewer, fuller
    // leaves pay there, while smaller ones are quicker with leaves of one packet.
    const LeafRule rule = total >= ObjectBvh::LargeList
                              ? LeafRule{ObjectBvh::LargeLeafEntries, ObjectBvh::MaxLeafEntries}
                              : LeafRule{ObjectBvh::SmallLeafEntries, 0};
    // Small lists are not worth a thread.
    growHierarchy(stack, top, deferBelow, total >= 4 * deferBelow ? &deferred : nullptr, pairBoxes,
                  rule, spatial);
    if (top.rootLeaf) {
        rootLeaf = true;
        rootFirst = top.rootFirst;
        rootCount = top.rootCount;
    }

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
    std::atomic<size_t> next{0};
    // Running out of memory on a worker must not end the program: the first failure is
    // carried over and raised here once every worker has stopped.
    std::mutex failureLock;
    std::exception_ptr failure;
    auto worker = [&] {
        try {
            for (size_t k; (k = next.fetch_add(1)) < deferred.size();) {
                // The subtree hangs from slot 0 of a stand-in parent, node 0 of its own output.
                BuildOutput& part = parts[k];
                // Room for the most a subtree can need (a node per entry, a padding entry per
                // leaf), so the arrays are never copied while they grow; pages never written
                // take no memory.
                const size_t count = deferred[k].end - deferred[k].begin + deferred[k].budget;
                part.binary.reserve(count + 1);
                part.order.reserve(2 * count);
                part.binary.push_back(BinaryNode{});
                BuildTask task = std::move(deferred[k]);
                task.node = 0;
                task.slot = 0;
                std::vector<BuildTask> local;
                local.push_back(std::move(task));
                growHierarchy(local, part, 0, nullptr, pairBoxes, rule, spatial);
            }
        } catch (...) {
            next = deferred.size();
            std::lock_guard<std::mutex> lock(failureLock);
            if (!failure) {
                failure = std::current_exception();
            }
        }
    };
    runOnThreads(std::min<size_t>(deferred.size(), workerThreadCount()), worker);
    firstLevelStores.clear();
    if (failure) {
        std::rethrow_exception(failure);
    }
    // Everything the entries held is in the parts now; their memory is gone before the parts
    // are put together, which is when a large build needs the most.

    // Append each part, shifting its node and entry numbers, and hang it from its parent.
    std::vector<BinaryNode> binary = std::move(top.binary);
    order = std::move(top.order);
    // Reserved once, so that appending never holds two copies of the arrays.
    size_t nodeTotal = binary.size(), entryTotal = order.size() + 1;
    for (const BuildOutput& part : parts) {
        nodeTotal += part.binary.size() - 1;
        entryTotal += part.order.size() + 1;
    }
    binary.reserve(nodeTotal);
    order.reserve(entryTotal);
    for (size_t k = 0; k < parts.size(); ++k) {
        BuildOutput& part = parts[k];
        if (pairBoxes && order.size() % 2 != 0) {
            order.push_back(order.back());
        }
        const auto nodeShift = static_cast<uint32_t>(binary.size()) - 1;  // stand-in dropped
        const auto entryShift = static_cast<uint32_t>(order.size());
        auto shifted = [&](uint32_t child, uint32_t count) {
            return count == 0 ? child + nodeShift : child + entryShift;
        };
        BinaryNode& parent = binary[deferred[k].node];
        const BinaryNode& standIn = part.binary[0];
        for (int a = 0; a < 3; ++a) {
            parent.lo[a][deferred[k].slot] = standIn.lo[a][0];
            parent.hi[a][deferred[k].slot] = standIn.hi[a][0];
        }
        parent.child[deferred[k].slot] = shifted(standIn.child[0], standIn.count[0]);
        parent.count[deferred[k].slot] = standIn.count[0];
        for (size_t n = 1; n < part.binary.size(); ++n) {
            BinaryNode node = part.binary[n];
            for (int c = 0; c < 2; ++c) {
                node.child[c] = shifted(node.child[c], node.count[c]);
            }
            binary.push_back(node);
        }
        order.insert(order.end(), part.order.begin(), part.order.end());
        part = BuildOutput{};
    }
    if (!rootLeaf) {
        collapse(binary);
    }
    std::vector<BinaryNode>().swap(binary);
    layOutLeaves(objects);
}

void ObjectBvh::layOutLeaves(const std::vector<const Geometry*>& objects) {
    const size_t count = order.size();
    leafObjects.resize(count);
    for (size_t k = 0; k < count; ++k) {
        leafObjects[k] = objects[order[k]];
    }
    TriangleRecord probe;
    bool anyTriangle = false;
    for (const Geometry* g : leafObjects) {
        if (g->triangleRecord(probe)) {
            anyTriangle = true;
            break;
        }
    }
    // The walk reads the entries' boxes in pairs unless the leaves are packets of faces or
    // the list is swept flat.
    if ((!anyTriangle || rootLeaf) && !flat) {
        leafBoxes.resize((count + 1) / 2);
        // On all cores, in stretches of an even length so that no pair is shared.
        constexpr size_t Chunk = 2048;
        forEachChunkOnThreads(count, Chunk, [&](size_t, size_t from, size_t to) {
            for (size_t k = from; k < to; ++k) {
                const Bounds box = accel::padded(leafObjects[k]->worldBounds());
                for (int a = 0; a < 3; ++a) {
                    leafBoxes[k / 2].lo[a][k % 2] = box.min[a];
                    leafBoxes[k / 2].hi[a][k % 2] = box.max[a];
                }
            }
        });
    }
    if (!anyTriangle) {
        return;
    }
    if (!rootLeaf || rootCount > FlatLimit) {
        // The walk reads every leaf from its packets; a leaf's child index becomes its first
        // packet's.
        std::vector<accel::LeafPackets::Leaf> leaves;
        if (rootLeaf) {
            leaves.push_back({rootFirst, rootCount, &rootFirst});
        }
        for (accel::WideNode& node : nodes) {
            for (uint32_t k = 0; k < node.used(); ++k) {
                if (node.count[k] > 0) {
                    leaves.push_back({node.child[k], node.count[k], &node.child[k]});
                }
            }
        }
        packets.build(leafObjects, std::move(leaves));
        chooseEarlyOther();
        return;
    }
    // A small list swept flat: its faces keep records of their own.
    triangles.resize(count);
    for (size_t k = 0; k < count; ++k) {
        TriangleRecord& record = triangles[k];
        if (!leafObjects[k]->triangleRecord(record)) {
            record = TriangleRecord{};
        }
    }
}

void ObjectBvh::chooseEarlyOther() {
    earlyOther = nullptr;
    if (rootLeaf || nodes.empty() || packets.empty()) {
        return;
    }
    auto halfArea = [](const double* lo, const double* hi) {
        const double dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
        return dx * dy + dy * dz + dz * dx;
    };
    const accel::WideNode& root = nodes.front();
    double lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = root.lo[a][0];
        hi[a] = root.hi[a][0];
        for (uint32_t k = 1; k < root.used(); ++k) {
            lo[a] = std::min<double>(lo[a], root.lo[a][k]);
            hi[a] = std::max<double>(hi[a], root.hi[a][k]);
        }
    }
    // A box with half the root's surface area is met by about half the rays that meet the
    // root; below that, the mapping would more often be wasted than used.
    double widest = 0.5 * halfArea(lo, hi);
    const Transform* meshNode = packets.packets.front().node;
    for (const accel::LeafPackets::Other& other : packets.others) {
        const Transform* node = leafObjects[other.entry]->transform;
        const double area = halfArea(other.lo, other.hi);
        if (node != meshNode && area >= widest) {
            widest = area;
            earlyOther = node;
        }
    }
}
