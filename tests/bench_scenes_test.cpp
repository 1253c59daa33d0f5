// Every benchmark and example scene gives the same picture whatever the thread count, plain and
// antialiased, and whichever search finds the hits; the hierarchy finds exactly the hits of the
// plain loop over the objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/parallel_render.h"
#include "engine/ray_tracer.h"
#include "parser/scene_loader.h"
#include "scene/accel/build_hit_search.h"
#include "scene/light.h"
#include "scene/scene.h"
#include "settings/render_settings.h"
#include "support/scene_builder.h"
#include "support/test_support.h"

namespace {

using testing_support::makeTempDir;
using testing_support::readFile;
using testing_support::runOrv;
using testing_support::runShell;
using testing_support::shellQuote;

struct SceneCase {
    std::string name;
    std::string path;
    int depth;
};

// Small widths keep the plain loop over ten thousand spheres affordable.
constexpr int PictureWidth = 48;
constexpr int QueryWidth = 40;
constexpr int ExampleDepth = 3;

/// The reduced benchmark set (its largest mesh has 10 000 faces), generated once per process,
/// followed by every example scene. ORV_BENCH_SCENES names a folder holding a set the
/// generator wrote before (the full one, say) to take instead. Empty when the generator fails;
/// `problem` then says why.
const std::vector<SceneCase>& allScenes(std::string* problem = nullptr) {
    static std::string why;
    static const std::vector<SceneCase> cases = [] {
        std::vector<SceneCase> list;
        const char* given = std::getenv("ORV_BENCH_SCENES");
        const std::string dir = given != nullptr && *given != '\0' ? given : makeTempDir();
        if (given == nullptr || *given == '\0') {
            const auto gen = runShell(
                "python3 " + shellQuote(std::string(ORV_SOURCE_DIR) + "/bench/generate_scenes.py") +
                " --small " + shellQuote(dir));
            if (gen.status != 0) {
                why = "bench/generate_scenes.py failed (python3 is needed): " + gen.err;
                return list;
            }
        }
        std::istringstream manifest(readFile(dir + "/scenes.tsv"));
        std::string line;
        while (std::getline(manifest, line)) {
            std::istringstream fields(line);
            std::string name, ray, pov, depth;
            std::getline(fields, name, '\t');
            std::getline(fields, ray, '\t');
            std::getline(fields, pov, '\t');
            std::getline(fields, depth, '\t');
            list.push_back({name, dir + "/" + ray, std::stoi(depth)});
        }
        const std::string examples = std::string(ORV_SOURCE_DIR) + "/examples";
        for (const auto& n : testing_support::listFiles(examples, ".ray")) {
            list.push_back({"examples/" + n, examples + "/" + n, ExampleDepth});
        }
        return list;
    }();
    if (problem) {
        *problem = why;
    }
    return cases;
}

// Loads the scene and prepares a picture PictureWidth wide; height receives its height.
void loadAndPrepare(RayTracer& engine, const std::string& path, int& height) {
    ASSERT_TRUE(engine.loadScene(path.c_str())) << path;
    height = imageHeightFor(PictureWidth, engine.aspectRatio());
    ASSERT_TRUE(engine.prepareRender(PictureWidth, height));
}

/// Every thread the machine offers, and at least two so that rows really interleave.
int allThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n < 2 ? 2 : static_cast<int>(n);
}

std::string describe(bool found, const Intersection& rec) {
    if (!found) {
        return "no hit";
    }
    std::ostringstream s;
    s.precision(17);
    s << "object " << rec.object << " t " << rec.t << " N (" << rec.N.x << ", " << rec.N.y << ", "
      << rec.N.z << ")";
    return s.str();
}

