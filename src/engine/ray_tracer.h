// The render engine: owns the scene and the image buffer and computes pixels.
#pragma once

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <typeinfo>
#include <vector>

#include "math/vec.h"
#include "scene/ray.h"
#include "scene/scene.h"
#include "settings/render_settings.h"

/// Height of an image of the given width for a camera aspect ratio: width / aspect + 0.5,
/// truncated; -1 when that is negative, not a number or beyond the range of an int.
int imageHeightFor(int width, double aspect);

/// Frees what calloc gave.
struct FreeBytes {
    void operator()(unsigned char* p) const { std::free(p); }
};

class RayTracer {
public:
    /// RGB bytes, bottom row first, rows without gaps; none before the first load. Taken from
    /// calloc, whose fresh pages are zero already, so that a new image is not cleared twice and
    /// its pages are first touched by the threads that trace it.
    std::unique_ptr<unsigned char[], FreeBytes> buffer;
    int bufferWidth = 256;
    int bufferHeight = 256;
    int bufferSize = 0;
    std::unique_ptr<Scene> scene;
    bool loaded = false;
    /// One colour per pixel corner, (width + 1) x (height + 1), for adaptive antialiasing;
    /// empty when no row of a render can be antialiased.
    std::vector<Vec3> cornerCache;
    int cacheWidth = 0;
    int cacheHeight = 0;
    /// Counts every load and every prepareRender, so that a render can tell whether the
    /// buffer it was started for is still the one being shown.
    unsigned long bufferGeneration = 0;

    RayTracer() = default;
    virtual ~RayTracer() = default;
    RayTracer(const RayTracer&) = delete;
    RayTracer& operator=(const RayTracer&) = delete;

    /// Reads a scene file, makes it current and sizes the image for it.
    bool loadScene(const char* filename);
    /// Makes an already built scene current, exactly as a successful load does.
    bool setScene(std::unique_ptr<Scene> newScene);
    /// Prepares a built scene for rendering as setScene does; false when memory runs out.
    /// Touches nothing of the engine, so it may run on any thread.
    static bool prepareForRender(Scene& newScene);
    /// Makes a scene that prepareForRender has prepared current, as setScene does.
    void setPreparedScene(std::unique_ptr<Scene> newScene);
    bool hasLoadedScene() const { return loaded; }
    /// Width over height of the current camera, 1.0 without a scene.
    double aspectRatio() const;
    /// Sizes the buffer (reusing it when the size is unchanged) and clears it to black, and
    /// sizes the corner cache unless no row of the render may antialias (mayAntialias false,
    /// as in a batch render without -a). Returns false, leaving the engine without a buffer,
    /// when the image cannot be allocated.
    bool prepareRender(int width, int height, bool mayAntialias = true);
    /// Traces rows [max(start, 0), min(stop, height)) bottom to top, each left to right, on
    /// this thread, with the given settings. Renders do not come here: batch mode
    /// (renderAllRows) and the window (RenderJob) trace rows through a RenderPass on several
    /// threads; this loop is the one-thread reference the tests hold those rows to.
    void renderRows(int start, int stop, const RenderSettings& settings);
    /// Computes pixel (i, j) with the given settings and stores its bytes; a pixel outside the
    /// image is ignored. Only renderRows calls it; a RenderPass row computes its pixels with
    /// plainPixelColor or, from corner rows traced ahead, refinedPixelColor, to the same bytes.
    void renderPixel(int i, int j, const RenderSettings& settings);
    /// One sample at normalised (x, y): jitter, primary ray, evaluation, intensity, clamp.
    /// Every pixel and corner of a render is sampled here. Virtual only so that tests can
    /// drive the subdivision and the rows with a scripted sampler.
    virtual Vec3 sampleAt(const Scene& s, double x, double y, const RenderSettings& settings) const;
    /// n samples at normalised (xs[k], ys[k]) into colors, each exactly the colour sampleAt
    /// gives, jitter drawn sample by sample in order: the primary rays of up to eight
    /// neighbouring samples are traced together (sample_group.cpp), and each hit is shaded as
    /// alone. An engine whose sampleAt is replaced samples one at a time through it.
    void sampleGroup(const Scene& s, const double* xs, const double* ys, int n, Vec3* colors,
                     const RenderSettings& settings) const;
    /// Whether sampleGroup traces samples together: it knows only this class's own sampleAt.
    bool samplesTogether() const { return typeid(*this) == typeid(RayTracer); }
    /// The colour seen along a ray, with recursive reflection and refraction up to the
    /// settings' depth limit; startsOn is the object the ray leaves, if any (a hint for the
    /// search, see Scene::intersect).
    Vec3 evaluateRay(const Scene& s, const Ray& ray, int depth, const RenderSettings& settings,
                     const Geometry* startsOn = nullptr) const;
    /// evaluateRay from the ray's nearest hit, already found.
    Vec3 evaluateHit(const Scene& s, const Ray& ray, const Intersection& hit, int depth,
                     const RenderSettings& settings) const;
    /// Colour of a square of the image by recursive subdivision; absent colours are traced.
    Vec3 subdivide(double x, double y, double dx, double dy, int level, const Vec3* c1,
                   const Vec3* c2, const Vec3* c3, const Vec3* c4, const Vec3* centre,
                   const RenderSettings& settings) const;
    /// The buffer (still owned here), its width and its height.
    void getImage(unsigned char*& image, int& width, int& height) const;

