#!/usr/bin/env python3
"""Writes the benchmark scenes, each as an orv scene file and an equivalent POV-Ray 3.7 scene.

Every scene is described once here, in orv's right-handed coordinates, and written twice:
the .ray file with nested transform directives, the .pov file with the same objects placed by
the complete matrix, mirrored in z because POV-Ray's coordinates are left-handed. Mirroring
the camera along with the scene leaves the picture unchanged. The mesh scenes also get a
binary dump (camera, light and world-space triangles) for the Embree probe.

The folder receives scenes.tsv, one line per benchmark: name, orv file, POV-Ray file, trace
depth (orv's -r; POV-Ray's max_trace_level is one more, since it counts the primary ray),
camera aspect ratio, mesh dump or '-', description. Every mesh scene also gets a variant
without its floor (NAME_nofloor.ray and .bin: the mesh under the same camera and point light
alone), listed in frames.tsv: name, orv file, mesh dump, camera aspect ratio, the scene it is
taken from. The bench renders them at depth 0 against Embree's rays of the same frame.

Usage: generate_scenes.py [--small] [--force] [--only REGEX] [OUTDIR]
"""

import argparse
import hashlib
import math
import os
import re
import struct
import sys

DEG = 0.017453292519944444  # the degree-to-radian factor of orv's camera


# ---------------------------------------------------------------- vectors and matrices


def add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def mul(s, a):
    return (s * a[0], s * a[1], s * a[2])


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def normalize(a):
    n = math.sqrt(dot(a, a))
    return (a[0] / n, a[1] / n, a[2] / n)


def mat_mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]


def mat_point(m, p):
    return tuple(m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2] + m[i][3] for i in range(3))


IDENTITY = [[1.0 if i == j else 0.0 for j in range(4)] for i in range(4)]


def op_matrix(op):
    """The local matrix of one transform directive, as orv's loader builds it."""
    kind = op[0]
    if kind == "translate":
        x, y, z = op[1:]
        return [[1, 0, 0, x], [0, 1, 0, y], [0, 0, 1, z], [0, 0, 0, 1]]
    if kind == "scale":
        x, y, z = op[1:]
        return [[x, 0, 0, 0], [0, y, 0, 0], [0, 0, z, 0], [0, 0, 0, 1]]
    if kind == "rotate":
        ux, uy, uz = normalize(op[1:4])
        c, s = math.cos(op[4]), math.sin(op[4])
        t = 1 - c
        return [[t * ux * ux + c, t * ux * uy - s * uz, t * ux * uz + s * uy, 0],
                [t * ux * uy + s * uz, t * uy * uy + c, t * uy * uz - s * ux, 0],
                [t * ux * uz - s * uy, t * uy * uz + s * ux, t * uz * uz + c, 0],
                [0, 0, 0, 1]]
    raise ValueError(kind)


def flip(p):
    """orv's right-handed coordinates to POV-Ray's left-handed ones."""
    return (p[0], p[1], -p[2])


# ---------------------------------------------------------------- number formatting


def num(x):
    """A number both scene languages read: fixed point, no plus sign, no exponent."""
    if abs(x) < 5e-7:
        return "0"
    text = "%.6f" % x
    text = text.rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def rounded(x):
    """The value that num(x) writes, so that derived data matches what the readers see."""
    return float(num(x))


def ray_vec(v):
    return "(%s, %s, %s)" % (num(v[0]), num(v[1]), num(v[2]))


def pov_vec(v):
    return "<%s, %s, %s>" % (num(v[0]), num(v[1]), num(v[2]))


def exact_vec(v):
    """POV-Ray checks that the camera vectors are perpendicular; six decimals are too few."""
    return "<%s>" % ", ".join(("%.12f" % c).rstrip("0").rstrip(".") for c in v)


# ---------------------------------------------------------------- scene description


