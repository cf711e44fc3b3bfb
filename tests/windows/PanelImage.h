// The panel as pixels: RGB images read from and written to PNG, and the checks that a picture of the editor
// shows the panel the editor lays out in its 1020 x 440 units (the tables of Source/gui/PanelLayout.h): panel colours
// at probe points, legends as light text on the dark panel, knobs, reels and lamps where they belong, nothing
// blank; and the comparison with another picture of the same state, region by region. Plain C++ and libpng, so
// that the same checks can read any picture of the panel.
#pragma once

#include "HostSupport.h"
#include "gui/PanelLayout.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace panel_image
{
struct Rgb
{
    int r = 0, g = 0, b = 0;
    float luminance() const
    {
        return 0.299f * static_cast<float> (r) + 0.587f * static_cast<float> (g) + 0.114f * static_cast<float> (b);
    }
};

struct Image
{
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb; // three bytes a pixel, rows top to bottom

    bool isValid() const
    {
        return width > 0 && height > 0 && rgb.size() == static_cast<size_t> (width) * static_cast<size_t> (height) * 3;
    }
    Rgb at (int x, int y) const
    {
        x = std::clamp (x, 0, width - 1);
        y = std::clamp (y, 0, height - 1);
        const auto* p = &rgb[(static_cast<size_t> (y) * static_cast<size_t> (width) + static_cast<size_t> (x)) * 3];
        return { p[0], p[1], p[2] };
    }
};

inline Image readPng (const std::string& path)
{
    png_image png {};
    png.version = PNG_IMAGE_VERSION;
    Image image;
    if (! png_image_begin_read_from_file (&png, path.c_str()))
        return image;
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<int> (png.width);
    image.height = static_cast<int> (png.height);
    image.rgb.resize (PNG_IMAGE_SIZE (png));
    if (! png_image_finish_read (&png, nullptr, image.rgb.data(), 0, nullptr))
        return {};
    return image;
}

inline bool writePng (const std::string& path, const Image& image)
{
    png_image png {};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32> (image.width);
    png.height = static_cast<png_uint_32> (image.height);
    png.format = PNG_FORMAT_RGB;
    return png_image_write_to_file (&png, path.c_str(), 0, image.rgb.data(), 0, nullptr) != 0;
}

//==============================================================================
// A rectangle in panel units.
struct Area
{
    const char* name;
    float x, y, w, h;
};

// The pixels of an area in a picture of the panel at the given scale (window width / 1020).
struct Pixels
{
    int x0, y0, x1, y1;
    Pixels (const Image& image, const Area& a, double scale)
        : x0 (std::clamp (static_cast<int> (std::lround (a.x * scale)), 0, image.width)),
          y0 (std::clamp (static_cast<int> (std::lround (a.y * scale)), 0, image.height)),
          x1 (std::clamp (static_cast<int> (std::lround ((a.x + a.w) * scale)), 0, image.width)),
          y1 (std::clamp (static_cast<int> (std::lround ((a.y + a.h) * scale)), 0, image.height))
    {}
    int count() const { return std::max (0, x1 - x0) * std::max (0, y1 - y0); }

    template <typename Visit> void forEach (Visit visit) const
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                visit (x, y);
    }
};

// Mean over an area of the largest channel difference between two pictures of the same size, 0 to 255.
inline double meanDifference (const Image& a, const Image& b, const Area& area, double scale)
{
    const Pixels pixels (a, area, scale);
    if (pixels.count() == 0 || a.width != b.width || a.height != b.height)
        return 255.0;
    double sum = 0.0;
    pixels.forEach ([&] (int x, int y) {
        const auto p = a.at (x, y), q = b.at (x, y);
        sum += std::max ({ std::abs (p.r - q.r), std::abs (p.g - q.g), std::abs (p.b - q.b) });
    });
    return sum / pixels.count();
}

