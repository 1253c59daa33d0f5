// Reading a scene file into a new scene.
#pragma once

#include <istream>
#include <memory>

#include "parser/parse_error.h"
#include "scene/scene.h"

/// Reads and builds the scene in the named file. On any failure prints one line ("Parse
/// error: " and the message on standard output, or, for a file that cannot be read, "Error:
/// couldn't read scene file " and the name on standard error) and returns null.
std::unique_ptr<Scene> readSceneFile(const char* filename);

/// Reads a whole scene text: header, version and directives. Throws ParseError.
std::unique_ptr<Scene> parseScene(std::istream& in);