class Material:
    def __init__(self, name, diffuse, ambient=None, specular=(0, 0, 0), reflective=(0, 0, 0),
                 transmissive=(0, 0, 0), shininess=0.0, index=1.0):
        self.name = name
        self.diffuse = diffuse
        self.ambient = ambient if ambient is not None else diffuse
        self.specular = specular
        self.reflective = reflective
        self.transmissive = transmissive
        self.shininess = shininess
        self.index = index

    def to_ray(self):
        return ("material { name = %s; diffuse = %s; ambient = %s; specular = %s;\n"
                "           reflective = %s; transmissive = %s; shininess = %s; index = %s; }\n"
                % (self.name, ray_vec(self.diffuse), ray_vec(self.ambient),
                   ray_vec(self.specular), ray_vec(self.reflective),
                   ray_vec(self.transmissive), num(self.shininess), num(self.index)))

    def to_pov(self):
        # orv: ambient * (1 - kt) * 0.2 + per light (1 - kt) * kd * N.L + ks * (R.V)^(128 s).
        # POV-Ray multiplies its ambient by the pigment (kd) and removes the transmitted part
        # from the surface colour itself, so the ambient factor is 0.2 * ka / kd.
        amb = tuple(0.2 * a / d if d > 0 else 0.0 for a, d in zip(self.ambient, self.diffuse))
        kt = sum(self.transmissive) / 3
        ks = sum(self.specular) / 3
        lines = ["#declare M_%s = material {" % self.name,
                 "  texture {",
                 "    pigment { rgbt <%s, %s, %s, %s> }" % (num(self.diffuse[0]),
                                                           num(self.diffuse[1]),
                                                           num(self.diffuse[2]), num(kt)),
                 "    finish { ambient rgb %s diffuse 1" % pov_vec(amb)]
        if ks > 0:
            lines.append("             phong %s phong_size %s" % (num(ks),
                                                                 num(self.shininess * 128)))
        if max(self.reflective) > 0:
            lines.append("             reflection { rgb %s }" % pov_vec(self.reflective))
        lines.append("    }")
        lines.append("  }")
        if kt > 0:
            lines.append("  interior { ior %s }" % num(self.index))
        lines.append("}")
        return "\n".join(lines) + "\n"


class Primitive:
    """A unit shape under transform directives, listed from the outermost inward."""

    def __init__(self, kind, ops, material, **params):
        self.kind = kind
        self.ops = ops
        self.material = material
        self.params = params

    def matrix(self):
        m = IDENTITY
        for op in self.ops:
            # The numbers as written into the scene file, so both renderers see one shape.
            m = mat_mul(m, op_matrix((op[0],) + tuple(rounded(a) for a in op[1:])))
        return m

    def to_ray(self):
        fields = "material = %s;" % self.material.name
        if self.kind == "cone":
            fields += " height = %s; bottom_radius = %s; top_radius = %s;" % (
                num(self.params.get("height", 1.0)), num(self.params.get("bottom", 1.0)),
                num(self.params.get("top", 0.0)))
        text = "%s { %s }" % (self.kind, fields)
        for op in reversed(self.ops):
            args = ", ".join(num(a) for a in op[1:])
            text = "%s (%s, %s)" % (op[0], args, text)
        return text + "\n"

    def to_pov(self):
        if self.kind == "sphere":
            shape = "sphere { <0, 0, 0>, 1"
        elif self.kind == "box":
            shape = "box { <-0.5, -0.5, -0.5>, <0.5, 0.5, 0.5>"
        elif self.kind == "square":
            shape = ("polygon { 5, <-0.5, -0.5, 0>, <0.5, -0.5, 0>, <0.5, 0.5, 0>, "
                     "<-0.5, 0.5, 0>, <-0.5, -0.5, 0>")
        elif self.kind == "cylinder":
            shape = "cylinder { <0, 0, 0>, <0, 0, 1>, 1"
        elif self.kind == "cone":
            shape = "cone { <0, 0, 0>, %s, <0, 0, %s>, %s" % (
                num(self.params.get("bottom", 1.0)), num(self.params.get("height", 1.0)),
                num(self.params.get("top", 0.0)))
        else:
            raise ValueError(self.kind)
        # Local orv coordinates -> orv world (the matrix) -> POV-Ray world (mirror in z).
        m = self.matrix()
        f = [row[:] for row in m]
        f[2] = [-x for x in f[2]]
        # POV-Ray's matrix takes row vectors: x' = v00 x + v10 y + v20 z + v30.
        entries = [f[j][i] for i in range(3) for j in range(3)] + [f[0][3], f[1][3], f[2][3]]
        return "%s material { M_%s } matrix <%s> }\n" % (
            shape, self.material.name, ", ".join(num(e) for e in entries))