inline double meanLuminance (const Image& image, const Area& area, double scale)
{
    const Pixels pixels (image, area, scale);
    double sum = 0.0;
    pixels.forEach ([&] (int x, int y) { sum += image.at (x, y).luminance(); });
    return pixels.count() > 0 ? sum / pixels.count() : 0.0;
}

// Share of an area's pixels whose luminance is at least / at most the bound.
inline double shareAtLeast (const Image& image, const Area& area, double scale, float bound)
{
    const Pixels pixels (image, area, scale);
    int n = 0;
    pixels.forEach ([&] (int x, int y) { n += image.at (x, y).luminance() >= bound ? 1 : 0; });
    return pixels.count() > 0 ? static_cast<double> (n) / pixels.count() : 0.0;
}

inline double shareAtMost (const Image& image, const Area& area, double scale, float bound)
{
    const Pixels pixels (image, area, scale);
    int n = 0;
    pixels.forEach ([&] (int x, int y) { n += image.at (x, y).luminance() <= bound ? 1 : 0; });
    return pixels.count() > 0 ? static_cast<double> (n) / pixels.count() : 0.0;
}

// Light text on the dark panel: the mean luminance above the panel's own, per pixel of the area.
inline double inkOf (const Image& image, const Area& area, double scale)
{
    const Pixels pixels (image, area, scale);
    double sum = 0.0;
    pixels.forEach ([&] (int x, int y) { sum += std::max (0.0f, image.at (x, y).luminance() - 90.0f); });
    return pixels.count() > 0 ? sum / pixels.count() : 0.0;
}

inline Rgb meanColour (const Image& image, const Area& area, double scale)
{
    const Pixels pixels (image, area, scale);
    long r = 0, g = 0, b = 0;
    pixels.forEach ([&] (int x, int y) {
        const auto p = image.at (x, y);
        r += p.r;
        g += p.g;
        b += p.b;
    });
    const long n = std::max (1, pixels.count());
    return { static_cast<int> (r / n), static_cast<int> (g / n), static_cast<int> (b / n) };
}

inline std::string format (const char* pattern, double a, double b = 0.0, double c = 0.0)
{
    char text[160];
    std::snprintf (text, sizeof (text), pattern, a, b, c);
    return text;
}

//==============================================================================
// Where the panel puts things, in panel units. The knobs and lamp buttons come from the editor's own layout tables
// (Source/gui/PanelLayout.h, plain C++); the other areas are probes chosen inside what the editor draws there.
namespace geometry
{
// Printed legends (in the photograph, or drawn in vector mode): light text on the dark panel.
inline const Area legends[] {
    { "VARNELO", 16, 0, 90, 32 },
    { "QUARTER-INCH TAPE MACHINE", 820, 0, 184, 32 },
    { "INPUT", 48, 203, 120, 16 },
    { "OUTPUT", 48, 319, 120, 16 },
    { "BIAS", 176, 344, 120, 14.5f },
    { "LEVEL", 227, 344, 120, 14.5f },
    { "HF EQ (record)", 278, 344, 120, 14.5f },
    { "HF EQ (play)", 516, 344, 120, 14.5f },
    { "LF EQ", 570, 344, 120, 14.5f },
    { "TAPE HISS", 385, 262, 120, 14.5f },
    { "WOW &", 385, 326, 120, 14.5f },
    { "FLUTTER", 385, 340, 120, 14.5f },
    { "TAPE SPEED", 708, 208, 120, 16 },
    { "FORMULA", 825, 208, 120, 16 },
    { "TRUE", 740, 334, 120, 15 },
    { "STEREO", 740, 348, 120, 15 },
    { "TRANSPORT", 824, 334, 120, 15 },
    { "MODELING", 824, 348, 120, 15 },
    { "RECORD", 257, 329, 60, 16 },
    { "PLAY", 583, 329, 40, 16 },
};

// The value read-outs under the knobs: text the editor draws at run time with the system's fonts.
inline const Area readouts[] {
    { "Input read-out", 73, 296, 70, 14 },    { "Output read-out", 73, 413, 70, 14 },
    { "Bias read-out", 211, 404, 50, 16 },    { "Rec Level read-out", 262, 404, 50, 16 },
    { "HF Rec read-out", 313, 404, 50, 16 },  { "Wow & Flutter read-out", 420, 404, 50, 16 },
    { "HF Play read-out", 551, 404, 50, 16 }, { "LF Play read-out", 605, 404, 50, 16 },
};

struct Knob
{
    const char* name;
    float cx, cy, radius; // the knob's disc
    bool big;
};

// Centres of the knobs' rotary areas: the slider's bounds less its value box below (14 units under a big knob,
// 16 under a small one); radius of the drawn knob.
inline std::array<Knob, twgui::panel::kKnobs.size()> makeKnobs()
{
    std::array<Knob, twgui::panel::kKnobs.size()> knobs {};
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& knob = twgui::panel::kKnobs[i];
        const bool big = knob.style == twgui::panel::KnobStyle::big;
        const auto& b = knob.bounds;
        knobs[i] = { tw::kParameters[knob.parameter].name, static_cast<float> (b.x) + static_cast<float> (b.w) / 2.0f,
                     static_cast<float> (b.y) + static_cast<float> (b.h - (big ? 14 : 16)) / 2.0f, big ? 21.0f : 15.0f,
                     big };
    }
    return knobs;
}
inline const auto knobs = makeKnobs();

