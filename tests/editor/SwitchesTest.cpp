// The lamp buttons and the rocker switches painted into images in both drawing modes.
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace editor_test;
using twgui::Skin;

//==============================================================================
class LampButtons : public testing::Test
{
protected:
    LampButtons() : panel (button, twgui::layout::speedLow) {}

    // Declared ahead of panel because members are built in declaration order and panel's
    // constructor takes the button.
    twgui::LampButton button { "LOW", twgui::colours::speedLow };
    Panel panel;
    ScopedSkin scope;
};

TEST_F (LampButtons, VectorLampStripLitAndDark)
{
    scope.vector();
    // 60 x 33: the strip runs from x = 17.2 to 42.8 and y = 5 to 9.5.
    const auto dark = paint (button);
    // Row 7 lies wholly inside the strip, so no edge blending dilutes the colour and an exact
    // match can be asked for.
    EXPECT_EQ (dark.getPixelAt (30, 7), juce::Colour (0xff161616));
    button.setToggleState (true, juce::dontSendNotification);
    const auto lit = paint (button);
    // Row 8 ends at y = 9, still short of the strip's lower edge at 9.5; row 9 would be only half
    // covered. The probes at x = 30 and x = 20 check the middle and a spot near the left end.
    EXPECT_LE (colourDistance (lit.getPixelAt (30, 8), twgui::colours::lampRed), 1) << describe (lit.getPixelAt (30, 8));
    EXPECT_LE (colourDistance (lit.getPixelAt (20, 8), twgui::colours::lampRed), 1);
    // The body carries the button's own colour, brighter at the top than at the bottom.
    EXPECT_GT (luminance (lit.getPixelAt (5, 14)), luminance (lit.getPixelAt (5, 29)));
}

TEST_F (LampButtons, TextInVectorModeOnly)
{
    // Counts bright pixels in a 44 x 16 window that starts at y = 14, below the lamp strip, so
    // only the button's face can contribute.
    const auto textInk = [] (const juce::Image& canvas) {
        int n = 0;
        for (int y = 14; y < 30; ++y)
            for (int x = 8; x < 52; ++x)
                n += luminance (canvas.getPixelAt (x, y)) > 200.0f ? 1 : 0;
        return n;
    };
    scope.vector();
    EXPECT_GT (textInk (paint (button)), 20);

    // Both photographs are a single flat colour, too dark to count as ink. One pixel therefore
    // tells which slot was drawn, whatever part of the image was copied.
    scope.set (Skin::plateSlot, plateStandIn())
        .set (Skin::controlsOffSlot, solidImage (1728, 624, juce::Colour (0xff203040)))
        .set (Skin::controlsOnSlot, solidImage (1728, 624, juce::Colour (0xff402030)));
    const auto photographic = paint (button);
    EXPECT_EQ (textInk (photographic), 0);
    EXPECT_EQ (photographic.getPixelAt (30, 16), juce::Colour (0xff203040));
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (paint (button).getPixelAt (30, 16), juce::Colour (0xff402030));
}

TEST_F (LampButtons, PhotographicHoverAndPressOverlays)
{
    const juce::Colour patch (0xff406080);
    scope.set (Skin::plateSlot, plateStandIn())
        .set (Skin::controlsOffSlot, solidImage (1728, 624, patch))
        .set (Skin::controlsOnSlot, {});

    juce::Image canvas (juce::Image::ARGB, 60, 33, true);
    // Calls paintButton directly, so hover and press are plain arguments and no mouse is needed.
    // The canvas is shared between calls and must be cleared first, or an earlier overlay would
    // still show in the next reading.
    const auto paintWith = [&] (bool over, bool down) {
        canvas.clear (canvas.getBounds());
        juce::Graphics g (canvas);
        button.paintButton (g, over, down);
        return canvas.getPixelAt (30, 16);
    };
    EXPECT_EQ (paintWith (false, false), patch);
    EXPECT_LE (colourDistance (paintWith (true, false), patch.overlaidWith (juce::Colours::white.withAlpha (0.05f))), 1);
    // Pressing replaces the hover tint instead of adding to it: red 64 becomes about 51 under the
    // black alone, but would be about 59 with the white underneath.
    EXPECT_LE (colourDistance (paintWith (true, true), patch.overlaidWith (juce::Colours::black.withAlpha (0.2f))), 1);

    // A lit button without its photograph: nothing but the hover overlay.
    button.setToggleState (true, juce::dontSendNotification);
    // The off photograph is still set here, so a transparent pixel also shows that it is not used
    // as a substitute for the missing one.
    EXPECT_EQ (paintWith (false, false).getAlpha(), 0);
    EXPECT_GT (paintWith (true, false).getAlpha(), 0);
}