class Mesh:
    """A triangle mesh in world coordinates with per-vertex normals averaged from the faces."""

    def __init__(self, vertices, faces, material):
        self.vertices = [(rounded(v[0]), rounded(v[1]), rounded(v[2])) for v in vertices]
        self.faces = faces
        self.material = material
        self.normals = vertex_normals(self.vertices, faces)

    def to_ray(self, out):
        out.write("trimesh {\n    material = %s;\n    gennormals = true;\n    points = (\n"
                  % self.material.name)
        out.write(",\n".join("        " + ray_vec(v) for v in self.vertices))
        out.write(");\n    faces = (\n")
        out.write(",\n".join("        (%d, %d, %d)" % f for f in self.faces))
        out.write(");\n}\n")

    def to_pov(self, out):
        out.write("mesh2 {\n  vertex_vectors { %d,\n" % len(self.vertices))
        out.write(",\n".join("    " + pov_vec(flip(v)) for v in self.vertices))
        out.write("\n  }\n  normal_vectors { %d,\n" % len(self.normals))
        out.write(",\n".join("    " + pov_vec(flip(n)) for n in self.normals))
        out.write("\n  }\n  face_indices { %d,\n" % len(self.faces))
        out.write(",\n".join("    <%d, %d, %d>" % f for f in self.faces))
        out.write("\n  }\n  material { M_%s }\n}\n" % self.material.name)


def vertex_normals(vertices, faces):
    """orv's gennormals: the plain average of the unit normals of the faces using a vertex."""
    sums = [[0.0, 0.0, 0.0] for _ in vertices]
    counts = [0] * len(vertices)
    for a, b, c in faces:
        pa, pb, pc = vertices[a], vertices[b], vertices[c]
        n = cross(sub(pb, pa), sub(pc, pa))
        length = math.sqrt(dot(n, n))
        if length == 0:
            continue
        n = (n[0] / length, n[1] / length, n[2] / length)
        for i in (a, b, c):
            s = sums[i]
            s[0] += n[0]
            s[1] += n[1]
            s[2] += n[2]
            counts[i] += 1
    return [(s[0] / k, s[1] / k, s[2] / k) if k else (0.0, 0.0, 0.0)
            for s, k in zip(sums, counts)]


class Camera:
    def __init__(self, position, look_at, fov, aspect):
        self.position = position
        self.viewdir = normalize(sub(look_at, position))
        right = normalize(cross(self.viewdir, (0, 1, 0)))
        self.updir = normalize(cross(right, self.viewdir))
        self.fov = fov
        self.aspect = aspect

    def vectors(self):
        """look, u and v as orv's camera derives them from the directive's fields."""
        view = normalize(tuple(rounded(x) for x in self.viewdir))
        up = normalize(tuple(rounded(x) for x in self.updir))
        plane_height = 2 * math.tan(self.fov * DEG * 0.5)
        right = cross(view, up)
        u = mul(self.aspect * plane_height, right)
        v = mul(plane_height, up)
        return view, u, v

    def to_ray(self):
        return ("camera {\n    position = %s;\n    viewdir = %s;\n    updir = %s;\n"
                "    fov = %s;\n    aspectratio = %s;\n}\n"
                % (ray_vec(self.position), ray_vec(self.viewdir), ray_vec(self.updir),
                   num(self.fov), num(self.aspect)))

    def to_pov(self):
        look, u, v = self.vectors()
        return ("camera {\n  perspective\n  location %s\n  direction %s\n  up %s\n  right %s\n}\n"
                % (exact_vec(flip(self.position)), exact_vec(flip(look)), exact_vec(flip(v)),
                   exact_vec(flip(u))))