// The lower parts of the two reels, seen through the deck strip (hubs above the window).
inline const Area leftReel { "left reel", 60, 32, 236, 86 };
inline const Area rightReel { "right reel", 680, 32, 236, 86 };
inline const Area recMeterFace { "REC meter face", 222, 223, 130, 58 };
inline const Area playMeterFace { "PLAY meter face", 538, 223, 130, 58 };

// The lamp strip at the top of each lamp button, 24 x 5 units centred 5 units below its top edge: lit for the
// chosen speed and formula.
struct Lamp
{
    const char* name;
    Area strip;
    bool litByDefault; // a fresh instance runs with the parameters' defaults (15 ips, Classic)
};
inline std::array<Lamp, twgui::panel::kLampButtons.size()> makeLamps()
{
    std::array<Lamp, twgui::panel::kLampButtons.size()> lamps {};
    for (size_t i = 0; i < lamps.size(); ++i)
    {
        const auto& button = twgui::panel::kLampButtons[i];
        const auto& b = button.bounds;
        const auto defaultChoice = std::lround (tw::kParameters[button.parameter].defaultValue);
        lamps[i] = { button.text,
                     { button.text, static_cast<float> (b.x + (b.w - 24) / 2), static_cast<float> (b.y + 5), 24, 5 },
                     button.choice == defaultChoice };
    }
    return lamps;
}
inline const auto lamps = makeLamps();

// Parts that animate (reels, needles, lamps lit by the signal) and so differ between two pictures of the
// panel taken at different moments; everything else is still.
inline const Area animated[] {
    { "left reel band", 24, 32, 340, 166 },     { "right reel band", 640, 32, 356, 166 },
    { "REC meter", 214, 216, 146, 84 },         { "PLAY meter", 530, 216, 146, 84 },
    { "SAT and PEAK lamps", 400, 212, 92, 34 },
};

// Still regions of the pictured panel, compared pixel by pixel with another picture of the same state. (The
// read-outs are still too, but drawn with the system's fonts; they are compared by their ink.)
inline const Area stillRegions[] {
    { "header band", 0, 0, 1020, 32 },
    { "wood cheeks and base", 0, 32, 24, 408 },
    { "nameplate", 392, 40, 236, 118 },
    { "input and output knobs", 40, 200, 140, 100 },
    { "record knobs and legends", 200, 320, 170, 84 },
    { "wow & flutter and hiss switch", 385, 262, 120, 142 },
    { "play knobs and legends", 540, 320, 125, 84 },
    { "speed and formula buttons", 708, 205, 260, 122 },
    { "true stereo and transport switches", 730, 330, 240, 95 },
};
} // namespace geometry