    /// Whether the corner cache was made for the buffer's current size.
    bool cornerCacheMatches() const;
    /// The colour of pixel (i, j) from one sample at its lower-left corner.
    Vec3 plainPixelColor(int i, int j, const RenderSettings& settings) const;
    /// plainPixelColor of the n pixels (i, j) to (i + n - 1, j), through sampleGroup.
    void plainPixelColors(int i, int j, int n, Vec3* colors, const RenderSettings& settings) const;
    /// Samples corner (cx, cy) into the cache at the very position renderPixel would use.
    void traceCorner(int cx, int cy, const RenderSettings& settings);
    /// Samples corners (0, cy) to (width, cy), left to right, unless stop is set first; true
    /// when the whole row of corners is in the cache.
    bool traceCornerRow(int cy, const RenderSettings& settings,
                        const std::atomic<bool>* stop = nullptr);
    /// The antialiased colour of pixel (i, j) from corners already in the cache.
    Vec3 refinedPixelColor(int i, int j, const RenderSettings& settings) const;
    /// The antialiased colour of pixel (i, j) as renderPixel computes it: first the corners
    /// this pixel is the first to need when rows are traced in order from row 0, then the
    /// refinement. A RenderPass traces whole corner rows instead (traceCornerRow).
    Vec3 antialiasedPixelColor(int i, int j, const RenderSettings& settings);
    /// Stores a colour as the three bytes of pixel (i, j) of an image of the buffer's size.
    void storePixel(int i, int j, const Vec3& color, unsigned char* image) const;

private:
    /// Sizes the image for the current scene's camera, 256 pixels wide.
    void sizeImageForScene();
    /// A colour as a sample returns it: times the intensity scale, clamped to [0, 1].
    static Vec3 finishSample(Vec3 color, const RenderSettings& settings);
    /// sampleGroup for at most MaxPacketRays samples.
    void samplePacket(const Scene& s, const double* xs, const double* ys, int n, Vec3* colors,
                      const RenderSettings& settings) const;
    /// The position of corner (cx, cy), as the first pixel needing it computes it.
    void cornerPosition(int cx, int cy, double& x, double& y) const;

    Vec3& corner(int cx, int cy) {
        return cornerCache[static_cast<size_t>(cy) * (cacheWidth + 1) + cx];
    }
    const Vec3& cornerAt(int cx, int cy) const {
        return cornerCache[static_cast<size_t>(cy) * (cacheWidth + 1) + cx];
    }
};