class PointLight:
    def __init__(self, position, color):
        self.position = position
        self.color = color

    def to_ray(self):
        return "point_light { position = %s; color = %s; }\n" % (ray_vec(self.position),
                                                                ray_vec(self.color))

    def to_pov(self):
        return "light_source { %s color rgb %s }\n" % (pov_vec(flip(self.position)),
                                                       pov_vec(self.color))


class DirectionalLight:
    def __init__(self, direction, color):
        self.direction = normalize(direction)
        self.color = color

    def to_ray(self):
        return "directional_light { direction = %s; color = %s; }\n" % (
            ray_vec(self.direction), ray_vec(self.color))

    def to_pov(self):
        # A parallel light placed well outside every scene, shining along the direction.
        source = mul(-10000.0, self.direction)
        return "light_source { %s color rgb %s parallel point_at <0, 0, 0> }\n" % (
            pov_vec(flip(source)), pov_vec(self.color))


class Scene:
    def __init__(self, name, description, depth, camera, lights, materials, objects, sky=None):
        self.name = name
        self.description = description
        self.depth = depth
        self.camera = camera
        self.lights = lights
        self.materials = materials
        self.objects = objects
        # A sky colour: for orv a glowing square high above that lets light through, for
        # POV-Ray the background colour.
        self.sky = sky

    def write(self, folder):
        ray_path = os.path.join(folder, self.name + ".ray")
        pov_path = os.path.join(folder, self.name + ".pov")
        with open(ray_path, "w") as out:
            out.write("ORV-raytracer 1.0\n\n// %s (benchmark scene, render with -r %d)\n\n"
                      % (self.description, self.depth))
            out.write(self.camera.to_ray())
            for light in self.lights:
                out.write(light.to_ray())
            for m in self.materials:
                out.write(m.to_ray())
            for obj in self.objects:
                if isinstance(obj, Mesh):
                    obj.to_ray(out)
                else:
                    out.write(obj.to_ray())
            if self.sky is not None:
                out.write("translate (0, 25, 0, rotate (1, 0, 0, %s, scale (300, square {\n"
                          "    material = { emissive = %s; transmissive = (1, 1, 1); }; })))\n"
                          % (num(HALF_TURN), ray_vec(self.sky)))
        with open(pov_path, "w") as out:
            out.write("// %s (benchmark scene, the same as %s.ray at -r %d)\n#version 3.7;\n"
                      % (self.description, self.name, self.depth))
            out.write("global_settings { assumed_gamma 1.0 ambient_light rgb 1 "
                      "max_trace_level %d }\n" % (self.depth + 1))
            out.write("background { rgb %s }\n" % (pov_vec(self.sky) if self.sky else "0"))
            out.write(self.camera.to_pov())
            for light in self.lights:
                out.write(light.to_pov())
            for m in self.materials:
                out.write(m.to_pov())
            for obj in self.objects:
                if isinstance(obj, Mesh):
                    obj.to_pov(out)
                else:
                    out.write(obj.to_pov())
        dump = "-"
        meshes = [o for o in self.objects if isinstance(o, Mesh)]
        if meshes:
            dump = self.name + ".bin"
            self.write_dump(os.path.join(folder, dump), meshes)
        return "\t".join([self.name, self.name + ".ray", self.name + ".pov", str(self.depth),
                          num(self.camera.aspect), dump, self.description])

    def write_without_floor(self, folder):
        """The meshes alone under the same camera and point light: the orv file and the dump
        of the frame comparison with Embree, and its line of frames.tsv."""
        meshes = [o for o in self.objects if isinstance(o, Mesh)]
        bare = Scene(self.name + "_nofloor", self.description.split(" on a ")[0] + " alone",
                     0, self.camera, [l for l in self.lights if isinstance(l, PointLight)][:1],
                     sorted({m.material for m in meshes}, key=lambda m: m.name), meshes)
        ray_path = os.path.join(folder, bare.name + ".ray")
        with open(ray_path, "w") as out:
            out.write("ORV-raytracer 1.0\n\n// %s (benchmark scene, render with -r 0)\n\n"
                      % bare.description)
            out.write(bare.camera.to_ray())
            for light in bare.lights:
                out.write(light.to_ray())
            for m in bare.materials:
                out.write(m.to_ray())
            for mesh in meshes:
                mesh.to_ray(out)
        dump = bare.name + ".bin"
        bare.write_dump(os.path.join(folder, dump), meshes)
        return "\t".join([bare.name, bare.name + ".ray", dump, num(bare.camera.aspect),
                          self.name])

    def write_dump(self, path, meshes):
        """Camera, first point light and every triangle in world coordinates, little-endian:
        'ORVMESH1', uint32 vertex and triangle counts, float64 eye, look, u, v and light
        position, then float32 xyz per vertex and uint32 indices per triangle. Squares are
        written as two triangles each, after the meshes."""
        vertices, triangles = [], []
        for mesh in meshes:
            base = len(vertices)
            vertices.extend(mesh.vertices)
            triangles.extend((a + base, b + base, c + base) for a, b, c in mesh.faces)
        for obj in self.objects:
            if isinstance(obj, Primitive) and obj.kind == "square":
                m = obj.matrix()
                base = len(vertices)
                for corner in ((-0.5, -0.5, 0), (0.5, -0.5, 0), (0.5, 0.5, 0), (-0.5, 0.5, 0)):
                    vertices.append(mat_point(m, corner))
                triangles.append((base, base + 1, base + 2))
                triangles.append((base, base + 2, base + 3))
        light = next(l for l in self.lights if isinstance(l, PointLight))
        look, u, v = self.camera.vectors()
        with open(path, "wb") as out:
            out.write(b"ORVMESH1")
            out.write(struct.pack("<II", len(vertices), len(triangles)))
            out.write(struct.pack("<15d", *(tuple(self.camera.position) + look + u + v +
                                            tuple(light.position))))
            out.write(struct.pack("<%df" % (3 * len(vertices)),
                                  *[c for p in vertices for c in p]))
            out.write(struct.pack("<%dI" % (3 * len(triangles)),
                                  *[i for t in triangles for i in t]))


