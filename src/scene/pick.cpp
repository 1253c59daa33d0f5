// The pick query and its line of text.
#include "scene/pick.h"

#include <cstdio>

// A pick runs in two steps: pickPixel casts the camera ray for one pixel and stores the ray, the
// hit and whether there was one in a Pick, then pickText and pickLine turn that record into text
// without querying the scene again. The casts to double keep the divisions fractional: with height
// 4, y = 0 gives row 3 and 0.75, where integer division would give 0.
Pick pickPixel(const Scene& scene, int x, int y, int width, int height, PickSearch search) {
    Pick pick;
    pick.pixelX = x;
    pick.pixelY = y;
    // The picture's rows count from the bottom; the render samples a pixel's lower-left corner.
    const int row = height - 1 - y;
    scene.getCamera().primaryRay(static_cast<double>(x) / width, static_cast<double>(row) / height,
                                 pick.ray);
    pick.found = search == PickSearch::Hierarchy ? scene.intersectWithHierarchy(pick.ray, pick.hit)
                                                 : scene.intersectWithLoop(pick.ray, pick.hit);
    return pick;
}

namespace {

// Four significant digits, with an exponent once the value needs one: 0.123456 gives 0.1235 and
// 12345.6 gives 1.235e+04.
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", v);
    return text;
}

std::string tuple(const Vec3& v) {
    return "(" + number(v.x) + ", " + number(v.y) + ", " + number(v.z) + ")";
}

std::string placeText(const SourcePlace& place) {
    return std::to_string(place.line) + ":" + std::to_string(place.column);
}

}  // namespace

std::string pickText(const Pick& pick) {
    const std::string pixel =
        "pixel (" + std::to_string(pick.pixelX) + ", " + std::to_string(pick.pixelY) + ")";
    if (!pick.found || pick.hit.object == nullptr) {
        return pixel + ": no object";
    }
    const SceneObject* object = pick.hit.object;
    // The origin may be null; the line then has no leading place, says "object" and keeps the
    // material "default".
    const SourceOrigin* origin = object->sourceOrigin();
    std::string text;
    if (origin != nullptr && origin->place.known()) {
        text = placeText(origin->place) + ": ";
    }
    text += origin != nullptr ? origin->keyword : "object";
    // Faces count from 0, so only a negative number means there is no part to name.
    if (const long part = object->partNumber(); part >= 0) {
        text += ", face " + std::to_string(part);
    }
    std::string material = "default";
    if (origin != nullptr && origin->materialName != nullptr) {
        material = *origin->materialName;
    } else if (origin != nullptr && origin->materialPlace.known()) {
        material = placeText(origin->materialPlace);
    }
    // The distance is the ray parameter t, measured in lengths of the ray's direction, and the
    // point is derived from that same t.
    text += " at " + pixel + ": material " + material + ", distance " + number(pick.hit.t) +
            ", point " + tuple(pick.ray.at(pick.hit.t)) + ", normal " + tuple(pick.hit.N);
    return text;
}

std::string pickLine(const std::string& fileName, const Pick& pick) {
    const std::string text = pickText(pick);
    return pick.found ? fileName + ":" + text : text;
}
