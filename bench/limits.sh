#!/usr/bin/env bash
# Measures how large a mesh and how large an image the program renders, with the wall time and
# the peak memory of each run:
#   bench/limits.sh ORV [mesh FACES... | image WIDTH...]
# e.g. bench/limits.sh build/orv mesh 1000000 4000000 and bench/limits.sh build/orv image 8000.
# Meshes are square grids of two triangles per cell on a plane facing the camera, written to a
# scratch folder (LIMITS_DIR, default a new folder under /tmp; about 40 bytes a face). Images
# are of a single sphere with a camera aspect ratio of 1. Every run is limited to LIMIT_GB of
# address space (default 24) and offers itself first to the kernel's out-of-memory killer, so
# that a run too large for the machine ends alone.
set -euo pipefail

if [ $# -lt 3 ] || { [ "$2" != mesh ] && [ "$2" != image ]; }; then
  echo "usage: $0 ORV mesh FACES... | $0 ORV image WIDTH..." >&2
  exit 2
fi
orv=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
kind=$2
shift 2
limit_gb=${LIMIT_GB:-24}
dir=${LIMITS_DIR:-$(mktemp -d /tmp/orv-limits.XXXXXX)}
mkdir -p "$dir"
cd "$dir"

# A grid of n x n cells, 2 n^2 triangles, spanning the square from -1 to 1.
write_mesh() {
  python3 - "$1" > mesh.ray <<'EOF'
import sys
faces = int(sys.argv[1])
n = max(1, int((faces / 2) ** 0.5))
out = sys.stdout
out.write("ORV-raytracer 1.0\ncamera { position = (0, 0, 3); }\n"
          "point_light { position = (1, 2, 4); color = (1, 1, 1); }\n"
          "trimesh { material = { diffuse = (0.8, 0.6, 0.4); };\npoints = (\n")
step = 2.0 / n
for j in range(n + 1):
    y = -1 + j * step
    out.write(",\n".join("(%.6f,%.6f,0)" % (-1 + i * step, y) for i in range(n + 1)))
    out.write(",\n" if j < n else ");\nfaces = (\n")
row = n + 1
for j in range(n):
    parts = []
    for i in range(n):
        a = j * row + i
        parts.append("(%d,%d,%d),(%d,%d,%d)" % (a, a + 1, a + row + 1, a, a + row + 1, a + row))
    out.write(",\n".join(parts))
    out.write(",\n" if j < n - 1 else ");\n}\n")
sys.stderr.write("%d triangles\n" % (2 * n * n))
EOF
}

run() {
  local label=$1
  shift
  local log=time.log
  set +e
  (echo 1000 > /proc/self/oom_score_adj
   ulimit -v $((limit_gb * 1024 * 1024))
   exec /usr/bin/time -f '%e %M' -o "$log" env -u DISPLAY "$orv" "$@") > run.out 2>&1
  set -e
  local seconds kb
  read -r seconds kb < <(tail -n 1 "$log")
  printf '%-28s %8.1f s %10.2f GiB  %s\n' "$label" "$seconds" "$(echo "$kb / 1048576" | bc -l)" \
    "$(grep -v '^\[' run.out | tr '\n' ' ' | cut -c1-80)"
}

printf '%-28s %10s %14s  %s\n' "run" "time" "peak memory" "messages"
for size in "$@"; do
  if [ "$kind" = mesh ]; then
    triangles=$(write_mesh "$size" 2>&1 >/dev/null)
    run "mesh of ${triangles% triangles} faces" -r 2 -w 200 mesh.ray mesh.bmp
    rm -f mesh.ray mesh.bmp
  else
    printf 'ORV-raytracer 1.0\ncamera { aspectratio = 1; }\n%s\n%s\n' \
      'point_light { position = (1, 2, 4); color = (1, 1, 1); }' \
      'translate (0, 0, -3, sphere { material = { diffuse = (0.8, 0.6, 0.4); }; })' > image.ray
    run "image of $size x $size" -r 2 -w "$size" image.ray image.bmp
    rm -f image.bmp
  fi
done
