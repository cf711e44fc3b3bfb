"""Checks the nine images in Source/assets/ against the rules the editor relies on: formats and
pixel sizes, filmstrip grids, transparency, knob pointer angles, the reel's 120-degree repeat and
the control-area photographs lining up with the panel photograph. art/render runs it at the end;
it can also be run alone: /usr/bin/python3 art/check.py [ASSET_FOLDER]
"""

import math
import os
import sys

import numpy
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import panel  # noqa: E402

ASSETS = [
    # file, format, mode, size, byte limit (well under the sizes of the present table)
    ("plate.jpg", "JPEG", "RGB", (3060, 1320), 851092),
    ("controls_off.jpg", "JPEG", "RGB", (1728, 624), 258762),
    ("controls_on.jpg", "JPEG", "RGB", (1728, 624), 266756),
    ("knob_big.png", "PNG", "RGBA", (256, 256), 97613),
    ("knob_small.png", "PNG", "RGBA", (192, 192), 72636),
    ("knob_big_strip.png", "PNG", "RGBA", (4096, 2048), 11699319),
    ("knob_small_strip.png", "PNG", "RGBA", (3072, 1536), 9007214),
    ("reel.png", "PNG", "RGBA", (900, 900), 1636729),
    ("reel_strip.png", "PNG", "RGBA", (8960, 1408), 11973620),
]

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def frames(img, count):
    fw, fh = img.width // 16, img.height // 8
    a = numpy.asarray(img)
    return [a[fh * (k // 16):fh * (k // 16 + 1), fw * (k % 16):fw * (k % 16 + 1)] for k in range(count)]


def check_files(folder):
    for name, fmt, mode, size, limit in ASSETS:
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            failures.append(f"{name}: missing")
            continue
        img = Image.open(path)
        check(img.format == fmt, f"{name}: format {img.format}, expected {fmt}")
        check(img.mode == mode, f"{name}: mode {img.mode}, expected {mode}")
        check(img.size == size, f"{name}: size {img.size}, expected {size}")
        check(os.path.getsize(path) < limit, f"{name}: {os.path.getsize(path)} bytes, limit {limit}")
        if fmt == "JPEG":
            check(not img.info.get("progressive") and not img.info.get("progression"),
                  f"{name}: progressive JPEG")
            check("exif" not in img.info, f"{name}: carries EXIF data")
        else:
            check(not img.info.get("interlace"), f"{name}: interlaced PNG")
            check(not any(k in img.info for k in ("Software", "Comment", "Creation Time", "dpi")),
                  f"{name}: carries metadata {sorted(img.info)}")


def check_round(name, a):
    """A round picture: transparent corners, opaque middle, a soft (partly transparent) rim."""
    alpha = a[..., 3]
    h, w = alpha.shape
    corners = [alpha[0, 0], alpha[0, -1], alpha[-1, 0], alpha[-1, -1]]
    check(max(corners) == 0, f"{name}: corners not transparent")
    check(alpha[h // 2, w // 2] == 255, f"{name}: centre not opaque")
    soft = numpy.count_nonzero((alpha > 0) & (alpha < 255))
    check(soft > 0, f"{name}: hard edge")
    # The outline touches the frame: opaque pixels reach within 2 px of each edge's middle.
    check(alpha[h // 2, :3].max() > 0 and alpha[h // 2, -3:].max() > 0 and alpha[:3, w // 2].max() > 0
          and alpha[-3:, w // 2].max() > 0, f"{name}: does not fill its frame")


def pointer_angle(a, big):
    """Clockwise angle from 12 o'clock of the knob's pointer: the ivory line of the big knob or
    the black line of the small knob, measured as the centroid of its pixels."""
    rgb = a[..., :3].astype(float)
    alpha = a[..., 3]
    h, w = alpha.shape
    yy, xx = numpy.mgrid[0:h, 0:w]
    dx, dy = xx + 0.5 - w / 2, yy + 0.5 - h / 2
    r = numpy.hypot(dx, dy) / (w / 2)
    lum = rgb.mean(axis=2)
    if big:
        sel = (lum > 150) & (alpha == 255) & (r > 0.2) & (r < 0.5)
    else:
        sel = (lum < 90) & (alpha == 255) & (r > 0.15) & (r < 0.7)
    if numpy.count_nonzero(sel) < 20:
        return None
    return math.degrees(math.atan2(dx[sel].mean(), -dy[sel].mean())) % 360


def angle_error(a, b):
    return abs((a - b + 180) % 360 - 180)


def check_knobs(folder):
    for name, big in (("knob_big", True), ("knob_small", False)):
        single = numpy.asarray(Image.open(os.path.join(folder, name + ".png")))
        check_round(name + ".png", single)
        angle = pointer_angle(single, big)
        check(angle is not None and angle_error(angle, 0) < 2, f"{name}.png: pointer at {angle}, expected 0")
        strip = frames(Image.open(os.path.join(folder, name + "_strip.png")), 128)
        for k in (0, 1, 32, 63, 64, 100, 126, 127):
            check_round(f"{name}_strip frame {k}", strip[k])
            want = (225 + 270 * k / 127) % 360
            got = pointer_angle(strip[k], big)
            check(got is not None and angle_error(got, want) < 2,
                  f"{name}_strip frame {k}: pointer at {got}, expected {want:.1f}")


def check_reels(folder):
    whole = numpy.asarray(Image.open(os.path.join(folder, "reel.png")))
    check_round("reel.png", whole)
    img = Image.open(os.path.join(folder, "reel_strip.png"))
    strip = frames(img, 128)
    for k in range(120, 128):
        check(strip[k][..., 3].max() == 0, f"reel_strip cell {k}: not empty")
    for k in (0, 59, 119):
        alpha = strip[k][..., 3]
        check(alpha[0, 0] == 0 and alpha[0, -1] == 0, f"reel_strip frame {k}: top corners not transparent")
        # The rim runs out at the band's lower edge, softened over a pixel or two.
        check(alpha[-3, alpha.shape[1] // 2] > 0 and alpha[-5, alpha.shape[1] // 2] == 255,
              f"reel_strip frame {k}: reel does not reach the bottom edge")
    # The artwork repeats every 120 degrees (60 frames), so frame 60 equals frame 0 and the frame
    # after 119 (240 degrees) equals frame 0 as well: the loop is seamless.
    for k in (0, 30, 59):
        diff = numpy.abs(strip[k].astype(int) - strip[k + 60].astype(int)).mean()
        check(diff < 1.0, f"reel_strip frames {k} and {k + 60} differ by {diff:.2f} on average")
    # Neighbouring frames are not all the same picture: the reel does turn.
    diff = numpy.abs(strip[0].astype(int) - strip[5].astype(int)).mean()
    check(diff > 1.0, "reel_strip: frames 0 and 5 are alike; the reel does not turn")


def check_panel(folder):
    plate = numpy.asarray(Image.open(os.path.join(folder, "plate.jpg"))).astype(int)
    area, rects = __import__("assemble").control_rects()
    ax, ay, aw, ah = (v * panel.PX for v in area)
    crop = plate[ay:ay + ah, ax:ax + aw]
    outside = numpy.ones(crop.shape[:2], bool)
    for (x, y, w, h), _ in rects:
        x0, y0 = (x - area[0]) * panel.PX, (y - area[1]) * panel.PX
        # Leave a margin of a few pixels for the compression blocks at the edges.
        outside[max(y0 - 8, 0):y0 + h * panel.PX + 8, max(x0 - 8, 0):x0 + w * panel.PX + 8] = False
    pictures = {}
    for name in ("controls_off.jpg", "controls_on.jpg"):
        pictures[name] = numpy.asarray(Image.open(os.path.join(folder, name))).astype(int)
        diff = numpy.abs(pictures[name] - crop)[outside].mean()
        check(diff < 2.0, f"{name}: differs from the plate outside the controls by {diff:.2f} on average")
    # Inside each control the two states differ (every control changes when it is switched).
    for (x, y, w, h), _ in rects:
        x0, y0 = (x - area[0]) * panel.PX, (y - area[1]) * panel.PX
        sl = (slice(y0, y0 + h * panel.PX), slice(x0, x0 + w * panel.PX))
        diff = numpy.abs(pictures["controls_off.jpg"][sl] - pictures["controls_on.jpg"][sl]).mean()
        check(diff > 3.0, f"control at {(x, y, w, h)}: on and off look alike ({diff:.2f})")


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(panel.ROOT, "Source", "assets")
    check_files(folder)
    if not failures:
        check_knobs(folder)
        check_reels(folder)
        check_panel(folder)
    for f in failures:
        print("check:", f)
    print(f"check: {'FAILED' if failures else 'all images as the editor expects them'}")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
