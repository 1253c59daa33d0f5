// The settings holder of interactive mode, the process-wide pointer to it and the batch-mode
// options that stand in for it. Only the entry point, batch mode and the interface use these:
// everything that renders is handed a RenderSettings value instead.
#pragma once

#include <atomic>

#include "settings/render_settings.h"

/// Every user-adjustable render setting, as the interface edits it. In interactive mode the
/// control window derives from it; in batch mode no instance exists. The fields are atomic so
/// that render threads may take a value (current()) while the interface changes them.
class TraceControls {
public:
    std::atomic<int> size{150};
    std::atomic<int> depth{RenderSettings().depthLimit};
    std::atomic<bool> bspEnabled{RenderSettings().accelerated};
    std::atomic<double> attenConstant{RenderSettings().attenConstant};
    std::atomic<double> attenLinear{RenderSettings().attenLinear};
    std::atomic<double> attenQuadratic{RenderSettings().attenQuadratic};
    /// Single-precision 0.2 widened to double.
    std::atomic<double> ambientLight{RenderSettings().ambientLight};
    std::atomic<int> intensityScale{RenderSettings().intensityScale};
    /// Base-10 logarithm of the distance unit; single-precision 1.87 widened to double.
    std::atomic<double> distanceScale{RenderSettings().distanceScale};
    std::atomic<bool> antialias{RenderSettings().antialias};
    std::atomic<bool> jitter{RenderSettings().jitter};

    TraceControls() = default;
    TraceControls(const TraceControls&) = delete;
    TraceControls& operator=(const TraceControls&) = delete;
    virtual ~TraceControls() = default;

    /// The settings as they are now, as one value for a render to trace with.
    RenderSettings current() const;
    /// The recursion depth limit.
    int depthLimit() const { return depth; }
    /// Falloff factor for distance d with the current settings (RenderSettings).
    double distanceAttenuation(double d) const { return current().distanceAttenuation(d); }
};

/// The settings holder in interactive mode; null in batch mode.
extern TraceControls* theControls;
/// The depth limit batch mode uses in place of the settings, from -r.
extern int batchDepth;
/// Whether batch mode antialiases (-a) and jitters (-j); both off unless asked for.
extern bool batchAntialias;
extern bool batchJitter;

/// Deepest recursion batch mode accepts from -r; deeper limits only risk the stack.
constexpr int MaxBatchDepth = 1000;
