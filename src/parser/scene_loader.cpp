// The outer frame of scene loading: file, header, version and top-level dispatch.
#include "parser/scene_loader.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <new>
#include <sstream>
#include <streambuf>
#include <string>

#include "parser/char_input.h"
#include "parser/directives.h"
#include "parser/parallel_directives.h"
#include "parser/source_text.h"
#include "parser/value_reader.h"

namespace {

std::string printed(const Obj* value) {
    std::ostringstream s;
    value->printTo(s);
    return s.str();
}

// A stream buffer over part of a text in memory, which tells how much of it was read.
class TextBuffer : public std::streambuf {
public:
    TextBuffer(const char* begin, const char* end) {
        char* b = const_cast<char*>(begin);
        setg(b, b, const_cast<char*>(end));
    }
    std::size_t consumed() const { return static_cast<std::size_t>(gptr() - eback()); }
};

// The header word and the character that ends it fit in this many bytes.
constexpr std::size_t HeaderPrefix = 80;

bool isFormattedInputSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The length of the header word at the start of text (at most 79 characters; a space, tab or
// newline ends it) and of the separator after it.
void headerWord(std::string_view text, std::size_t& wordLength, std::size_t& end) {
    std::size_t i = 0;
    wordLength = 0;
    while (wordLength < 79 && i < text.size()) {
        const char c = text[i++];
        if (c == ' ' || c == '\t' || c == '\n') {
            break;
        }
        if (c == '\r' && i < text.size() && text[i] == '\n') {
            ++i;
            break;
        }
        ++wordLength;
    }
    end = i;
}

// Throws unless text begins with the header word. The first HeaderPrefix bytes decide.
void checkHeaderWord(std::string_view text) {
    std::size_t wordLength, end;
    headerWord(text, wordLength, end);
    if (text.substr(0, wordLength) != "ORV-raytracer") {
        throw ParseError("Input is not an ORV input file.", 0);
    }
}

// Checks the header word and the version and returns the offset after the version.
std::size_t readHeader(std::string_view text) {
    checkHeaderWord(text);
    std::size_t wordLength, i;
    headerWord(text, wordLength, i);
    // The version is read by the standard formatted input of a float, which skips the space
    // before it.
    std::size_t versionStart = i;
    while (versionStart < text.size() && isFormattedInputSpace(text[versionStart])) {
        ++versionStart;
    }
    TextBuffer buffer(text.data() + i, text.data() + text.size());
    std::istream in(&buffer);
    float version = 0;
    if (!(in >> version)) {
        // Formatted input fails on a number beyond single precision too, storing the largest
        // float: that file has a version, an infinite one, and is told so.
        if (std::fabs(version) != std::numeric_limits<float>::max()) {
            throw ParseError("Input has no version number, need version 1.0", versionStart);
        }
        version = std::copysign(std::numeric_limits<float>::infinity(), version);
    }
    if (version != 1.0f) {
        std::ostringstream s;
        s << "Input is version " << version << ", need version 1.0";
        throw ParseError(s.str(), versionStart);
    }
    return i + buffer.consumed();
}

}  // namespace

std::unique_ptr<Scene> readSceneFile(const char* filename, int threads) {
    SceneReadError error;
    return readSceneFile(filename, error, threads);
}

std::unique_ptr<Scene> readSceneFile(const char* filename, SceneReadError& error, int threads) {
    SourceText source;
    if (!source.open(filename)) {
        std::cerr << "Error: couldn't read scene file " << filename << std::endl;
        error = SceneReadError::unlocated(filename, "couldn't read scene file");
        return nullptr;
    }
    try {
        // A file that is no scene, such as an endless device, is refused before the rest of
        // it is read.
        source.readAtLeast(HeaderPrefix);
        checkHeaderWord(source.text());
        source.readAll();
        return parseSceneText(source.text(), threads);
    } catch (const ParseError& e) {
        std::cout << "Parse error: " << e.getMessage() << std::endl;
        error = SceneReadError::located(filename, source.text(), e);
        std::cerr << locatedReport(error) << std::flush;
        return nullptr;
    } catch (const std::bad_alloc&) {
        // Unwinding has released the partial scene, so there is memory for the message.
        std::cerr << "Error: not enough memory to read scene file " << filename << std::endl;
        error = SceneReadError::unlocated(filename, "not enough memory to read scene file");
        return nullptr;
    }
}

std::unique_ptr<Scene> parseSceneText(std::string_view text, int threads, const ReadingCuts& cuts) {
    auto scene = std::make_unique<Scene>();
    MaterialTable namedMaterials;
    readDirectives(text, readHeader(text), scene.get(), namedMaterials, threads, cuts);
    placeOrigins(text, *scene);
    return scene;
}

std::unique_ptr<Scene> parseScene(std::istream& in) {
    SourceText source;
    source.readStream(in);
    return parseSceneText(source.text());
}

void handleDirective(const Obj* value, Scene* scene, MaterialTable& namedMaterials, Transform* root,
                     ObjectSink* objects) {
    try {
        std::string keyword;
        const Obj* body = nullptr;
        const std::string type = value->typeName();
        if (type == "id") {
            keyword = value->asId();
        } else if (type == "named") {
            keyword = value->nameText();
            body = value->childValue();
        } else {
            throw ParseError("Unknown input object " + printed(value));
        }

        if (keyword == "directional_light") {
            buildDirectionalLight(body, scene);
        } else if (keyword == "point_light") {
            buildPointLight(body, scene);
        } else if (keyword == "sphere" || keyword == "box" || keyword == "cylinder" ||
                   keyword == "cone" || keyword == "square" || keyword == "translate" ||
                   keyword == "rotate" || keyword == "scale" || keyword == "transform" ||
                   keyword == "trimesh" || keyword == "polymesh") {
            buildGeometry(keyword, body, scene, namedMaterials,
                          root != nullptr ? root : scene->getTransformRoot(), objects,
                          value->sourceOffset());
        } else if (keyword == "material") {
            buildMaterial(body, &namedMaterials);
        } else if (keyword == "camera") {
            configureCamera(body, scene);
        } else {
            throw ParseError("Unrecognized object: " + keyword);
        }
    } catch (ParseError& e) {
        // A fault that no value inside the directive stands for is the directive's own.
        e.locate(value->sourceOffset());
        throw;
    }
}
