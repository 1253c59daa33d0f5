// The outer frame of scene loading: file, header, version and top-level dispatch.
#include "parser/scene_loader.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <new>
#include <sstream>

#include "parser/directives.h"
#include "parser/file_input.h"
#include "parser/parser.h"

namespace {

std::string printed(const Obj* value) {
    std::ostringstream s;
    value->printTo(s);
    return s.str();
}

void readHeader(std::istream& in) {
    // At most 79 characters; a space, tab or newline ends the word and is consumed.
    std::string word;
    std::streambuf* buf = in.rdbuf();
    while (word.size() < 79) {
        const int c = buf->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            break;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            break;
        }
        if (c == '\r' && buf->sgetc() == '\n') {
            buf->sbumpc();
            break;
        }
        word += static_cast<char>(c);
    }
    if (word != "ORV-raytracer") {
        throw ParseError("Input is not an ORV input file.");
    }
    float version = 0;
    if (!(in >> version)) {
        // Formatted input fails on a number beyond single precision too, storing the largest
        // float: that file has a version, an infinite one, and is told so.
        if (std::fabs(version) != std::numeric_limits<float>::max()) {
            throw ParseError("Input has no version number, need version 1.0");
        }
        version = std::copysign(std::numeric_limits<float>::infinity(), version);
    }
    if (version != 1.0f) {
        std::ostringstream s;
        s << "Input is version " << version << ", need version 1.0";
        throw ParseError(s.str());
    }
}

}  // namespace

std::unique_ptr<Scene> readSceneFile(const char* filename) {
    FileInput in;
    if (!in.open(filename)) {
        std::cerr << "Error: couldn't read scene file " << filename << std::endl;
        return nullptr;
    }
    try {
        return parseScene(in);
    } catch (const ParseError& e) {
        std::cout << "Parse error: " << e.getMessage() << std::endl;
        return nullptr;
    } catch (const std::bad_alloc&) {
        // Unwinding has released the partial scene, so there is memory for the message.
        std::cerr << "Error: not enough memory to read scene file " << filename << std::endl;
        return nullptr;
    }
}

std::unique_ptr<Scene> parseScene(std::istream& in) {
    auto scene = std::make_unique<Scene>();
    MaterialTable namedMaterials;
    readHeader(in);
    while (std::unique_ptr<Obj> value = readValue(in)) {
        handleDirective(value.get(), scene.get(), namedMaterials);
    }
    return scene;
}

void handleDirective(const Obj* value, Scene* scene, MaterialTable& namedMaterials) {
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
        buildGeometry(keyword, body, scene, namedMaterials, scene->getTransformRoot());
    } else if (keyword == "material") {
        buildMaterial(body, &namedMaterials);
    } else if (keyword == "camera") {
        configureCamera(body, scene);
    } else {
        throw ParseError("Unrecognized object: " + keyword);
    }
}
