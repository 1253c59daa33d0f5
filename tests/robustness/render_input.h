// One scene text taken the whole way: parsed, prepared and rendered into a tiny image. Shared
// by the fuzz target and the regression test that replays what fuzzing has found.
#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/ray_tracer.h"
#include "parser/scene_loader.h"
#include "settings/trace_controls.h"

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
    TraceControls* const savedControls = theControls;
    const int savedDepth = batchDepth;
    theControls = nullptr;
    batchDepth = 2;
    if (engine.prepareRender(4, 3)) {
        engine.renderRows(0, 3);
    }
    theControls = savedControls;
    batchDepth = savedDepth;
    return InputOutcome::Rendered;
}

inline InputOutcome loadAndRender(const std::string& text) {
    std::istringstream in(text);
    return loadAndRender(in);
}

}  // namespace robustness
