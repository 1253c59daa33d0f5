// The walk: nearest hit first, children in order of where the ray enters their boxes.
#include "scene/accel/box_tests.h"
#include "scene/accel/object_bvh.h"
#include "scene/accel/wide_node.h"
#include "scene/scene_element.h"

namespace {

using accel::RaySlab;
using accel::searchLimit;
using accel::slab;
using accel::slabPair;

// A wide node is at least one binary level below its parent and leaves at most seven siblings
// pending, which bounds the stack.
constexpr int StackSize =
    (accel::NodeWidth - 1) * (ObjectBvh::AreaSplitDepth + 32) + accel::NodeWidth;

}  // namespace

bool ObjectBvh::intersect(const std::vector<const Geometry*>& objects, const Ray& ray,
                          Intersection& hitRecord, Intersection& working, MappedRayCache& mapped,
                          double tMax) const {
    bool found = false;
    uint32_t bestPosition = 0;
    // How far along the ray a box may start and still hold something nearer than the best
    // hit so far (or tMax); updated with every better hit.
    double cut = searchLimit(tMax);

    auto test = [&](const Geometry* g, uint32_t position) {
        working.material.reset();
        if (!g->intersectMapped(mapped.forNode(*g->transform), working)) {
            return;
        }
        // The plain loop keeps the earliest of equal hits, so ties go to the lower position.
        // A hit beyond tMax is never recorded: if the nearest hit lies there, none is reported.
        if (!(working.t <= tMax)) {
            return;
        }
        if (!found || working.t < hitRecord.t ||
            (working.t == hitRecord.t && position < bestPosition)) {
            hitRecord = working;
            bestPosition = position;
            found = true;
            cut = searchLimit(hitRecord.t < tMax ? hitRecord.t : tMax);
        }
    };

    // An entry with a triangle record is tested from the record alone; its face is reached
    // only to complete a hit that beats the best so far.
    const TriangleRecord* const records = triangles.empty() ? nullptr : triangles.data();
    auto testRecord = [&](const TriangleRecord& record, uint32_t k, const MappedRay& local) {
        TriangleHit hit;
        if (!intersectTriangle(record, local.ray, hit)) {
            return;
        }
        // The t the face records (its rounded local t over the ray's length), compared as
        // test() compares it.
        const double t = hit.t / local.length;
        if (!(t <= tMax)) {
            return;
        }
        const uint32_t position = order[k];
        if (!found || t < hitRecord.t || (t == hitRecord.t && position < bestPosition)) {
            working.material.reset();
            leafObjects[k]->finishTriangleHit(record, hit, local, working);
            hitRecord = working;
            bestPosition = position;
            found = true;
            cut = searchLimit(hitRecord.t < tMax ? hitRecord.t : tMax);
        }
    };
    auto testTriangle = [&](uint32_t k) {
        const TriangleRecord& record = records[k];
        testRecord(record, k, mapped.forNode(*record.node));
    };

    auto testEntry = [&](uint32_t k) {
        if (records == nullptr || records[k].axis == TriangleRecord::NotATriangle) {
            test(leafObjects[k], order[k]);
        } else {
            testTriangle(k);
        }
    };

    for (uint32_t position : alwaysTested) {
        test(objects[position], position);
    }
    if (order.empty()) {
        return found;
    }
    RaySlab r;
    for (int a = 0; a < 3; ++a) {
        r.origin[a] = ray.origin[a];
        r.inverse[a] = 1.0 / ray.direction[a];
    }
    // A packet's faces pass a single-precision filter first; the exact test, on a record
    // worked out again from the face's corners, decides for those it keeps.
    const accel::LeafFilter leafFilter = accel::leafFilter();
    const Transform* packetNode = nullptr;
    accel::PacketRay packetRay;
    auto testPacket = [&](const accel::LeafPacket& packet) {
        if (packet.lanes == 0) {
            return;
        }
        const MappedRay& local = mapped.forNode(*packet.node);
        if (packet.node != packetNode) {
            packetNode = packet.node;
            packetRay = accel::PacketRay(local.ray);
        }
        int keep = leafFilter(packetRay, packet, accel::packetCut(cut, local.length));
        // A face kept is likely hit, and a hit is finished through the face.
        for (int rest = keep; rest != 0; rest &= rest - 1) {
            const int lane = __builtin_ctz(static_cast<unsigned>(rest));
            packet.prefetchCorners(lane);
            __builtin_prefetch(leafObjects[packet.first + packet.offset[lane]]);
        }
        while (keep != 0) {
            const int lane = __builtin_ctz(static_cast<unsigned>(keep));
            keep &= keep - 1;
            const uint32_t k = packet.first + packet.offset[lane];
            TriangleRecord record;
            if (!packet.record(lane, record)) {
                leafObjects[k]->triangleRecord(record);
            }
            testRecord(record, k, local);
        }
    };
    // Tests the entries of a leaf, each against the best hit so far: from their
    // packets when the hierarchy has them, otherwise two boxes at a time and then their objects.
    auto testLeaf = [&](uint32_t first, uint32_t count) {
        if (!packets.empty()) {
            // The leaf's child index is its first packet's; ask for all of its lines at once.
            const accel::LeafPacket* packet = packets.packets.data() + first;
            const char* line = reinterpret_cast<const char*>(packet);
            for (size_t at = 0; at < sizeof(accel::LeafPacket); at += 64) {
                __builtin_prefetch(line + at);
            }
            __builtin_prefetch(line + sizeof(accel::LeafPacket) - 1);
            const uint32_t otherFirst = packet->other;
            for (;; ++packet) {
                testPacket(*packet);
                if (packet->last) {
                    break;
                }
            }
            if (otherFirst != accel::LeafPackets::None) {
                for (uint32_t i = otherFirst;; ++i) {
                    const accel::LeafPackets::Other& other = packets.others[i];
                    double tNear, tFar;
                    if (slab(r, other.lo, other.hi, tNear, tFar) && tNear <= cut) {
                        test(leafObjects[other.entry], order[other.entry]);
                    }
                    if (other.last) {
                        break;
                    }
                }
            }
            return;
        }
        // The objects of a large scene are rarely in the cache: ask for all of the leaf's at
        // once, so that their loads overlap while the boxes are tested.
        for (uint32_t k = first; k < first + count; ++k) {
            const char* object = reinterpret_cast<const char*>(leafObjects[k]);
            __builtin_prefetch(object);
            __builtin_prefetch(object + 64);
        }
        for (uint32_t k = first; k < first + count; k += 2) {
            const BoxPair& pair = leafBoxes[k / 2];
            double tNear[2];
            int mask = slabPair(r, pair.lo, pair.hi, tNear);
            if (k + 1 >= first + count) {
                mask &= 1;
            }
            if ((mask & 1) && tNear[0] <= cut) {
                test(leafObjects[k], order[k]);
            }
            if ((mask & 2) && tNear[1] <= cut) {
                test(leafObjects[k + 1], order[k + 1]);
            }
        }
    };
    {
        const double lo[3] = {rootBox.min.x, rootBox.min.y, rootBox.min.z};
        const double hi[3] = {rootBox.max.x, rootBox.max.y, rootBox.max.z};
        double tNear, tFar;
        if (!slab(r, lo, hi, tNear, tFar) || !(tNear <= cut)) {
            return found;
        }
    }
    if (rootLeaf && rootCount <= FlatLimit) {
        // Every box in one sweep; the objects whose box the ray meets in the order it meets
        // them, until the best hit lies before the next box.
        uint32_t candidate[FlatLimit];
        double candidateNear[FlatLimit];
        int n = 0;
        for (uint32_t k = rootFirst; k < rootFirst + rootCount; k += 2) {
            const BoxPair& pair = leafBoxes[k / 2];
            double tNear[2];
            int mask = slabPair(r, pair.lo, pair.hi, tNear);
            if (k + 1 >= rootFirst + rootCount) {
                mask &= 1;
            }
            for (int j = 0; j < 2; ++j) {
                if ((mask >> j & 1) && tNear[j] <= cut) {
                    int at = n++;
                    while (at > 0 && candidateNear[at - 1] > tNear[j]) {
                        candidate[at] = candidate[at - 1];
                        candidateNear[at] = candidateNear[at - 1];
                        --at;
                    }
                    candidate[at] = k + j;
                    candidateNear[at] = tNear[j];
                }
            }
        }
        for (int i = 0; i < n && candidateNear[i] <= cut; ++i) {
            testEntry(candidate[i]);
        }
        return found;
    }
    if (rootLeaf) {
        testLeaf(rootFirst, rootCount);
        return found;
    }

    struct Pending {
        uint32_t index;  ///< node, or first entry of a leaf
        uint32_t count;  ///< 0 for a node
        float tNear;
    };
    const accel::NodeTest nodeTest = accel::nodeTest();
    const accel::NodeRay nodeRay(r.origin, r.inverse);
    // The cut in single precision, rounded up so that no box the exact cut admits is dropped.
    double cutOfNodes = cut;
    float nodeCut = accel::floatAbove(cut);
    Pending stack[StackSize];
    int top = 0;
    stack[top++] = {0, 0, 0.0f};
    while (top > 0) {
        const Pending p = stack[--top];
        if (cutOfNodes != cut) {
            cutOfNodes = cut;
            nodeCut = accel::floatAbove(cut);
        }
        if (!(p.tNear <= nodeCut)) {
            continue;
        }
        if (p.count > 0) {
            testLeaf(p.index, p.count);
            continue;
        }
        const accel::WideNode& node = nodes[p.index];
        alignas(32) float tNear[accel::NodeWidth];
        int mask = nodeTest(nodeRay, node, tNear);
        // Push the children worth a look farthest first, so the nearest is searched first.
        int hits[accel::NodeWidth];
        int n = 0;
        while (mask != 0) {
            const int k = __builtin_ctz(static_cast<unsigned>(mask));
            mask &= mask - 1;
            if (!(tNear[k] <= nodeCut)) {
                continue;
            }
            int at = n++;
            while (at > 0 && tNear[hits[at - 1]] < tNear[k]) {
                hits[at] = hits[at - 1];
                --at;
            }
            hits[at] = k;
        }
        for (int i = 0; i < n; ++i) {
            const int k = hits[i];
            stack[top++] = {node.child[k], node.count[k], tNear[k]};
        }
    }
    return found;
}
