// Loading, buffer management and per-pixel sampling of the render engine.
#include "engine/ray_tracer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>

#include "engine/jitter.h"
#include "engine/parallel_render.h"
#include "parser/scene_loader.h"
#include "scene/accel/build_hit_search.h"
#include "util/large_blocks.h"

bool RayTracer::loadScene(const char* filename) {
    ++bufferGeneration;
    // The scene is read on as many threads as render it (one when the count is refused).
    std::unique_ptr<Scene> next = readSceneFile(filename, std::max(1, renderThreadCount()));
    if (!next) {
        scene.reset();
        return false;
    }
    if (!setScene(std::move(next))) {
        std::cerr << "Error: not enough memory to prepare scene file " << filename << std::endl;
        return false;
    }
    return true;
}

namespace {

// Zeroed image bytes, null when they cannot be had; never null for an empty image. A large
// image comes in huge pages as the render threads first touch it.
unsigned char* allocateImage(size_t bytes) {
    void* image = std::calloc(bytes > 0 ? bytes : 1, 1);
    adviseHugePages(image, bytes);
    return static_cast<unsigned char*>(image);
}

}  // namespace

bool RayTracer::setScene(std::unique_ptr<Scene> newScene) {
    ++bufferGeneration;
    scene = std::move(newScene);
    if (!scene) {
        return false;
    }
    sizeImageForScene();
    if (!prepareForRender(*scene)) {
        // Too large to prepare: nothing of it stays.
        scene.reset();
        buffer.reset();
        bufferSize = 0;
        loaded = false;
        return false;
    }
    loaded = true;
    return true;
}

bool RayTracer::prepareForRender(Scene& newScene) {
    try {
        newScene.prepareScene(accel::buildHitSearch);
        markFiniteShadows(newScene);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void RayTracer::setPreparedScene(std::unique_ptr<Scene> newScene) {
    ++bufferGeneration;
    scene = std::move(newScene);
    loaded = scene != nullptr;
    if (loaded) {
        sizeImageForScene();
    }
}

void RayTracer::sizeImageForScene() {
    bufferWidth = 256;
    bufferHeight = imageHeightFor(256, aspectRatio());
    // A height whose buffer would not fit the int size (an extremely tall camera) is treated
    // like one that cannot be computed at all: an empty image.
    if (bufferHeight < 0 || bufferHeight > INT_MAX / 768) {
        bufferHeight = 0;
    }
    bufferSize = bufferHeight * 768;
    buffer.reset(allocateImage(static_cast<size_t>(bufferSize)));
}

double RayTracer::aspectRatio() const { return scene ? scene->getCamera().getAspectRatio() : 1.0; }

int imageHeightFor(int width, double aspect) {
    const double h = width / aspect + 0.5;
    if (!(h >= 0.0) || h >= static_cast<double>(INT_MAX)) {
        return -1;
    }
    return static_cast<int>(h);
}

bool RayTracer::prepareRender(int width, int height, bool mayAntialias) {
    ++bufferGeneration;
    if (width < 0 || height < 0) {
        return false;
    }
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    // The size is kept as an int, so larger images are refused rather than wrapped.
    if (bytes > static_cast<size_t>(INT_MAX)) {
        return false;
    }
    const bool reused = width == bufferWidth && height == bufferHeight && buffer;
    if (!reused) {
        buffer.reset();
        bufferWidth = width;
        bufferHeight = height;
        bufferSize = static_cast<int>(bytes);
        buffer.reset(allocateImage(bytes));
        if (!buffer) {
            bufferSize = 0;
            return false;
        }
    }
    if (!mayAntialias) {
        // Corners are never read: the cache would only cost its allocation and its clearing.
        cornerCache.clear();
        cornerCache.shrink_to_fit();
        cacheWidth = 0;
        cacheHeight = 0;
    } else if (cornerCache.empty() || cacheWidth != width || cacheHeight != height) {
        cornerCache.clear();
        cornerCache.shrink_to_fit();
        try {
            cornerCache.assign(static_cast<size_t>(width + 1) * static_cast<size_t>(height + 1),
                               Vec3());
        } catch (const std::bad_alloc&) {
            buffer.reset();
            bufferSize = 0;
            return false;
        }
        cacheWidth = width;
        cacheHeight = height;
    }
    if (reused) {
        std::memset(buffer.get(), 0, bytes);
    }
    return true;
}

void RayTracer::renderRows(int start, int stop, const RenderSettings& settings) {
    if (!scene) {
        return;
    }
    for (int j = start < 0 ? 0 : start; j < stop && j < bufferHeight; ++j) {
        for (int i = 0; i < bufferWidth; ++i) {
            renderPixel(i, j, settings);
        }
    }
}

void RayTracer::renderPixel(int i, int j, const RenderSettings& settings) {
    if (!scene || !buffer || i < 0 || j < 0 || i >= bufferWidth || j >= bufferHeight) {
        return;
    }
    // The corner cache is sized by prepareRender; a buffer sized otherwise (by a load, before
    // the first render) is sampled without it rather than read beyond its end.
    const bool antialias = settings.antialias && cornerCacheMatches();
    const Vec3 color =
        antialias ? antialiasedPixelColor(i, j, settings) : plainPixelColor(i, j, settings);
    storePixel(i, j, color, buffer.get());
}

Vec3 RayTracer::plainPixelColor(int i, int j, const RenderSettings& settings) const {
    return sampleAt(*scene, static_cast<double>(i) / bufferWidth,
                    static_cast<double>(j) / bufferHeight, settings);
}

void RayTracer::plainPixelColors(int i, int j, int n, Vec3* colors,
                                 const RenderSettings& settings) const {
    double xs[MaxPacketRays], ys[MaxPacketRays];
    for (int at = 0; at < n; at += MaxPacketRays) {
        const int count = n - at < MaxPacketRays ? n - at : MaxPacketRays;
        for (int k = 0; k < count; ++k) {
            xs[k] = static_cast<double>(i + at + k) / bufferWidth;
            ys[k] = static_cast<double>(j) / bufferHeight;
        }
        sampleGroup(*scene, xs, ys, count, colors + at, settings);
    }
}

void RayTracer::storePixel(int i, int j, const Vec3& color, unsigned char* image) const {
    unsigned char* px = image + 3 * (static_cast<size_t>(j) * bufferWidth + i);
    for (int c = 0; c < 3; ++c) {
        px[c] = static_cast<unsigned char>(static_cast<int>(color[c] * 255.0));
    }
}

Vec3 RayTracer::sampleAt(const Scene& s, double x, double y, const RenderSettings& settings) const {
    if (settings.jitter) {
        // x is drawn first, then y.
        x += jitterStep() * 0.0005;
        y += jitterStep() * 0.0005;
    }
    Ray ray;
    s.getCamera().primaryRay(x, y, ray);
    return finishSample(evaluateRay(s, ray, 0, settings), settings);
}

Vec3 RayTracer::finishSample(Vec3 color, const RenderSettings& settings) {
    const int scale = settings.intensityScale;
    color = color * static_cast<double>(scale);
    for (int c = 0; c < 3; ++c) {
        // Not-a-number (from degenerate scene input) becomes 0 like any value below it, so
        // that the byte conversion stays defined.
        if (color[c] >= 1.0) {
            color[c] = 1.0;
        } else if (!(color[c] >= 0.0)) {
            color[c] = 0.0;
        }
    }
    return color;
}

void RayTracer::getImage(unsigned char*& image, int& width, int& height) const {
    image = buffer.get();
    width = bufferWidth;
    height = bufferHeight;
}
