// Times orv's nearest-hit query on a scene's primary rays and one shadow ray per hit.
//
// Usage: orv_query_probe scene.ray width [threads]
// Prints key-value lines: the load and preparation time, the ray counts and, for one thread
// and for the given count (default: every hardware thread), the queries per second.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "engine/ray_tracer.h"
#include "parser/scene_loader.h"
#include "scene/light.h"
#include "scene/scene.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// Runs every ray through the query on the given number of threads, chunks claimed one at a
/// time; returns the number of hits so that the work cannot be optimised away.
size_t runQueries(const Scene& scene, const std::vector<Ray>& rays, int threads) {
    constexpr size_t Chunk = 1024;
    std::atomic<size_t> next{0};
    std::atomic<size_t> hits{0};
    auto work = [&]() {
        size_t mine = 0;
        Intersection rec;
        for (;;) {
            const size_t begin = next.fetch_add(Chunk);
            if (begin >= rays.size()) {
                break;
            }
            const size_t end = std::min(rays.size(), begin + Chunk);
            for (size_t k = begin; k < end; ++k) {
                mine += scene.intersect(rays[k], rec) ? 1 : 0;
            }
        }
        hits += mine;
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) {
        pool.emplace_back(work);
    }
    work();
    for (auto& t : pool) {
        t.join();
    }
    return hits;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s scene.ray width [threads]\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[2]);
    int threads =
        argc > 3 ? std::atoi(argv[3]) : static_cast<int>(std::thread::hardware_concurrency());
    threads = std::max(threads, 1);

    const auto loadStart = Clock::now();
    std::unique_ptr<Scene> scene = readSceneFile(argv[1]);
    if (!scene) {
        return 1;
    }
    scene->prepareScene();
    const double loadSeconds = secondsSince(loadStart);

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
        if (scene->intersect(ray, rec)) {
            const Vec3 P = ray.at(rec.t);
            const Vec3 L = light->directionToLight(P);
            shadow.emplace_back(P + SurfaceEpsilon * L, L);
        }
    }
    std::vector<Ray> all = primary;
    all.insert(all.end(), shadow.begin(), shadow.end());

    std::printf("scene %s\nwidth %d\nheight %d\nload_seconds %.3f\n", argv[1], width, height,
                loadSeconds);
    std::printf("primary_rays %zu\nprimary_hits %zu\nshadow_rays %zu\n", primary.size(),
                shadow.size(), shadow.size());
    std::vector<int> counts = {1};
    if (threads > 1) {
        counts.push_back(threads);
    }
    for (int n : counts) {
        // Repeat short passes until a second has gone by; report the best pass.
        double best = 1e300;
        size_t hits = 0;
        const auto total = Clock::now();
        do {
            const auto start = Clock::now();
            hits = runQueries(*scene, all, n);
            best = std::min(best, secondsSince(start));
        } while (secondsSince(total) < 1.0);
        std::printf("threads %d seconds %.4f queries_per_second %.0f hits %zu\n", n, best,
                    static_cast<double>(all.size()) / best, hits);
    }
    return 0;
}
