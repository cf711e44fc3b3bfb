"""Turns the rendered frames and shots into the nine panel images.

  assemble.py strip FRAMES_PREFIX COUNT OUT      frames PREFIX000.png ... into a 16 x 8 filmstrip
  assemble.py single IN OUT                      one RGBA picture, as rendered
  assemble.py plate PLATE_PNG OUT                the panel photograph as JPEG
  assemble.py controls PLATE_PNG SHOT_PNG OUT    a control-area photograph: the plate's control area
                                                 with the shot pasted in under each control

PNGs are written without metadata (the caller runs optipng on them); JPEGs are baseline, 8 bit,
three components, without EXIF, so that a re-render gives the same bytes.
"""

import glob
import os
import sys

import numpy
from PIL import Image, ImageDraw, ImageFilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import panel  # noqa: E402

COLUMNS, ROWS = 16, 8
JPEG_QUALITY = 90


def save_png(img, out):
    img.save(out, "PNG", compress_level=9)


def save_jpeg(img, out):
    img.convert("RGB").save(out, "JPEG", quality=JPEG_QUALITY, optimize=True, progressive=False,
                            subsampling="4:2:0")


def strip(prefix, count, out):
    frames = sorted(glob.glob(prefix + "*.png"))
    if len(frames) != count:
        sys.exit(f"assemble.py: {count} frames expected for {prefix}, found {len(frames)}")
    first = Image.open(frames[0])
    fw, fh = first.size
    sheet = Image.new("RGBA", (fw * COLUMNS, fh * ROWS), (0, 0, 0, 0))
    for k, path in enumerate(frames):
        frame = Image.open(path).convert("RGBA")
        if frame.size != (fw, fh):
            sys.exit(f"assemble.py: {path} is {frame.size}, not {(fw, fh)}")
        sheet.paste(frame, (fw * (k % COLUMNS), fh * (k // COLUMNS)))
    save_png(sheet, out)


def single(src, out):
    save_png(Image.open(src).convert("RGBA"), out)


def plate(src, out):
    save_jpeg(Image.open(src), out)


def control_rects():
    """Bounds of every photographed control in panel units, with whether it is round."""
    data = panel.read_panel_layout()
    layout = panel.read_layout(data)
    _, leds, _ = panel.read_editor(data)
    rects = [(s["rect"], False) for s in panel.read_switches(data)]
    rects += [(b["rect"], False) for b in panel.read_buttons(data)]
    rects += [(r, True) for r in leds.values()]
    return layout["controlArea"], rects


def controls(plate_src, shot_src, out):
    """The control area of the plate, with the shot showing through inside each control's bounds
    only; outside them the picture is the plate itself, pixel for pixel before compression."""
    area, rects = control_rects()
    full = Image.open(plate_src).convert("RGB")
    px = full.width / panel.PANEL_W   # 3, or less for previews
    ax, ay, aw, ah = (round(v * px) for v in area)
    base = full.crop((ax, ay, ax + aw, ay + ah))
    shot = Image.open(shot_src).convert("RGB")
    if shot.size != base.size:
        sys.exit(f"assemble.py: control shot is {shot.size}, expected {base.size}")

    # Lit lamps bloom a little into their surroundings, as they do through a lens; the bloom
    # stays inside the control that owns the lamp.
    rgb = numpy.asarray(shot, numpy.float32)
    red, green = rgb[..., 0], rgb[..., 1]
    source = numpy.where((red > 200) & (red - green > 120), 1.0, 0.0)[..., None] * numpy.array([255, 70, 50])
    glow = Image.fromarray(source.astype(numpy.uint8)).filter(ImageFilter.GaussianBlur(3 * px))
    rgb = numpy.clip(rgb + 0.8 * numpy.asarray(glow, numpy.float32), 0, 255).astype(numpy.uint8)
    shot = Image.fromarray(rgb)

    mask = Image.new("L", base.size, 0)
    draw = ImageDraw.Draw(mask)
    for (x, y, w, h), round_ in rects:
        box = [round((x - area[0]) * px), round((y - area[1]) * px),
               round((x - area[0] + w) * px) - 1, round((y - area[1] + h) * px) - 1]
        draw.rectangle(box, fill=255)
    base.paste(shot, (0, 0), mask)
    save_jpeg(base, out)


def main(argv):
    cmd = argv[1]
    if cmd == "strip":
        strip(argv[2], int(argv[3]), argv[4])
    elif cmd == "single":
        single(argv[2], argv[3])
    elif cmd == "plate":
        plate(argv[2], argv[3])
    elif cmd == "controls":
        controls(argv[2], argv[3], argv[4])
    else:
        sys.exit(f"assemble.py: unknown command {cmd}")


if __name__ == "__main__":
    main(sys.argv)
