// Double-precision vectors for points, directions, normals and colours.
#pragma once

#include <cmath>

// Does component-wise arithmetic on three or four doubles held by value, with no tolerances or
// range checks. The compound operators change their left operand and return it, while the free
// functions return new values. lengthSquared feeds length, which in turn feeds normalize.
struct Vec3 {
    double x = 0, y = 0, z = 0;

    constexpr Vec3() = default;
    constexpr Vec3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

    /// Component by index: 0 = x, 1 = y, 2 = z.
    double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    // Returns a reference into this vector, so r.row[i][j] can be assigned in place. An index
    // other than 0 or 1 reaches z.
    double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }

    Vec3& operator+=(const Vec3& b) {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    // s is a copy, so a vector may be scaled by one of its own components.
    Vec3& operator*=(double s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    /// Divides each component (a true division, not a multiplication by 1/s).
    Vec3& operator/=(double s) {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }
};

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(const Vec3& a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(double s, const Vec3& a) { return {s * a.x, s * a.y, s * a.z}; }
inline Vec3 operator*(const Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator/(const Vec3& a, double s) { return {a.x / s, a.y / s, a.z / s}; }
// Exact comparison: 0.0 equals -0.0, and a vector holding a NaN is unequal even to itself.
inline bool operator==(const Vec3& a, const Vec3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
inline bool operator!=(const Vec3& a, const Vec3& b) { return !(a == b); }

inline double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Order matters: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and swapping them flips the sign.
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double lengthSquared(const Vec3& a) { return a.x * a.x + a.y * a.y + a.z * a.z; }
inline double length(const Vec3& a) { return std::sqrt(lengthSquared(a)); }
/// Unit vector along a; the zero vector gives not-a-number components, by design unguarded.
inline Vec3 normalize(const Vec3& a) {
    double len = length(a);
    return {a.x / len, a.y / len, a.z / len};
}
// Keeps apart the products that dot adds: (1, 2, 3) and (4, 5, 6) give (4, 10, 18), not 32.
inline Vec3 componentProduct(const Vec3& a, const Vec3& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}

struct Vec4 {
    double x = 0, y = 0, z = 0, w = 0;

    constexpr Vec4() = default;
    constexpr Vec4(double x_, double y_, double z_, double w_) : x(x_), y(y_), z(z_), w(w_) {}

    double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }

    /// The first three components; w is dropped.
    Vec3 xyz() const { return {x, y, z}; }
};

inline double dot(const Vec4& a, const Vec4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
inline Vec4 operator*(double s, const Vec4& a) { return {s * a.x, s * a.y, s * a.z, s * a.w}; }
inline Vec4 operator-(const Vec4& a, const Vec4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
// Chooses each component separately, so the result may equal neither argument: (1, 5, 0, 0) and
// (2, 3, 0, 0) give (1, 3, 0, 0). A NaN on either side fails the test and takes b's component.
inline Vec4 componentMin(const Vec4& a, const Vec4& b) {
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z,
            a.w < b.w ? a.w : b.w};
}
inline Vec4 componentMax(const Vec4& a, const Vec4& b) {
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z,
            a.w > b.w ? a.w : b.w};
}
