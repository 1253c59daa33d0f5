#!/bin/sh
# Regenerates examples/model.ray: the rocket of examples/rocket.obj, converted by obj2ray, on a launch pad.
# Usage: examples/make_model_scene.sh [OBJ2RAY]   (default: build/tools/obj2ray of the source tree)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
obj2ray=${1:-"$here/../build/tools/obj2ray"}
if [ ! -x "$obj2ray" ]; then
    echo "make_model_scene.sh: no obj2ray at $obj2ray; build the project first" >&2
    exit 1
fi

# The scene language has no include, so the converted mesh is pasted into the scene.
mesh=$("$obj2ray" "$here/rocket.obj" hull)

cat > "$here/model.ray.new" <<EOF
ORV-raytracer 1.0

// A toy rocket on its launch pad: examples/rocket.obj, converted by obj2ray.

// Written by examples/make_model_scene.sh; edit that script, not this file.

camera {
    position = (2.6, 2.4, 6.5);
    viewdir = (-2.6, -0.9, -6.5);
    updir = (0, 1, 0);
    fov = 40;
    aspectratio = 1.25;
}

point_light { position = (5, 8, 6); color = (1, 0.95, 0.85); }
directional_light { direction = (1, -0.6, -0.4); color = (0.2, 0.25, 0.35); }

material { name = hull; ambient = (0.25, 0.06, 0.05); diffuse = (0.8, 0.15, 0.1);
           specular = (0.5, 0.5, 0.5); reflective = (0.05, 0.05, 0.05); shininess = 0.6; }
material { name = concrete; ambient = (0.15, 0.15, 0.15); diffuse = (0.55, 0.55, 0.5); }

// A night sky far behind, the ground, and a round pad the rocket stands on.
translate (0, 10, -20, scale (80, square { material = { emissive = (0.06, 0.08, 0.18); }; }))
rotate (1, 0, 0, -1.5707963, scale (30, square { material = concrete; }))
rotate (1, 0, 0, -1.5707963, scale (1.4, 1.4, 0.15, cylinder {
    material = { ambient = (0.1, 0.1, 0.1); diffuse = (0.3, 0.3, 0.32);
                 specular = (0.3, 0.3, 0.3); shininess = 0.4; }; }))
translate (1.9, 1, -3.6, sphere { material = { diffuse = (0.9, 0.8, 0.2); ambient = (0.3, 0.25, 0.05);
                                              specular = (0.3, 0.3, 0.3); shininess = 0.5; }; })

translate (0, 0.2, 0, rotate (0, 1, 0, 0.3,
$mesh
))
EOF
mv "$here/model.ray.new" "$here/model.ray"
