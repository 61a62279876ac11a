#!/usr/bin/python3
"""Draws every picture of the Lumeto editor from code.

Nothing is loaded from elsewhere except the League Spartan typeface for the logo: every
shape is a signed distance field evaluated at 4x resolution and box-filtered down, every
shadow and glow an analytic falloff of the same fields, and the panel grain is filtered
noise from a fixed seed, so a run always writes the same files.

Run it through tools/artwork/generate.sh, which installs what is missing first.
"""

import argparse
import math
import os

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

FONT_PATH = "/usr/share/fonts/opentype/league-spartan/LeagueSpartan-Medium.otf"
SUPERSAMPLE = 4


def argb (value):
    """0xAARRGGBB -> RGB floats 0..1 (the alpha byte is left to the caller)."""
    return np.array ([(value >> 16) & 255, (value >> 8) & 255, value & 255], np.float32) / 255.0


# The plug-in's palette: golds for light and accents, neutral greys for surfaces.
GOLD = argb (0xFFEECC30)
LIGHT_GOLD = argb (0xFFFAE670)
DARK_GOLD = argb (0xFFA08818)
DEEP_GOLD = argb (0xFF705E0A)
BRONZE = argb (0xFF685A0E)
WHITE = argb (0xFFFAFBFB)
GREY_E6 = argb (0xFFE6E7E7)
GREY_D2 = argb (0xFFD2D3D3)
MID_GREY = argb (0xFF969798)
BLUE_GREY = argb (0xFFAAACB1)
GREY_41 = argb (0xFF414242)
GREY_28 = argb (0xFF282929)
NEAR_BLACK = argb (0xFF191A1A)
BLACK = np.zeros (3, np.float32)
# Hot centre of a fully lit cell: light gold pushed a little further towards white.
HOT_GOLD = argb (0xFFFFF4C2)

# Light comes from the upper left, towards the viewer, for every picture.
LIGHT = np.array ([-0.45, -0.65, 1.0], np.float32) / np.linalg.norm ([-0.45, -0.65, 1.0])
HALF_VECTOR = (LIGHT + np.array ([0, 0, 1], np.float32))
HALF_VECTOR /= np.linalg.norm (HALF_VECTOR)


# ---------------------------------------------------------------------------------------
# Field helpers. All coordinates are in output pixels; y grows downwards.

def clamp01 (v):
    return np.clip (v, 0.0, 1.0)


def smoothstep (e0, e1, v):
    t = clamp01 ((v - e0) / (e1 - e0))
    return t * t * (3.0 - 2.0 * t)


def ramp (v, stops):
    """Piecewise-linear colour map: stops are (position, rgb) in rising order."""
    v = np.asarray (v, np.float32)
    out = np.zeros (v.shape + (3,), np.float32)
    positions = [p for p, _ in stops]
    for channel in range (3):
        out[..., channel] = np.interp (v, positions, [c[channel] for _, c in stops])
    return out


def sd_segment (x, y, ax, ay, bx, by):
    """Distance to the segment a-b (a capsule of radius 0)."""
    px, py = x - ax, y - ay
    dx, dy = bx - ax, by - ay
    h = clamp01 ((px * dx + py * dy) / (dx * dx + dy * dy))
    return np.hypot (px - dx * h, py - dy * h)


def sd_round_box (lx, ly, half_x, half_y, corner):
    """Rounded rectangle centred on the local origin."""
    qx = np.abs (lx) - (half_x - corner)
    qy = np.abs (ly) - (half_y - corner)
    outside = np.hypot (np.maximum (qx, 0), np.maximum (qy, 0))
    inside = np.minimum (np.maximum (qx, qy), 0)
    return outside + inside - corner


class Canvas:
    """Premultiplied RGBA in float, rendered SUPERSAMPLE times finer than the output."""

    def __init__ (self, width, height, ss=SUPERSAMPLE):
        self.width, self.height, self.ss = width, height, ss
        ys, xs = np.mgrid[0:height * ss, 0:width * ss].astype (np.float32)
        self.x = (xs + 0.5) / ss
        self.y = (ys + 0.5) / ss
        self.rgb = np.zeros ((height * ss, width * ss, 3), np.float32)
        self.alpha = np.zeros ((height * ss, width * ss), np.float32)

    def coverage (self, distance):
        """Antialiased inside-ness of a field: one fine pixel wide transition."""
        return clamp01 (0.5 - distance * self.ss)

    def over (self, colour, alpha):
        """Paint a layer of (straight) colour with the given alpha over the canvas."""
        alpha = clamp01 (alpha)
        colour = np.broadcast_to (colour, self.rgb.shape)
        self.rgb = colour * alpha[..., None] + self.rgb * (1.0 - alpha[..., None])
        self.alpha = alpha + self.alpha * (1.0 - alpha)

    def add_light (self, colour, amount):
        """Additive light: brightens what is there, can only raise alpha."""
        amount = np.maximum (amount, 0.0)
        self.rgb = self.rgb + np.broadcast_to (colour, self.rgb.shape) * amount[..., None]
        self.alpha = np.minimum (self.alpha + amount, 1.0)
        self.rgb = np.minimum (self.rgb, self.alpha[..., None])

    def multiply (self, factor):
        """Darken the colour (not the alpha), e.g. for a shadow on an opaque surface."""
        self.rgb = self.rgb * factor[..., None]

    def image (self):
        ss = self.ss
        h, w = self.height, self.width
        rgb = self.rgb.reshape (h, ss, w, ss, 3).mean (axis=(1, 3))
        alpha = self.alpha.reshape (h, ss, w, ss).mean (axis=(1, 3))
        straight = np.where (alpha[..., None] > 1e-6, rgb / np.maximum (alpha, 1e-6)[..., None], 0)
        pixels = np.dstack ([straight, alpha])
        pixels = np.round (clamp01 (pixels) * 255.0).astype (np.uint8)
        pixels[alpha < 0.5 / 255.0] = 0
        return Image.fromarray (pixels, "RGBA")


