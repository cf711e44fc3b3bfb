"""The panel's geometry and its printed layer.

Everything the editor places comes from the editor's own layout tables (Source/gui/PanelLayout.h),
which varnelo-panel-layout writes out as panel-layout.json next to this script, so the photograph
cannot drift from the vector drawing: the palette, the named rectangles, the knobs, switches, lamps
and lamp buttons, the legends, the section brackets and the big-knob scale.
The few drawing constants that live inside drawing code (meter geometry and scale law, where the knob
scales sit) are repeated below next to the drawing they mirror.

Writes into the work folder:
  print.png    the panel's printing at 3 px per unit: legends, brackets, rules, knob scales and
               the nameplate, as ink with alpha over a transparent ground;
  vu.png       the two meter faces with their scales, opaque inside each face;
  caps.png     the lettering of the lamp buttons;
  panel.inc    the layout as POV-Ray declarations for the scenes.
"""

import json
import math
import numpy
import os
import sys

from PIL import Image, ImageDraw, ImageFont

PANEL_W, PANEL_H = 1020, 440
PX = 3          # pixels per panel unit in the finished artwork
SS = 4          # supersampling of the printing before it is filtered down
U = PX * SS     # drawing pixels per unit

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
FONT = os.path.join(HERE, "fonts", "DejaVuSansCondensed-Bold.ttf")

LABEL = (0xdc, 0xda, 0xd4)
DIM_LABEL = (0x9d, 0x9b, 0x96)
SCALE_INK = (0x2a, 0x21, 0x18)
RED_INK = (0xc8, 0x26, 0x1b)
CAPTION_INK = (0x6b, 0x55, 0x36)


# --- The editor's layout ------------------------------------------------------------------------

LAYOUT_JSON = os.path.join(HERE, "panel-layout.json")


def read_panel_layout():
    with open(LAYOUT_JSON, encoding="utf-8") as f:
        return json.load(f)


def _rect(values):
    return tuple(int(v) for v in values)


AREAS = ("deck", "recMeter", "playMeter", "buttonBezel", "controlArea")


def read_layout(data):
    """The panel's named areas (the deck, the meters, the button tray, the photographed control area)."""
    rects = {area["name"]: _rect(area["bounds"]) for area in data["areas"]}
    for key in AREAS:
        if key not in rects:
            sys.exit(f"panel.py: layout area '{key}' not found in {LAYOUT_JSON}")
    return rects


def read_switches(data):
    """The rocker switches in the editor's order, whatever parameters they serve: bounds, and whether
    the switch lies across (a slide, off on the left) or upright (a lever, off at the bottom)."""
    return [dict(rect=_rect(s["bounds"]), horizontal=bool(s["horizontal"])) for s in data["switches"]]


def read_legends(data):
    rows = [dict(text=row["text"], rect=tuple(float(v) for v in row["rect"]), height=float(row["height"]),
                 bold=row["bold"], dim=row["dim"], just=row["align"]) for row in data["legends"]]
    if len(rows) != 24:
        sys.exit(f"panel.py: 24 legend rows expected in {LAYOUT_JSON}, found {len(rows)}")
    brackets = [(b["caption"], float(b["x1"]), float(b["x2"]), float(b["y"])) for b in data["brackets"]]
    if len(brackets) != 2:
        sys.exit(f"panel.py: two section brackets expected in {LAYOUT_JSON}")
    return rows, brackets


def read_editor(data):
    """The knobs in the editor's order (big or not, bounds), the SAT and PEAK lamps, the big-knob scale."""
    knobs = [(k["style"] == "big", _rect(k["bounds"])) for k in data["knobs"]]
    leds = {lamp["name"] + "Led": _rect(lamp["bounds"]) for lamp in data["lamps"]}
    scale = list(data["bigKnobScale"])
    if not knobs or set(leds) != {"satLed", "peakLed"} or not scale:
        sys.exit(f"panel.py: knobs, two lamps and the big-knob scale expected in {LAYOUT_JSON}")
    return knobs, leds, scale


def read_buttons(data):
    """The lamp buttons in the editor's order: text, lamp colour (sRGB) and bounds."""
    colours = {c["name"]: int(c["argb"].lstrip("#"), 16) for c in data["colours"]}
    buttons = []
    for b in data["lampButtons"]:
        argb = colours[b["lamp"]]
        buttons.append(dict(text=b["text"], rect=_rect(b["bounds"]),
                            rgb=((argb >> 16) & 255, (argb >> 8) & 255, argb & 255)))
    return buttons


