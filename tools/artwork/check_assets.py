#!/usr/bin/python3
"""Checks the generated pictures against what the editor and the screen assume of them.

Usage: /usr/bin/python3 tools/artwork/check_assets.py [assets-dir]
Prints one line per check and exits with 1 if any failed.
"""

import math
import os
import sys

import numpy as np
from PIL import Image

MAX_BYTES = 200 * 1024

# name: (width, height, PIL mode, format)
EXPECTED = {
    "logo.png": (1000, 213, "RGBA", "PNG"),
    "panel_texture.jpg": (200, 200, "RGB", "JPEG"),
    "power_off.png": (100, 100, "RGBA", "PNG"),
    "power_on.png": (100, 100, "RGBA", "PNG"),
    "knob.png": (300, 300, "RGBA", "PNG"),
    "knob_glow.png": (300, 300, "RGBA", "PNG"),
    "pill_off.png": (400, 200, "RGBA", "PNG"),
    "pill_on.png": (400, 200, "RGBA", "PNG"),
    "round_off.png": (200, 200, "RGBA", "PNG"),
    "round_on.png": (200, 200, "RGBA", "PNG"),
}
MODEL_CELLS = (2, 3, 4, 6)   # STONE, DPLUS, BIPHA, MF12
for _model in range (4):
    for _level in range (3):
        EXPECTED["screen_%d_%d.png" % (_model, _level)] = (300, 300, "RGBA", "PNG")

# Screen geometry: 400 design units across 300 px, centred.
UNIT = 0.75
CENTRE = 150.0
CELL_CENTRE = 64.0     # units from the centre
CELL_HALF_ACROSS = 22.0
CELL_HALF_ALONG = 36.0
DISC_RADIUS = 150.0 * UNIT
KNOB_CENTRE = (150.0, 147.0)

assets = sys.argv[1] if len (sys.argv) > 1 else os.path.join (
    os.path.dirname (os.path.abspath (__file__)), "..", "..", "assets")


def load (name):
    return Image.open (os.path.join (assets, name))


def pixels (name):
    return np.asarray (load (name).convert ("RGBA"), np.float64)


def luminance (rgba):
    return 0.2126 * rgba[..., 0] + 0.7152 * rgba[..., 1] + 0.0722 * rgba[..., 2]


def sample (rgba, x, y, radius=1):
    """Mean luminance of the (2 radius + 1)^2 pixels round the pixel containing (x, y)."""
    cx, cy = int (math.floor (x)), int (math.floor (y))
    patch = rgba[cy - radius:cy + radius + 1, cx - radius:cx + radius + 1]
    return float (luminance (patch).mean ())


def radius_map (width, height, cx, cy):
    ys, xs = np.mgrid[0:height, 0:width]
    return np.hypot (xs + 0.5 - cx, ys + 0.5 - cy)


def to_px (across, along, beta):
    """Design point (across, along the cell's axis from the centre) -> picture pixel."""
    ux, uy = math.sin (beta), -math.cos (beta)      # along: outwards, clockwise from up
    vx, vy = math.cos (beta), math.sin (beta)       # across
    return (CENTRE + (along * ux + across * vx) * UNIT, CENTRE + (along * uy + across * vy) * UNIT)


# ---------------------------------------------------------------------------------------

def check_sizes_modes_and_bytes ():
    for name, (width, height, mode, fmt) in EXPECTED.items ():
        picture = load (name)
        assert picture.format == fmt, "%s is %s, expected %s" % (name, picture.format, fmt)
        assert picture.size == (width, height), "%s is %s, expected %s" % (name, picture.size, (width, height))
        assert picture.mode == mode, "%s has mode %s, expected %s" % (name, picture.mode, mode)
        size = os.path.getsize (os.path.join (assets, name))
        assert size < MAX_BYTES, "%s is %d bytes" % (name, size)
    extra = set (os.listdir (assets)) - set (EXPECTED) - {"icons"}
    assert not extra, "unexpected files in assets: %s" % sorted (extra)


def check_logo ():
    alpha = pixels ("logo.png")[..., 3]
    ys, xs = np.nonzero (alpha > 40)
    assert len (xs) > 0, "logo has no visible pixels"
    assert xs.max () < 0.75 * alpha.shape[1], "lettering reaches x = %d, not in the left part" % xs.max ()
    assert xs.max () - xs.min () > 300, "lettering only %d px wide" % (xs.max () - xs.min ())
    assert ys.max () - ys.min () > 60, "lettering only %d px high" % (ys.max () - ys.min ())
    right = alpha[:, xs.max () + 1:]
    assert right.size and right.max () <= 40, "right margin has alpha up to %d" % right.max ()
    colour = pixels ("logo.png")[alpha > 200][:, :3].mean (axis=0)
    assert colour[0] > 150 and colour[0] > colour[2] + 60, "lettering is not gold: mean %s" % colour