def shade (nx, ny, nz, diffuse=1.0, specular=0.0, power=20.0):
    """Lambert plus Blinn-Phong for a surface normal (need not be unit length)."""
    length = np.sqrt (nx * nx + ny * ny + nz * nz)
    nx, ny, nz = nx / length, ny / length, nz / length
    lambert = np.maximum (nx * LIGHT[0] + ny * LIGHT[1] + nz * LIGHT[2], 0)
    blinn = np.maximum (nx * HALF_VECTOR[0] + ny * HALF_VECTOR[1] + nz * HALF_VECTOR[2], 0)
    return diffuse * lambert, specular * blinn ** power


def periodic_noise (rng, size, sigma_x, sigma_y):
    """White noise low-passed in the frequency domain: it wraps around, so it tiles."""
    white = rng.standard_normal ((size, size))
    fy = np.fft.fftfreq (size)[:, None]
    fx = np.fft.fftfreq (size)[None, :]
    response = np.exp (-2.0 * math.pi ** 2 * ((sigma_x * fx) ** 2 + (sigma_y * fy) ** 2))
    field = np.real (np.fft.ifft2 (np.fft.fft2 (white) * response))
    return (field - field.mean ()) / field.std ()


def radial_grain (rng, radius, period, count=4096):
    """Fine concentric grain (a spun or brushed-in-circles finish) as a function of radius."""
    samples = rng.standard_normal (count)
    position = np.clip (radius / period, 0, count - 2)
    i = np.floor (position).astype (np.int64)
    f = position - i
    return samples[i] * (1 - f) + samples[i + 1] * f


# ---------------------------------------------------------------------------------------
# Logo: the name in the house typeface, light gold running into gold, with a thin dark
# keyline so that it reads on the gold window background as well as on dark grey. Only
# the letters are visible; the editor trims the rest and puts the version beside them.

def make_logo ():
    width, height, ss = 1000, 213, SUPERSAMPLE
    text = "LUMETO"
    cap_height = 108.0
    tracking = 0.06   # em; open spacing reads as a wordmark rather than a word
    probe = ImageFont.truetype (FONT_PATH, 1000)
    box = probe.getbbox ("LUMETO")
    font_size = int (round (1000 * cap_height * ss / (box[3] - box[1])))
    font = ImageFont.truetype (FONT_PATH, font_size)
    box = font.getbbox (text)

    face = Image.new ("L", (width * ss, height * ss), 0)
    keyline = Image.new ("L", (width * ss, height * ss), 0)
    left = 10 * ss
    top = (height * ss - (box[3] - box[1])) // 2 - box[1]
    x = left - box[0]
    keyline_width = 5 * ss
    for letter in text:
        ImageDraw.Draw (face).text ((x, top), letter, font=font, fill=255)
        ImageDraw.Draw (keyline).text ((x, top), letter, font=font, fill=255,
                                       stroke_width=keyline_width, stroke_fill=255)
        x += font.getlength (letter) + tracking * font_size

    face_a = np.asarray (face, np.float32) / 255.0
    keyline_a = np.asarray (keyline, np.float32) / 255.0
    shadow = keyline.transform (keyline.size, Image.AFFINE, (1, 0, 0, 0, 1, -3 * ss))
    shadow_a = np.asarray (shadow.filter (ImageFilter.GaussianBlur (2 * ss)), np.float32) / 255.0
    # The top edges of the strokes catch the light: face minus the face moved down.
    lowered = face.transform (face.size, Image.AFFINE, (1, 0, 0, 0, 1, -2 * ss))
    edge_a = clamp01 (face_a - np.asarray (lowered, np.float32) / 255.0)

    canvas = Canvas (width, height, ss)
    cap_top = top + box[1]
    t = (canvas.y * ss - cap_top) / (box[3] - box[1])
    metal = ramp (t, [(0.0, HOT_GOLD), (0.46, LIGHT_GOLD), (0.5, argb (0xFFF2D648)),
                      (1.0, GOLD)])
    canvas.over (NEAR_BLACK, 0.5 * shadow_a)
    canvas.over (argb (0xFF231F0C), 0.92 * keyline_a)
    canvas.over (metal, face_a)
    canvas.over (HOT_GOLD, 0.55 * edge_a * face_a)
    return canvas.image ()


# ---------------------------------------------------------------------------------------
# Panel texture: very dark grey with fine grain, faint horizontal brushing and slow
# mottling. Every component is filtered in the frequency domain, so it wraps around and
# the tile repeats without seams.

def make_panel_texture ():
    size = 200
    rng = np.random.default_rng (20240611)
    grain = periodic_noise (rng, size, 0.55, 0.55)
    brushing = periodic_noise (rng, size, 22.0, 0.45)
    mottle = periodic_noise (rng, size, 16.0, 16.0)
    level = 30.0 + 5.0 * grain + 3.2 * brushing + 2.2 * mottle
    rgb = np.dstack ([level - 0.4, level + 0.2, level + 0.6])
    pixels = np.clip (np.round (rgb), 0, 255).astype (np.uint8)
    return Image.fromarray (pixels, "RGB")


# ---------------------------------------------------------------------------------------
# Power symbol: a ring broken at the top with a bar through the gap, round caps. It is
# shown at 40 % of a small round button, so the strokes are heavy.

def power_symbol_field (x, y):
    cx, cy, radius, stroke = 50.0, 53.0, 27.0, 11.0
    gap = math.radians (40.0)
    dx, dy = x - cx, y - cy
    angle = np.arctan2 (dx, -dy)   # 0 straight up, clockwise positive
    ring = np.abs (np.hypot (dx, dy) - radius)
    ends = []
    for side in (-1.0, 1.0):
        ex = cx + side * radius * math.sin (gap)
        ey = cy - radius * math.cos (gap)
        ends.append (np.hypot (x - ex, y - ey))
    arc = np.where (np.abs (angle) > gap, ring, np.minimum (ends[0], ends[1]))
    bar = sd_segment (x, y, cx, 15.0, cx, cy - 4.0)
    return np.minimum (arc, bar) - stroke * 0.5


