// Reading a scene file into a new scene.
#pragma once

#include <istream>
#include <memory>
#include <string_view>

#include "parser/parse_error.h"
#include "parser/reading_cuts.h"
#include "parser/scene_read_error.h"
#include "scene/scene.h"

/// Reads and builds the scene in the named file. On any failure prints one line ("Parse
/// error: " and the message on standard output, or, for a file that cannot be read, "Error:
/// couldn't read scene file " and the name on standard error) and returns null. A parse error
/// is also shown on standard error where it is, as locatedReport writes it. A long file is read
/// on up to threads threads, with the same outcome.
std::unique_ptr<Scene> readSceneFile(const char* filename, int threads = 1);

/// readSceneFile, which also hands back what went wrong and where when it returns null.
std::unique_ptr<Scene> readSceneFile(const char* filename, SceneReadError& error, int threads = 1);

/// Reads a whole scene text held in memory: header, version and directives, on up to threads
/// threads with the outcome of one (cuts tells where the text is cut; tests and the fuzzer cut
/// small texts into many pieces). Throws ParseError, located by byte offsets into text.
std::unique_ptr<Scene> parseSceneText(std::string_view text, int threads = 1,
                                      const ReadingCuts& cuts = {});

/// parseSceneText on everything the stream holds.
std::unique_ptr<Scene> parseScene(std::istream& in);