# ---------------------------------------------------------------- the benchmarks

HALF_TURN = math.pi / 2


def floor(size, material, height=0.0):
    """A square of the given edge turned to lie flat, facing up, at y = height."""
    return Primitive("square", [("translate", 0, height, 0), ("rotate", 1, 0, 0, -HALF_TURN),
                                ("scale", size, size, size)], material)


def hashed(i, j, salt):
    """A deterministic pseudo-random number in [0, 1) for grid cell (i, j)."""
    h = (i * 73856093) ^ (j * 19349663) ^ (salt * 83492791)
    h = (h * 2654435761) & 0xFFFFFFFF
    return h / 4294967296.0


def spheres_scene(n):
    spacing = 2.5
    extent = n * spacing
    ground = Material("ground", diffuse=(0.55, 0.55, 0.6), reflective=(0.15, 0.15, 0.15))
    mirror = Material("mirror", diffuse=(0.08, 0.08, 0.1), specular=(0.7, 0.7, 0.7),
                      reflective=(0.7, 0.7, 0.7), shininess=0.8)
    paints = [Material("red", diffuse=(0.75, 0.2, 0.15), specular=(0.3, 0.3, 0.3),
                       shininess=0.4),
              Material("green", diffuse=(0.2, 0.65, 0.25), specular=(0.3, 0.3, 0.3),
                       shininess=0.4),
              Material("blue", diffuse=(0.2, 0.3, 0.8), specular=(0.3, 0.3, 0.3),
                       shininess=0.4),
              Material("gold", diffuse=(0.8, 0.6, 0.2), specular=(0.5, 0.45, 0.3),
                       reflective=(0.2, 0.15, 0.05), shininess=0.6)]
    objects = [floor(extent + 6, ground)]
    for i in range(n):
        for j in range(n):
            x = (i - (n - 1) / 2) * spacing
            z = (j - (n - 1) / 2) * spacing
            r = 0.6 + 0.4 * hashed(i, j, 1)
            material = mirror if (i + 2 * j) % 5 == 0 else paints[int(4 * hashed(i, j, 2))]
            objects.append(Primitive("sphere", [("translate", x, r, z), ("scale", r, r, r)],
                                     material))
    camera = Camera((0, 0.55 * extent + 2, 0.55 * extent + 4), (0, 0, 0.06 * extent), 45, 1.5)
    lights = [PointLight((0.3 * extent, 0.8 * extent + 10, 0.45 * extent), (0.85, 0.8, 0.75)),
              DirectionalLight((-0.4, -1, -0.3), (0.3, 0.3, 0.35))]
    return Scene("spheres_%d" % n, "%d x %d spheres on a floor, every fifth a mirror" % (n, n),
                 3, camera, lights, [ground, mirror] + paints, objects)


