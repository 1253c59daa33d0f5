// The choice of the node test at run time: the widest the processor runs, unless forced.
#include "scene/accel/node_test.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <limits>

namespace accel {

namespace {

int portableTest(const NodeRay& r, const WideNode& n, float* tNear) {
    return portableNodeTest(r, n, std::numeric_limits<float>::infinity(), tNear);
}

#ifdef ORV_NODE_TEST_X86

int sse2Test(const NodeRay& r, const WideNode& n, float* tNear) {
    return sse2NodeTest(r, n, std::numeric_limits<float>::infinity(), tNear);
}

__attribute__((target("avx2"))) int avx2Test(const NodeRay& r, const WideNode& n, float* tNear) {
    return avx2NodeTest(r, n, std::numeric_limits<float>::infinity(), tNear);
}

#endif

NodeTest implementation(NodeTestPath path) {
    switch (path) {
#ifdef ORV_NODE_TEST_X86
        case NodeTestPath::Avx2:
            return avx2Test;
        case NodeTestPath::Sse2:
            return sse2Test;
#endif
        default:
            return portableTest;
    }
}

std::atomic<NodeTestPath>& currentPath() {
    static std::atomic<NodeTestPath> path{initialSimdPath()};
    return path;
}

std::atomic<NodeTest>& currentTest() {
    static std::atomic<NodeTest> test{implementation(currentPath().load())};
    return test;
}

}  // namespace

NodeTest nodeTest() { return currentTest().load(std::memory_order_relaxed); }

NodeTestPath nodeTestPath() { return currentPath().load(); }

void forceNodeTestPath(NodeTestPath path) {
    const NodeTestPath used = supportedSimdPath(path);
    currentPath().store(used);
    currentTest().store(implementation(used));
}

}  // namespace accel