TEST(BenchScenesTest, GeneratorWritesTheReducedSet) {
    std::string problem;
    const auto& cases = allScenes(&problem);
    ASSERT_TRUE(problem.empty()) << problem;
    std::vector<std::string> names;
    for (const auto& c : cases) {
        names.push_back(c.name);
    }
    for (const char* expected : {"spheres_10", "spheres_100", "mesh_10k", "glass_d8"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    }
    if (std::getenv("ORV_BENCH_SCENES") == nullptr) {
        // The test set leaves the large meshes out; they would make it slow.
        EXPECT_EQ(std::find(names.begin(), names.end(), "mesh_1m"), names.end());
    }
}

TEST(BenchScenesTest, PictureIsTheSameWithOneThreadAndWithAll) {
    std::string problem;
    const auto& cases = allScenes(&problem);
    ASSERT_FALSE(cases.empty()) << problem;
    const std::string out = makeTempDir();
    // A name starting with '/' would read as an option: run from the root with relative names.
    auto relative = [](const std::string& path) { return shellQuote(path.substr(1)); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string args = "-r " + std::to_string(c.depth) + " -w " +
                                 std::to_string(PictureWidth) + " " + relative(c.path) + " ";
        const std::string one = out + "/one.bmp";
        const std::string all = out + "/all.bmp";
        std::remove(one.c_str());
        std::remove(all.c_str());
        const auto r1 = runOrv(args + relative(one), "/", "ORV_THREADS=1");
        const auto rAll =
            runOrv(args + relative(all), "/", "ORV_THREADS=" + std::to_string(allThreads()));
        EXPECT_EQ(r1.out, "");
        EXPECT_EQ(rAll.out, "");
        const std::string a = readFile(one);
        const std::string b = readFile(all);
        ASSERT_GT(a.size(), 54u) << "no picture written: " << r1.err;
        EXPECT_TRUE(a == b) << "the pictures differ";
        // A black picture would pass the comparison while hiding a broken load or camera.
        EXPECT_NE(a.find_first_not_of('\0', 54), std::string::npos) << "the picture is black";
    }
}

TEST(BenchScenesTest, HierarchyFindsTheHitsOfTheLoopForPrimaryAndSecondaryRays) {
    std::string problem;
    const auto& cases = allScenes(&problem);
    ASSERT_FALSE(cases.empty()) << problem;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Scene> scene = readSceneFile(c.path.c_str());
        ASSERT_TRUE(scene);
        scene->prepareScene(accel::buildHitSearch);
        const Camera& camera = scene->getCamera();
        const int height = imageHeightFor(QueryWidth, camera.getAspectRatio());
        size_t compared = 0, mismatches = 0;
        std::string first;
        auto compare = [&](const Ray& ray, const char* kind) {
            Intersection fast, loop;
            const bool ft = scene->intersectWithHierarchy(ray, fast);
            const bool fl = scene->intersectWithLoop(ray, loop);
            ++compared;
            const bool same =
                ft == fl &&
                (!ft || (fast.object == loop.object && fast.t == loop.t && fast.N == loop.N));
            if (!same && mismatches++ == 0) {
                std::ostringstream s;
                s.precision(17);
                s << kind << " ray from (" << ray.origin.x << ", " << ray.origin.y << ", "
                  << ray.origin.z << ") along (" << ray.direction.x << ", " << ray.direction.y
                  << ", " << ray.direction.z << "): hierarchy " << describe(ft, fast) << ", loop "
                  << describe(fl, loop);
                first = s.str();
            }
            return fl ? std::optional<Intersection>(loop) : std::nullopt;
        };
        for (int j = 0; j < height; ++j) {
            for (int i = 0; i < QueryWidth; ++i) {
                Ray primary;
                camera.primaryRay(static_cast<double>(i) / QueryWidth,
                                  static_cast<double>(j) / height, primary);
                const auto hit = compare(primary, "primary");
                if (!hit) {
                    continue;
                }
                // The rays shading and ray evaluation cast from this hit: one toward every
                // light, and the mirror reflection, which starts on the surface itself.
                const Vec3 P = primary.at(hit->t);
                for (const auto& light : scene->lights) {
                    const Vec3 L = light->directionToLight(P);
                    compare(Ray(P + SurfaceEpsilon * L, L), "shadow");
                }
                const Vec3 d = primary.direction;
                const Vec3 R = normalize(d - 2 * dot(d, hit->N) * hit->N);
                compare(Ray(P, R), "reflected");
            }
        }
        EXPECT_EQ(mismatches, 0u) << "of " << compared << " rays; the first: " << first;
    }
}

TEST(BenchScenesTest, RenderIsTheSameWithAndWithoutTheHierarchyOnOneThreadAndOnAll) {
    std::string problem;
    const auto& cases = allScenes(&problem);
    ASSERT_FALSE(cases.empty()) << problem;
    RenderSettings settings;
    struct Setting {
        const char* name;
        bool hierarchy;
        int threads;
    };
    const Setting matrix[] = {{"hierarchy, one thread", true, 1},
                              {"hierarchy, all threads", true, allThreads()},
                              {"plain loop, one thread", false, 1},
                              {"plain loop, all threads", false, allThreads()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.depthLimit = c.depth;
        std::string first;
        for (const Setting& m : matrix) {
            SCOPED_TRACE(m.name);
            settings.accelerated = m.hierarchy;
            RayTracer engine;
            int height = 0;
            ASSERT_NO_FATAL_FAILURE(loadAndPrepare(engine, c.path, height));
            renderAllRows(engine, 0, height, m.threads, settings);
            unsigned char* image = nullptr;
            int w = 0, h = 0;
            engine.getImage(image, w, h);
            ASSERT_NE(image, nullptr);
            const std::string picture(reinterpret_cast<const char*>(image),
                                      static_cast<size_t>(w) * h * 3);
            if (first.empty()) {
                first = picture;
                EXPECT_NE(picture.find_first_not_of('\0'), std::string::npos) << "black";
            } else {
                EXPECT_TRUE(picture == first) << "differs from " << matrix[0].name;
            }
        }
    }
}

TEST(BenchScenesTest, AntialiasedPictureIsTheSameOnEveryThreadCount) {
    // The rows of an antialiased render share corners with their neighbours; traced on
    // several threads, each corner must still be sampled once at its place and read by both.
    std::string problem;
    const auto& cases = allScenes(&problem);
    ASSERT_FALSE(cases.empty()) << problem;
    RenderSettings settings;
    settings.antialias = true;
    const int all = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.depthLimit = c.depth;
        RayTracer engine;
        int height = 0;
        ASSERT_NO_FATAL_FAILURE(loadAndPrepare(engine, c.path, height));
        // The renderer as specified: one pixel after the other, rows from the bottom.
        engine.renderRows(0, height, settings);
        const std::string expected(reinterpret_cast<const char*>(engine.buffer.get()),
                                   static_cast<size_t>(engine.bufferSize));
        for (int threads : {1, 2, all}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            ASSERT_TRUE(engine.prepareRender(PictureWidth, height));
            // What the previous render left in the corner cache must not stand in for a
            // corner this one skips.
            std::fill(engine.cornerCache.begin(), engine.cornerCache.end(), Vec3(1, 0, 1));
            renderAllRows(engine, 0, height, threads, settings);
            EXPECT_TRUE(expected == std::string(reinterpret_cast<const char*>(engine.buffer.get()),
                                                static_cast<size_t>(engine.bufferSize)))
                << "the pictures differ";
        }
    }
}

}  // namespace
