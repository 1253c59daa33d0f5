// One scene text taken the whole way: parsed, prepared and rendered into a tiny image. Shared
// by the fuzz target and the regression test that replays what fuzzing has found.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <typeinfo>

#include "engine/ray_tracer.h"
#include "parser/scene_loader.h"
#include "settings/render_settings.h"

namespace robustness {

/// Scenes with more objects or lights than this are loaded but not rendered, so that every
/// input stays quick; the loader and the tree build have already seen them by then.
constexpr std::size_t MaxRenderedObjects = 5000;
constexpr std::size_t MaxRenderedLights = 16;

enum class InputOutcome { Refused, TooLarge, Rendered };

/// Loads the text as a scene file and renders it 4 x 3 with the batch settings and a depth
/// limit of 2. A ParseError is the ordinary refusal; any other exception escapes.
inline InputOutcome loadAndRender(std::istream& in) {
    std::unique_ptr<Scene> scene;
    try {
        scene = parseScene(in);
    } catch (const ParseError&) {
        return InputOutcome::Refused;
    }
    const bool small =
        scene->objects.size() <= MaxRenderedObjects && scene->lights.size() <= MaxRenderedLights;
    RayTracer engine;
    engine.setScene(std::move(scene));
    if (!small) {
        return InputOutcome::TooLarge;
    }
    if (engine.prepareRender(4, 3, false)) {
        engine.renderRows(0, 3, RenderSettings::batch(2));
    }
    return InputOutcome::Rendered;
}

/// How a text ends when read: its first error and where, or what the scene holds (the kind
/// and transform of every object in order, the lights).
inline std::string readingOutcome(const std::string& text, int threads, const ReadingCuts& cuts) {
    std::ostringstream out;
    try {
        const std::unique_ptr<Scene> scene = parseSceneText(text, threads, cuts);
        for (const auto& object : scene->objects) {
            const Geometry& geometry = *object;
            out << typeid(geometry).name();
            for (const Vec4& row : object->transform->matrix.row) {
                out << ' ' << row.x << ' ' << row.y << ' ' << row.z << ' ' << row.w;
            }
            out << '\n';
        }
        out << scene->lights.size() << " lights, " << scene->rootTransform.children.size()
            << " transforms";
    } catch (const ParseError& e) {
        out << e.sourceOffset() << ": " << e.getMessage();
    } catch (const std::bad_alloc&) {
        out << "out of memory";
    }
    return out.str();
}

/// Aborts unless the text, cut into pieces of a few bytes read on three threads, ends as it
/// does read on one: the check the fuzzer makes of reading in pieces.
inline void checkReadingInPieces(const std::string& text) {
    if (readingOutcome(text, 1, ReadingCuts{}) != readingOutcome(text, 3, ReadingCuts{11, 2})) {
        std::fputs("reading in pieces ended differently\n", stderr);
        std::abort();
    }
}

inline InputOutcome loadAndRender(const std::string& text) {
    checkReadingInPieces(text);
    std::istringstream in(text);
    return loadAndRender(in);
}

}  // namespace robustness
