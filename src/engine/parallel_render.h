// Rendering rows of an image on several threads with rows handed out one at a time.
#pragma once

#include <atomic>
#include <functional>
#include <string>

class RayTracer;

/// Number of render threads: ORV_THREADS when set, otherwise every hardware thread.
/// Returns 0 and fills error when ORV_THREADS is not a positive integer.
int renderThreadCount(std::string* error = nullptr);

/// Traces rows [start, stop) with the given number of threads; each pixel is computed exactly
/// as renderPixel does, so the picture does not depend on the thread count. Rows are claimed
/// dynamically; an antialiased render, whose pixels read corners traced by the row below, uses
/// one thread. When stopFlag is given, threads stop claiming rows once it is set; rowDone,
/// when given, is called (from the thread that traced it) after every finished row.
void renderAllRows(RayTracer& engine, int start, int stop, int threads,
                   const std::atomic<bool>* stopFlag = nullptr,
                   const std::function<void(int row)>& rowDone = nullptr);