def blob(faces_wanted):
    """A closed, bumpy sphere-like surface of exactly the requested triangle count, wound so
    that every face looks outward (orv's faces are one-sided)."""
    table = {10000: (100, 51), 100000: (250, 201), 1000000: (1000, 501), 2000: (40, 26)}
    around, rings = table[faces_wanted]
    centre = (0.0, 2.2, 0.0)
    vertices = []

    def point(theta, phi):
        r = 2.0 * (1 + 0.1 * math.sin(5 * theta) * math.cos(6 * phi)
                   + 0.04 * math.sin(17 * theta + 3 * phi))
        return (centre[0] + r * math.sin(theta) * math.cos(phi),
                centre[1] + r * math.cos(theta),
                centre[2] + r * math.sin(theta) * math.sin(phi))

    vertices.append(point(0.0, 0.0))
    for k in range(1, rings):
        theta = math.pi * k / rings
        for a in range(around):
            vertices.append(point(theta, 2 * math.pi * a / around))
    vertices.append(point(math.pi, 0.0))
    south = len(vertices) - 1

    def ring(k, a):
        return 1 + (k - 1) * around + a % around

    faces = []
    for a in range(around):
        faces.append((0, ring(1, a), ring(1, a + 1)))
    for k in range(1, rings - 1):
        for a in range(around):
            faces.append((ring(k, a), ring(k + 1, a), ring(k + 1, a + 1)))
            faces.append((ring(k, a), ring(k + 1, a + 1), ring(k, a + 1)))
    for a in range(around):
        faces.append((south, ring(rings - 1, a + 1), ring(rings - 1, a)))
    assert len(faces) == faces_wanted
    oriented = []
    for a, b, c in faces:
        n = cross(sub(vertices[b], vertices[a]), sub(vertices[c], vertices[a]))
        outward = sub(add(add(vertices[a], vertices[b]), vertices[c]), mul(3, centre))
        oriented.append((a, b, c) if dot(n, outward) > 0 else (a, c, b))
    return vertices, oriented


def mesh_scene(faces_wanted, label):
    ground = Material("ground", diffuse=(0.5, 0.55, 0.5), reflective=(0.2, 0.2, 0.2))
    skin = Material("skin", diffuse=(0.75, 0.45, 0.3), specular=(0.4, 0.4, 0.4),
                    reflective=(0.1, 0.1, 0.1), shininess=0.5)
    vertices, faces = blob(faces_wanted)
    objects = [floor(200, ground), Mesh(vertices, faces, skin)]
    camera = Camera((0, 4.2, 8.5), (0, 2.0, 0), 40, 1.5)
    lights = [PointLight((5, 11, 7), (1, 0.95, 0.9))]
    return Scene("mesh_%s" % label,
                 "a bumpy closed mesh of %d triangles with generated normals on a large floor"
                 % faces_wanted, 2, camera, lights, [ground, skin], objects)


