// Rendering rows of an image on several threads with rows handed out one at a time.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "settings/render_settings.h"

class RayTracer;

/// Number of render threads: ORV_THREADS when set, otherwise every hardware thread.
/// Returns 0 and fills error when ORV_THREADS is not a positive integer.
int renderThreadCount(std::string* error = nullptr);

/// Traces rows [start, stop) of the engine's buffer as one render (a RenderPass) with the given
/// settings and number of threads, which claim rows one at a time from the bottom, the last few
/// rows in parts where the pass allows (RenderPass::rowsDivisible). The picture does not depend on
/// the thread count: with jitter off each pixel is computed exactly as renderPixel computes it in a
/// render from row 0 (antialiased ones included), with jitter on each row draws from a sequence
/// fixed by the render's seed and its index. When stopFlag is given, threads stop within the pixel
/// they are on once it is set; rowDone, when given, is called (from the thread that traced it)
/// after every finished row.
void renderAllRows(RayTracer& engine, int start, int stop, int threads,
                   const RenderSettings& settings, const std::atomic<bool>* stopFlag = nullptr,
                   const std::function<void(int row)>& rowDone = nullptr);
