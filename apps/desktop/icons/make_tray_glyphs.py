#!/usr/bin/python3
"""Draws the notification-area glyphs as RGBA PNGs: tray/tray-<size>-<colour>.png for the sizes 16, 20, 24 and 32
and the colours "white" (#ffffff, for a dark taskbar) and "dark" (#1c1c1f, for a light one). One drawing at every
size: a rounded-square outline, a check mark inside it and a small dot on the outline's top-right corner. The
colour fills the RGB channels of every pixel; the shape lives in the alpha channel only. Run it after changing the
drawing; the PNGs are committed."""
import math
import os

from make_icons import SAMPLES, png_bytes

SIZES = (16, 20, 24, 32)
COLOURS = {"white": (0xFF, 0xFF, 0xFF), "dark": (0x1C, 0x1C, 0x1F)}

# The drawing on a 32-unit grid: the outline's middle line, its corner radius and stroke width.
LO, HI, RADIUS, STROKE = 3.5, 28.5, 6.0, 2.6
CHECK = [(9.5, 16.5), (14.0, 21.0), (22.5, 11.5)]
CHECK_WIDTH = 3.0
DOT = (HI - 1.5, LO + 1.5)  # on the outline's top-right corner
DOT_RADIUS = 4.2
GAP = 1.6  # clear space around the dot, so that it stands apart from the outline


def rounded_square_distance(x, y):
    # Distance from the outline's middle line (a rounded square).
    cx = min(max(x, LO + RADIUS), HI - RADIUS)
    cy = min(max(y, LO + RADIUS), HI - RADIUS)
    inside_core = LO + RADIUS <= x <= HI - RADIUS or LO + RADIUS <= y <= HI - RADIUS
    if inside_core and LO <= x <= HI and LO <= y <= HI:
        return min(x - LO, HI - x, y - LO, HI - y)
    d = math.hypot(x - cx, y - cy)
    return abs(d - RADIUS)


def segment_distance(x, y, a, b):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def covered(x, y):
    dot = math.hypot(x - DOT[0], y - DOT[1])
    if dot <= DOT_RADIUS:
        return True
    if dot <= DOT_RADIUS + GAP:
        return False
    if rounded_square_distance(x, y) <= STROKE / 2:
        return True
    return any(segment_distance(x, y, a, b) <= CHECK_WIDTH / 2 for a, b in zip(CHECK, CHECK[1:]))


def pixels(size, colour):
    out = []
    for py in range(size):
        row = []
        for px in range(size):
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) * 32.0 / size
                    y = (py + (sy + 0.5) / SAMPLES) * 32.0 / size
                    hits += covered(x, y)
            row.append(colour + (round(255 * hits / (SAMPLES * SAMPLES)),))
        out.append(row)
    return out


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    os.makedirs(os.path.join(here, "tray"), exist_ok=True)
    for size in SIZES:
        for name, colour in COLOURS.items():
            with open(os.path.join(here, "tray", f"tray-{size}-{name}.png"), "wb") as f:
                f.write(png_bytes(pixels(size, colour)))
