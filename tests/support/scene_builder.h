// Scenes built in code for the engine tests: matrices, materials, shapes, lights, settings.
#pragma once

#include <cmath>
#include <memory>
#include <utility>

#include "math/matrix.h"
#include "scene/accel/build_hit_search.h"
#include "scene/light.h"
#include "scene/material.h"
#include "scene/scene.h"
#include "scene/shapes/sphere.h"
#include "scene/shapes/square.h"
#include "settings/render_settings.h"
#include "support/printers.h"

namespace testing_support {

inline Mat4 translation(const Vec3& t) {
    return Mat4({1, 0, 0, t.x}, {0, 1, 0, t.y}, {0, 0, 1, t.z}, {0, 0, 0, 1});
}

inline Mat4 scaling(const Vec3& s) {
    return Mat4({s.x, 0, 0, 0}, {0, s.y, 0, 0}, {0, 0, s.z, 0}, {0, 0, 0, 1});
}

/// Right-handed rotation about a unit axis.
inline Mat4 rotation(const Vec3& axis, double degrees) {
    const double a = degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(a), s = std::sin(a), k = 1 - c;
    const double x = axis.x, y = axis.y, z = axis.z;
    return Mat4({c + x * x * k, x * y * k - z * s, x * z * k + y * s, 0},
                {y * x * k + z * s, c + y * y * k, y * z * k - x * s, 0},
                {z * x * k - y * s, z * y * k + x * s, c + z * z * k, 0}, {0, 0, 0, 1});
}

/// A material with only the named colours set, for one-line scene descriptions.
struct MaterialRecipe {
    Material m;
    MaterialRecipe& emissive(const Vec3& c) { return m.emissive = c, *this; }
    MaterialRecipe& ambient(const Vec3& c) { return m.ambient = c, *this; }
    MaterialRecipe& diffuse(const Vec3& c) { return m.diffuse = c, *this; }
    MaterialRecipe& specular(const Vec3& c) { return m.specular = c, *this; }
    MaterialRecipe& reflective(const Vec3& c) { return m.reflective = c, *this; }
    MaterialRecipe& transmissive(const Vec3& c) { return m.transmissive = c, *this; }
    MaterialRecipe& shininess(double s) { return m.shininess = s, *this; }
    MaterialRecipe& index(double i) { return m.index = i, *this; }
    operator const Material&() const { return m; }
};

inline Vec3 grey(double v) { return Vec3(v, v, v); }

/// Builds a scene the way the loader does: a transform node per object under the root, the
/// object placed under its node before it is added.
class SceneBuilder {
public:
    std::unique_ptr<Scene> scene = std::make_unique<Scene>();

    template <typename Shape, typename... Args>
    Shape& add(const Mat4& local, const Material& m, Args&&... args) {
        auto shape = std::make_unique<Shape>(scene.get(), std::make_unique<Material>(m),
                                             std::forward<Args>(args)...);
        shape->setTransform(scene->getTransformRoot()->makeChild(local));
        Shape& ref = *shape;
        scene->addObject(std::move(shape));
        return ref;
    }

    Sphere& sphere(const Vec3& centre, double radius, const Material& m) {
        return add<Sphere>(translation(centre) * scaling(grey(radius)), m);
    }
    Square& square(const Mat4& local, const Material& m) { return add<Square>(local, m); }

    PointLight& pointLight(const Vec3& position, const Vec3& colour) {
        auto light = std::make_unique<PointLight>(scene.get(), position, colour);
        PointLight& ref = *light;
        scene->addLight(std::move(light));
        return ref;
    }
    DirectionalLight& directionalLight(const Vec3& direction, const Vec3& colour) {
        auto light = std::make_unique<DirectionalLight>(scene.get(), direction, colour);
        DirectionalLight& ref = *light;
        scene->addLight(std::move(light));
        return ref;
    }

    /// Prepares the scene once and returns it for queries.
    Scene& prepared() {
        if (!scene->hitSearch) {
            scene->prepareScene(accel::buildHitSearch);
        }
        return *scene;
    }
    /// Hands the unprepared scene over, for RayTracer::setScene.
    std::unique_ptr<Scene> release() { return std::move(scene); }
};

/// The settings batch mode renders with, at a depth limit: what a test uses unless it asks for
/// more. A default RenderSettings holds the interface's defaults.
inline RenderSettings batchSettings(int depth = 0) { return RenderSettings::batch(depth); }

}  // namespace testing_support
