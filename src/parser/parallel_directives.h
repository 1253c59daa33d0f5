// Reading the directives of a long scene text on several threads.
#pragma once

#include <cstddef>
#include <string_view>

#include "parser/directives.h"
#include "parser/reading_cuts.h"
#include "scene/scene.h"

/// Reads the values of text from offset from to its end and handles them as top-level
/// directives, in order, with up to threads threads. The outcome is the one of reading and
/// handling them one after another: the same scene (objects, transform nodes, lights and
/// materials in the same order) and, on a fault, the same first error, thrown after every
/// directive before it has been handled.
///
/// The text is cut into windows of up to two pieces per thread, and each piece at a line start;
/// the pieces' values are read on their own threads from where a value begins, and a piece
/// that turns out to start elsewhere (its cut fell inside a value or a comment) is read again
/// from where the piece before it ended. In each window the first long run of primitives under
/// transforms (no meshes, which share the scene's arena, and nothing that changes what later
/// directives see) is built on the threads that read it, each piece's share into a list and a
/// transform root of its own, appended in order; every other directive is handled in order on
/// one thread, those before the run first and those after it last.
void readDirectives(std::string_view text, std::size_t from, Scene* scene,
                    MaterialTable& namedMaterials, int threads, const ReadingCuts& cuts = {});