def glass_scene(depth):
    ground = Material("ground", diffuse=(0.6, 0.6, 0.6), reflective=(0.1, 0.1, 0.1))
    glasses = [Material("glass%d" % k, diffuse=(0.03, 0.03, 0.03), ambient=(0, 0, 0),
                        specular=(0.8, 0.8, 0.8), reflective=(0.1, 0.1, 0.1),
                        transmissive=(0.85, 0.85, 0.85), shininess=0.9, index=ior)
               for k, ior in enumerate((1.33, 1.5, 1.7))]
    paints = [Material("red", diffuse=(0.8, 0.15, 0.1), specular=(0.2, 0.2, 0.2), shininess=0.3),
              Material("teal", diffuse=(0.1, 0.6, 0.6), specular=(0.2, 0.2, 0.2), shininess=0.3),
              Material("yellow", diffuse=(0.85, 0.75, 0.1), specular=(0.2, 0.2, 0.2),
                       shininess=0.3)]
    objects = [floor(60, ground)]
    # Coloured pillars behind the glass, so that the refraction bends something visible.
    for k in range(9):
        x = -8 + 2 * k
        objects.append(Primitive("box", [("translate", x, 1.5, -7), ("scale", 1.2, 3, 1.2)],
                                 paints[k % 3]))
    kinds = ["sphere", "box", "cylinder", "cone"]
    for row in range(3):
        for col in range(4):
            x = -4.5 + 3 * col
            z = -3.5 + 2.8 * row
            kind = kinds[(col + row) % 4]
            m = glasses[(col + 2 * row) % 3]
            if kind == "sphere":
                ops = [("translate", x, 1, z)]
            elif kind == "box":
                ops = [("translate", x, 0.8, z), ("rotate", 0, 1, 0, 0.5 + 0.3 * col),
                       ("scale", 1.6, 1.6, 1.6)]
            elif kind == "cylinder":
                ops = [("translate", x, 0, z), ("rotate", 1, 0, 0, -HALF_TURN),
                       ("scale", 0.8, 0.8, 2.2)]
            else:
                ops = [("translate", x, 0, z), ("rotate", 1, 0, 0, -HALF_TURN),
                       ("scale", 1.0, 1.0, 2.4)]
            params = {"top": 0.25} if kind == "cone" else {}
            objects.append(Primitive(kind, ops, m, **params))
    camera = Camera((0, 5, 10), (0, 0.8, -1.5), 45, 1.5)
    lights = [PointLight((4, 9, 6), (0.9, 0.88, 0.85)),
              DirectionalLight((0.3, -1, -0.5), (0.25, 0.25, 0.3))]
    return Scene("glass_d%d" % depth,
                 "glass spheres, boxes, cylinders and cones before coloured pillars",
                 depth, camera, lights, [ground] + glasses + paints, objects)


