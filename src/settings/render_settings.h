// The render settings as one plain value, handed to everything that traces rays.
#pragma once

#include "math/vec.h"

/// Every setting that changes what a render traces. A render takes one value per row (or once
/// for the whole picture) and passes it down by reference: the engine, the render pass, the
/// scene query, the shading model and the lights read nothing else. A default value holds the
/// interface's defaults; batch() the values batch mode uses.
struct RenderSettings {
    /// Recursion depth limit of reflected and refracted rays.
    int depthLimit = 0;
    /// Whether the nearest-hit query searches the hierarchy (true) or loops over every object.
    bool accelerated = true;
    /// Ambient intensity; single-precision 0.2 widened to double.
    double ambientLight = static_cast<double>(0.2f);
    /// Whether light and surfaces fall off with distance at all (never in batch mode).
    bool attenuate = true;
    double attenConstant = 0.25;
    double attenLinear = 0.25;
    double attenQuadratic = 0.5;
    /// Base-10 logarithm of the distance unit; single-precision 1.87 widened to double.
    double distanceScale = static_cast<double>(1.87f);
    int intensityScale = 1;
    bool antialias = false;
    bool jitter = false;

    /// Batch mode's values: the given depth limit, antialiasing and jitter, the hierarchy in
    /// use, ambient light 0.2, intensity scale 1 and no distance attenuation.
    static RenderSettings batch(int depthLimit, bool antialias = false, bool jitter = false) {
        RenderSettings s;
        s.depthLimit = depthLimit;
        s.attenuate = false;
        s.antialias = antialias;
        s.jitter = jitter;
        return s;
    }

    /// Falloff factor for distance d: 1 / (constant + linear x + quadratic x^2) with
    /// x = d / 10^distanceScale, capped at 1; 1 at every distance when attenuate is off.
    double distanceAttenuation(double d) const { return attenuate ? falloff(d) : 1.0; }
    /// The same for the distance between a and b, which is not worked out when attenuate is
    /// off.
    double distanceAttenuation(const Vec3& a, const Vec3& b) const {
        return attenuate ? falloff(length(a - b)) : 1.0;
    }

    friend bool operator==(const RenderSettings& a, const RenderSettings& b) {
        return a.depthLimit == b.depthLimit && a.accelerated == b.accelerated &&
               a.ambientLight == b.ambientLight && a.attenuate == b.attenuate &&
               a.attenConstant == b.attenConstant && a.attenLinear == b.attenLinear &&
               a.attenQuadratic == b.attenQuadratic && a.distanceScale == b.distanceScale &&
               a.intensityScale == b.intensityScale && a.antialias == b.antialias &&
               a.jitter == b.jitter;
    }
    friend bool operator!=(const RenderSettings& a, const RenderSettings& b) { return !(a == b); }

private:
    double falloff(double d) const;
};