def make_power (lit):
    canvas = Canvas (100, 100)
    d = power_symbol_field (canvas.x, canvas.y)
    body = canvas.coverage (d)
    if lit:
        # Soft halo first, then the gold stroke with a brighter centre line.
        halo = 0.55 * np.exp (-(np.maximum (d, 0) / 4.5) ** 2) + 0.25 * np.exp (-np.maximum (d, 0) / 6.0)
        halo *= 1.0 - smoothstep (40.0, 50.0, np.hypot (canvas.x - 50, canvas.y - 50))
        canvas.over (GOLD, halo)
        core = ramp (clamp01 (-d / 5.5), [(0.0, GOLD), (0.6, LIGHT_GOLD), (1.0, HOT_GOLD)])
        canvas.over (core, body)
    else:
        shadow = canvas.coverage (power_symbol_field (canvas.x, canvas.y - 1.5) - 0.5)
        canvas.over (BLACK, 0.35 * shadow)
        tone = ramp ((canvas.y - 10) / 80, [(0.0, GREY_D2), (0.35, BLUE_GREY), (1.0, MID_GREY)])
        canvas.over (tone, body)
    return canvas.image ()


# ---------------------------------------------------------------------------------------
# Buttons: one shape function serves the disc and the pill, so both look alike. The pill
# is a capsule whose straight part spans x = 100..300 of the 400-pixel picture; every
# column of that span is the same, including the one at x = 200 that the editor stretches.

BUTTON_CY = 98.0
ROUND_RADIUS = 76.0
PILL_RADIUS = 66.0


def button_field (canvas, round_button, drop=0.0):
    """Signed distance to the button body (moved down by drop) and its outward normal."""
    cy = BUTTON_CY + drop
    if round_button:
        cx = np.full_like (canvas.x, 100.0)
        radius = ROUND_RADIUS
    else:
        # The pill's spine runs between the two cap centres; on the straight part the
        # nearest spine point is straight above or below, so every column is the same.
        cx = np.clip (canvas.x, 100.0, 300.0)
        radius = PILL_RADIUS
    dx, dy = canvas.x - cx, canvas.y - cy
    length = np.maximum (np.hypot (dx, dy), 1e-6)
    return length - radius, dx / length, dy / length


def make_button (round_button, lit):
    width = 200 if round_button else 400
    canvas = Canvas (width, 200)
    d, ux, uy = button_field (canvas, round_button)
    radius = ROUND_RADIUS if round_button else PILL_RADIUS
    body = canvas.coverage (d)

    # Drop shadow under the body, plus a tight contact shadow.
    cast, _, _ = button_field (canvas, round_button, 5.0)
    canvas.over (BLACK, 0.5 * (1.0 - smoothstep (-6.0, 12.0, cast)))
    canvas.over (BLACK, 0.35 * (1.0 - smoothstep (-1.0, 3.0, d - 1.0)))

    if lit:
        # Gold light spilling round the rim, outside the body.
        outside = np.maximum (d, 0)
        glow = 0.7 * np.exp (-(outside / 5.0) ** 2) + 0.35 * np.exp (-outside / 9.0)
        glow *= 1.0 - smoothstep (16.0, 22.0, outside)
        canvas.over (GOLD, glow * (1.0 - body))

    # Body: a low convex dome, darkest at the bottom, with a rounded bevel at the edge.
    depth = clamp01 (-d / radius)
    edge = 1.0 - smoothstep (0.0, 7.0, -d)
    slope = 0.18 * (1.0 - depth) + 1.4 * edge
    diffuse, specular = shade (slope * ux, slope * uy, 1.0, diffuse=1.0, specular=0.55, power=24.0)
    top_light = smoothstep (-1.0, 1.0, -uy * (1.0 - depth))
    if lit:
        base = ramp (canvas.y / 200.0, [(0.0, argb (0xFF2A2A27)), (1.0, argb (0xFF141413))])
    else:
        base = ramp (canvas.y / 200.0, [(0.0, argb (0xFF3A3B3B)), (1.0, GREY_28)])
    surface = base * (0.55 + 0.6 * diffuse)[..., None] + (specular * edge)[..., None] * GREY_D2 * 0.5
    surface += (0.05 * top_light * (1.0 - edge))[..., None] * GREY_41
    canvas.over (surface, body)

    if lit:
        # Warm light from the rim washing a little way onto the face, then the gold line.
        inside = np.maximum (-d, 0)
        canvas.add_light (GOLD, 0.22 * np.exp (-inside / 7.0) * body)
        line = np.exp (-((d + 2.2) / 1.6) ** 2)
        canvas.over (ramp (line, [(0.0, GOLD), (1.0, LIGHT_GOLD)]), 0.95 * line)
        canvas.add_light (HOT_GOLD, 0.35 * np.exp (-((d + 2.2) / 0.8) ** 2))
    else:
        # A thin dark keyline so the body separates from a mid-grey panel.
        canvas.over (argb (0xFF111212), 0.6 * np.exp (-((d + 0.6) / 0.9) ** 2))
    return canvas.image ()


# ---------------------------------------------------------------------------------------
# Knob: black, seen from above. The editor draws the knob picture raised by a tenth of its
# width and turns the pointer about the rotary area's centre, which lands at about
# (150, 147) of this picture; the pointer reaches about 56 px from there, so the smooth
# cap is a little larger than that and the knurled skirt runs out to 100 px.

KNOB_CX, KNOB_CY = 150.0, 147.0
KNOB_OUTER = 100.0    # edge of the knurled skirt
KNOB_CHAMFER = 69.0   # skirt meets the chamfer round the cap
KNOB_CAP = 63.0       # the smooth top
KNOB_RIDGES = 72


