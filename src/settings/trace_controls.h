// The render settings, the process-wide pointer to them, the batch-mode fallbacks and one
// reader per setting that picks between the two.
#pragma once

#include <atomic>

#include "math/vec.h"

/// Every user-adjustable render setting. In interactive mode the control window derives from
/// it; in batch mode no instance exists and readers use fixed fallbacks. The fields are atomic
/// so that render threads may read them while the interface changes them.
class TraceControls {
public:
    std::atomic<int> size{150};
    std::atomic<int> depth{0};
    std::atomic<bool> bspEnabled{true};
    std::atomic<double> attenConstant{0.25};
    std::atomic<double> attenLinear{0.25};
    std::atomic<double> attenQuadratic{0.5};
    /// Single-precision 0.2 widened to double.
    std::atomic<double> ambientLight{static_cast<double>(0.2f)};
    std::atomic<int> intensityScale{1};
    /// Base-10 logarithm of the distance unit; single-precision 1.87 widened to double.
    std::atomic<double> distanceScale{static_cast<double>(1.87f)};
    std::atomic<bool> antialias{false};
    std::atomic<bool> jitter{false};

    TraceControls() = default;
    TraceControls(const TraceControls&) = delete;
    TraceControls& operator=(const TraceControls&) = delete;
    virtual ~TraceControls() = default;

    /// The recursion depth limit.
    int depthLimit() const { return depth; }
    /// Falloff factor for distance d: 1 / (constant + linear x + quadratic x^2) with
    /// x = d / 10^distanceScale, capped at 1.
    double distanceAttenuation(double d) const;
};

/// The settings holder in interactive mode; null in batch mode.
extern TraceControls* theControls;
/// The depth limit batch mode uses in place of the settings, from -r.
extern int batchDepth;
/// Whether batch mode antialiases (-a) and jitters (-j); both off unless asked for.
extern bool batchAntialias;
extern bool batchJitter;

/// Ambient level used when there is no settings holder.
constexpr double BatchAmbientLight = static_cast<double>(0.2f);

/// Deepest recursion batch mode accepts from -r; deeper limits only risk the stack.
constexpr int MaxBatchDepth = 1000;

/// The settings as the renderer reads them: the holder's current value in interactive mode, the
/// batch-mode fallback when there is no holder. Each call reads afresh, so a change made while a
/// render runs takes effect from the next use.
namespace settings {

inline int depthLimit() { return theControls ? theControls->depthLimit() : batchDepth; }

inline bool bspEnabled() {
    return theControls == nullptr || theControls->bspEnabled.load(std::memory_order_relaxed);
}

inline double ambientLight() {
    return theControls ? theControls->ambientLight.load(std::memory_order_relaxed)
                       : BatchAmbientLight;
}

/// 1.0 at every distance in batch mode: no attenuation.
inline double distanceAttenuation(double d) {
    return theControls ? theControls->distanceAttenuation(d) : 1.0;
}

/// The falloff factor for the distance between a and b, length(a - b), which batch mode does
/// not work out.
inline double distanceAttenuation(const Vec3& a, const Vec3& b) {
    return theControls ? theControls->distanceAttenuation(length(a - b)) : 1.0;
}

inline int intensityScale() {
    return theControls ? theControls->intensityScale.load(std::memory_order_relaxed) : 1;
}

inline bool antialias() {
    return theControls ? theControls->antialias.load(std::memory_order_relaxed) : batchAntialias;
}

/// Whether a render may antialias any of its rows: always in interactive mode, where the
/// setting may change while a render runs, and in batch mode only when asked to.
inline bool antialiasPossible() { return theControls != nullptr || batchAntialias; }

inline bool jitter() {
    return theControls ? theControls->jitter.load(std::memory_order_relaxed) : batchJitter;
}

}  // namespace settings