def check_texture_tiles ():
    grey = luminance (pixels ("panel_texture.jpg"))
    assert grey.mean () < 60, "texture mean %.1f is not dark" % grey.mean ()
    assert grey.std () > 1.5, "texture has no grain (std %.2f)" % grey.std ()
    for axis, label in ((1, "left-right"), (0, "top-bottom")):
        inner = np.abs (np.diff (grey, axis=axis)).mean ()
        first = np.take (grey, 0, axis=axis)
        last = np.take (grey, -1, axis=axis)
        seam = np.abs (first - last).mean ()
        assert seam < 1.35 * inner, "%s seam %.2f against neighbours %.2f" % (label, seam, inner)


def check_power ():
    for name, gold in (("power_off.png", False), ("power_on.png", True)):
        rgba = pixels (name)
        alpha = rgba[..., 3]
        assert alpha[0, 0] == 0 and alpha[-1, -1] == 0, "%s corners are not transparent" % name
        assert alpha[68, 50] < 100, "%s has no hole between the bar and the ring" % name
        ring = rgba[alpha > 250][:, :3].mean (axis=0)
        assert alpha[53 + 27, 50] > 250, "%s ring missing at the bottom" % name
        assert alpha[26, 50] > 250, "%s bar missing" % name
        # Middle of the gap between the bar and the ring's end, 20 degrees left of the top.
        gap = alpha[int (53 - 27 * math.cos (0.35)), int (50 - 27 * math.sin (0.35))]
        assert gap < (200 if gold else 30), "%s ring is not broken at the top (alpha %d)" % (name, gap)
        if gold:
            assert ring[0] > 200 and ring[0] - ring[2] > 100, "%s is not gold: %s" % (name, ring)
        else:
            assert abs (ring[0] - ring[2]) < 12 and 110 < ring.mean () < 200, "%s is not grey: %s" % (name, ring)


def check_knob ():
    knob = pixels ("knob.png")
    glow = pixels ("knob_glow.png")
    r = radius_map (300, 300, *KNOB_CENTRE)
    assert (knob[..., 3][r < 95] == 255).all (), "knob body is not opaque"
    assert knob[..., 3][0, 0] == 0 and knob[..., 3][-1, -1] == 0, "knob corners are not transparent"
    assert luminance (knob)[r < 95].mean () < 60, "knob is not black"
    # The glow's brightest ring lies on the knob's outline: look straight up, left and right,
    # away from the cast shadow, for where the knob body ends.
    for dx, dy in ((0, -1), (-1, 0), (1, 0)):
        steps = np.arange (60, 140)
        xs = (KNOB_CENTRE[0] + dx * steps).astype (int)
        ys = (KNOB_CENTRE[1] + dy * steps).astype (int)
        body_edge = steps[np.argmax (knob[ys, xs, 3] < 250)]
        glow_peak = steps[np.argmax (glow[ys, xs, 3])]
        assert abs (body_edge - glow_peak) <= 3, "glow ring at %d, knob edge at %d" % (glow_peak, body_edge)
    assert glow[int (KNOB_CENTRE[1]), int (KNOB_CENTRE[0]), 3] == 0, "glow covers the knob's centre"
    assert glow[..., 3][0, 0] == 0 and glow[..., 3][-1, -1] == 0, "glow reaches the corners"


def check_buttons ():
    for name in ("pill_off.png", "pill_on.png"):
        rgba = pixels (name)
        column = rgba[:, 200]
        for x in (199, 201, 120, 280):
            diff = np.abs (rgba[:, x] - column).max ()
            assert diff <= 1, "%s column %d differs from column 200 by %d" % (name, x, diff)
        alpha = rgba[..., 3]
        assert abs (int (np.argmax (alpha[100] > 128)) - (399 - int (np.argmax (alpha[100, ::-1] > 128)))) > 300, \
            "%s body is not a wide pill" % name
        left, right = np.argmax (alpha[100] > 128), 399 - np.argmax (alpha[100, ::-1] > 128)
        assert abs ((left + right) / 2.0 - 199.5) <= 1, "%s is not centred on x = 200" % name
        assert rgba[:, 0, 3].max () <= 2 and rgba[:, -1, 3].max () <= 2, "%s touches its ends" % name
    for name in ("round_off.png", "round_on.png"):
        rgba = pixels (name)
        row = rgba[98, :, 3] > 128
        left, right = np.argmax (row), 199 - np.argmax (row[::-1])
        assert abs ((left + right) / 2.0 - 99.5) <= 1, "%s disc is not centred" % name
        assert rgba[0, 0, 3] == 0 and rgba[100, 100, 3] == 255, "%s is not a disc" % name
    for base in ("pill", "round"):
        off, on = pixels (base + "_off.png"), pixels (base + "_on.png")
        gold = lambda p: (p[..., 0] - p[..., 2]) * p[..., 3] / 255.0
        assert gold (on).max () > 150 and gold (off).max () < 30, "%s_on has no gold rim, or _off has one" % base


