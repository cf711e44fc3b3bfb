// The skin: the embedded image table, the filmstrip frame choice and cross-fade for knobs and
// reels, the patch copy of the control photographs, the panel font, and the knob look-and-feel in
// both drawing modes. Filmstrips are synthetic, with a colour of its own for every frame.
#include "EditorTestSupport.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace editor_test;
using twgui::Skin;

namespace
{
// The last argument clears the pixels. Tests take an alpha of 0 to mean that nothing was drawn
// there, which would fail on memory left unset.
juce::Image transparentCanvas (int width, int height)
{
    return juce::Image (juce::Image::ARGB, width, height, true);
}

// An opacity of 0 gives the lower colour and 1 the upper. This is the colour a cross-fade should
// leave when the upper frame is laid over an opaque lower one.
juce::Colour blend (juce::Colour lower, juce::Colour upper, float upperOpacity)
{
    return lower.interpolatedWith (upper, upperOpacity);
}
} // namespace

//==============================================================================
TEST (AssetTable, NineNamedImagesInSlotOrder)
{
    // The two arrays run in parallel: a resource name is the file name with its dot turned into an
    // underscore. The order matters as well as the content, because both lists are compared index
    // by index.
    const char* names[] { "plate_jpg",      "controls_off_jpg",   "controls_on_jpg",      "knob_big_png",
                          "knob_small_png", "knob_big_strip_png", "knob_small_strip_png", "reel_png",
                          "reel_strip_png" };
    const char* files[] { "plate.jpg",      "controls_off.jpg",   "controls_on.jpg",      "knob_big.png",
                          "knob_small.png", "knob_big_strip.png", "knob_small_strip.png", "reel.png",
                          "reel_strip.png" };
    ASSERT_EQ (BinaryData::namedResourceListSize, 9);
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_STREQ (BinaryData::namedResourceList[i], names[i]);
        EXPECT_STREQ (BinaryData::originalFilenames[i], files[i]);
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (names[i]), files[i]);
    }
    // A name without its suffix must miss, although "knob_small_png" and "knob_small_strip_png"
    // both begin with it.
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("knob_small"), nullptr);
}

TEST (AssetTable, LookupByNameGivesTheFileBytes)
{
    for (const auto* file : { "reel.png", "plate.jpg", "knob_small_strip.png" })
    {
        const auto onDisk = juce::File (VARNELO_ASSET_DIR).getChildFile (file);
        const auto name = juce::String (file).replaceCharacter ('.', '_');
        // Starting at -1 shows that the lookup writes the size itself, even when that size is 0.
        int size = -1;
        const char* data = BinaryData::getNamedResource (name.toRawUTF8(), size);
        ASSERT_NE (data, nullptr) << name;
        // The test also holds where the image files are absent. The lookup then still gives a
        // non-null pointer, with size 0, which keeps an empty asset apart from an unknown name,
        // whose pointer is null.
        if (onDisk.existsAsFile())
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (onDisk.loadFileAsData (bytes));
            ASSERT_EQ (static_cast<size_t> (size), bytes.getSize()) << name;
            EXPECT_EQ (std::memcmp (data, bytes.getData(), bytes.getSize()), 0) << name;
        }
        else
        {
            EXPECT_EQ (size, 0) << name << ": a missing image stands in as an empty asset";
        }
    }

    struct Miss
    {
        const char* name;
    };
    // The misses are a name without its suffix, an empty name, a null pointer and a name in the
    // wrong case. For these the size must go from -1 to 0, so a caller that looks at the size
    // alone sees no data.
    for (const auto& miss : { Miss { "reel" }, Miss { "" }, Miss { nullptr }, Miss { "REEL_PNG" } })
    {
        int size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (miss.name, size), nullptr);
        EXPECT_EQ (size, 0);
    }
}

