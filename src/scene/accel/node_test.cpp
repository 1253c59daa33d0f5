// The choice of the node test at run time: the widest the processor runs, unless forced.
#include "scene/accel/node_test.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

NodeTestPath widestSupported() {
#ifdef ORV_NODE_TEST_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        return NodeTestPath::Avx2;
    }
    return NodeTestPath::Sse2;
#else
    return NodeTestPath::Portable;
#endif
}

NodeTestPath supportedAtMost(NodeTestPath wanted) {
    const NodeTestPath widest = widestSupported();
    return static_cast<int>(wanted) < static_cast<int>(widest) ? widest : wanted;
}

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

NodeTestPath initialPath() {
    const char* named = std::getenv("ORV_NODE_TEST");
    if (named != nullptr) {
        if (std::strcmp(named, "sse2") == 0) {
            return supportedAtMost(NodeTestPath::Sse2);
        }
        if (std::strcmp(named, "portable") == 0) {
            return NodeTestPath::Portable;
        }
    }
    return widestSupported();
}

std::atomic<NodeTestPath>& currentPath() {
    static std::atomic<NodeTestPath> path{initialPath()};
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
    const NodeTestPath used = supportedAtMost(path);
    currentPath().store(used);
    currentTest().store(implementation(used));
}

}  // namespace accel
