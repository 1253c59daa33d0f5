// A node of the transform tree: complete local-to-world matrix, inverse and normal matrix.
#pragma once

#include <memory>
#include <vector>

#include "math/matrix.h"

class Transform {
public:
    Mat4 matrix;        ///< local to world, ancestors included
    Mat4 inverse;       ///< world to local
    Mat3 normalMatrix;  ///< transpose(inverse(upper3x3(matrix)))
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

    /// Creates a child node with the given local matrix and appends it to children.
    Transform* makeChild(const Mat4& localMatrix);
};
