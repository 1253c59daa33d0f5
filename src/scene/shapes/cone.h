// A truncated cone along local z: radius bottomRadius at z = 0, topRadius at z = height.
#pragma once

#include "scene/scene_element.h"

class Cone : public MaterialSceneObject {
public:
    /// The end discs exist.
    bool capped;
    /// z of the top end; stored unchanged, a negative value is not made positive.
    double height;
    /// Radius at z = 0 (absolute value of the given radius).
    double bottomRadius;
    /// Radius at z = height (absolute value of the given radius).
    double topRadius;
    /// r(z)^2 = r2Constant + r2Linear * z + r2Quadratic * z^2.
    double r2Constant;
    /// 2 * bottomRadius * (topRadius - bottomRadius) / height; 0 for a height of 0.
    double r2Linear;
    /// ((topRadius - bottomRadius) / height)^2; 0 for a height of 0.
    double r2Quadratic;

    /// A height of 0 gives a cone without side: the two discs coincide in the plane z = 0,
    /// showing a disc of the larger radius when capped, and nothing when open. A negative
    /// height has no side either, while its discs and local box use the negative value.
    Cone(Scene* scene, std::unique_ptr<Material> material, double height, double bottomRadius,
         double topRadius, bool capped);

    /// Nearest of the disc and side hits; on equal t the disc wins.
    bool localIntersect(const Ray& ray, Intersection& hitRecord) const override;
    bool hasLocalBounds() const override { return true; }
    Bounds localBounds() const override;

    /// The end discs; sets only t and N on a hit. Accepts t equal to SurfaceEpsilon.
    /// localIntersect calls it first.
    bool intersectCaps(const Ray& ray, Intersection& hitRecord) const;
    /// The side between z = 0 and z = height; sets only t and N on a hit. The side on its
    /// own, for tests: localIntersect takes bodyParameter and works out bodyNormal only for a
    /// side hit it keeps.
    bool intersectBody(const Ray& ray, Intersection& hitRecord) const;
    /// The first step of intersectBody: the parameter of its hit.
    bool bodyParameter(const Ray& ray, double& t) const;
    /// The second step of intersectBody: the normal at its hit at t.
    Vec3 bodyNormal(const Ray& ray, double t) const;
};