//==============================================================================
TEST (RockerSwitches, PaddlePositions)
{
    ScopedSkin scope;
    scope.vector();

    struct Probe
    {
        int x, y;
        bool paddle; // light metal, else the dark slot
    };
    struct Case
    {
        bool horizontal, on;
        // Probes sit close to both sides of the paddle's inner edge: with the vertical switch on,
        // y = 23 is inside the edge at 25.1 and y = 27 is past it.
        std::vector<Probe> probes;
    };
    // Horizontal 40 x 16: on, the paddle spans x = 18.2 to 38; off, 2 to 21.8. Probes between grip lines.
    // Vertical 20 x 46: on, y = 2 to 25.1; off, y = 20.9 to 44.
    const Case cases[] {
        { true, true, { { 17, 8, false }, { 19, 3, true }, { 36, 3, true } } },
        { true, false, { { 3, 3, true }, { 20, 3, true }, { 23, 8, false }, { 36, 8, false } } },
        { false, true, { { 10, 3, true }, { 10, 23, true }, { 10, 27, false }, { 10, 42, false } } },
        { false, false, { { 10, 4, false }, { 10, 19, false }, { 10, 22, true }, { 10, 42, true } } },
    };
    for (const auto& c : cases)
    {
        twgui::RockerSwitch rocker (c.horizontal);
        rocker.setBounds (0, 0, c.horizontal ? 40 : 20, c.horizontal ? 16 : 46);
        rocker.setToggleState (c.on, juce::dontSendNotification);
        const auto canvas = paint (rocker);
        for (const auto& p : c.probes)
        {
            // The limits 110 and 40 leave a gap, so a blended or half-lit pixel fails whichever
            // side the probe expects.
            const float l = luminance (canvas.getPixelAt (p.x, p.y));
            if (p.paddle)
                EXPECT_GT (l, 110.0f) << (c.horizontal ? "horizontal" : "vertical") << (c.on ? " on" : " off") << " at "
                                      << p.x << "," << p.y;
            else
                EXPECT_LT (l, 40.0f) << (c.horizontal ? "horizontal" : "vertical") << (c.on ? " on" : " off") << " at "
                                     << p.x << "," << p.y;
        }
    }
}

TEST (RockerSwitches, PhotographicSwitchCopiesItsPatch)
{
    ScopedSkin scope;
    scope.set (Skin::plateSlot, plateStandIn())
        .set (Skin::controlsOffSlot, controlAreaPhoto (false))
        .set (Skin::controlsOnSlot, controlAreaPhoto (true));
    twgui::RockerSwitch rocker (false);
    Panel panel (rocker, twgui::layout::trueStereoSwitch);
    // The same rocker is painted in both states, so the second pass also shows that toggling
    // changes the photograph used.
    for (const bool on : { false, true })
    {
        rocker.setToggleState (on, juce::dontSendNotification);
        // The expected colour is taken at (398 + 5, 156 + 30) = (403, 186) for the current state,
        // so the position copied from matters as well as the slot.
        EXPECT_LE (colourDistance (paint (rocker).getPixelAt (5, 30), unitColour (790 - 392 + 5, 368 - 212 + 30, on)), 3);
    }
}