//==============================================================================
// Squares of 30 panel units that are blank: nearly all their pixels black or the host window's own colour.
inline int blankTiles (const Image& image, double scale, Rgb hostColour)
{
    int blank = 0;
    for (float y = 0; y < 440; y += 30)
        for (float x = 0; x < 1020; x += 30)
        {
            const Pixels tile (image, { "tile", x, y, 30, 30 }, scale);
            int empty = 0;
            tile.forEach ([&] (int px, int py) {
                const auto p = image.at (px, py);
                const bool host = p.r == hostColour.r && p.g == hostColour.g && p.b == hostColour.b;
                empty += host || std::max ({ p.r, p.g, p.b }) <= 6 ? 1 : 0;
            });
            blank += tile.count() > 0 && empty >= tile.count() * 95 / 100 ? 1 : 0;
        }
    return blank;
}

inline int pixelsOfColour (const Image& image, Rgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
        {
            const auto p = image.at (x, y);
            n += p.r == colour.r && p.g == colour.g && p.b == colour.b ? 1 : 0;
        }
    return n;
}

// Is this a whole, painted picture of the panel? The quick test while waiting for the first frame.
inline bool looksPainted (const Image& image, double scale, Rgb hostColour)
{
    return image.isValid() && pixelsOfColour (image, hostColour) == 0 && blankTiles (image, scale, hostColour) == 0;
}

// The panel of a fresh instance (15 ips, Classic, hiss off, true stereo and transport on), drawn at the scale:
// checks that hold for any picture of it in either drawing mode, whatever the moment.
inline void checkPanel (const Image& image, double scale, Rgb hostColour, const std::string& what)
{
    using vst3_host::check;
    const int width = static_cast<int> (std::lround (1020 * scale)),
              height = static_cast<int> (std::lround (440 * scale));
    check (image.width == width && image.height == height,
           what + ": " + std::to_string (image.width) + " x " + std::to_string (image.height) + " pixels");
    if (! image.isValid())
        return;

    check (pixelsOfColour (image, hostColour) == 0, what + ": the view covers the host window (none of its colour left)");
    const int blank = blankTiles (image, scale, hostColour);
    check (blank == 0, what + ": " + std::to_string (blank) + " blank or black squares of 30 units");

    // Panel colours at probe points: the dark header band, the wood cheeks, the grey control panel, the
    // brushed deck strip.
    const auto header = meanColour (image, { "", 480, 4, 40, 20 }, scale);
    check (header.luminance() < 45, what + format (": header band dark (luminance %.0f)", header.luminance()));
    const auto cheek = meanColour (image, { "", 4, 150, 14, 200 }, scale);
    check (cheek.r > cheek.b + 25 && cheek.luminance() < 140,
           what + format (": wood cheek brown (%.0f, %.0f, %.0f)", cheek.r, cheek.g, cheek.b));
    const auto panel = meanColour (image, { "", 190, 212, 16, 100 }, scale);
    check (panel.luminance() > 20 && panel.luminance() < 90 && std::abs (panel.r - panel.b) < 20,
           what + format (": control panel grey (luminance %.0f)", panel.luminance()));
    const auto deck = meanColour (image, { "", 340, 170, 330, 20 }, scale);
    check (deck.luminance() > 110, what + format (": deck strip bright metal (luminance %.0f)", deck.luminance()));

    // Legends: light text pixels (the dim ones included) on dark panel inside each legend's rectangle.
    for (const auto& legend : geometry::legends)
    {
        const double light = shareAtLeast (image, legend, scale, 110), dark = shareAtMost (image, legend, scale, 80);
        check (light > 0.04 && light < 0.6 && dark > 0.3,
               what + ": legend " + legend.name + format (" (%.0f %% light, %.0f %% dark)", 100 * light, 100 * dark));
    }
    for (const auto& readout : geometry::readouts)
    {
        const double light = shareAtLeast (image, readout, scale, 140), dark = shareAtMost (image, readout, scale, 80);
        check (light > 0.04 && light < 0.6 && dark > 0.3,
               what + ": " + readout.name + format (" drawn (%.0f %% light, %.0f %% dark)", 100 * light, 100 * dark));
    }

    // Knobs: the big ones black with a light pointer at 12 o'clock (input and output at 0 dB, mid travel),
    // the small ones bright metal.
    for (const auto& knob : geometry::knobs)
    {
        const float r = knob.radius;
        const Area disc { "", knob.cx - 0.5f * r, knob.cy - 0.5f * r, r, r };
        const double centre = meanLuminance (image, disc, scale);
        if (knob.big)
        {
            const Area above { "", knob.cx - 2, knob.cy - 0.95f * r, 4, 0.7f * r };
            const Area below { "", knob.cx - 2, knob.cy + 0.25f * r, 4, 0.7f * r };
            const double up = meanLuminance (image, above, scale), down = meanLuminance (image, below, scale);
            check (centre < 90 && up > down + 40,
                   what + ": knob " + knob.name
                       + format (" drawn, pointer up (centre %.0f, above %.0f, below %.0f)", centre, up, down));
        }
        else
        {
            check (centre > 110, what + ": knob " + knob.name + format (" drawn (centre luminance %.0f)", centre));
        }
    }

    // Reels: dark tape pack and light flanges in each reel's part of the deck strip.
    for (const auto* reel : { &geometry::leftReel, &geometry::rightReel })
    {
        const double dark = shareAtMost (image, *reel, scale, 70), light = shareAtLeast (image, *reel, scale, 150);
        check (dark > 0.05 && light > 0.05,
               what + ": " + reel->name + format (" drawn (%.0f %% dark, %.0f %% light)", 100 * dark, 100 * light));
    }

    // Lamp buttons: the chosen speed and formula lit, the others dark.
    for (const auto& lamp : geometry::lamps)
    {
        const auto c = meanColour (image, lamp.strip, scale);
        const bool lit = c.r > 150 && c.r > c.b + 50;
        check (lit == lamp.litByDefault, what + ": " + lamp.name + (lamp.litByDefault ? " lit" : " dark")
                                             + format (" (%.0f, %.0f, %.0f)", c.r, c.g, c.b));
    }
}