def srgb_to_linear(v):
    v /= 255
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4


# --- Constants of the drawing code --------------------------------------------------------------

# A rotary slider keeps its value box below the knob (70 x 14 for big knobs, 50 x 16 for small
# ones); the knob itself is drawn in what is left above it.
TEXT_BOX_H = {True: 14, False: 16}
KNOB_START, KNOB_END = 5 * math.pi / 4, 11 * math.pi / 4


def knob_centre(big, rect):
    x, y, w, h = rect
    ah = h - TEXT_BOX_H[big]
    return x + w / 2, y + ah / 2, min(w, ah)


# The big knobs' scale: ticks out to 0.385 of the knob's size, labels centred at least 0.455 out and
# always 2 units clear of the ticks (as twgui::knobLabelDistance places them).
KNOB_TICK_OUTER, KNOB_LABEL_RADIUS, KNOB_LABEL_GAP, KNOB_LABEL_INK = 0.385, 0.455, 2.0, 0.33
KNOB_LABEL_HEIGHT = 10.5


def knob_label_distance(size, a, width):
    reach = 0.5 * width * abs(math.sin(a)) + KNOB_LABEL_INK * KNOB_LABEL_HEIGHT * abs(math.cos(a))
    return max(KNOB_LABEL_RADIUS * size, KNOB_TICK_OUTER * size + KNOB_LABEL_GAP + reach)


def knob_radius(big, size):
    # The photographic knob frame is drawn into a square of side 2r.
    return (0.25 if big else 0.36) * size


def meter_geometry(rect):
    x, y, w, h = rect
    fx, fy, fw, fh = x + 8, y + 7, max(w - 16, 0), max(h - 14, 0)
    return dict(face=(fx, fy, fw, fh), cx=fx + fw / 2, cy=fy + 1.62 * fh, R=1.18 * fh)


def vu_angle(db):
    p = min(max(10 ** (db / 20) / 1.4125, 0.0), 1.06)
    return 1.32 * p - 0.66


VU_SCALE = [(-20, "20"), (-10, "10"), (-7, "7"), (-5, "5"), (-3, "3"), (-2, "2"), (-1, "1"),
            (0, "0"), (1, "1"), (2, "2"), (3, "3")]
VU_LABEL_OFFSET, VU_LABEL_SPACING = 11.5, 9.0


def vu_label_angles(radius):
    """Label angles as VUMeter::scaleLabelAngles sets them: at their marks, except where marks crowd,
    where labels move apart, away from 0, to keep their centres VU_LABEL_SPACING apart."""
    angles = [vu_angle(db) for db, _ in VU_SCALE]
    zero = [db for db, _ in VU_SCALE].index(0)
    step = VU_LABEL_SPACING / radius
    for i in range(zero - 1, -1, -1):
        angles[i] = min(angles[i], angles[i + 1] - step)
    for i in range(zero + 1, len(angles)):
        angles[i] = max(angles[i], angles[i - 1] + step)
    return angles


# --- A canvas that composites ink in panel units --------------------------------------------------