TEST (AssetTable, EmbeddedImagesDecodeToTheirFixedSizes)
{
    struct Expected
    {
        const char* name;
        int width, height;
        bool alpha;
    };
    // Rows stand in slot order, since the row index also picks the decoded slot. The strips are
    // grids: 4096 x 2048 holds 16 x 8 squares of 256, and 3072 x 1536 holds 16 x 8 squares of 192.
    // The reel strip has 16 cells of 560 x 176 to a row in 8 rows, room for 128, of which 120 are
    // used.
    const Expected expected[] {
        { "plate_jpg", 3060, 1320, false },           { "controls_off_jpg", 1728, 624, false },
        { "controls_on_jpg", 1728, 624, false },      { "knob_big_png", 256, 256, true },
        { "knob_small_png", 192, 192, true },         { "knob_big_strip_png", 4096, 2048, true },
        { "knob_small_strip_png", 3072, 1536, true }, { "reel_png", 900, 900, true },
        { "reel_strip_png", 8960, 1408, true }
    };
    Skin decoded;
    for (size_t slot = 0; slot < std::size (expected); ++slot)
    {
        const auto& e = expected[slot];
        int size = 0;
        BinaryData::getNamedResource (e.name, size);
        const auto& image = decoded.slots[slot];
        // An empty asset must leave its slot without an image. The loop then goes on, so the
        // remaining images are still checked.
        if (size == 0)
        {
            EXPECT_FALSE (image.isValid()) << e.name;
            continue;
        }
        ASSERT_TRUE (image.isValid()) << e.name << " does not decode";
        EXPECT_EQ (image.getWidth(), e.width) << e.name;
        EXPECT_EQ (image.getHeight(), e.height) << e.name;
        EXPECT_EQ (image.hasAlphaChannel(), e.alpha) << e.name;
    }
    // The plate alone decides the drawing mode. Tests further down rely on this when they set a
    // plate of any size just to switch to photographic drawing.
    EXPECT_EQ (decoded.isPhotographic(), decoded.slots[Skin::plateSlot].isValid());
}

//==============================================================================
class KnobFrames : public testing::Test
{
protected:
    // Frames can be this small because each is one flat colour: enlarging one to the 40 pixel
    // square of the knob leaves the colour in its middle unchanged.
    static constexpr int frameSide = 8;

    KnobFrames()
    {
        // The big strip runs through the colours forwards and the small one backwards. The same
        // value therefore gives different colours, and a mix-up of the two strips shows.
        skin.slots[Skin::knobBigStripSlot] = filmstrip (frameSide, frameSide, 128, frameColour);
        skin.slots[Skin::knobSmallStripSlot] = filmstrip (frameSide, frameSide, 128,
                                                          [] (int k) { return frameColour (127 - k); });
    }

    // Draws the knob of radius 20 centred at (32, 32) of a 64 x 64 canvas.
    juce::Image draw (bool big, float value, bool* drawn = nullptr) const
    {
        // The canvas starts transparent, so a refused draw leaves alpha 0 in the middle. The
        // result of drawKnobFrame is passed out through the pointer, which may be null when a test
        // needs the picture alone.
        auto canvas = transparentCanvas (64, 64);
        juce::Graphics g (canvas);
        const bool result = skin.drawKnobFrame (g, big, { 32.0f, 32.0f }, 20.0f, value);
        if (drawn != nullptr)
            *drawn = result;
        return canvas;
    }

    Skin skin;
};

// The value is clamped to 0..1 and multiplied by 127. The whole part picks the lower frame and the
// rest is the opacity of the next one: 0.5 gives 63.5, so frame 64 lies over frame 63 at one half.
TEST_F (KnobFrames, FrameChoiceAndCrossFade)
{
    struct Case
    {
        float value;
        int lower;
        int upper; // -1: one frame only
        float upperOpacity;
    };
    // The values either side of the 0.02 limit are written as frame positions divided by 127. A
    // position of 63.019 shows frame 63 alone, while 63.03 blends in frame 64 at 0.03.
    // Not-a-number must end at frame 0 instead of giving an index outside the strip.
    const Case cases[] {
        { 0.0f, 0, -1, 0.0f },
        { 1.0f, 127, -1, 0.0f },
        { 0.5f, 63, 64, 0.5f },
        { (63.0f + 0.019f) / 127.0f, 63, -1, 0.0f }, // 0.02 or less above a frame: one frame
        { (63.0f + 0.03f) / 127.0f, 63, 64, 0.03f },
        { (126.0f + 0.75f) / 127.0f, 126, 127, 0.75f },
        { -0.5f, 0, -1, 0.0f }, // clamped
        { 3.0f, 127, -1, 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0, -1, 0.0f },
    };

    for (const auto& c : cases)
    {
        bool drawn = false;
        const auto canvas = draw (true, c.value, &drawn);
        EXPECT_TRUE (drawn);
        const auto expected = c.upper < 0 ? frameColour (c.lower)
                                          : blend (frameColour (c.lower), frameColour (c.upper), c.upperOpacity);
        // The small tolerance absorbs rounding to 8-bit channels during scaling and blending.
        EXPECT_LE (colourDistance (canvas.getPixelAt (32, 32), expected), 2)
            << "value " << c.value << ": " << describe (canvas.getPixelAt (32, 32)) << " expected "
            << describe (expected);
    }
}

