// Times orv's nearest-hit query on a scene's primary rays and one shadow ray per hit.
//
// Usage: orv_query_probe scene.ray width [threads]
// Prints key-value lines: the load and preparation time, the ray counts and, for one thread
// and for the given count (default: every hardware thread), the queries per second.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/ray_tracer.h"
#include "parser/scene_loader.h"
#include "probe_common.h"
#include "scene/accel/build_hit_search.h"
#include "scene/light.h"
#include "scene/scene.h"
#include "util/large_blocks.h"

namespace {

/// The batch run's settings: the accelerated search.
const RenderSettings BatchSettings = RenderSettings::batch(0);

/// Every ray through the scene's query on the given number of threads; returns the hits.
size_t runQueries(const Scene& scene, const std::vector<Ray>& rays, int threads) {
    return probe::countHits(rays.size(), threads, [&scene, &rays]() {
        return [&scene, &rays, rec = Intersection()](size_t k) mutable {
            return scene.intersect(rays[k], rec, BatchSettings);
        };
    });
}

}  // namespace

int main(int argc, char** argv) {
    // As orv does, so that the preparation runs as in the program.
    returnLargeBlocksToSystem();
    probe::Arguments args;
    if (!probe::parseArguments(argc, argv, "scene.ray", args)) {
        return 2;
    }
    const int width = args.width;

    const auto loadStart = probe::Clock::now();
    std::unique_ptr<Scene> scene = readSceneFile(argv[1]);
    if (!scene) {
        return 1;
    }
    const auto prepareStart = probe::Clock::now();
    scene->prepareScene(accel::buildHitSearch);
    const double prepareSeconds = probe::secondsSince(prepareStart);
    const double loadSeconds = probe::secondsSince(loadStart);

    const PointLight* light = nullptr;
    for (const auto& l : scene->lights) {
        light = dynamic_cast<const PointLight*>(l.get());
        if (light) {
            break;
        }
    }
    if (!light) {
        std::fprintf(stderr, "%s: the scene has no point light\n", argv[0]);
        return 1;
    }

    // The rays of a render without antialiasing: one per pixel at its lower-left corner.
    const int height = imageHeightFor(width, scene->getCamera().getAspectRatio());
    std::vector<Ray> primary;
    primary.reserve(static_cast<size_t>(width) * height);
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            Ray ray;
            scene->getCamera().primaryRay(static_cast<double>(i) / width,
                                          static_cast<double>(j) / height, ray);
            primary.push_back(ray);
        }
    }
    // One shadow ray per hit, offset toward the light as the point light's own test does.
    std::vector<Ray> shadow;
    for (const Ray& ray : primary) {
        Intersection rec;
        if (scene->intersect(ray, rec, BatchSettings)) {
            const Vec3 P = ray.at(rec.t);
            const Vec3 L = light->directionToLight(P);
            shadow.emplace_back(P + SurfaceEpsilon * L, L);
        }
    }
    std::vector<Ray> all = primary;
    all.insert(all.end(), shadow.begin(), shadow.end());

    std::printf("scene %s\nwidth %d\nheight %d\nload_seconds %.3f\nprepare_seconds %.3f\n", argv[1],
                width, height, loadSeconds, prepareSeconds);
    std::printf("primary_rays %zu\nprimary_hits %zu\nshadow_rays %zu\n", primary.size(),
                shadow.size(), shadow.size());
    probe::reportPasses(all.size(), args.threads,
                        [&](int n) { return runQueries(*scene, all, n); });
    return 0;
}