class Canvas:
    def __init__(self, w_units, h_units, origin=(0, 0)):
        self.ox, self.oy = origin
        self.img = Image.new("RGBA", (round(w_units * U), round(h_units * U)), (0, 0, 0, 0))

    def px(self, x, y):
        return ((x - self.ox) * U, (y - self.oy) * U)

    def paint(self, colour, alpha, draw_mask, bbox):
        """Composites colour through the coverage that draw_mask(draw, to_px) paints, inside bbox
        (x0, y0, x1, y1 in units)."""
        x0, y0 = self.px(bbox[0], bbox[1])
        x1, y1 = self.px(bbox[2], bbox[3])
        x0, y0 = max(int(math.floor(x0)) - 2, 0), max(int(math.floor(y0)) - 2, 0)
        x1 = min(int(math.ceil(x1)) + 2, self.img.width)
        y1 = min(int(math.ceil(y1)) + 2, self.img.height)
        if x1 <= x0 or y1 <= y0:
            return
        mask = Image.new("L", (x1 - x0, y1 - y0), 0)
        draw = ImageDraw.Draw(mask)

        def to_px(x, y):
            px, py = self.px(x, y)
            return (px - x0, py - y0)

        draw_mask(draw, to_px)
        if alpha < 1:
            mask = mask.point(lambda v: round(v * alpha))
        layer = Image.new("RGBA", mask.size, colour + (255,))
        layer.putalpha(mask)
        region = self.img.crop((x0, y0, x1, y1))
        self.img.paste(Image.alpha_composite(region, layer), (x0, y0))

    # Shapes. Thicknesses and sizes are in units.
    def line(self, p, q, thickness, colour, alpha=1.0):
        dx, dy = q[0] - p[0], q[1] - p[1]
        n = math.hypot(dx, dy) or 1
        ox, oy = -dy / n * thickness / 2, dx / n * thickness / 2
        poly = [(p[0] + ox, p[1] + oy), (q[0] + ox, q[1] + oy), (q[0] - ox, q[1] - oy), (p[0] - ox, p[1] - oy)]
        self.polygon(poly, colour, alpha)

    def polygon(self, pts, colour, alpha=1.0):
        xs, ys = [p[0] for p in pts], [p[1] for p in pts]
        self.paint(colour, alpha, lambda d, t: d.polygon([t(*p) for p in pts], fill=255),
                   (min(xs), min(ys), max(xs), max(ys)))

    def circle(self, cx, cy, r, colour, alpha=1.0):
        self.paint(colour, alpha, lambda d, t: d.ellipse([t(cx - r, cy - r), t(cx + r, cy + r)], fill=255),
                   (cx - r, cy - r, cx + r, cy + r))

    def ring(self, cx, cy, r, thickness, colour, alpha=1.0):
        ro, ri = r + thickness / 2, r - thickness / 2

        def draw(d, t):
            d.ellipse([t(cx - ro, cy - ro), t(cx + ro, cy + ro)], fill=255)
            d.ellipse([t(cx - ri, cy - ri), t(cx + ri, cy + ri)], fill=0)
        self.paint(colour, alpha, draw, (cx - ro, cy - ro, cx + ro, cy + ro))

    def arc(self, cx, cy, r, a0, a1, thickness, colour, alpha=1.0):
        """Stroke of the arc from clockwise angle a0 to a1 (radians from 12 o'clock)."""
        n = max(8, int(abs(a1 - a0) * r * 2))
        ro, ri = r + thickness / 2, r - thickness / 2
        outer = [(cx + ro * math.sin(a0 + (a1 - a0) * i / n), cy - ro * math.cos(a0 + (a1 - a0) * i / n))
                 for i in range(n + 1)]
        inner = [(cx + ri * math.sin(a0 + (a1 - a0) * i / n), cy - ri * math.cos(a0 + (a1 - a0) * i / n))
                 for i in range(n, -1, -1)]
        self.polygon(outer + inner, colour, alpha)

    def rect(self, x, y, w, h, colour, alpha=1.0, corner=0.0):
        def draw(d, t):
            if corner > 0:
                d.rounded_rectangle([t(x, y), t(x + w, y + h)], radius=corner * U, fill=255)
            else:
                d.rectangle([t(x, y), t(x + w, y + h)], fill=255)
        self.paint(colour, alpha, draw, (x, y, x + w, y + h))

    def stroke_rect(self, x, y, w, h, thickness, colour, alpha=1.0):
        o = thickness / 2
        for p, q in (((x - o, y), (x + w + o, y)), ((x - o, y + h), (x + w + o, y + h)),
                     ((x, y), (x, y + h)), ((x + w, y), (x + w, y + h))):
            self.line(p, q, thickness, colour, alpha)

    def text(self, s, rect, height, just, colour, alpha=1.0, margin=None):
        """Text as the editor's drawText sets it: the line box (ascent + descent = font height)
        centred vertically, the advance width justified horizontally. With a margin, text too wide
        for the rectangle less the margins is set smaller until it fits, as a printer would."""
        if margin is not None:
            room = rect[2] - 2 * margin
            if text_width(s, height) > room:
                height *= room / text_width(s, height)
        font = font_for_height(height)
        asc, desc = font.getmetrics()
        adv = font.getlength(s) / U
        x, y, w, h = rect
        if just in ("centredLeft", "left"):
            tx = x
        elif just in ("centredRight", "right"):
            tx = x + w - adv
        else:
            tx = x + (w - adv) / 2
        base = y + (h - (asc + desc) / U) / 2 + asc / U
        self.paint(colour, alpha, lambda d, t: d.text(t(tx, base), s, font=font, anchor="ls", fill=255),
                   (tx - 1, y - h, tx + adv + 1, y + 2 * h))

    def finish(self):
        w, h = self.img.width // SS, self.img.height // SS
        return self.img.resize((w, h), Image.BOX)


