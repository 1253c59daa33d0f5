// obj2ray: converts a Wavefront OBJ model into one polymesh directive of the scene language.
#include <sys/stat.h>
#include <tiny_obj_loader.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Vec = std::array<double, 3>;

/// The inline material of a model converted without a material name: light grey, matte.
const char* const DefaultMaterial = "{ ambient = (0.25, 0.25, 0.25); diffuse = (0.8, 0.8, 0.8); }";

const char* programName = "obj2ray";

void printUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: %s FILE.obj [MATERIAL]\n"
                 "Writes one polymesh directive for orv's scene language to standard output.\n"
                 "MATERIAL names a material the scene defines before the mesh; without it the\n"
                 "mesh gets a light-grey diffuse material of its own.\n",
                 programName);
}

[[noreturn]] void fail(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", programName, text.c_str());
    std::exit(1);
}

/// One number the scene tokenizer reads back exactly as printed. Its number characters are
/// digits, '-', '.', 'e' and 'E' only, so the '+' of a positive exponent is dropped.
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", v);
    std::string s;
    for (const char* p = text; *p; ++p) {
        if (*p != '+') {
            s += *p;
        }
    }
    return s;
}

std::string triple(const Vec& v) {
    return "(" + number(v[0]) + ", " + number(v[1]) + ", " + number(v[2]) + ")";
}

double length(const Vec& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

/// A material reference: bare when the scene tokenizer reads it back as one identifier,
/// otherwise quoted.
std::string materialReference(const std::string& name) {
    if (name.empty()) {
        fail("the material name is empty");
    }
    if (name.find('"') != std::string::npos) {
        fail("a material name cannot contain a double quote: " + name);
    }
    bool bare = std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_';
    for (char c : name) {
        bare = bare &&
               (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-');
    }
    if (bare && name != "true" && name != "false") {
        return name;
    }
    return "\"" + name + "\"";
}

/// The file's whole text; anything that cannot be read as a regular file ends the program.
std::string readWholeFile(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        fail("cannot read " + path + ": " + std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode)) {
        fail("cannot read " + path + ": it is a directory");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail("cannot read " + path + ": " + std::strerror(errno));
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        fail("cannot read " + path + ": read error");
    }
    return text.str();
}

struct Model {
    std::vector<Vec> positions;
    std::vector<Vec> normals;
    /// Every face as its corners in file order: (position index, normal index or -1).
    std::vector<std::vector<std::array<int, 2>>> faces;
};

Model loadModel(const std::string& path) {
    std::istringstream text(readWholeFile(path));
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warnings;
    std::string errors;
    // No material reader: the model's own mtllib and usemtl lines play no part in the scene.
    const bool loaded =
        tinyobj::LoadObj(&attrib, &shapes, &materials, &warnings, &errors, &text, nullptr, false);
    std::istringstream warningLines(warnings);
    for (std::string line; std::getline(warningLines, line);) {
        if (line.empty() || line == "." || line.rfind("material [", 0) == 0) {
            continue;
        }
        std::fprintf(stderr, "%s: warning: %s: %s\n", programName, path.c_str(), line.c_str());
    }
    if (!loaded) {
        std::string first = errors.substr(0, errors.find('\n'));
        fail("cannot read " + path + " as an OBJ model" + (first.empty() ? "" : ": " + first));
    }

    Model model;
    for (size_t i = 0; i + 2 < attrib.vertices.size(); i += 3) {
        model.positions.push_back(
            {attrib.vertices[i], attrib.vertices[i + 1], attrib.vertices[i + 2]});
    }
    for (size_t i = 0; i + 2 < attrib.normals.size(); i += 3) {
        model.normals.push_back({attrib.normals[i], attrib.normals[i + 1], attrib.normals[i + 2]});
    }
    for (const Vec& p : model.positions) {
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
            fail(path + ": a vertex position is not a finite number");
        }
    }
    const int positionCount = static_cast<int>(model.positions.size());
    const int normalCount = static_cast<int>(model.normals.size());
    for (const tinyobj::shape_t& shape : shapes) {
        const tinyobj::mesh_t& mesh = shape.mesh;
        size_t next = 0;
        for (unsigned char count : mesh.num_face_vertices) {
            std::vector<std::array<int, 2>> face;
            for (unsigned k = 0; k < count; ++k, ++next) {
                if (next >= mesh.indices.size()) {
                    fail(path + ": a face has more than 255 corners");
                }
                const tinyobj::index_t& corner = mesh.indices[next];
                if (corner.vertex_index < 0 || corner.vertex_index >= positionCount) {
                    fail(path + ": a face refers to vertex " +
                         std::to_string(corner.vertex_index + 1) + ", which does not exist");
                }
                if (corner.normal_index >= normalCount) {
                    fail(path + ": a face refers to normal " +
                         std::to_string(corner.normal_index + 1) + ", which does not exist");
                }
                face.push_back({corner.vertex_index, corner.normal_index});
            }
            model.faces.push_back(face);
        }
        if (next != mesh.indices.size()) {
            fail(path + ": a face has more than 255 corners");
        }
    }
    if (model.faces.empty()) {
        fail(path + ": the model has no faces");
    }
    return model;
}