TEST_F (KnobFrames, FrameFillsTheSquareOfTheRadius)
{
    // Radius 20 around 32 covers pixels 12 to 51. The inner probes at 13 and 50 lie one pixel
    // within that square, the outer ones at 11 and 52 just beyond it. The value 0.25 falls at
    // 31.75, between two frames, so the blend too must reach the corners evenly.
    const auto canvas = draw (true, 0.25f);
    const auto colour = canvas.getPixelAt (32, 32);
    for (const auto& inside : { juce::Point<int> { 13, 13 }, { 50, 50 }, { 13, 50 }, { 50, 13 } })
        EXPECT_EQ (canvas.getPixelAt (inside.x, inside.y), colour) << inside.toString();
    for (const auto& outside : { juce::Point<int> { 11, 32 }, { 52, 32 }, { 32, 11 }, { 32, 52 } })
        EXPECT_EQ (canvas.getPixelAt (outside.x, outside.y).getAlpha(), 0) << outside.toString();
}

TEST_F (KnobFrames, BigAndSmallKnobsUseTheirOwnStrips)
{
    EXPECT_LE (colourDistance (draw (true, 0.0f).getPixelAt (32, 32), frameColour (0)), 2);
    // Value 0 picks the first frame of the small strip, which carries colour 127 because the
    // fixture fills that strip backwards.
    EXPECT_LE (colourDistance (draw (false, 0.0f).getPixelAt (32, 32), frameColour (127)), 2);
}

TEST_F (KnobFrames, UnusableStripDrawsNothing)
{
    skin.slots[Skin::knobSmallStripSlot] = {};
    // The flag starts as true, so the false checked below has to come from drawKnobFrame.
    bool drawn = true;
    const auto canvas = draw (false, 0.5f, &drawn);
    EXPECT_FALSE (drawn);
    EXPECT_EQ (canvas.getPixelAt (32, 32).getAlpha(), 0);
}

//==============================================================================
class ReelFrames : public testing::Test
{
protected:
    // Frames of 35 x 11 pixels, 16 to a row; the deck asks for them at the size of a reel's band.
    ReelFrames() { skin.slots[Skin::reelStripSlot] = filmstrip (35, 11, 120, frameColour); }

    // The fixture has a Skin of its own, so replacing a slot here does not touch the one that
    // twgui::skin() returns.
    Skin skin;
};

TEST_F (ReelFrames, FrameForAngle)
{
    constexpr float degree = 0.017453292f;
    constexpr float period = 4.1887903f; // 4pi/3: the strip's 120 frames, two degrees apart
    struct Case
    {
        float angle;
        int frame;
    };
    // The angle is divided by two degrees, rounded and wrapped to 0..119. So 238 degrees gives
    // 119, and -2 degrees also wraps round to 119. One period plus 20 degrees gives 10, and an
    // infinite angle falls back to frame 0.
    const Case cases[] {
        { 0.0f, 0 },
        { period, 0 },
        { period - 0.001f, 0 }, // rounds to 120, wraps to 0
        { 2.0f * degree, 1 },
        { 118.0f * degree, 59 },
        { 238.0f * degree, 119 },
        { -2.0f * degree, 119 },
        { period + 20.0f * degree, 10 },
        { std::numeric_limits<float>::infinity(), 0 },
    };
    for (const auto& c : cases)
    {
        const auto frame = skin.reelFrameAt (Skin::reelFrameIndex (c.angle), 280, 88);
        ASSERT_TRUE (frame.isValid()) << "angle " << c.angle;
        EXPECT_LE (colourDistance (frame.getPixelAt (140, 44), frameColour (c.frame)), 2)
            << "angle " << c.angle << " shows " << describe (frame.getPixelAt (140, 44));
    }
}