_fonts = {}


def font_for_height(height):
    """The font whose line height (ascent + descent) is `height` units."""
    probe = ImageFont.truetype(FONT, 1000)
    a, d = probe.getmetrics()
    size = round(height * U * 1000 / (a + d))
    if size not in _fonts:
        _fonts[size] = ImageFont.truetype(FONT, size)
    return _fonts[size]


def text_width(s, height):
    return font_for_height(height).getlength(s) / U


# --- The printing --------------------------------------------------------------------------------

def print_layer(layout, legends, brackets, knobs, scale):
    c = Canvas(PANEL_W, PANEL_H)

    # Grooves between the sections: a cut line with its lit lower lip.
    for x in (190, 700):
        c.line((x, 212), (x, 424), 1, (0, 0, 0), 0.55)
        c.line((x + 1, 212), (x + 1, 424), 1, (255, 255, 255), 0.1)

    # Lit inner edge of the control panel, and the seam in the button tray between the speed
    # column and the formula grid.
    c.stroke_rect(27, 201, 966, 228, 1, (255, 255, 255), 0.06)
    c.line((809, 236), (809, 318), 1, (255, 255, 255), 0.07)

    for row in legends:
        c.text(row["text"], row["rect"], row["height"], row["just"], DIM_LABEL if row["dim"] else LABEL)

    # The rule between INPUT and OUTPUT.
    c.line((40, 318), (178, 318), 1, LABEL, 0.8)

    for caption, x1, x2, y in brackets:
        gap = text_width(caption, 13) + 10
        mid = (x1 + x2) / 2
        c.line((x1, y), (mid - gap / 2, y), 1.2, LABEL)
        c.line((mid + gap / 2, y), (x2, y), 1.2, LABEL)
        c.line((x1, y - 0.6), (x1, y + 9), 1.2, LABEL)
        c.line((x2, y - 0.6), (x2, y + 9), 1.2, LABEL)
        c.text(caption, (mid - gap / 2, y - 8, gap, 16), 13, "centred", LABEL)

    # Scales of the big knobs: 21 ticks, every fifth long, and the labels around them.
    for big, rect in knobs:
        if not big:
            continue
        cx, cy, size = knob_centre(big, rect)
        for i in range(21):
            a = KNOB_START + i * (KNOB_END - KNOB_START) / 20
            major = i % 5 == 0
            r1 = (0.385 if major else 0.36) * size
            p = (cx + 0.32 * size * math.sin(a), cy - 0.32 * size * math.cos(a))
            q = (cx + r1 * math.sin(a), cy - r1 * math.cos(a))
            c.line(p, q, 1.4 if major else 1.0, LABEL, 0.95 if major else 0.6)
        n = len(scale)

        def angle(j):
            return KNOB_START + j * (KNOB_END - KNOB_START) / max(n - 1, 1)
        for j, label in enumerate(scale):
            mirror = n - 1 - j
            d = max(knob_label_distance(size, angle(j), text_width(label, KNOB_LABEL_HEIGHT)),
                    knob_label_distance(size, angle(mirror), text_width(scale[mirror], KNOB_LABEL_HEIGHT)))
            a = angle(j)
            px, py = cx + d * math.sin(a), cy - d * math.cos(a)
            c.text(label, (px - 14, py - 5.5, 28, 11), KNOB_LABEL_HEIGHT, "centred", LABEL)

    nameplate(c, layout["deck"])
    return c.finish()


NAMEPLATE = (368, 8, 236, 118)   # in deck coordinates