def showcase_scene():
    """The objects of examples/showcase.ray: glass and mirror balls, a copper cone, a box and a
    cylinder on a glossy floor before a wall, under a pale sky."""
    ground = Material("ground", diffuse=(0.55, 0.55, 0.6), ambient=(0.1, 0.1, 0.1),
                      reflective=(0.1, 0.1, 0.1))
    wall = Material("wall", diffuse=(0.6, 0.52, 0.45), ambient=(0.3, 0.26, 0.22))
    glass = Material("glass", diffuse=(0.05, 0.05, 0.05), ambient=(0, 0, 0),
                     specular=(0.9, 0.9, 0.9), reflective=(0.1, 0.1, 0.1),
                     transmissive=(0.85, 0.85, 0.85), shininess=0.8, index=1.5)
    mirror = Material("mirror", diffuse=(0.1, 0.1, 0.12), ambient=(0, 0, 0),
                      specular=(0.8, 0.8, 0.8), reflective=(0.8, 0.8, 0.8), shininess=0.9)
    copper = Material("copper", diffuse=(0.7, 0.35, 0.15), ambient=(0.2, 0.1, 0.05),
                      specular=(0.6, 0.4, 0.3), reflective=(0.15, 0.08, 0.04), shininess=0.4)
    # As in the example, where reflective is left to copy specular.
    green = Material("green", diffuse=(0.2, 0.5, 0.25), ambient=(0, 0, 0),
                     specular=(0.3, 0.3, 0.3), reflective=(0.3, 0.3, 0.3), shininess=0.3)
    blue = Material("blue", diffuse=(0.2, 0.3, 0.7), ambient=(0, 0, 0),
                    specular=(0.4, 0.4, 0.4), reflective=(0.4, 0.4, 0.4), shininess=0.5)
    objects = [
        Primitive("square", [("translate", 0, 5, -14), ("scale", 80, 14, 1)], wall),
        floor(80, ground, -1.0),
        Primitive("sphere", [("translate", -1.6, 0, 0)], glass),
        Primitive("sphere", [("translate", 1.6, 0, -0.5)], mirror),
        Primitive("cone", [("translate", 0, -1, -2.5), ("rotate", 1, 0, 0, -HALF_TURN),
                           ("scale", 1.1, 1.1, 2.2)], copper, top=0.2),
        Primitive("box", [("translate", -3.2, -0.4, -2), ("rotate", 0, 1, 0, 0.6),
                          ("scale", 1.2, 1.2, 1.2)], green),
        Primitive("cylinder", [("translate", 3.4, -1, -2.5), ("rotate", 1, 0, 0, -HALF_TURN),
                               ("scale", 0.5, 0.5, 1.8)], blue),
    ]
    camera = Camera((0, 1.6, 7), (0, 0.6, 2), 45, 1.5)
    lights = [PointLight((4, 6, 5), (1.0, 0.9, 0.75)),
              DirectionalLight((-0.3, -1, -0.4), (0.25, 0.3, 0.4))]
    return Scene("showcase", "the objects of examples/showcase.ray under a pale sky", 5, camera,
                 lights, [ground, wall, glass, mirror, copper, green, blue], objects,
                 sky=(0.4, 0.5, 0.7))


def catalogue(small):
    """Name and builder of every benchmark; the small set leaves out the large meshes."""
    items = [("spheres_10", lambda: spheres_scene(10)),
             ("spheres_30", lambda: spheres_scene(30)),
             ("spheres_100", lambda: spheres_scene(100)),
             ("mesh_10k", lambda: mesh_scene(10000, "10k"))]
    if small:
        items.append(("mesh_2k", lambda: mesh_scene(2000, "2k")))
    else:
        items.append(("mesh_100k", lambda: mesh_scene(100000, "100k")))
        items.append(("mesh_1m", lambda: mesh_scene(1000000, "1m")))
    items.append(("glass_d6", lambda: glass_scene(6)))
    items.append(("glass_d8", lambda: glass_scene(8)))
    items.append(("showcase", showcase_scene))
    return items


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("outdir", nargs="?", default=os.path.join(here, "scenes"))
    parser.add_argument("--small", action="store_true",
                        help="the reduced set for tests: meshes of 2k and 10k triangles only")
    parser.add_argument("--force", action="store_true", help="rewrite even when up to date")
    parser.add_argument("--only", default="", help="only the scenes whose name matches")
    args = parser.parse_args()

    os.makedirs(args.outdir, exist_ok=True)
    with open(os.path.abspath(__file__), "rb") as me:
        stamp = hashlib.sha1(me.read() + repr((args.small, args.only)).encode()).hexdigest()
    stamp_path = os.path.join(args.outdir, "stamp")
    manifest_path = os.path.join(args.outdir, "scenes.tsv")
    if not args.force and os.path.exists(stamp_path) and os.path.exists(manifest_path):
        with open(stamp_path) as f:
            if f.read().strip() == stamp:
                print("scenes in %s are up to date" % args.outdir)
                return 0

    lines, frames = [], []
    for name, build in catalogue(args.small):
        if args.only and not re.search(args.only, name):
            continue
        scene = build()
        lines.append(scene.write(args.outdir))
        if any(isinstance(o, Mesh) for o in scene.objects):
            frames.append(scene.write_without_floor(args.outdir))
        print("wrote %s" % name, flush=True)
    with open(manifest_path, "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(args.outdir, "frames.tsv"), "w") as f:
        f.write("".join(line + "\n" for line in frames))
    with open(stamp_path, "w") as f:
        f.write(stamp + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
