// The faceplate painted into images: the vector panel, its legends and brackets, and the photograph.
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace editor_test;
using twgui::Skin;

//==============================================================================
class FaceplateDrawing : public testing::Test
{
protected:
    FaceplateDrawing() { faceplate.setBounds (0, 0, 1020, 440); }

    twgui::Faceplate faceplate;
    ScopedSkin scope;
};

TEST_F (FaceplateDrawing, VectorPaintsAreIdentical)
{
    scope.vector();
    // Straight through paint, bypassing the component's image cache.
    const auto paintDirect = [this] {
        juce::Image canvas (juce::Image::ARGB, 1020, 440, true);
        juce::Graphics g (canvas);
        faceplate.paintPanel (g);
        return canvas;
    };
    const auto first = paintDirect();
    const auto second = paintDirect();
    EXPECT_TRUE (sameImages (first, second));
    // The wood cheeks carry grain: unlike a plain left-to-right gradient, columns change downwards.
    int grain = 0;
    for (int y = 40; y < 430; ++y)
        for (int x = 0; x < 24; ++x)
            grain += first.getPixelAt (x, y) != first.getPixelAt (x, y + 1) ? 1 : 0;
    EXPECT_GT (grain, 100);
}

TEST_F (FaceplateDrawing, HeaderBandAndPanel)
{
    scope.vector();
    const auto canvas = paint (faceplate);
    EXPECT_EQ (canvas.getPixelAt (500, 5), twgui::colours::header);
    EXPECT_EQ (canvas.getPixelAt (500, 31), juce::Colours::black);
    EXPECT_EQ (canvas.getPixelAt (500, 436), juce::Colour (0xff141414));
    EXPECT_EQ (canvas.getPixelAt (760, 300), juce::Colour (0xff141414)); // button bezel
    // The header legend in label colour near its left edge.
    bool nameInk = false;
    for (int x = 16; x < 120 && ! nameInk; ++x)
        nameInk = colourDistance (canvas.getPixelAt (x, 16), twgui::colours::label) < 40;
    EXPECT_TRUE (nameInk);
}

TEST_F (FaceplateDrawing, BracketRuleStopsAtTheCaptionBox)
{
    scope.vector();
    const auto canvas = paint (faceplate, 4.0f);
    const auto bright = [&] (float x, float y) {
        return luminance (canvas.getPixelAt (juce::roundToInt (x * 4.0f), juce::roundToInt (y * 4.0f))) > 120.0f;
    };

    struct Bracket
    {
        const char* caption;
        float x1, x2;
    };
    for (const auto& b : { Bracket { "RECORD", 210.0f, 364.0f }, Bracket { "PLAY", 548.0f, 658.0f } })
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (twgui::font (13.0f, true), b.caption, 0.0f, 0.0f);
        const float gap = glyphs.getBoundingBox (0, -1, true).getWidth() + 10.0f;
        const float mid = (b.x1 + b.x2) / 2.0f;

        EXPECT_TRUE (bright (b.x1 + 2.0f, 337.0f)) << b.caption;
        EXPECT_TRUE (bright (mid - gap / 2.0f - 1.5f, 337.0f)) << b.caption;
        EXPECT_FALSE (bright (mid - gap / 2.0f + 1.5f, 337.0f)) << b.caption;
        EXPECT_FALSE (bright (mid + gap / 2.0f - 1.5f, 337.0f)) << b.caption;
        EXPECT_TRUE (bright (mid + gap / 2.0f + 1.5f, 337.0f)) << b.caption;
        // End ticks from 336.4 down to 346.
        EXPECT_TRUE (bright (b.x1, 344.0f)) << b.caption;
        EXPECT_TRUE (bright (b.x2, 344.0f)) << b.caption;
        EXPECT_FALSE (bright (b.x2, 347.5f)) << b.caption;
    }
}

TEST_F (FaceplateDrawing, PhotographicModeDrawsThePhotographOnly)
{
    // A photograph with a blank header: the faceplate must not add legends of its own.
    const juce::Colour plate (0xff305070);
    scope.set (Skin::plateSlot, solidImage (3060, 1320, plate));
    const auto canvas = paint (faceplate);
    for (int y = 0; y < 440; y += 2)
        for (int x = 0; x < 1020; x += 2)
            ASSERT_EQ (canvas.getPixelAt (x, y), plate) << x << "," << y;
}