def make_knob ():
    canvas = Canvas (300, 300)
    x, y = canvas.x, canvas.y
    dx, dy = x - KNOB_CX, y - KNOB_CY
    r = np.hypot (dx, dy)
    ux, uy = dx / np.maximum (r, 1e-6), dy / np.maximum (r, 1e-6)
    tx, ty = -uy, ux
    phi = np.arctan2 (dy, dx)
    outline = r - KNOB_OUTER

    # Shadow: a wide soft one cast down, a tight one where the knob meets the panel.
    cast = np.hypot (dx, dy - 9.0) - KNOB_OUTER
    canvas.over (BLACK, 0.55 * (1.0 - smoothstep (-10.0, 18.0, cast)))
    canvas.over (BLACK, 0.5 * (1.0 - smoothstep (-1.0, 4.0, np.hypot (dx, dy - 2.0) - KNOB_OUTER)))

    # Skirt: slopes down and out, cut with ridges; rounded over at its outer edge.
    ridge = np.sin (KNOB_RIDGES * phi)
    roll = smoothstep (KNOB_OUTER - 5.0, KNOB_OUTER, r)
    radial = 0.75 + 1.6 * roll
    tangent = 0.8 * ridge * (1.0 - 0.7 * roll)
    diffuse, specular = shade (radial * ux + tangent * tx, radial * uy + tangent * ty, 1.0, diffuse=1.0, specular=0.6, power=22.0)
    valley = 0.72 + 0.28 * np.abs (np.cos (0.5 * KNOB_RIDGES * phi + math.pi / 4))
    skirt = (0.03 + 0.17 * diffuse * valley)[..., None] * GREY_E6 + (specular * valley)[..., None] * GREY_D2 * 0.5
    canvas.over (skirt, canvas.coverage (outline))

    # Chamfer round the cap: a plain steep bevel, bright towards the light.
    chamfer_d = r - KNOB_CHAMFER
    diffuse, specular = shade (1.1 * ux, 1.1 * uy, 1.0, diffuse=1.0, specular=0.8, power=10.0)
    chamfer = (0.05 + 0.22 * diffuse)[..., None] * GREY_E6 + specular[..., None] * GREY_D2 * 0.6
    canvas.over (chamfer, canvas.coverage (chamfer_d))

    # Cap: slightly domed, with a fine spun finish and a broad soft highlight.
    rng = np.random.default_rng (7)
    spun = radial_grain (rng, r, 0.22)
    slope = 0.42 * (r / KNOB_CAP)
    diffuse, specular = shade (slope * ux, slope * uy, 1.0, diffuse=1.0, specular=0.3, power=7.0)
    _, sheen = shade (slope * ux, slope * uy, 1.0, diffuse=0.0, specular=0.35, power=60.0)
    cap_level = 0.06 + 0.07 * diffuse + 0.012 * spun
    cap = cap_level[..., None] * GREY_E6 + (specular + sheen)[..., None] * GREY_D2
    canvas.over (cap, canvas.coverage (r - KNOB_CAP))
    # Dark groove between cap and chamfer.
    canvas.over (BLACK, 0.7 * np.exp (-((r - KNOB_CAP) / 0.9) ** 2))
    # Dark keyline round the whole knob.
    canvas.over (BLACK, 0.55 * np.exp (-((outline + 0.7) / 1.0) ** 2))
    return canvas.image ()


def make_knob_glow ():
    """Rings of gold light on the knob's edges, drawn over the knob while it is touched."""
    canvas = Canvas (300, 300)
    r = np.hypot (canvas.x - KNOB_CX, canvas.y - KNOB_CY)
    fade = 1.0 - smoothstep (135.0, 148.0, r)
    outer = r - (KNOB_OUTER + 0.5)
    halo = (0.55 * np.exp (-(outer / 6.0) ** 2)
            + 0.3 * np.exp (-np.maximum (outer, 0) / 12.0) * (outer > 0)
            + 0.18 * np.exp (-(np.minimum (outer, 0) / 14.0) ** 2) * (outer <= 0))
    canvas.over (GOLD, halo * fade)
    canvas.over (LIGHT_GOLD, 0.95 * np.exp (-(outer / 1.4) ** 2))
    canvas.add_light (HOT_GOLD, 0.45 * np.exp (-(outer / 0.7) ** 2))
    inner = r - (KNOB_CHAMFER + 0.5)
    canvas.over (GOLD, 0.28 * np.exp (-(inner / 4.0) ** 2))
    canvas.over (LIGHT_GOLD, 0.6 * np.exp (-(inner / 1.1) ** 2))
    return canvas.image ()


# ---------------------------------------------------------------------------------------
# Phase screen: a gold bezel round a dark glass disc, the model's cells behind the glass.
# The picture is 400 design units across (0.75 px per unit) centred on its centre; the
# glow that the screen animates over it uses the same cell geometry, so the cells here
# must sit exactly where that geometry puts them.

SCREEN_SIZE = 300
UNIT = SCREEN_SIZE / 400.0
GLASS_RADIUS = 113.0        # px; the screen shows the disc up to 112.5 px
BEZEL_OUTER = 145.0         # px; transparent from just beyond here
MODEL_CELLS = (2, 3, 4, 6)  # STONE, DPLUS, BIPHA, MF12


def cell_field (x, y, cells):
    """Signed distance (design units) to the nearest cell, negative inside a cell."""
    c = SCREEN_SIZE / 2.0
    px, py = (x - c) / UNIT, (y - c) / UNIT
    d = np.full (px.shape, 1000.0, np.float32)
    for j in range (cells):
        beta = 2.0 * math.pi * j / cells
        across = px * math.cos (beta) + py * math.sin (beta)
        along = px * math.sin (beta) - py * math.cos (beta) - 64.0
        d = np.minimum (d, sd_round_box (across, along, 22.0, 36.0, 7.0))
    return d


def draw_glass (canvas, r):
    """The dark disc behind the cells: a slightly lighter middle and the bezel's shadow."""
    x, y = canvas.x, canvas.y
    c = SCREEN_SIZE / 2.0
    t = clamp01 (np.hypot (x - c + 8.0, y - c + 14.0) / GLASS_RADIUS)
    base = ramp (t ** 1.4, [(0.0, argb (0xFF1E1F20)), (0.6, argb (0xFF141515)), (1.0, argb (0xFF0A0A0A))])
    canvas.over (base, canvas.coverage (r - GLASS_RADIUS - 1.0))
    # The bezel overhangs the glass a little: a shadow along its inner edge, deeper at the
    # top left where the light comes from.
    offset = np.hypot (x - c - 2.5, y - c - 3.5)
    rim_shadow = 1.0 - smoothstep (0.0, 13.0, GLASS_RADIUS - offset)
    canvas.multiply (1.0 - 0.65 * rim_shadow * (r < GLASS_RADIUS + 1.0))


