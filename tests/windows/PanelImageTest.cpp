// The checks that the Windows editor's captures go through (PanelImage.h), run on the Linux editor's own pictures
// in docs/: both drawing modes pass them, and each kind of damage a faulty view could show fails the checks
// meant to catch it.
#include "PanelImage.h"

#include <gtest/gtest.h>

#include <functional>

using namespace panel_image;

namespace
{
const Rgb magenta { 255, 0, 255 };

Image picture (const char* name)
{
    auto image = readPng (std::string (VARNELO_DOCS_DIR) + "/" + name);
    if (! image.isValid())
        throw std::runtime_error (std::string ("cannot read docs/") + name);
    return image;
}

void fill (Image& image, const Area& area, Rgb colour, double scale = 1.0)
{
    Pixels (image, area, scale).forEach ([&] (int x, int y) {
        auto* p = &image.rgb[(static_cast<size_t> (y) * static_cast<size_t> (image.width) + static_cast<size_t> (x)) * 3];
        p[0] = static_cast<std::uint8_t> (colour.r);
        p[1] = static_cast<std::uint8_t> (colour.g);
        p[2] = static_cast<std::uint8_t> (colour.b);
    });
}

// Copies the pixels of an area of source over another area of the same size in image.
void copy (Image& image, const Image& source, const Area& from, const Area& to)
{
    const Pixels target (image, to, 1.0);
    const int dx = static_cast<int> (from.x - to.x), dy = static_cast<int> (from.y - to.y);
    target.forEach ([&] (int x, int y) {
        const auto p = source.at (x + dx, y + dy);
        fill (image, { "", static_cast<float> (x), static_cast<float> (y), 1, 1 }, p);
    });
}

// The failed checks' descriptions while running the given checks.
std::vector<std::string> failuresOf (const std::function<void()>& checks)
{
    std::vector<std::string> list;
    vst3_host::failures = &list;
    checks();
    vst3_host::failures = nullptr;
    return list;
}

bool mentions (const std::vector<std::string>& list, const std::string& text)
{
    for (const auto& line : list)
        if (line.find (text) != std::string::npos)
            return true;
    return false;
}
} // namespace

TEST (PanelChecks, TheLinuxPicturesOfBothModesPass)
{
    for (const char* name : { "editor-photographic-1x.png", "editor-vector-1x.png" })
    {
        const auto image = picture (name);
        const auto failed = failuresOf ([&] { checkPanel (image, 1.0, magenta, name); });
        EXPECT_TRUE (failed.empty()) << name << ": " << (failed.empty() ? "" : failed.front());
        EXPECT_TRUE (looksPainted (image, 1.0, magenta)) << name;
        EXPECT_TRUE (failuresOf ([&] { compareRegions (image, image, 1.0, name, 0.0, 1.0); }).empty()) << name;
    }
}