def check_screens ():
    r = radius_map (300, 300, CENTRE, CENTRE)
    for model, cells in enumerate (MODEL_CELLS):
        levels = [pixels ("screen_%d_%d.png" % (model, level)) for level in range (3)]
        for level, rgba in enumerate (levels):
            name = "screen_%d_%d.png" % (model, level)
            alpha = rgba[..., 3]
            assert (alpha[r >= 150.0] == 0).all (), "%s is not transparent outside the ring" % name
            assert (alpha[r <= DISC_RADIUS + 0.5] == 255).all (), "%s disc is not opaque" % name
            assert (alpha[(r > 116) & (r < 142)] == 255).all (), "%s bezel ring is not opaque" % name
        # Only the glass under the cells' light may change with the level.
        for level in (1, 2):
            outer = np.abs (levels[level] - levels[0])[r > 110.0].max ()
            assert outer == 0, "model %d level %d differs from level 0 at the bezel by %d" % (model, level, outer)
        for j in range (cells):
            beta = 2.0 * math.pi * j / cells
            between = beta + math.pi / cells
            lum = [sample (p, *to_px (0, CELL_CENTRE, beta)) for p in levels]
            assert lum[2] > lum[1] + 25 and lum[1] > lum[0] + 25, \
                "model %d cell %d not brighter with level: %s" % (model, j, lum)
            # Edges where the geometry puts them, checked on the fully lit picture: just inside
            # is bright, just outside is glass with halo.
            lit = levels[2]
            for across, along, label in ((0, CELL_CENTRE + CELL_HALF_ALONG - 4, "outer end"),
                                         (CELL_HALF_ACROSS - 4, CELL_CENTRE, "side")):
                inside = sample (lit, *to_px (across, along, beta), radius=0)
                far = (along + 8, across + 8)[label == "side"]
                out_pt = to_px (across, far, beta) if label == "outer end" else to_px (far, along, beta)
                outside = sample (lit, *out_pt, radius=0)
                assert inside > 1.4 * outside and inside > 150, \
                    "model %d cell %d %s: inside %.0f, outside %.0f" % (model, j, label, inside, outside)
            # Between two cells is glass: no brighter than the glass round it when unlit, and
            # well below the cells when lit.
            point = to_px (0, CELL_CENTRE, between)
            around = [sample (levels[0], point[0] + 7 * math.cos (a), point[1] + 7 * math.sin (a), radius=0)
                      for a in np.linspace (0, 2 * math.pi, 12, endpoint=False)]
            here = sample (levels[0], *point)
            assert here <= max (around) + 2, "model %d: between cells %d and %d is not glass" % (model, j, j + 1)
            assert sample (levels[2], *point) < 0.55 * lum[2], "model %d: light fills the gap after cell %d" % (model, j)


ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


def check_icons ():
    """Square RGBA icons at each size, round (clear corners, an opaque middle) and gold-lit."""
    icons = os.path.join (assets, "icons")
    names = {"lumeto-%d.png" % size for size in ICON_SIZES}
    assert set (os.listdir (icons)) == names, "icons: %s" % sorted (os.listdir (icons))
    for size in ICON_SIZES:
        picture = Image.open (os.path.join (icons, "lumeto-%d.png" % size))
        assert picture.size == (size, size) and picture.mode == "RGBA", "icon %d is %s %s" % (size, picture.size, picture.mode)
        p = np.asarray (picture, np.float32)
        assert p[0, 0, 3] < 20 and p[-1, -1, 3] < 20, "icon %d has opaque corners" % size
        assert p[size // 2, size // 2, 3] > 200, "icon %d is clear in the middle" % size
        lit = p[..., 3] > 200
        gold = (p[..., 0] > 150) & (p[..., 0] > p[..., 2] + 60) & lit
        assert gold.sum () > 0.02 * size * size, "icon %d shows no gold light" % size


CHECKS = [check_sizes_modes_and_bytes, check_logo, check_texture_tiles, check_power, check_knob,
          check_buttons, check_screens, check_icons]


def main ():
    failed = 0
    for check in CHECKS:
        try:
            check ()
            print ("ok    %s" % check.__name__)
        except AssertionError as error:
            failed += 1
            print ("FAIL  %s: %s" % (check.__name__, error))
    total = sum (os.path.getsize (os.path.join (assets, n)) for n in EXPECTED)
    print ("%d files, %d bytes in all" % (len (EXPECTED), total))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit (main ())
