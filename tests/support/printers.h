// Readable test output for the vector types.
#pragma once

#include <ostream>

#include "math/vec.h"

inline void PrintTo(const Vec3& v, std::ostream* os) {
    *os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
