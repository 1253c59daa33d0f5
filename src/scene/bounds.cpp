// The slab test of axis-aligned boxes.
#include "scene/bounds.h"

bool Bounds::intersect(const Ray& ray, double& tMin, double& tMax) const {
    tMin = -1e308;
    tMax = 1e308;
    for (int a = 0; a < 3; ++a) {
        const double o = ray.origin[a];
        const double d = ray.direction[a];
        if (d == 0.0) {
            continue;
        }
        double t1 = (min[a] - o) / d;
        double t2 = (max[a] - o) / d;
        if (t1 > t2) {
            const double tmp = t1;
            t1 = t2;
            t2 = tmp;
        }
        if (t1 > tMin) {
            tMin = t1;
        }
        if (t2 < tMax) {
            tMax = t2;
        }
        if (tMin > tMax) {
            return false;
        }
        if (tMax < 0) {
            return false;
        }
    }
    return true;
}