// At the strip's own frame size the frame is the strip's pixels; at any other size the whole frame is
// scaled to fill it, edge to edge. Frame numbers outside the strip are held to its first and last.
TEST_F (ReelFrames, FrameFillsTheSizeAskedFor)
{
    // The field shows is the frame whose colour must appear. It differs from frame where the
    // number asked for lies outside the strip.
    struct Case
    {
        int frame, width, height, shows;
    };
    // 280 x 88 is eight times the 35 x 11 frame and 560 x 176 sixteen times. 20 x 6 does not keep
    // the proportions, so width and height must scale separately. Frame 37 sits at row 2, column
    // 5, which puts the row and column arithmetic to the test.
    const Case cases[] {
        { 0, 35, 11, 0 },     { 37, 35, 11, 37 },    { 119, 35, 11, 119 },  // the strip's own size
        { 0, 280, 88, 0 },    { 37, 280, 88, 37 },   { 119, 280, 88, 119 }, // a reel band at 1x
        { 37, 560, 176, 37 }, { 5, 20, 6, 5 },                              // larger and smaller
        { -4, 280, 88, 0 },   { 500, 280, 88, 119 },                        // held to the strip
    };
    for (const auto& c : cases)
    {
        const auto frame = skin.reelFrameAt (c.frame, c.width, c.height);
        ASSERT_TRUE (frame.isValid()) << "frame " << c.frame << " at " << c.width << " x " << c.height;
        EXPECT_EQ (frame.getWidth(), c.width);
        EXPECT_EQ (frame.getHeight(), c.height);
        // Two probes lie one pixel in from opposite corners. Neighbouring cells of the strip have
        // other colours, so a cut that is off by a pixel or blends across a cell's edge can show
        // up there.
        for (const auto& at : { juce::Point<int> { 1, 1 }, { c.width - 2, c.height - 2 }, { c.width / 2, c.height / 2 } })
            EXPECT_LE (colourDistance (frame.getPixelAt (at.x, at.y), frameColour (c.shows)), 2)
                << "frame " << c.frame << " at " << c.width << " x " << c.height << ", pixel " << at.toString() << ": "
                << describe (frame.getPixelAt (at.x, at.y));
    }
}

TEST_F (ReelFrames, UnusableStripOrSizeGivesNoFrame)
{
    // A zero width or a negative height gives an invalid image even though the strip is usable.
    EXPECT_FALSE (skin.reelFrameAt (3, 0, 88).isValid());
    EXPECT_FALSE (skin.reelFrameAt (3, 280, -1).isValid());
    skin.slots[Skin::reelStripSlot] = {};
    EXPECT_FALSE (skin.reelFrameAt (3, 280, 88).isValid());
    // The strip's own size is asked for as well, because there the frame is the strip's pixels
    // without scaling, and that case too must cope with an empty slot.
    EXPECT_FALSE (skin.reelFrameAt (3, 35, 11).isValid());
}

