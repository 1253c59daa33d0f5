// A node of the transform tree: complete local-to-world matrix, inverse and normal matrix.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "math/matrix.h"

class Transform {
public:
    Mat4 matrix;        ///< local to world, ancestors included
    Mat4 inverse;       ///< world to local
    Mat3 normalMatrix;  ///< transpose(inverse(upper3x3(matrix)))
    /// The world normals of the local -z and +z, worked out as worldNormal works out any other
    /// (the faces of squares and of caps, which most hits of a floor complete).
    Vec3 zNormal[2];
    Transform* parent = nullptr;
    std::vector<std::unique_ptr<Transform>> children;

    /// The root: identity matrices, no parent.
    Transform();
    /// A node below parent (may be null) with the given local matrix; may raise
    /// SingularMatrixException, leaving nothing behind.
    Transform(Transform* parent, const Mat4& localMatrix);
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;
    ~Transform();

    /// The unit world normal of the local normal n: normalize(normalMatrix * n), looked up for
    /// the exact vectors (+0, +0, -1) and (+0, +0, 1), whose result it holds to the bit.
    Vec3 worldNormal(const Vec3& n) const {
        uint64_t x, y;
        std::memcpy(&x, &n.x, sizeof x);
        std::memcpy(&y, &n.y, sizeof y);
        if ((x | y) == 0 && (n.z == 1 || n.z == -1)) {
            return zNormal[n.z > 0];
        }
        return mappedNormal(n);
    }
    Vec3 mappedNormal(const Vec3& n) const { return normalize(normalMatrix * n); }

    /// Creates a child node with the given local matrix and appends it to children.
    Transform* makeChild(const Mat4& localMatrix);

private:
    void fillZNormals();
};