// A capture against another picture of the same state, region by region. Photographic regions come from the
// same decoded images through the same renderer, so their pixels agree closely (mean pixel difference). Regions
// with text drawn at run time may use another font and text renderer, which moves and reshapes glyphs; there the
// amount of ink must agree within a ratio, which a missing text fails.
inline void compareRegions (const Image& capture, const Image& reference, double scale, const std::string& what,
                            double pictureTolerance, double inkRatio)
{
    using vst3_host::check;
    if (capture.width != reference.width || capture.height != reference.height)
    {
        check (false, what + ": sizes differ (" + std::to_string (capture.width) + " x "
                          + std::to_string (capture.height) + " and " + std::to_string (reference.width) + " x "
                          + std::to_string (reference.height) + ")");
        return;
    }
    for (const auto& area : geometry::stillRegions)
    {
        const double difference = meanDifference (capture, reference, area, scale);
        check (difference <= pictureTolerance,
               what + ": " + area.name
                   + format (" differs by %.2f on average (at most %.1f)", difference, pictureTolerance));
    }
    for (const auto& area : geometry::readouts)
    {
        const double ink = inkOf (capture, area, scale), expected = inkOf (reference, area, scale);
        const double ratio = expected > 0.0 ? ink / expected : 0.0;
        check (
            ratio >= 1.0 / inkRatio && ratio <= inkRatio,
            what + ": " + area.name + format (" has %.2f times the ink (%.2f to %.2f", ratio, 1.0 / inkRatio, inkRatio)
                + format ("; its pixels differ by %.2f on average)", meanDifference (capture, reference, area, scale)));
    }
}
} // namespace panel_image
