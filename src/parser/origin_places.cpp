// Lines and columns for the places the reader recorded as byte offsets.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "parser/directives.h"
#include "scene/shapes/trimesh.h"

namespace {

std::uint32_t clamped(std::size_t n) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX));
}

}  // namespace

void placeOrigins(std::string_view text, Scene& scene) {
    // Each origin once: a mesh's faces, which stand right before the mesh in the list and
    // share its origin, are passed over as a whole, so that a million faces cost nothing here.
    std::vector<std::pair<std::size_t, SourcePlace*>> places;
    const auto& objects = scene.objects;
    const std::string* lastName = nullptr;
    const std::string* lastKept = nullptr;
    for (std::size_t i = objects.size(); i-- > 0;) {
        const Geometry* object = objects[i].get();
        const SourceOrigin* origin = object->sourceOrigin();
        if (origin == nullptr) {
            continue;
        }
        if (!object->canBeHit()) {
            if (const auto* mesh = dynamic_cast<const Trimesh*>(object)) {
                const std::size_t n = mesh->faces.size();
                if (n > 0 && n <= i && objects[i - n].get() == mesh->faces.front()) {
                    i -= n;
                }
            }
        }
        if (!places.empty() && places.back().second == &origin->place) {
            continue;
        }
        // The scene owns its objects; the origin is the scene's to complete.
        auto* mutableOrigin = const_cast<SourceOrigin*>(origin);
        if (origin->materialName != nullptr) {
            // Neighbours mostly name the same material.
            if (origin->materialName != lastName) {
                lastName = origin->materialName;
                lastKept = &*scene.materialNames.insert(*lastName).first;
            }
            mutableOrigin->materialName = lastKept;
        }
        if (origin->materialOffset != SourceOrigin::NoOffset) {
            places.emplace_back(origin->materialOffset, &mutableOrigin->materialPlace);
        }
        if (origin->offset != SourceOrigin::NoOffset) {
            places.emplace_back(origin->offset, &mutableOrigin->place);
        }
    }
    std::reverse(places.begin(), places.end());
    const auto byOffset = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(places.begin(), places.end(), byOffset)) {
        std::stable_sort(places.begin(), places.end(), byOffset);
    }
    // One pass over the text up to the last place.
    std::size_t line = 1, lineStart = 0, scanned = 0;
    const char* const data = text.data();
    for (auto& [offset, place] : places) {
        const std::size_t at = std::min(offset, text.size());
        while (scanned < at) {
            const void* newline = std::memchr(data + scanned, '\n', at - scanned);
            if (newline == nullptr) {
                scanned = at;
                break;
            }
            ++line;
            scanned = static_cast<std::size_t>(static_cast<const char*>(newline) - data) + 1;
            lineStart = scanned;
        }
        place->line = clamped(line);
        place->column = clamped(at - lineStart + 1);
    }
}