//==============================================================================
TEST (ControlPatch, CopiesThePhotographUnderTheComponent)
{
    Skin skin;
    skin.slots[Skin::controlsOffSlot] = controlAreaPhoto (false);
    skin.slots[Skin::controlsOnSlot] = controlAreaPhoto (true);

    juce::Component panel, control;
    // The control is a child of a panel of the editor's full size, so its bounds are positions on
    // the panel.
    panel.setBounds (0, 0, 1020, 440);
    panel.addAndMakeVisible (control);

    struct Case
    {
        juce::Rectangle<int> bounds;
        bool on;
    };
    // The first two rows share their bounds and differ in the switch state, so they show that the
    // state chooses the photograph.
    const Case cases[] { { { 407, 217, 22, 22 }, true },
                         { { 407, 217, 22, 22 }, false },
                         { twgui::layout::hissSwitch, true },
                         { twgui::layout::formulaButtons[3], false },
                         { twgui::layout::transportSwitch, true } };
    for (const auto& c : cases)
    {
        control.setBounds (c.bounds);
        auto canvas = transparentCanvas (c.bounds.getWidth(), c.bounds.getHeight());
        {
            // The braces end the drawing context before the canvas is read.
            juce::Graphics g (canvas);
            skin.drawControl (g, control, c.on);
        }
        for (const auto& local : { juce::Point<int> { 0, 0 },
                                   { c.bounds.getWidth() - 1, c.bounds.getHeight() - 1 },
                                   { c.bounds.getWidth() / 2, c.bounds.getHeight() / 3 } })
        {
            // The photograph starts at (392, 212) on the panel, so that corner is subtracted to
            // get the position within it. For a control at (407, 217) the local point (0, 0) maps
            // to (15, 5), and (11, 7) maps to (26, 12).
            const auto expected = unitColour (c.bounds.getX() - 392 + local.x, c.bounds.getY() - 212 + local.y, c.on);
            EXPECT_LE (colourDistance (canvas.getPixelAt (local.x, local.y), expected), 3)
                << c.bounds.toString() << " at " << local.toString();
        }
    }

    // Without the photograph nothing is drawn.
    skin.slots[Skin::controlsOnSlot] = {};
    // The photograph for the off state is still in its slot. The canvas must stay empty all the
    // same, so the on state does not borrow the other picture.
    auto canvas = transparentCanvas (22, 22);
    {
        juce::Graphics g (canvas);
        control.setBounds (407, 217, 22, 22);
        skin.drawControl (g, control, true);
    }
    EXPECT_EQ (canvas.getPixelAt (11, 11).getAlpha(), 0);
}

//==============================================================================
TEST (PanelFont, GivesTheHeightAndWeightAndDrawsGlyphs)
{
    for (const bool bold : { false, true })
    {
        const auto f = twgui::font (14.0f, bold);
        EXPECT_FLOAT_EQ (f.getHeight(), 14.0f);
        EXPECT_EQ (f.isBold(), bold);

        // Whatever face stands in for the panel's typeface, the text must show.
        auto canvas = transparentCanvas (120, 30);
        {
            juce::Graphics g (canvas);
            g.setColour (juce::Colours::white);
            g.setFont (f);
            // The last argument turns off the ellipsis, so the text is not shortened to fit.
            g.drawText ("VARNELO", canvas.getBounds(), juce::Justification::centred, false);
        }
        // A pixel counts as ink when it is more than half opaque, which leaves out faint edges. A
        // face without glyphs for these letters would leave the count at or near 0.
        int inked = 0;
        for (int y = 0; y < canvas.getHeight(); ++y)
            for (int x = 0; x < canvas.getWidth(); ++x)
                inked += canvas.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;
        EXPECT_GT (inked, 60) << (bold ? "bold" : "plain");
    }
}

//==============================================================================
class KnobLook : public testing::Test
{
protected:
    // A component does not own its look-and-feel. The destructor detaches it while both members
    // still exist, so the slider is not left with a reference to an object that is going away.
    KnobLook() { slider.setLookAndFeel (&lookAndFeel); }
    ~KnobLook() override { slider.setLookAndFeel (nullptr); }

    // Finds the label among the slider's children, and gives null when there is no text box. Call
    // it anew after a style change instead of keeping the pointer, because the slider rebuilds the
    // box.
    juce::Label* valueBox()
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;
        return nullptr;
    }

    // The knob drawn alone on a transparent canvas, at its own size.
    juce::Image render (float value)
    {
        // The range comes before the value, since setValue clamps to the current range. Taking
        // away the text box gives the whole component to the knob. That change outlasts the call,
        // so a test that needs the box afterwards must style the slider again.
        slider.setRange (0.0, 1.0);
        slider.setValue (value, juce::dontSendNotification);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        auto canvas = transparentCanvas (slider.getWidth(), slider.getHeight());
        juce::Graphics g (canvas);
        slider.paintEntireComponent (g, false);
        return canvas;
    }

    twgui::TapeLookAndFeel lookAndFeel;
    juce::Slider slider;
};