def nameplate(c, deck):
    rx, ry, rw, rh = NAMEPLATE
    rx, ry = rx + deck[0], ry + deck[1]
    # Black inset of the badge, then what is printed on it.
    c.rect(rx + 5, ry + 5, rw - 10, rh - 10, (0x16, 0x16, 0x16), 1.0, corner=7)
    mx, my = rx + rw / 2, ry + 21
    c.ring(mx, my, 9, 1.6, (0xd8, 0xd8, 0xd8))
    for k in range(3):
        a = k * 2 * math.pi / 3
        c.circle(mx + 4.5 * math.sin(a), my - 4.5 * math.cos(a), 2.2, (0xd8, 0xd8, 0xd8))
    nx, ny = rx + 12, ry + 37
    c.rect(nx, ny, 104, 31, (0xed, 0xed, 0xeb))
    c.text("VARNELO", (nx, ny, 104, 31), 22, "centred", (0x14, 0x14, 0x14), margin=5)
    bx = nx + 108
    c.rect(bx, ny, 104, 31, (0x0b, 0x0b, 0x0b))
    c.stroke_rect(bx + 2, ny + 2, 100, 27, 1, (0xa3, 0xa3, 0xa3))
    c.text("TAPE MACHINE", (bx, ny, 104, 31), 16, "centred", (0xee, 0xee, 0xee), margin=6)
    qx, qy = rx + 72, ry + 73   # clear of the badge's lower edge, which the bevel brings up to 106
    c.stroke_rect(qx, qy, 22, 22, 1.2, (0xcf, 0xcf, 0xcf))
    for x_end, y in ((18, 5), (15, 9), (12, 13), (9, 17)):
        c.line((qx + 4, qy + y), (qx + x_end, qy + y), 1.2, (0xcf, 0xcf, 0xcf))
    c.text("4 track", (qx + 27, qy - 3, 100, 10), 10, "left", (0xd0, 0xd0, 0xd0))
    c.text("QUARTER-INCH", (qx + 27, qy + 6, 110, 14), 15, "left", (0xe8, 0xe8, 0xe8))
    c.text("stereo", (qx + 27, qy + 19, 100, 10), 10, "left", (0xd0, 0xd0, 0xd0))


def meter_faces(layout):
    c = Canvas(PANEL_W, PANEL_H)
    for key, caption in (("recMeter", "REC"), ("playMeter", "PLAY")):
        g = meter_geometry(layout[key])
        fx, fy, fw, fh = g["face"]
        cx, cy, R = g["cx"], g["cy"], g["R"]

        # Paper lit from behind: warm in the middle, amber towards the corners.
        x0, y0 = c.px(fx, fy)
        x1, y1 = c.px(fx + fw, fy + fh)
        x0, y0, x1, y1 = int(round(x0)), int(round(y0)), int(round(x1)), int(round(y1))
        gx, gy = c.px(cx, fy + 0.9 * fh)
        far = math.hypot(gx - x0, gy - y0)
        inner, outer = (0xff, 0xf2, 0xd4), (0xdf, 0x9e, 0x4f)
        yy, xx = numpy.mgrid[y0:y1, x0:x1]
        t = numpy.minimum(numpy.hypot(xx + 0.5 - gx, yy + 0.5 - gy) / far, 1.0)[..., None]
        rgb = numpy.array(inner) + (numpy.array(outer) - numpy.array(inner)) * t
        face = numpy.dstack([numpy.round(rgb).astype(numpy.uint8),
                             numpy.full(t.shape, 255, numpy.uint8)])
        c.img.paste(Image.fromarray(face, "RGBA"), (x0, y0))

        a20 = vu_angle(-20)
        c.arc(cx, cy, R, a20, 0.66, 1, SCALE_INK)
        c.arc(cx, cy, R + 2.5, vu_angle(0), 0.66, 3.5, RED_INK)
        label_angles = vu_label_angles(R + VU_LABEL_OFFSET)
        for (db, label), la in zip(VU_SCALE, label_angles):
            ink = RED_INK if db > 0 else SCALE_INK
            a = vu_angle(db)
            length = 7 if db == 0 else 5
            c.line((cx + R * math.sin(a), cy - R * math.cos(a)),
                   (cx + (R + length) * math.sin(a), cy - (R + length) * math.cos(a)), 1, ink)
            lx = cx + (R + VU_LABEL_OFFSET) * math.sin(la) - 8
            ly = cy - (R + VU_LABEL_OFFSET) * math.cos(la) - 5
            c.text(label, (lx, ly, 16, 10), 10, "centred", ink)
        c.text("-", (fx + 2, fy + 1, 10, 10), 11, "centred", SCALE_INK)
        c.text("+", (fx + fw - 12, fy + 1, 10, 10), 11, "centred", RED_INK)
        c.text("VU", (cx - 30, fy + 0.5 * fh, 60, 18), 17, "centred", SCALE_INK)
        c.text(caption, (cx - 20, fy + 1, 40, 10), 9, "centred", CAPTION_INK)

        # Keep the ink inside the face, as the meter's clip does.
        region = c.img.crop((x0, y0, x1, y1))
        c.img.paste((0, 0, 0, 0), (x0 - 4 * U, y0 - 4 * U, x1 + 4 * U, y0))
        c.img.paste((0, 0, 0, 0), (x0 - 4 * U, y1, x1 + 4 * U, y1 + 4 * U))
        c.img.paste((0, 0, 0, 0), (x0 - 4 * U, y0, x0, y1))
        c.img.paste((0, 0, 0, 0), (x1, y0, x1 + 4 * U, y1))
        c.img.paste(region, (x0, y0))
    return c.finish()


