// varnelo-screenshot: its command line, and the images it renders of the editor.
#include "EditorTestSupport.h"
#include "Screenshot.h"

#include <gtest/gtest.h>

using namespace varnelo::screenshot;

// Drives parseOptions through a table of command lines. A refused line must return false and leave
// a message, while an accepted one must leave the message empty.
TEST (ScreenshotOptions, CommandLines)
{
    // The modes and scales are compared just for rows with ok set, so the refused rows leave them
    // empty.
    struct Case
    {
        std::vector<std::string> arguments;
        bool ok;
        std::vector<Mode> modes;
        std::vector<double> scales;
    };
    // With no arguments both modes and the scales 1 and 2 apply, and giving one option leaves the
    // other at that default. The scales 0.7 and 2 pass while 0.5 and 3 are refused, and one bad
    // entry spoils a list, as in "1,x".
    const Case cases[] {
        { {}, true, { Mode::vector, Mode::photographic }, { 1.0, 2.0 } },
        { { "--mode", "vector", "--scale", "1.5" }, true, { Mode::vector }, { 1.5 } },
        { { "--mode", "both", "--scale", "0.7,2" }, true, { Mode::vector, Mode::photographic }, { 0.7, 2.0 } },
        { { "--mode", "photographic" }, true, { Mode::photographic }, { 1.0, 2.0 } },
        { { "--mode", "sketch" }, false, {}, {} },
        { { "--scale", "3" }, false, {}, {} },
        { { "--scale", "0.5" }, false, {}, {} },
        { { "--scale", "1,x" }, false, {}, {} },
        { { "--scale", "-1" }, false, {}, {} },
        { { "--scale" }, false, {}, {} },
        { { "--out" }, false, {}, {} },
        { { "--out", "" }, false, {}, {} },
        { { "--colour", "red" }, false, {}, {} },
    };
    for (const auto& c : cases)
    {
        Options options;
        std::string error;
        // The arguments joined by spaces serve as the failure message, which tells the rows of the
        // table apart.
        const auto joined = juce::StringArray ([&] {
                                juce::StringArray a;
                                for (const auto& s : c.arguments)
                                    a.add (s);
                                return a;
                            }())
                                .joinIntoString (" ")
                                .toStdString();
        ASSERT_EQ (parseOptions (c.arguments, options, error), c.ok) << joined;
        if (c.ok)
        {
            EXPECT_TRUE (error.empty());
            EXPECT_EQ (options.modes, c.modes) << joined;
            EXPECT_EQ (options.scales, c.scales) << joined;
        }
        else
        {
            EXPECT_FALSE (error.empty()) << joined;
            EXPECT_EQ (error.find ('\n'), std::string::npos) << "one line: " << error;
        }
    }
}

// A whole scale is written without decimals, so 2.0 gives "2x", while 1.5 keeps its fraction.
TEST (ScreenshotOptions, FileNames)
{
    EXPECT_EQ (fileNameFor (Mode::vector, 1.0), "editor-vector-1x.png");
    EXPECT_EQ (fileNameFor (Mode::photographic, 2.0), "editor-photographic-2x.png");
    EXPECT_EQ (fileNameFor (Mode::vector, 1.5), "editor-vector-1.5x.png");
    EXPECT_EQ (fileNameFor (Mode::vector, 0.7), "editor-vector-0.7x.png");
}

TEST (ScreenshotRendering, VectorImagesHaveTheWindowSize)
{
    for (const double scale : { 1.0, 2.0 })
    {
        const auto image = renderEditor (Mode::vector, scale);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), juce::roundToInt (1020 * scale));
        EXPECT_EQ (image.getHeight(), juce::roundToInt (440 * scale));
        // The probe is the point (500, 5) of the unscaled editor, so at scale 2 it reads pixel
        // (1000, 10) of a 2040 x 880 image.
        EXPECT_EQ (image.getPixelAt (juce::roundToInt (500 * scale), juce::roundToInt (5 * scale)),
                   twgui::colours::header);
    }
}

TEST (ScreenshotRendering, PhotographicModeNeedsThePanelPhotograph)
{
    const juce::Colour plate (0xff305070);
    {
        // The inner braces end this scope before the second one is made, so the two changes to the
        // shared skin do not overlap.
        editor_test::ScopedSkin scope;
        scope.vector();
        EXPECT_FALSE (renderEditor (Mode::photographic, 1.0).isValid());
    }
    editor_test::ScopedSkin scope;
    // The plate is three times 1020 x 440 in both directions. Being one flat colour, it still
    // shows that exact colour after it is scaled down.
    scope.set (twgui::Skin::plateSlot, editor_test::solidImage (3060, 1320, plate));
    const auto image = renderEditor (Mode::photographic, 1.0);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getPixelAt (500, 5), plate);
    // The skin is left as it was found.
    EXPECT_EQ (twgui::skin().slots[twgui::Skin::plateSlot].getPixelAt (0, 0), plate);
}
