// The choice of the node test at run time: the widest the processor runs, unless forced.
#include "scene/accel/node_test.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace accel {

namespace {

// An infinite cut leaves the far bound to the box's own planes, so a box counts at whatever
// distance the ray enters it.
int portableTest(const NodeRay& r, const WideNode& n, float* tNear) {
    return portableNodeTest(r, n, std::numeric_limits<float>::infinity(), tNear);
}

#ifdef ORV_NODE_TEST_X86

int sse2Test(const NodeRay& r, const WideNode& n, float* tNear) {
    return sse2NodeTest(r, n, std::numeric_limits<float>::infinity(), tNear);
}

// The target attribute lets the AVX2 body be inlined here while the rest of the file builds for
// the baseline processor.
__attribute__((target("avx2"))) int avx2Test(const NodeRay& r, const WideNode& n, float* tNear) {
    return avx2NodeTest(r, n, std::numeric_limits<float>::infinity(), tNear);
}

#endif

// A function-local static is built on the first call, so even another file's static initialiser
// can ask for the test.
SimdChoice<NodeTest>& choice() {
#ifdef ORV_NODE_TEST_X86
    static SimdChoice<NodeTest> c{avx2Test, sse2Test, portableTest};
#else
    // Without the x86 bodies each slot holds the portable test.
    static SimdChoice<NodeTest> c{portableTest, portableTest, portableTest};
#endif
    return c;
}

}  // namespace

NodeTest nodeTest() { return choice().get(); }

NodeTestPath nodeTestPath() { return choice().current(); }

void forceNodeTestPath(NodeTestPath path) { choice().force(path); }

}  // namespace accel