/// The unit normal of a polygon by Newell's method, which also suits faces that are not
/// quite flat; (0, 0, 1) for a face without area.
Vec faceNormal(const Model& model, const std::vector<std::array<int, 2>>& face) {
    Vec n = {0, 0, 0};
    for (size_t i = 0; i < face.size(); ++i) {
        const Vec& a = model.positions[face[i][0]];
        const Vec& b = model.positions[face[(i + 1) % face.size()][0]];
        n[0] += (a[1] - b[1]) * (a[2] + b[2]);
        n[1] += (a[2] - b[2]) * (a[0] + b[0]);
        n[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    const double len = length(n);
    if (!(len > 0) || !std::isfinite(len)) {
        return {0, 0, 1};
    }
    return {n[0] / len, n[1] / len, n[2] / len};
}

/// The scene's vertex list and faces. Without any normal in the file the OBJ vertices are
/// kept one for one. With normals, a scene vertex is one pair of position and normal, so a
/// position that faces use with different normals becomes several vertices; a corner without
/// a usable normal takes its face's own normal, which renders that face flat.
void writeMesh(const Model& model, const std::string& material, std::FILE* out) {
    bool anyNormal = false;
    for (const auto& face : model.faces) {
        for (const auto& corner : face) {
            anyNormal = anyNormal || corner[1] >= 0;
        }
    }

    std::vector<Vec> points;
    std::vector<Vec> normals;
    std::vector<std::vector<int>> faces;
    if (!anyNormal) {
        points = model.positions;
        for (const auto& face : model.faces) {
            std::vector<int> f;
            for (const auto& corner : face) {
                f.push_back(corner[0]);
            }
            faces.push_back(f);
        }
    } else {
        // The normal of every corner, then the distinct normals of every position in the order
        // faces first use them; scene vertices follow the OBJ vertex order.
        std::vector<std::vector<Vec>> cornerNormals;
        std::vector<std::vector<Vec>> normalsAt(model.positions.size());
        for (const auto& face : model.faces) {
            std::vector<Vec> ns;
            const Vec flat = faceNormal(model, face);
            for (const auto& corner : face) {
                Vec n = flat;
                if (corner[1] >= 0) {
                    const Vec& given = model.normals[corner[1]];
                    const double len = length(given);
                    if (len > 0 && std::isfinite(len)) {
                        n = given;
                    }
                }
                ns.push_back(n);
                auto& known = normalsAt[corner[0]];
                bool seen = false;
                for (const Vec& k : known) {
                    seen = seen || k == n;
                }
                if (!seen) {
                    known.push_back(n);
                }
            }
            cornerNormals.push_back(ns);
        }
        std::vector<int> firstVertex(model.positions.size());
        for (size_t p = 0; p < model.positions.size(); ++p) {
            firstVertex[p] = static_cast<int>(points.size());
            if (normalsAt[p].empty()) {
                // A vertex no face uses still appears; its normal is never looked at.
                normalsAt[p].push_back({0, 0, 1});
            }
            for (const Vec& n : normalsAt[p]) {
                points.push_back(model.positions[p]);
                normals.push_back(n);
            }
        }
        for (size_t f = 0; f < model.faces.size(); ++f) {
            std::vector<int> indices;
            for (size_t k = 0; k < model.faces[f].size(); ++k) {
                const int p = model.faces[f][k][0];
                const auto& known = normalsAt[p];
                size_t which = 0;
                while (known[which] != cornerNormals[f][k]) {
                    ++which;
                }
                indices.push_back(firstVertex[p] + static_cast<int>(which));
            }
            faces.push_back(indices);
        }
    }

    std::fprintf(out, "polymesh {\n    material = %s;\n    points = (\n", material.c_str());
    for (size_t i = 0; i < points.size(); ++i) {
        std::fprintf(out, "        %s%s\n", triple(points[i]).c_str(),
                     i + 1 < points.size() ? "," : "");
    }
    std::fprintf(out, "    );\n");
    if (!normals.empty()) {
        std::fprintf(out, "    normals = (\n");
        for (size_t i = 0; i < normals.size(); ++i) {
            std::fprintf(out, "        %s%s\n", triple(normals[i]).c_str(),
                         i + 1 < normals.size() ? "," : "");
        }
        std::fprintf(out, "    );\n");
    }
    std::fprintf(out, "    faces = (\n");
    for (size_t f = 0; f < faces.size(); ++f) {
        std::string line = "(";
        for (size_t k = 0; k < faces[f].size(); ++k) {
            line += (k ? ", " : "") + std::to_string(faces[f][k]);
        }
        std::fprintf(out, "        %s)%s\n", line.c_str(), f + 1 < faces.size() ? "," : "");
    }
    std::fprintf(out, "    );\n}\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        printUsage(stdout);
        return 0;
    }
    if (argc < 2 || argc > 3) {
        printUsage(stderr);
        return 1;
    }
    const std::string material = argc == 3 ? materialReference(argv[2]) : DefaultMaterial;
    const Model model = loadModel(argv[1]);
    writeMesh(model, material, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        fail(std::string("cannot write the mesh: ") + std::strerror(errno));
    }
    return 0;
}