def draw_cells (canvas, cells, glow):
    """Cells as light diffusers behind the glass; glow 0 unlit, 0.5 half, 1 full."""
    d = cell_field (canvas.x, canvas.y, cells) * UNIT   # px
    inside = canvas.coverage (d)
    depth = clamp01 (-d / 16.0) ** 0.8   # 0 at the cell's edge, 1 along its middle
    r = np.hypot (canvas.x - SCREEN_SIZE / 2.0, canvas.y - SCREEN_SIZE / 2.0)
    stay_on_glass = 1.0 - smoothstep (96.0, 108.0, r)

    # The unlit cell: warm dark glass, a touch lighter than the disc.
    unlit = ramp (depth, [(0.0, argb (0xFF17140A)), (1.0, argb (0xFF29230F))])
    canvas.over (unlit, inside)

    if glow > 0:
        # Emission: brightest in the middle, falling towards the edge like a frosted panel.
        level = glow * (0.42 + 0.58 * depth)
        light = ramp (level, [(0.0, argb (0xFF29230F)), (0.2, DEEP_GOLD), (0.42, DARK_GOLD),
                              (0.66, GOLD), (0.85, LIGHT_GOLD), (1.0, HOT_GOLD)])
        canvas.over (light, inside)
        # Halo spilling onto the glass round the cell, kept off the bezel.
        out = np.maximum (d, 0)
        halo = glow ** 1.6 * (0.5 * np.exp (-out / 4.5) + 0.2 * np.exp (-out / 16.0)) * (1.0 - inside)
        canvas.add_light (GOLD, halo * stay_on_glass)
        canvas.add_light (DARK_GOLD, glow ** 2 * 0.16 * np.exp (-out / 30.0) * stay_on_glass)

    # A faint gold edge on every cell, brighter when lit.
    edge = np.exp (-((d + 0.9) / 0.8) ** 2)
    canvas.over (ramp (glow, [(0.0, DARK_GOLD), (1.0, LIGHT_GOLD)]), (0.42 + 0.4 * glow) * edge)


def draw_reflection (canvas, r):
    """Glass in front of the cells: a crescent of window light along the upper left of the
    rim, a broad faint sheen, and a thin glint on the lower right where the glass curves."""
    x, y = canvas.x, canvas.y
    c = SCREEN_SIZE / 2.0
    on_glass = canvas.coverage (r - GLASS_RADIUS)
    phi = np.arctan2 (y - c, x - c)
    light_angle = math.atan2 (LIGHT[1], LIGHT[0])
    facing = clamp01 (np.cos (phi - light_angle))
    # The crescent: inside the disc, outside a circle moved towards the lower right.
    inner = np.hypot (x - c - 12.0, y - c - 17.0) - (GLASS_RADIUS - 6.0)
    crescent = smoothstep (-2.0, 6.0, inner) * (1.0 - smoothstep (-6.0, -2.5, r - GLASS_RADIUS))
    canvas.over (WHITE, 0.13 * crescent * facing ** 1.5 * on_glass)
    sheen = np.exp (-(((x - (c - 34.0)) / 58.0) ** 2 + ((y - (c - 46.0)) / 40.0) ** 2))
    canvas.over (WHITE, 0.05 * sheen * on_glass)
    facing_away = clamp01 (-np.cos (phi - light_angle)) ** 3
    glint = np.exp (-((r - (GLASS_RADIUS - 4.0)) / 2.2) ** 2) * facing_away
    canvas.over (GREY_E6, 0.1 * glint * on_glass)


def draw_bezel (canvas, r, ux, uy):
    """Gold ring: a steep inner chamfer, a step, a gently crowned face brushed in circles,
    and a rounded outer edge. Slopes are lit from the upper left; the flat face takes its
    light from the brushing, which reflects in two lobes on the diagonal through the light."""
    rng = np.random.default_rng (11)
    span = BEZEL_OUTER - GLASS_RADIUS
    s = (r - GLASS_RADIUS) / span
    chamfer = s < 0.13
    face = (s >= 0.17) & (s < 0.74)
    roll = clamp01 ((s - 0.74) / 0.26)
    crown = 0.22 - 0.44 * clamp01 ((s - 0.17) / 0.57)
    slope = np.where (chamfer, 1.7, np.where (s < 0.17, 0.0, crown))
    slope = np.where (s >= 0.74, -(0.22 + 3.0 * roll ** 1.6), slope)
    nx, ny, nz = -slope * ux, -slope * uy, np.ones_like (slope)
    length = np.sqrt (nx * nx + ny * ny + nz * nz)
    lambert = (nx * LIGHT[0] + ny * LIGHT[1] + nz * LIGHT[2]) / length
    _, specular = shade (nx, ny, nz, diffuse=1.0, specular=0.55, power=40.0)

    value = 0.1 + 1.35 * (lambert - 0.45)
    phi = np.arctan2 (uy, ux)
    towards_light = np.cos (phi - math.atan2 (LIGHT[1], LIGHT[0]))
    lobes = np.abs (towards_light) ** 3 * (0.75 + 0.25 * towards_light)
    value += face * (0.62 * lobes - 0.36) + (s < 0.17) * (1 - chamfer) * -0.15
    value += 0.045 * radial_grain (rng, r, 0.18) * (1.0 - roll)
    metal = ramp (value, [(0.0, argb (0xFF1C1703)), (0.18, argb (0xFF453A07)), (0.32, BRONZE),
                          (0.48, DARK_GOLD), (0.66, argb (0xFFCDAA24)), (0.8, GOLD),
                          (0.91, LIGHT_GOLD), (1.0, HOT_GOLD)])
    metal = np.minimum (metal + specular[..., None] * HOT_GOLD, 1.0)
    ring = canvas.coverage (GLASS_RADIUS - r) * canvas.coverage (r - BEZEL_OUTER)
    canvas.over (metal, ring)
    # Dark seams: where the ring meets the glass, at the step, and round the outside.
    canvas.over (argb (0xFF0C0A03), 0.9 * np.exp (-((r - GLASS_RADIUS - 0.4) / 0.8) ** 2))
    canvas.over (argb (0xFF0C0A03), 0.35 * np.exp (-((s - 0.15) * span / 0.7) ** 2))
    canvas.over (argb (0xFF141103), 0.55 * np.exp (-((r - BEZEL_OUTER + 0.6) / 0.9) ** 2) * ring)


