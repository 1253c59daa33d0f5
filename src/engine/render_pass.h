// One render of the engine's prepared image, traced row by row on any number of threads.
#pragma once

#include <atomic>
#include <memory>

#include "settings/render_settings.h"

class RayTracer;

/// What the threads tracing one render share: the render's jitter seed and which rows of
/// corners the antialiased rows have traced. Any thread may trace any row at any time, and the
/// bytes of a row do not depend on which thread traces it or in which order rows are taken:
/// with jitter off every row equals the one a single-threaded render in row order gives, and
/// with jitter on each row draws from a sequence fixed by the render's seed and its index.
///
/// Antialiased rows share their corners: corner row cy (the corners along the bottom of pixel
/// row cy) is traced once per render, by the first antialiased row that needs it (row cy or
/// row cy - 1), and read by both. A flag per corner row says whether it is untraced, being
/// traced or traced; a row that needs a row another thread is tracing waits for it, which
/// happens only when two neighbouring rows begin at almost the same moment.
///
/// The engine's scene, image size and corner cache must stay as they are while rows are
/// traced; one render at a time per engine, since the corner cache is the engine's.
class RenderPass {
public:
    /// Begins a render of the engine's prepared image; draws its jitter seed, one call of
    /// rand(), so that every render jitters differently while the process's generator, never
    /// seeded, makes the same sequence of renders jitter alike from run to run.
    explicit RenderPass(RayTracer& engine);
    RenderPass(const RenderPass&) = delete;
    RenderPass& operator=(const RenderPass&) = delete;

    /// Traces row j with the given settings into image (laid out like the engine's buffer, of
    /// the engine's size), left to right, and returns the number of pixels stored from the
    /// left: the width when the row is complete, fewer when stop was set before a pixel (or
    /// before a corner the row needs), 0 without a scene, an image or such a row. Each row may
    /// be traced with settings of its own; a row of corners is traced with the settings of the
    /// row that traces it first. Rows may be traced by several threads at once.
    int renderRow(int j, unsigned char* image, const RenderSettings& settings,
                  const std::atomic<bool>* stop = nullptr);
    /// Whether a row's pixels may be traced apart (renderRowPart) with these settings: without
    /// jitter, whose draws run along a row, and without antialiasing, whose corners are shared
    /// along it, each pixel depends on nothing but its place.
    bool rowsDivisible(const RenderSettings& settings) const;
    /// Traces pixels [first, last) of row j exactly as renderRow traces them and returns the
    /// number stored from first on (fewer when stop was set before a pixel); only where
    /// rowsDivisible holds, or first is 0 and last the width, which is renderRow.
    int renderRowPart(int j, int first, int last, unsigned char* image,
                      const RenderSettings& settings, const std::atomic<bool>* stop = nullptr);

    /// The seed every jitter sequence of this render is derived from.
    unsigned jitterSeed() const { return seed; }
    int width() const { return imageWidth; }

private:
    /// Makes sure corner row cy is in the cache: traces it when no other row has begun to, or
    /// waits for the row tracing it. False when stopped first.
    bool ensureCornerRow(int cy, const RenderSettings& settings, const std::atomic<bool>* stop);

    RayTracer& engine;
    int imageWidth;
    int imageHeight;
    unsigned seed;
    bool cacheUsable;
    std::unique_ptr<std::atomic<unsigned char>[]> cornerRows;
};