TEST (PanelChecks, EachFaultFailsTheCheckMeantForIt)
{
    using geometry::readouts;
    struct Fault
    {
        const char* name;
        std::function<void (Image&)> damage;
        std::vector<std::string> caughtBy; // parts of the failing checks' descriptions, each must appear
        bool stillLooksPainted;
    };
    const Rgb panelGrey { 52, 52, 53 };
    const Fault faults[] {
        { "all black",
          [] (Image& i) {
              fill (i, { "", 0, 0, 1020, 440 }, { 0, 0, 0 });
          },
          { "blank or black squares", "legend INPUT", "knob Bias", "HIGH lit" },
          false },
        { "a corner left unpainted",
          [] (Image& i) {
              fill (i, { "", 960, 380, 60, 60 }, magenta);
          },
          { "none of its colour left", "blank or black squares" },
          false },
        { "read-outs missing",
          [&] (Image& i) {
              for (const auto& r : readouts)
                  fill (i, r, panelGrey);
          },
          { "Input read-out", "Output read-out", "Bias read-out", "LF Play read-out" },
          true },
        { "speed lamps swapped",
          [] (Image& i) {
              const auto source = i;
              copy (i, source, geometry::lamps[0].strip, geometry::lamps[1].strip);
              copy (i, source, geometry::lamps[1].strip, geometry::lamps[0].strip);
          },
          { "LOW dark", "HIGH lit" },
          true },
        { "input knob turned to the bottom",
          [] (Image& i) {
              // The knob mirrored top to bottom: its pointer at 6 o'clock.
              const auto source = i;
              const Pixels knob (i, { "", 82, 232, 52, 52 }, 1.0);
              knob.forEach ([&] (int x, int y) {
                  fill (i, { "", float (x), float (y), 1, 1 }, source.at (x, knob.y0 + knob.y1 - 1 - y));
              });
          },
          { "knob Input drawn, pointer up" },
          true },
        { "reels missing",
          [] (Image& i) {
              fill (i, geometry::leftReel, { 170, 170, 170 });
              fill (i, geometry::rightReel, { 170, 170, 170 });
          },
          { "left reel drawn", "right reel drawn" },
          true },
        { "panel drawn 12 units too far down",
          [] (Image& i) {
              const auto source = i;
              const Pixels all (i, { "", 0, 12, 1020, 428 }, 1.0);
              all.forEach ([&] (int x, int y) { fill (i, { "", float (x), float (y), 1, 1 }, source.at (x, y - 12)); });
          },
          // The big knobs' read-outs sit under their scales, whose labels shifted down stand in for them.
          { "legend TAPE HISS", "Bias read-out", "knob Input", "HIGH lit" },
          true },
    };

    const auto original = picture ("editor-photographic-1x.png");
    for (const auto& fault : faults)
    {
        auto image = original;
        fault.damage (image);
        const auto failed = failuresOf ([&] { checkPanel (image, 1.0, magenta, "capture"); });
        for (const auto& expected : fault.caughtBy)
            EXPECT_TRUE (mentions (failed, expected)) << fault.name << ": no failed check about \"" << expected << "\"";
        EXPECT_EQ (looksPainted (image, 1.0, magenta), fault.stillLooksPainted) << fault.name;
    }
}

TEST (PanelChecks, RegionComparisonTellsTheModesAndMissingTextApart)
{
    const auto photographic = picture ("editor-photographic-1x.png");

    // Another drawing of the panel differs in every still picture region.
    const auto vector = picture ("editor-vector-1x.png");
    const auto againstVector = failuresOf ([&] { compareRegions (vector, photographic, 1.0, "vector", 2.0, 2.0); });
    for (const char* region : { "header band", "nameplate", "speed and formula buttons", "input and output knobs" })
        EXPECT_TRUE (mentions (againstVector, region)) << region;

    // Read-outs missing: the text regions' ink no longer agrees, the picture regions still do.
    auto blank = photographic;
    for (const auto& r : geometry::readouts)
        fill (blank, r, { 52, 52, 53 });
    const auto withoutText = failuresOf ([&] { compareRegions (blank, photographic, 1.0, "blank", 2.0, 2.0); });
    for (const auto& r : geometry::readouts)
        EXPECT_TRUE (mentions (withoutText, r.name)) << r.name;
    EXPECT_EQ (withoutText.size(), std::size (geometry::readouts));

    // Text moved by a pixel, as another text renderer may place it, keeps its ink.
    auto moved = photographic;
    for (const auto& r : geometry::readouts)
        copy (moved, photographic, { "", r.x - 1, r.y, r.w, r.h }, r);
    EXPECT_TRUE (failuresOf ([&] { compareRegions (moved, photographic, 1.0, "moved", 2.0, 2.0); }).empty());

    // A picture of another size is refused outright.
    const Image small { 10, 10, std::vector<std::uint8_t> (300, 0) };
    EXPECT_TRUE (
        mentions (failuresOf ([&] { compareRegions (small, photographic, 1.0, "small", 2.0, 2.0); }), "sizes differ"));
}