def make_screen (cells, level):
    canvas = Canvas (SCREEN_SIZE, SCREEN_SIZE)
    c = SCREEN_SIZE / 2.0
    dx, dy = canvas.x - c, canvas.y - c
    r = np.hypot (dx, dy)
    ux, uy = dx / np.maximum (r, 1e-6), dy / np.maximum (r, 1e-6)

    # Shadow under the bezel, kept inside a few pixels so the corners stay empty.
    cast = np.hypot (dx, dy - 2.0) - BEZEL_OUTER
    canvas.over (BLACK, 0.45 * (1.0 - smoothstep (-2.0, 4.0, cast)) * (1.0 - smoothstep (146.5, 149.0, r)))
    draw_glass (canvas, r)
    draw_cells (canvas, cells, (0.0, 0.5, 1.0)[level])
    draw_reflection (canvas, r)
    draw_bezel (canvas, r, ux, uy)
    return canvas.image ()


# ---------------------------------------------------------------------------------------
# Contact sheet: every picture on a mid grey and on a dark ground, the texture tiled 3 x 3,
# and a mock-up of the editor window that places the pictures the way the editor and the
# look-and-feel draw them, at the default and the largest window size. For review only.

MID_GROUND = (128, 128, 128)
DARK_GROUND = (30, 31, 31)


def radial_gradient (width, height, centre, edge, inner, outer):
    ys, xs = np.mgrid[0:height, 0:width].astype (np.float32)
    radius = math.hypot (edge[0] - centre[0], edge[1] - centre[1])
    t = clamp01 (np.hypot (xs + 0.5 - centre[0], ys + 0.5 - centre[1]) / radius)
    rgb = inner[None, None, :] * (1 - t[..., None]) + outer[None, None, :] * t[..., None]
    return Image.fromarray (np.round (rgb * 255).astype (np.uint8), "RGB").convert ("RGBA")


def rounded_mask (size, box, corner, scale=4):
    mask = Image.new ("L", (size[0] * scale, size[1] * scale), 0)
    x0, y0, x1, y1 = box
    ImageDraw.Draw (mask).rounded_rectangle ([x0 * scale, y0 * scale, x1 * scale, y1 * scale],
                                             radius=corner * scale, fill=255)
    return mask.resize (size, Image.LANCZOS)


def paste_scaled (target, picture, box):
    """Draw picture stretched into box (x, y, w, h), alpha-blended, any box position."""
    x, y, w, h = [int (round (v)) for v in box]
    if w <= 0 or h <= 0:
        return
    layer = Image.new ("RGBA", target.size, (0, 0, 0, 0))
    layer.paste (picture.convert ("RGBA").resize ((w, h), Image.LANCZOS), (x, y))
    target.alpha_composite (layer)


def draw_text (target, text, box, height, colour, align="centre"):
    font = ImageFont.truetype (FONT_PATH, max (1, int (round (height))))
    layer = Image.new ("RGBA", target.size, (0, 0, 0, 0))
    draw = ImageDraw.Draw (layer)
    x, y, w, h = box
    tw = draw.textlength (text, font=font)
    tx = x + (w - tw) / 2 if align == "centre" else x
    draw.text ((tx, y + h / 2), text, font=font, fill=colour, anchor="lm")
    target.alpha_composite (layer)


def three_slice (pill, width, height):
    """The wide button as the look-and-feel draws it: caps plus the stretched x = 200 column."""
    out = Image.new ("RGBA", (width, height), (0, 0, 0, 0))
    out.alpha_composite (pill.crop ((0, 0, 200, 200)).resize ((height, height), Image.LANCZOS), (0, 0))
    out.alpha_composite (pill.crop ((200, 0, 400, 200)).resize ((height, height), Image.LANCZOS), (width - height, 0))
    if width > 2 * height:
        middle = pill.crop ((200, 0, 201, 200)).resize ((width - 2 * height, height), Image.LANCZOS)
        out.alpha_composite (middle, (height, 0))
    return out


