#!/usr/bin/python3
"""Draws the application icon (nimbra.svg's picture) as RGBA PNGs in the hicolor sizes: hicolor/nimbra-<size>.png.
Run it after changing the picture; the PNGs are committed."""
import math
import os
import struct
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
SAMPLES = 4  # per axis and pixel


def inside_rounded(x, y):
    # The 256-unit picture: a rounded square from 16 to 240 with corner radius 52.
    lo, hi, r = 16.0, 240.0, 52.0
    if x < lo or x > hi or y < lo or y > hi:
        return False
    cx = min(max(x, lo + r), hi - r)
    cy = min(max(y, lo + r), hi - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def near_check(x, y):
    # The check mark: two strokes 26 units wide with round ends.
    pts = [(72.0, 132.0), (110.0, 170.0), (186.0, 90.0)]
    for (ax, ay), (bx, by) in zip(pts, pts[1:]):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        if math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= 13.0:
            return True
    return False


def pixel(size, px, py):
    r = g = b = a = 0.0
    n = SAMPLES * SAMPLES
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) * 256.0 / size
            y = (py + (sy + 0.5) / SAMPLES) * 256.0 / size
            if not inside_rounded(x, y):
                continue
            if near_check(x, y):
                cr, cg, cb = 255, 255, 255
            else:
                t = (x + y) / 512.0
                cr, cg, cb = 0x3A + (0x1F - 0x3A) * t, 0xA0 + (0x5F - 0xA0) * t, 0xD8 + (0xA8 - 0xD8) * t
            r, g, b, a = r + cr, g + cg, b + cb, a + 1
    if a == 0:
        return (0, 0, 0, 0)
    return (round(r / a), round(g / a), round(b / a), round(255 * a / n))


def png_bytes(rows_of_pixels):
    """An 8-bit RGBA PNG (colour type 6) of rows of (r, g, b, a) pixels, top row first."""
    height, width = len(rows_of_pixels), len(rows_of_pixels[0])
    rows = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in rows_of_pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def png(size):
    return png_bytes([[pixel(size, x, y) for x in range(size)] for y in range(size)])


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    os.makedirs(os.path.join(here, "hicolor"), exist_ok=True)
    for s in SIZES:
        with open(os.path.join(here, "hicolor", f"nimbra-{s}.png"), "wb") as f:
            f.write(png(s))
