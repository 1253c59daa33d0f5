// Distance falloff and the process-wide settings pointer.
#include "settings/trace_controls.h"

#include <cmath>

// Computes falloff from settings loaded one by one, so a concurrent change can mix old and new
// values.
TraceControls* theControls = nullptr;
int batchDepth = 0;
bool batchAntialias = false;
bool batchJitter = false;

double TraceControls::distanceAttenuation(double d) const {
    const double x = d / std::pow(10.0, distanceScale.load(std::memory_order_relaxed));
    const double a = 1.0 / (attenConstant.load(std::memory_order_relaxed) +
                            x * (attenLinear.load(std::memory_order_relaxed) +
                                 x * attenQuadratic.load(std::memory_order_relaxed)));
    // At d = 0 the default constant 0.25 gives 4, capped to 1.
    return a < 1.0 ? a : 1.0;
}
