// The world-to-local mapping of rays.
#include "scene/mapped_ray.h"

MappedRay MappedRay::map(const Transform& node, const Ray& ray) {
    const Vec3 o = transformPoint(node.inverse, ray.origin);
    const Vec3 e = transformPoint(node.inverse, ray.origin + ray.direction);
    Vec3 d = e - o;
    const double len = ::length(d);
    d /= len;
    return MappedRay{Ray(o, d), len, &node};
}
