// Distance falloff of the render settings.
#include "settings/render_settings.h"

#include <cmath>

double RenderSettings::falloff(double d) const {
    const double x = d / std::pow(10.0, distanceScale);
    const double a = 1.0 / (attenConstant + x * (attenLinear + x * attenQuadratic));
    return a < 1.0 ? a : 1.0;
}