TEST_F (KnobLook, StyleKnobSetsTravelTextBoxAndProperties)
{
    struct Case
    {
        twgui::KnobStyle style;
        juce::StringArray scale;
        const char* knob;
        const char* scaleProperty;
        int boxWidth, boxHeight, sensitivity;
        float fontHeight;
    };
    // The scale labels are stored as one string joined by commas, and no labels give an empty
    // string. Both rows use the same slider, so the second also shows that styling again replaces
    // what the first one left.
    const Case cases[] {
        { twgui::KnobStyle::big, { "-24", "0", "+24" }, "big", "-24,0,+24", 70, 14, 260, 12.5f },
        { twgui::KnobStyle::small, {}, "small", "", 50, 16, 200, 12.0f },
    };
    for (const auto& c : cases)
    {
        twgui::styleKnob (slider, c.style, c.scale);
        EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        const auto rotary = slider.getRotaryParameters();
        // Angles run clockwise from 12 o'clock. The start, 5 pi / 4, is 7:30 and the end, 11 pi /
        // 4, is 4:30 one turn later, which makes a travel of 270 degrees.
        EXPECT_NEAR (rotary.startAngleRadians, 3.926991f, 1.0e-6f);
        EXPECT_NEAR (rotary.endAngleRadians, 8.63938f, 1.0e-5f);
        EXPECT_TRUE (rotary.stopAtEnd);
        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (slider.isTextBoxEditable());
        EXPECT_EQ (slider.getTextBoxWidth(), c.boxWidth);
        EXPECT_EQ (slider.getTextBoxHeight(), c.boxHeight);
        EXPECT_EQ (slider.getMouseDragSensitivity(), c.sensitivity);
        // These properties carry the style from the slider to the look-and-feel. Setting "knob" by
        // hand, without styleKnob, is enough to change how the knob is drawn.
        EXPECT_EQ (slider.getProperties()["knob"].toString(), c.knob);
        EXPECT_EQ (slider.getProperties()["scale"].toString(), c.scaleProperty);
        EXPECT_EQ (slider.findColour (juce::Slider::textBoxOutlineColourId), juce::Colours::transparentBlack);
        EXPECT_EQ (slider.findColour (juce::Slider::textBoxBackgroundColourId), juce::Colours::transparentBlack);

        auto* box = valueBox();
        ASSERT_NE (box, nullptr);
        EXPECT_FLOAT_EQ (box->getFont().getHeight(), c.fontHeight) << c.knob;
        EXPECT_FALSE (box->getFont().isBold());
        EXPECT_EQ (box->getJustificationType(), juce::Justification::centred);
        // A minimum scale of 1 keeps the label from squeezing its text to fit the box.
        EXPECT_FLOAT_EQ (box->getMinimumHorizontalScale(), 1.0f);
    }
}

TEST_F (KnobLook, KnobWithoutStyleCountsAsSmall)
{
    // styleKnob is not called in this test, so the "knob" property is missing when the box is
    // made. Its font must then have the 12 units of the small style.
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 50, 16);
    ASSERT_NE (valueBox(), nullptr);
    EXPECT_FLOAT_EQ (valueBox()->getFont().getHeight(), 12.0f);

    ScopedSkin scope;
    scope.vector();
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setBounds (0, 0, 56, 42);
    // A small knob's cap is light metal, a big knob's cap near black.
    EXPECT_GT (luminance (render (0.5f).getPixelAt (28, 21)), 150.0f);
    slider.getProperties().set ("knob", "big");
    EXPECT_LT (luminance (render (0.5f).getPixelAt (28, 21)), 80.0f);
}