def draw_knob (target, pictures, box, text_box_height, value, lit, text):
    x, y, size = box
    scale = 4
    paste_scaled (target, pictures["knob.png"], (x, y - int (0.1 * size), size, size))
    area_height = size - text_box_height
    radius = min (size // 2, area_height // 2)
    k = radius - 0.22 * size
    angle = math.pi * 1.2 + value * (math.pi * 2.8 - math.pi * 1.2)
    cx, cy = x + size / 2.0, y + area_height / 2.0 - 1.0
    corners = [(-2, -1 - k), (2, -1 - k), (2, -1 - k + 0.55 * k + 1), (-2, -1 - k + 0.55 * k + 1)]
    points = [((cx + px * math.cos (angle) - py * math.sin (angle)) * scale,
               (cy + px * math.sin (angle) + py * math.cos (angle)) * scale) for px, py in corners]
    layer = Image.new ("RGBA", (target.size[0] * scale, target.size[1] * scale), (0, 0, 0, 0))
    ImageDraw.Draw (layer).polygon (points, fill=(0xEE, 0xCC, 0x30, 255) if lit else (0xD2, 0xD3, 0xD3, 255))
    target.alpha_composite (layer.resize (target.size, Image.LANCZOS))
    if lit:
        paste_scaled (target, pictures["knob_glow.png"], (x, y - int (0.1 * size), size, size))
    tw = int (0.85 * size / 2) if text_box_height > 20 else int (0.7 * size)
    box_layer = Image.new ("RGBA", target.size, (0, 0, 0, 0))
    ImageDraw.Draw (box_layer).rounded_rectangle (
        [cx - tw / 2 - 1, y + area_height + 2, cx + tw / 2 - 2, y + size - 4],
        radius=max (1, int (0.05 * area_height)), fill=(0x12, 0x12, 0x13, 0x66))
    target.alpha_composite (box_layer)
    draw_text (target, text, (cx - tw / 2, y + area_height + 2, tw, text_box_height - 6),
               0.013 * target.size[0], (0xFA, 0xE6, 0x70, 255) if lit else (0x96, 0x97, 0x98, 255))


def editor_mockup (pictures, width, model=1, level=2):
    W = width
    H = W * 350 // 900
    U = (W // 8) * 0.8
    Ui = int (U)
    G = (W - 8 * U) / 9
    T = int (0.233 * H)
    B = int (0.037 * W)
    P = int (0.37 * U)
    label_h = 1 + 1 + 6 + int (round (0.013 * W + 0.5))
    window = radial_gradient (W, H, (0.25 * W, 0.06 * H), (0.85 * W, 0.99 * H),
                              argb (0xFFEDCC3A), argb (0xFF705E0A))
    on = (int (0.92 * W), int (T * 0.08), P)
    knob_y = T + int (0.02 * U)
    color = (int (2.6 * G), knob_y, Ui)
    spread = (int (W - 2.6 * G - U), knob_y, Ui)
    label_y = knob_y - label_h
    R = int (int (2.6 * G) * 0.174)
    area = (color[0], label_y, spread[0] + Ui - color[0], int (2 * G + (T + Ui)) + Ui - label_y)
    panel = (area[0] - 3 * R, area[1] - 2 * R, area[2] + 6 * R, area[3] + 3 * R)
    big = int (2 * U)
    depth = (int (0.5 * G + (int (2.6 * G) + Ui)), int (0.6 * U + label_y), big)
    screen = (int (0.5 * W - U), int (0.43 * U + label_y), big)
    speed = (int (spread[0] - 0.5 * G - 2 * U), depth[1], big)

    # Panel: gradient, texture at half opacity, then the two outlines.
    px0, py0, pw, ph = panel
    gradient = radial_gradient (W, H, (0.30 * W, 0.15 * H), (0.75 * W, 1.10 * H),
                                argb (0xFFAAABAC), argb (0xFF191A1A))
    window.paste (gradient, (0, 0), rounded_mask ((W, H), (px0, py0, px0 + pw, py0 + ph), 12.5))
    texture = pictures["panel_texture.jpg"].convert ("RGBA")
    tiled = Image.new ("RGBA", (W, H))
    for ty in range (0, H, 200):
        for tx in range (0, W, 200):
            tiled.paste (texture, (tx, ty))
    tiled.putalpha (rounded_mask ((W, H), (px0 + 3, py0 + 3, px0 + pw, py0 + ph), 12.5).point (lambda v: v // 2))
    window.alpha_composite (tiled)
    outline = Image.new ("RGBA", (W * 4, H * 4), (0, 0, 0, 0))
    draw = ImageDraw.Draw (outline)
    draw.rounded_rectangle ([(px0 + 3) * 4, (py0 + 3) * 4, (px0 + pw) * 4, (py0 + ph) * 4], radius=50,
                            outline=(0x28, 0x29, 0x29, 255), width=12)
    draw.rounded_rectangle ([(px0 + 1) * 4, (py0 + 1) * 4, (px0 + pw + 1) * 4, (py0 + ph + 1) * 4], radius=50,
                            outline=(0x19, 0x1A, 0x1A, 255), width=8)
    window.alpha_composite (outline.resize ((W, H), Image.LANCZOS))

    # Screen frame, then the screen's own picture clipped to the disc.
    side = screen[2] * 1.046 / 0.87
    cx, cy = screen[0] + screen[2] / 2.0, screen[1] + screen[2] / 2.0
    paste_scaled (window, pictures["screen_0_0.png"], (cx - side / 2, cy - side / 2, side, side))
    disc = Image.new ("RGBA", window.size, (0, 0, 0, 0))
    paste_scaled (disc, pictures["screen_%d_%d.png" % (model, level)], (cx - side / 2, cy - side / 2, side, side))
    mask = Image.new ("L", (W * 4, H * 4), 0)
    radius = 0.375 * side
    ImageDraw.Draw (mask).ellipse ([(cx - radius) * 4, (cy - radius) * 4, (cx + radius) * 4, (cy + radius) * 4], fill=255)
    mask = mask.resize ((W, H), Image.LANCZOS)
    disc.putalpha (Image.fromarray ((np.asarray (disc)[..., 3].astype (np.float32) * np.asarray (mask) / 255).astype (np.uint8)))
    window.alpha_composite (disc)

    # Knobs with captions and value boxes; DEPTH drawn as if the mouse were over it.
    caption = 0.013 * W
    knobs = [(speed, int (0.4 * U), 0.35, False, "0.20 Hz", "SPEED"),
             (depth, int (0.4 * U), 0.5, True, "50 %", "DEPTH"),
             (color, int (0.2 * U), 0.8, False, "80 %", "COLOR"),
             (spread, int (0.2 * U), 0.25, False, "25 %", "SPREAD")]
    for box, text_h, value, lit, text, name in knobs:
        draw_knob (window, pictures, box, text_h, value, lit, text)
        draw_text (window, name, (box[0], box[1] - label_h, box[2], label_h), caption, (0xD2, 0xD3, 0xD3, 255))

    # Model buttons: the wide pill drawn in three slices, the second one lit.
    bw = 1.3 * (2 * B)
    gap = 0.25 * (2 * B)
    x0 = 0.5 * W - (4 * bw + 3 * gap) * 0.5
    for k, name in enumerate (("STONE", "DPLUS", "BIPHA", "MF12")):
        bx = int (round (x0 + k * (bw + gap)))
        by = int (label_y - 0.1 * U)
        lit = k == model
        pill = three_slice (pictures["pill_on.png" if lit else "pill_off.png"], int (round (bw)), B)
        window.alpha_composite (pill, (bx, by))
        draw_text (window, name, (bx, by + 1, int (round (bw)), B), 0.36 * B,
                   (0xFA, 0xE6, 0x70, 255) if lit else (0xAA, 0xAC, 0xB1, 255))

    # Power switch: disc background, symbol at 40 % in the middle.
    ox, oy, size = on
    paste_scaled (window, pictures["round_on.png"], (ox, oy, size, size))
    paste_scaled (window, pictures["power_on.png"], (ox + 0.3 * size, oy + 0.3 * size, 0.4 * size, 0.4 * size))

    # Logo trimmed to its visible part, scaled to 0.732 of the switch, version beside it.
    logo = pictures["logo.png"]
    alpha = np.asarray (logo)[..., 3]
    ys, xs = np.nonzero (alpha > 40)
    crop = logo.crop ((xs.min (), ys.min (), xs.max () + 1, ys.max () + 1))
    k = size * 0.732 / crop.size[1]
    top = (oy + 0.5 * size) - 0.5 * 0.732 * size
    paste_scaled (window, crop, (px0, top, crop.size[0] * k, crop.size[1] * k))
    vx = (area[0] - 3 * R) + int (round (crop.size[0] * k)) + int (round (W * 0.0035555558))
    draw_text (window, "1.0.0", (vx, oy + int (round (W * 0.0052222223)), int (0.12 * W), size),
               0.013 * W, (0x96, 0x97, 0x98, 255), align="left")
    return window


def write_contact_sheet (pictures, path):
    margin = 24
    composite_knob = pictures["knob.png"].copy ()
    composite_knob.alpha_composite (pictures["knob_glow.png"])
    power_button = pictures["round_on.png"].copy ()
    power_button.alpha_composite (pictures["power_on.png"].resize ((80, 80), Image.LANCZOS), (60, 60))
    power_off_button = pictures["round_off.png"].copy ()
    power_off_button.alpha_composite (pictures["power_off.png"].resize ((80, 80), Image.LANCZOS), (60, 60))
    texture = pictures["panel_texture.jpg"].convert ("RGBA")
    tiled = Image.new ("RGBA", (600, 600))
    for ty in range (3):
        for tx in range (3):
            tiled.paste (texture, (tx * 200, ty * 200))

    rows = [
        [pictures["logo.png"]],
        [pictures["knob.png"], composite_knob, pictures["knob_glow.png"]],
        [pictures["round_off.png"], pictures["round_on.png"], power_off_button, power_button,
         pictures["power_off.png"], pictures["power_on.png"]],
        [pictures["pill_off.png"], pictures["pill_on.png"],
         three_slice (pictures["pill_off.png"], 300, 100), three_slice (pictures["pill_on.png"], 300, 100)],
    ]
    screens = [[pictures["screen_%d_%d.png" % (m, l)] for l in range (3)] for m in range (4)]

    def block (ground):
        width = 3 * 300 + 4 * margin + 600 + margin
        heights = [max (p.size[1] for p in row) for row in rows]
        height = sum (heights) + margin * (len (rows) + 1) + 4 * 300 + 4 * margin
        out = Image.new ("RGBA", (width, height), ground + (255,))
        y = margin
        for row, row_h in zip (rows, heights):
            x = margin
            for picture in row:
                out.alpha_composite (picture.convert ("RGBA"), (x, y + (row_h - picture.size[1]) // 2))
                x += picture.size[0] + margin
            y += row_h + margin
        for m, line in enumerate (screens):
            for l, picture in enumerate (line):
                out.alpha_composite (picture, (margin + l * (300 + margin), y + m * (300 + margin)))
        out.alpha_composite (tiled, (margin + 3 * (300 + margin), y))
        return out

    mid, dark = block (MID_GROUND), block (DARK_GROUND)
    large = editor_mockup (pictures, 1800)
    small = editor_mockup (pictures, 900, model=3, level=1)
    width = max (mid.size[0] + dark.size[0], large.size[0] + small.size[0]) + 3 * margin
    height = max (mid.size[1], dark.size[1]) + large.size[1] + 3 * margin
    sheet = Image.new ("RGBA", (width, height), (60, 60, 60, 255))
    sheet.alpha_composite (mid, (margin, margin))
    sheet.alpha_composite (dark, (2 * margin + mid.size[0], margin))
    y = 2 * margin + max (mid.size[1], dark.size[1])
    sheet.alpha_composite (large, (margin, y))
    sheet.alpha_composite (small, (2 * margin + large.size[0], y))
    os.makedirs (os.path.dirname (path), exist_ok=True)
    sheet.convert ("RGB").save (path, "PNG")


# ---------------------------------------------------------------------------------------
# Output.

ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


def make_icons (screen):
    """The application's icon at each size of the desktop's icon theme: the round phase
    screen with DPLUS's three cells fully lit, filtered down from its own picture."""
    return {size: screen.resize ((size, size), Image.LANCZOS) for size in ICON_SIZES}


def generate (assets_dir):
    os.makedirs (assets_dir, exist_ok=True)
    pictures = {
        "logo.png": make_logo (),
        "panel_texture.jpg": make_panel_texture (),
        "power_off.png": make_power (False),
        "power_on.png": make_power (True),
        "knob.png": make_knob (),
        "knob_glow.png": make_knob_glow (),
        "pill_off.png": make_button (False, False),
        "pill_on.png": make_button (False, True),
        "round_off.png": make_button (True, False),
        "round_on.png": make_button (True, True),
    }
    for model, cells in enumerate (MODEL_CELLS):
        for level in range (3):
            pictures["screen_%d_%d.png" % (model, level)] = make_screen (cells, level)
    icons_dir = os.path.join (assets_dir, "icons")
    os.makedirs (icons_dir, exist_ok=True)
    for size, picture in make_icons (pictures["screen_1_2.png"]).items ():
        picture.save (os.path.join (icons_dir, "lumeto-%d.png" % size), "PNG", optimize=True)
    for name, picture in pictures.items ():
        path = os.path.join (assets_dir, name)
        if name.endswith (".jpg"):
            picture.save (path, "JPEG", quality=92, subsampling=0, optimize=True)
        else:
            picture.save (path, "PNG", optimize=True)
    return pictures


def main ():
    here = os.path.dirname (os.path.abspath (__file__))
    root = os.path.normpath (os.path.join (here, "..", ".."))
    parser = argparse.ArgumentParser (description=__doc__.splitlines ()[0])
    parser.add_argument ("--assets", default=os.path.join (root, "assets"))
    parser.add_argument ("--sheet", default=os.path.join (root, "build-artwork", "contact_sheet.png"))
    args = parser.parse_args ()
    pictures = generate (args.assets)
    write_contact_sheet (pictures, args.sheet)
    print ("wrote %d pictures to %s and the contact sheet to %s" % (len (pictures), args.assets, args.sheet))


if __name__ == "__main__":
    main ()