def button_caps(buttons):
    """Lettering on the button caps, as the buttons letter themselves: white at 0.94, height 14,
    bold, centred below the lamp strip."""
    c = Canvas(PANEL_W, PANEL_H)
    for b in buttons:
        x, y, w, h = b["rect"]
        rx, ry, rw, rh = x + 1, y + 1, w - 2, h - 2
        c.text(b["text"], (rx, ry + 9, rw, max(rh - 9, 0)), 14, "centred", (255, 255, 255), 0.94, margin=6)
    return c.finish()


# --- Numbers for the scenes ---------------------------------------------------------------------

def pov_include(layout, switches, knobs, leds, buttons):
    out = ["// Generated by art/panel.py from the editor's layout. Panel units; y grows downwards.\n"]

    def rect(name, r):
        out.append(f"#declare {name} = array[4] {{{r[0]}, {r[1]}, {r[2]}, {r[3]}}};")

    for key in AREAS:
        rect(key[0].upper() + key[1:], layout[key])
    out.append(f"#declare SwitchCount = {len(switches)};")
    out.append("#declare Switches = array[%d][5] {" % len(switches))
    out.append(",\n".join(f"    {{{s['rect'][0]}, {s['rect'][1]}, {s['rect'][2]}, {s['rect'][3]}, "
                          f"{1 if s['horizontal'] else 0}}}" for s in switches))
    out.append("};")
    rect("SatLed", leds["satLed"])
    rect("PeakLed", leds["peakLed"])
    out.append(f"#declare KnobCount = {len(knobs)};")
    out.append("#declare Knobs = array[%d][4] {" % len(knobs))
    rows = []
    for big, r in knobs:
        cx, cy, size = knob_centre(big, r)
        rows.append(f"    {{{cx:.4f}, {cy:.4f}, {knob_radius(big, size):.4f}, {1 if big else 0}}}")
    out.append(",\n".join(rows))
    out.append("};")
    out.append(f"#declare ButtonCount = {len(buttons)};")
    out.append("#declare Buttons = array[%d][7] {" % len(buttons))
    rows = []
    for b in buttons:
        x, y, w, h = b["rect"]
        r, g, bl = (srgb_to_linear(v) for v in b["rgb"])
        rows.append(f"    {{{x}, {y}, {w}, {h}, {r:.5f}, {g:.5f}, {bl:.5f}}}")
    out.append(",\n".join(rows))
    out.append("};")
    for key in ("recMeter", "playMeter"):
        g = meter_geometry(layout[key])
        fx, fy, fw, fh = g["face"]
        out.append(f"#declare {key[0].upper() + key[1:]}Face = array[4] {{{fx}, {fy}, {fw}, {fh}}};")
    return "\n".join(out) + "\n"


def main(work):
    data = read_panel_layout()
    layout = read_layout(data)
    legends, brackets = read_legends(data)
    knobs, leds, scale = read_editor(data)
    buttons = read_buttons(data)
    os.makedirs(work, exist_ok=True)
    button_caps(buttons).save(os.path.join(work, "caps.png"))
    print_layer(layout, legends, brackets, knobs, scale).save(os.path.join(work, "print.png"))
    meter_faces(layout).save(os.path.join(work, "vu.png"))
    with open(os.path.join(work, "panel.inc"), "w") as f:
        f.write(pov_include(layout, read_switches(data), knobs, leds, buttons))


if __name__ == "__main__":
    main(sys.argv[1])
