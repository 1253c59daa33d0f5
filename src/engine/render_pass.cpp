// Rows of one render: corner rows traced on first need, jitter sequences fixed per row.
#include "engine/render_pass.h"

#include <cstdlib>
#include <thread>

#include "engine/jitter.h"
#include "engine/ray_tracer.h"

namespace {

enum CornerRowState : unsigned char { Untraced, Tracing, Traced };

}  // namespace

RenderPass::RenderPass(RayTracer& rayTracer)
    : engine(rayTracer),
      imageWidth(rayTracer.bufferWidth),
      imageHeight(rayTracer.bufferHeight),
      seed(static_cast<unsigned>(std::rand())),
      // A buffer sized by a load rather than by prepareRender has no cache of its size; its
      // rows are traced without antialiasing, as renderPixel does.
      cacheUsable(rayTracer.cornerCacheMatches()),
      cornerRows(new std::atomic<unsigned char>[static_cast<size_t>(
          imageHeight > 0 ? imageHeight + 1 : 1)]) {
    for (int cy = 0; cy <= imageHeight; ++cy) {
        cornerRows[cy].store(Untraced, std::memory_order_relaxed);
    }
}

bool RenderPass::ensureCornerRow(int cy, const RenderSettings& settings,
                                 const std::atomic<bool>* stop) {
    std::atomic<unsigned char>& state = cornerRows[cy];
    for (;;) {
        unsigned char seen = Untraced;
        if (state.compare_exchange_strong(seen, Tracing, std::memory_order_acq_rel)) {
            JitterSequence sequence(seed, cy, JitterStream::Corners);
            ThreadJitter use(sequence);
            if (!engine.traceCornerRow(cy, settings, stop)) {
                // Whoever needs the row next traces it again from its first corner.
                state.store(Untraced, std::memory_order_release);
                return false;
            }
            state.store(Traced, std::memory_order_release);
            return true;
        }
        if (seen == Traced) {
            return true;
        }
        if (stop && stop->load(std::memory_order_relaxed)) {
            return false;
        }
        std::this_thread::yield();
    }
}

int RenderPass::renderRow(int j, unsigned char* image, const RenderSettings& settings,
                          const std::atomic<bool>* stop) {
    return renderRowPart(j, 0, imageWidth, image, settings, stop);
}

bool RenderPass::rowsDivisible(const RenderSettings& settings) const {
    return !settings.jitter && !(cacheUsable && settings.antialias);
}

int RenderPass::renderRowPart(int j, int first, int last, unsigned char* image,
                              const RenderSettings& settings, const std::atomic<bool>* stop) {
    if (!engine.scene || image == nullptr || j < 0 || j >= imageHeight) {
        return 0;
    }
    first = first < 0 ? 0 : first;
    last = last > imageWidth ? imageWidth : last;
    const bool antialias = cacheUsable && settings.antialias;
    // The upper row of corners first: the lower one is the upper row of the row below, which
    // the thread that took that row began with a moment earlier.
    if (antialias &&
        (!ensureCornerRow(j + 1, settings, stop) || !ensureCornerRow(j, settings, stop))) {
        return 0;
    }
    JitterSequence sequence(seed, j, JitterStream::Pixels);
    ThreadJitter use(sequence);
    if (!antialias && engine.samplesTogether()) {
        // Eight neighbours at a time, their rays traced together; each pixel stored only when
        // no stop came before it.
        Vec3 colors[MaxPacketRays];
        for (int i = first; i < last; i += MaxPacketRays) {
            const int n = last - i < MaxPacketRays ? last - i : MaxPacketRays;
            if (stop && stop->load(std::memory_order_relaxed)) {
                return i - first;
            }
            engine.plainPixelColors(i, j, n, colors, settings);
            for (int k = 0; k < n; ++k) {
                if (k > 0 && stop && stop->load(std::memory_order_relaxed)) {
                    return i + k - first;
                }
                engine.storePixel(i + k, j, colors[k], image);
            }
        }
        return last > first ? last - first : 0;
    }
    for (int i = first; i < last; ++i) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            return i - first;
        }
        const Vec3 color = antialias ? engine.refinedPixelColor(i, j, settings)
                                     : engine.plainPixelColor(i, j, settings);
        engine.storePixel(i, j, color, image);
    }
    return last > first ? last - first : 0;
}
