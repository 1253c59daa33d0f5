// Transform-tree nodes.
#include "scene/transform.h"

// Composes each node's world matrix from its parent's once, at construction, so changing a
// parent's matrix later leaves existing children as they were.
Transform::Transform() { fillZNormals(); }

// matrix must stay declared before inverse and normalMatrix, whose initialisers read it.
Transform::Transform(Transform* parentNode, const Mat4& localMatrix)
    : matrix(parentNode ? parentNode->matrix * localMatrix : localMatrix),
      inverse(::inverse(matrix)),
      normalMatrix(transpose(::inverse(upper3x3(matrix)))),
      parent(parentNode) {
    fillZNormals();
}

void Transform::fillZNormals() {
    zNormal[0] = mappedNormal(Vec3(0, 0, -1));
    zNormal[1] = mappedNormal(Vec3(0, 0, 1));
}

Transform::~Transform() {
    // Children go first, in list order, each taking its own subtree with it.
    for (auto& child : children) {
        child.reset();
    }
}

Transform* Transform::makeChild(const Mat4& localMatrix) {
    auto child = std::make_unique<Transform>(this, localMatrix);
    children.push_back(std::move(child));
    // Stays valid as children grows: reallocation moves the unique_ptrs, not the nodes.
    return children.back().get();
}
