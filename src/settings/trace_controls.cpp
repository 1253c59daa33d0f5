// The settings holder's value and the process-wide settings variables.
#include "settings/trace_controls.h"

// Copies the interface's atomic settings into one plain value for a render, and defines the
// process-wide variables, which start with no holder and a depth of 0.
TraceControls* theControls = nullptr;
int batchDepth = 0;
bool batchAntialias = false;
bool batchJitter = false;

RenderSettings TraceControls::current() const {
    RenderSettings s;
    // Each load is atomic but the set is not: a change made midway may show in later fields only.
    s.depthLimit = depth.load(std::memory_order_relaxed);
    s.accelerated = bspEnabled.load(std::memory_order_relaxed);
    s.ambientLight = ambientLight.load(std::memory_order_relaxed);
    // No control feeds this; only RenderSettings::batch turns it off.
    s.attenuate = true;
    s.attenConstant = attenConstant.load(std::memory_order_relaxed);
    s.attenLinear = attenLinear.load(std::memory_order_relaxed);
    s.attenQuadratic = attenQuadratic.load(std::memory_order_relaxed);
    s.distanceScale = distanceScale.load(std::memory_order_relaxed);
    s.intensityScale = intensityScale.load(std::memory_order_relaxed);
    s.antialias = antialias.load(std::memory_order_relaxed);
    s.jitter = jitter.load(std::memory_order_relaxed);
    return s;
}
