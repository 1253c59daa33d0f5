#!/usr/bin/env python3
"""Draws the results of run_bench.sh as one PNG chart.

Reads the figures run_bench.sh saves beside its tables (bench/results/latest.tsv: section,
scene, width, threads, measure, value per line) and draws what it finds of:
  - orv against POV-Ray per scene: whole-process wall time at the largest width rendered;
  - orv against Embree per mesh: the frame at depth 0 (orv's render time, Embree's single
    rays and 8-ray packets) on one thread and on all;
  - the render speed-up against thread count beside the machine's ceiling at that count.
Panels without figures are left out.

Usage: plot_bench.py [RESULTS.tsv] [OUT.png]
"""

import csv
import os
import sys
from collections import defaultdict

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

ORV = "#d95f02"
POV = "#7570b3"
EMBREE_SINGLE = "#1b9e77"
EMBREE_PACKETS = "#66a61e"
CEILING = "#555555"
CURVES = ["#1f78b4", "#e31a1c", "#6a3d9a", "#b15928"]


def read_results(path):
    """{section: {(scene, width, threads): {measure: value}}} and the run's meta data."""
    sections = defaultdict(lambda: defaultdict(dict))
    meta = {}
    with open(path, newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            if row["section"] == "meta":
                meta[row["measure"]] = row["value"]
                continue
            key = (row["scene"], int(row["width"]), int(row["threads"]))
            try:
                sections[row["section"]][key][row["measure"]] = float(row["value"])
            except ValueError:
                pass
    return sections, meta


def label_bars(ax, bars, texts):
    for bar, text in zip(bars, texts):
        if text:
            ax.annotate(text, (bar.get_x() + bar.get_width() / 2, bar.get_height()),
                        xytext=(0, 2), textcoords="offset points", ha="center", va="bottom",
                        fontsize=7)


def draw_povray(ax, render):
    """Wall seconds of orv and POV-Ray per scene at the largest width of the run."""
    widest = max(w for _, w, _ in render)
    keys = [k for k in render if k[1] == widest and "orv_wall" in render[k]
            and "pov_wall" in render[k]]
    names = [k[0] for k in keys]
    orv = [render[k]["orv_wall"] for k in keys]
    pov = [render[k]["pov_wall"] for k in keys]
    x = range(len(keys))
    step = 0.38
    bars_orv = ax.bar([i - step / 2 for i in x], orv, step, color=ORV, label="orv")
    bars_pov = ax.bar([i + step / 2 for i in x], pov, step, color=POV, label="POV-Ray 3.7")
    label_bars(ax, bars_orv, ["%.2f" % (o / p) for o, p in zip(orv, pov)])
    label_bars(ax, bars_pov, ["" for _ in pov])
    ax.set_yscale("log")
    ax.set_xticks(list(x))
    ax.set_xticklabels(names, rotation=20, ha="right", fontsize=8)
    ax.set_ylabel("wall time, s (log)")
    threads = keys[0][2] if keys else 0
    ax.set_title("orv against POV-Ray: whole process at %d wide, %d threads "
                 "(label: orv / POV-Ray)" % (widest, threads), fontsize=10)
    ax.legend(fontsize=8, loc="upper left")
    ax.grid(axis="y", which="both", alpha=0.3)


def draw_embree(ax, frame):
    """The depth-0 frame of each mesh without its floor: orv against Embree's two ways."""
    # One thread first, then all; the meshes in the order the run measured them.
    keys = sorted((k for k in frame if "orv_render" in frame[k]), key=lambda k: k[2])
    x = range(len(keys))
    step = 0.27
    series = [("orv_render", "orv render (-t)", ORV),
              ("embree_single", "Embree single rays", EMBREE_SINGLE),
              ("embree_packet8", "Embree 8-ray packets", EMBREE_PACKETS)]
    for n, (measure, label, colour) in enumerate(series):
        values = [1000 * frame[k].get(measure, 0) for k in keys]
        bars = ax.bar([i + (n - 1) * step for i in x], values, step, color=colour, label=label)
        if measure != "orv_render":
            label_bars(ax, bars, ["%.2f" % (frame[k]["orv_render"] / frame[k][measure])
                                  if frame[k].get(measure) else "" for k in keys])
    ax.set_xticks(list(x))
    ax.set_xticklabels(["%s\n%dT, %d wide" % (k[0], k[2], k[1]) for k in keys], fontsize=7)
    tallest = max([1000 * v for k in keys for v in frame[k].values()] or [1])
    ax.set_ylim(0, 1.3 * tallest)
    ax.set_ylabel("frame time, ms")
    ax.set_title("orv against Embree 3: mesh alone, one light, depth 0\n"
                 "(label: orv / Embree)", fontsize=10)
    ax.legend(fontsize=8, loc="upper center", ncol=3)
    ax.grid(axis="y", alpha=0.3)


def draw_scaling(ax, scaling, hardware_threads):
    """Render speed-up against thread count, and the ceiling the machine allows."""
    curves = defaultdict(dict)
    for (scene, width, threads), m in scaling.items():
        curves[(scene, width)][threads] = m
    # Where some scene was measured over several counts, the two-point rows are left out.
    longest = max(len(points) for points in curves.values())
    top = 1
    for n, ((scene, width), points) in enumerate(curves.items()):
        one = points.get(1, {}).get("render")
        counts = sorted(t for t in points if "render" in points[t])
        if not one or len(counts) < min(longest, 3):
            continue
        colour = CURVES[n % len(CURVES)]
        ax.plot(counts, [one / points[t]["render"] for t in counts], "o-", color=colour,
                label="%s, %d wide" % (scene, width))
        ceil = [(1, 1.0)] + [(t, points[t]["ceiling"]) for t in counts if "ceiling" in points[t]]
        if len(ceil) > 1:
            ax.plot([c[0] for c in ceil], [c[1] for c in ceil], "s--", color=colour, alpha=0.6,
                    markersize=4, label="%s: machine ceiling" % scene)
        top = max(top, max(counts))
    top = max(top, hardware_threads)
    ax.plot([1, top], [1, top], ":", color=CEILING, label="ideal (n times)")
    ax.set_xlabel("threads")
    ax.set_ylabel("render speed-up over one thread")
    ax.set_title("Speed-up against thread count\n"
                 "(ceiling: n one-thread renders at once as processes)", fontsize=10)
    ax.legend(fontsize=7, loc="upper left")
    ax.grid(alpha=0.3)
    ax.set_xlim(0, top + 1)
    ax.set_ylim(0, top + 1)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    source = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "results", "latest.tsv")
    target = sys.argv[2] if len(sys.argv) > 2 else os.path.splitext(source)[0] + ".png"
    sections, meta = read_results(source)
    panels = []
    if any("pov_wall" in m for m in sections["render"].values()):
        panels.append(("povray", lambda ax: draw_povray(ax, sections["render"])))
    if sections["frame"]:
        panels.append(("embree", lambda ax: draw_embree(ax, sections["frame"])))
    if sections["scaling"]:
        hardware = int(meta.get("hardware_threads", "1"))
        panels.append(("scaling", lambda ax: draw_scaling(ax, sections["scaling"], hardware)))
    if not panels:
        print("%s: no figures to draw in %s" % (sys.argv[0], source), file=sys.stderr)
        return 1

    # The scene comparison across the top when there is more below it, the others side by side.
    wide = panels[0][0] == "povray" and len(panels) > 1
    below = panels[1:] if wide else panels
    fig = plt.figure(figsize=(13, 9 if wide else 4.8))
    grid = fig.add_gridspec(2 if wide else 1, len(below))
    if wide:
        panels[0][1](fig.add_subplot(grid[0, :]))
    for n, (_, draw) in enumerate(below):
        draw(fig.add_subplot(grid[1 if wide else 0, n]))
    fig.suptitle("orv benchmarks, %s, orv %s, %s hardware threads (%s), load average %s at start"
                 % (meta.get("date", "?"), meta.get("revision", "?"),
                    meta.get("hardware_threads", "?"), meta.get("cpu", "?"),
                    meta.get("load", "?")), fontsize=9)
    fig.tight_layout(rect=(0, 0, 1, 0.97))
    fig.savefig(target, dpi=100)
    print("wrote %s" % target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
