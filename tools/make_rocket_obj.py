#!/usr/bin/env python3
# Writes examples/rocket.obj: a low-poly toy rocket, a lathed hull with smooth normals and three flat fins.
"""Usage: make_rocket_obj.py [OUTPUT]   (default: examples/rocket.obj beside this script's folder)

The hull is a surface of revolution. Each smooth section of its profile gets its own vertex
normals, so the rings where two sections meet use two normals per position: the model shows
off obj2ray's splitting of such vertices. The fins carry no normals and render flat.
"""
import math
import os
import sys

SEGMENTS = 16

# Profile of the hull as (radius, height), bottom to top; a radius of 0 is a point on the axis.
# Each section is smooth inside; sections meet at creases.
SECTIONS = [
    [(0.0, 0.0), (0.28, 0.0)],                                  # nozzle exit, facing down
    [(0.28, 0.0), (0.24, 0.12), (0.18, 0.25)],                  # nozzle bell
    [(0.18, 0.25), (0.5, 0.25)],                                # base of the hull, facing down
    [(0.5, 0.25), (0.5, 1.0), (0.5, 1.8)]                       # body and tangent ogive nose
    + [(0.5 * (1 - t * t), 1.8 + 1.3 * t) for t in (0.2, 0.4, 0.6, 0.75, 0.88, 1.0)],
]

# Fin outline as (radius, height); it starts inside the hull so no gap shows.
FIN = [(0.45, 0.3), (1.05, -0.05), (1.05, 0.35), (0.45, 1.15)]
FIN_HALF_THICKNESS = 0.035


def normalize(v):
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v)


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


class Obj:
    def __init__(self):
        self.vertices = []
        self.normals = []
        self.faces = []  # lists of (vertex number, normal number or None), 1-based
        self.vertex_index = {}
        self.normal_index = {}

    def vertex(self, p):
        key = tuple(round(c, 6) + 0.0 for c in p)
        if key not in self.vertex_index:
            self.vertices.append(key)
            self.vertex_index[key] = len(self.vertices)
        return self.vertex_index[key]

    def normal(self, n):
        key = tuple(round(c, 6) + 0.0 for c in n)
        if key not in self.normal_index:
            self.normals.append(key)
            self.normal_index[key] = len(self.normals)
        return self.normal_index[key]

    def write(self, out):
        out.write("# A toy rocket for orv's gallery: a lathed hull with smooth normals and three\n")
        out.write("# flat fins. Regenerate with tools/make_rocket_obj.py.\n")
        for p in self.vertices:
            out.write("v %.6f %.6f %.6f\n" % p)
        for n in self.normals:
            out.write("vn %.6f %.6f %.6f\n" % n)
        for face in self.faces:
            out.write("f " + " ".join("%d//%d" % c if c[1] else "%d" % c[0] for c in face) + "\n")


def angle_point(r, y, theta):
    # Increasing theta turns counter-clockwise seen from above (+y).
    return (r * math.cos(theta), y, -r * math.sin(theta))


def lathe(obj):
    for section in SECTIONS:
        # The outward profile normal of each segment, then of each profile point inside the
        # section (the mean of its segments).
        seg = [normalize((b[1] - a[1], -(b[0] - a[0])))
               for a, b in zip(section, section[1:])]
        point_normals = []
        for k in range(len(section)):
            near = [seg[i] for i in (k - 1, k) if 0 <= i < len(seg)]
            point_normals.append(normalize((sum(n[0] for n in near), sum(n[1] for n in near))))
        for k in range(len(section) - 1):
            (r0, y0), (r1, y1) = section[k], section[k + 1]
            for j in range(SEGMENTS):
                corners = []
                for (r, y, n2, step) in ((r0, y0, point_normals[k], j),
                                         (r0, y0, point_normals[k], j + 1),
                                         (r1, y1, point_normals[k + 1], j + 1),
                                         (r1, y1, point_normals[k + 1], j)):
                    theta = 2 * math.pi * step / SEGMENTS
                    if r == 0:
                        # On the axis the normal follows the middle of the face's wedge.
                        theta = 2 * math.pi * (j + 0.5) / SEGMENTS
                    n = angle_point(n2[0], n2[1], theta)
                    corner = (obj.vertex(angle_point(r, y, theta) if r else (0.0, y, 0.0)),
                              obj.normal(n))
                    if not corners or corners[-1][0] != corner[0]:
                        corners.append(corner)
                if corners[0][0] == corners[-1][0]:
                    corners.pop()
                obj.faces.append(corners)


def fins(obj):
    centre2 = (sum(p[0] for p in FIN) / len(FIN), sum(p[1] for p in FIN) / len(FIN))
    for f in range(3):
        phi = 2 * math.pi * f / 3 + math.pi / SEGMENTS
        radial = (math.cos(phi), 0.0, -math.sin(phi))
        side = (-math.sin(phi), 0.0, -math.cos(phi))

        def at(p, s):
            return tuple(p[0] * radial[i] + (p[1] if i == 1 else 0.0)
                         + s * FIN_HALF_THICKNESS * side[i] for i in range(3))

        centre = at(centre2, 0)
        polygons = [[at(p, 1) for p in FIN], [at(p, -1) for p in FIN]]
        for a, b in zip(FIN, FIN[1:] + FIN[:1]):
            polygons.append([at(a, 1), at(b, 1), at(b, -1), at(a, -1)])
        for poly in polygons:
            normal = cross(sub(poly[1], poly[0]), sub(poly[2], poly[0]))
            middle = tuple(sum(p[i] for p in poly) / len(poly) for i in range(3))
            if dot(normal, sub(middle, centre)) < 0:
                poly.reverse()
            obj.faces.append([(obj.vertex(p), None) for p in poly])


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "examples", "rocket.obj")
    obj = Obj()
    lathe(obj)
    fins(obj)
    with open(path, "w") as out:
        obj.write(out)


if __name__ == "__main__":
    main()