TEST_F (KnobLook, LookAndFeelColours)
{
    struct Case
    {
        int id;
        juce::uint32 argb;
    };
    const Case cases[] { { juce::Slider::textBoxTextColourId, 0xffc9c6bf },
                         { juce::Slider::textBoxBackgroundColourId, 0x00000000 },
                         { juce::Slider::textBoxOutlineColourId, 0x00000000 },
                         { juce::Slider::textBoxHighlightColourId, 0xff2c7180 },
                         { juce::TextEditor::backgroundColourId, 0xff151515 },
                         { juce::TextEditor::textColourId, 0xffdcdad4 },
                         { juce::TextEditor::focusedOutlineColourId, 0xff2c7180 },
                         { juce::TooltipWindow::backgroundColourId, 0xf0161617 },
                         { juce::TooltipWindow::textColourId, 0xffdcdad4 },
                         { juce::TooltipWindow::outlineColourId, 0xff4a4a4a } };
    // The whole ARGB value is compared, so opacity counts too: the tooltip background is slightly
    // see-through at 0xf0. The failing colour id is printed in hexadecimal.
    for (const auto& c : cases)
        EXPECT_EQ (lookAndFeel.findColour (c.id).getARGB(), c.argb) << std::hex << c.id;
}

TEST_F (KnobLook, VectorBigKnobPointsAtTheValue)
{
    ScopedSkin scope;
    scope.vector();
    twgui::styleKnob (slider, twgui::KnobStyle::big, {});
    slider.setBounds (0, 0, 100, 84);

    // size 84, K = 21: the pointer's square sits 0.62 K = 13 from the centre (50, 42).
    const auto up = render (0.5f);      // 12 o'clock
    const auto atStart = render (0.0f); // 7:30
    // Checking the 12 o'clock pixel at both values shows that the pointer moves: it is bright at
    // 0.5 and must be dark again at 0.
    EXPECT_GT (luminance (up.getPixelAt (50, 29)), 200.0f);
    EXPECT_LT (luminance (atStart.getPixelAt (50, 29)), 80.0f);
    // With y growing downwards, the direction of an angle is (sin, -cos). At 7:30 that is about
    // (-0.707, 0.707), so 13 units from the centre come to (40.8, 51.2), rounded to pixel (41,
    // 51).
    const auto startMarker = juce::Point<float> (50.0f, 42.0f)
                             + juce::Point<float> (std::sin (3.926991f), -std::cos (3.926991f)) * 13.0f;
    EXPECT_GT (luminance (atStart.getPixelAt (juce::roundToInt (startMarker.x), juce::roundToInt (startMarker.y))),
               200.0f);
}

TEST_F (KnobLook, VectorBigKnobDrawsItsScaleLabels)
{
    ScopedSkin scope;
    scope.vector();
    slider.setBounds (0, 0, 100, 84);

    // Label ink within a few units of where the label at an angle sits (distance 0.455 * 84).
    // Counted only beyond the ticks, which end at 0.385 * 84.
    const auto inkNear = [] (const juce::Image& canvas, float angle) {
        // The start angle gives about (23, 69), the middle (50, 4) and the end (77, 69). The
        // window around such a point is 13 pixels wide and 9 high, and the one at the middle
        // reaches up to the canvas's top row.
        const float px = 50.0f + 38.2f * std::sin (angle), py = 42.0f - 38.2f * std::cos (angle);
        int ink = 0;
        for (int y = juce::roundToInt (py) - 4; y <= juce::roundToInt (py) + 4; ++y)
            for (int x = juce::roundToInt (px) - 6; x <= juce::roundToInt (px) + 6; ++x)
                if (canvas.getBounds().contains (x, y) && std::hypot (x + 0.5f - 50.0f, y + 0.5f - 42.0f) > 33.5f
                    && canvas.getPixelAt (x, y).getAlpha() > 100)
                    ++ink;
        return ink;
    };
    const float start = 3.926991f, end = 8.63938f, middle = (start + end) / 2.0f;

    // Nine labels spread evenly over the travel put the first at the start, the fifth, "0", at 12
    // o'clock and the last at the end.
    twgui::styleKnob (slider, twgui::KnobStyle::big, { "-24", "-18", "-12", "-6", "0", "+6", "+12", "+18", "+24" });
    auto canvas = render (0.0f);
    EXPECT_GT (inkNear (canvas, start), 5);
    EXPECT_GT (inkNear (canvas, middle), 5);
    EXPECT_GT (inkNear (canvas, end), 5);

    // A single label has no second one to be spaced from. It stands at the start, and the end must
    // stay empty, which also shows that the earlier nine labels are gone.
    twgui::styleKnob (slider, twgui::KnobStyle::big, { "X" });
    canvas = render (0.0f);
    EXPECT_GT (inkNear (canvas, start), 5);
    EXPECT_EQ (inkNear (canvas, end), 0);

    twgui::styleKnob (slider, twgui::KnobStyle::big, {});
    canvas = render (0.0f);
    EXPECT_EQ (inkNear (canvas, start), 0);
    EXPECT_EQ (inkNear (canvas, middle), 0);
}

TEST_F (KnobLook, PhotographicKnobShowsItsFilmstripFrame)
{
    ScopedSkin scope;
    // The plate is there just to make the skin photographic. Its size and colour play no part, as
    // the slider is drawn alone.
    scope.set (Skin::plateSlot, solidImage (30, 13, juce::Colours::grey))
        .set (Skin::knobSmallStripSlot, filmstrip (8, 8, 128, frameColour));
    twgui::styleKnob (slider, twgui::KnobStyle::small, {});
    slider.setBounds (0, 0, 56, 42);
    // Values 0 and 1 fall exactly on the first and last frame, so no blend enters the comparison.
    EXPECT_LE (colourDistance (render (0.0f).getPixelAt (28, 21), frameColour (0)), 2);
    EXPECT_LE (colourDistance (render (1.0f).getPixelAt (28, 21), frameColour (127)), 2);
}

TEST_F (KnobLook, PhotographicKnobWithoutStripRotatesTheSinglePicture)
{
    // The picture: red above its centre, blue below, pointer at 12 o'clock.
    juce::Image picture (juce::Image::ARGB, 64, 64, true);
    picture.clear ({ 0, 0, 64, 32 }, juce::Colours::red);
    picture.clear ({ 0, 32, 64, 32 }, juce::Colours::blue);

    ScopedSkin scope;
    // The strip's slot is emptied on purpose: the single picture is used when no strip frame can
    // be drawn.
    scope.set (Skin::plateSlot, solidImage (30, 13, juce::Colours::grey))
        .set (Skin::knobSmallStripSlot, {})
        .set (Skin::knobSmallSlot, picture);
    twgui::styleKnob (slider, twgui::KnobStyle::small, {});
    slider.setBounds (0, 0, 56, 42); // size 42: radius 15 around (28, 21)

    // The probes lie 9 pixels above and below the centre (28, 21), well within the radius of 15.
    // At this angle the picture has made one full turn and looks unrotated.
    const auto upright = render (0.5f); // angle 2 pi
    EXPECT_EQ (upright.getPixelAt (28, 12), juce::Colours::red);
    EXPECT_EQ (upright.getPixelAt (28, 30), juce::Colours::blue);

    // 5/6 of the 3 pi / 2 travel is 5 pi / 4, which added to the start of 5 pi / 4 gives 5 pi / 2.
    // The red upper half has then moved to the right and the blue one to the left.
    const auto quarter = render (5.0f / 6.0f); // angle 5 pi / 2: a quarter turn clockwise
    EXPECT_EQ (quarter.getPixelAt (37, 21), juce::Colours::red);
    EXPECT_EQ (quarter.getPixelAt (19, 21), juce::Colours::blue);

    // Neither strip nor picture: only the shadow remains, no knob.
    scope.set (Skin::knobSmallSlot, {});
    const auto none = render (0.5f);
    // The shadow is black at 0.45 opacity, which is 114.75 of 255, so alpha values from 114 to 116
    // pass. A knob drawn on top would raise the alpha here.
    EXPECT_NEAR (none.getPixelAt (29, 23).getAlpha(), 0.45f * 255.0f, 1.5f);
    EXPECT_EQ (none.getPixelAt (29, 23).getRed(), 0);
}
