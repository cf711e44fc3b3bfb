// The JUCE 7/8 helpers give the same fonts and measurements whichever JUCE they are built against.
#include "JuceCompat.h"

#include <gtest/gtest.h>

namespace
{
// Checks the juce_compat helpers through JUCE's own getters and by comparing results with each
// other, so no font metrics are hard-coded. The tests share no state and can run in any order. The
// makeFont overloads are each checked for the properties passed to them.
TEST (JuceCompat, FontsCarryHeightStyleAndName)
{
    const auto plain = juce_compat::makeFont (14.0f);
    EXPECT_FLOAT_EQ (plain.getHeight(), 14.0f);
    EXPECT_FALSE (plain.isBold());

    const auto bold = juce_compat::makeFont (20.0f, juce::Font::bold);
    EXPECT_FLOAT_EQ (bold.getHeight(), 20.0f);
    EXPECT_TRUE (bold.isBold());

    const auto named = juce_compat::makeFont ("Some Typeface", 11.5f, juce::Font::italic);
    EXPECT_EQ (named.getTypefaceName(), "Some Typeface");
    EXPECT_FLOAT_EQ (named.getHeight(), 11.5f);
    EXPECT_TRUE (named.isItalic());

    // A cut named by its style: the condensed bold DejaVu face scripts/setup installs.
    const auto cut = juce_compat::makeFont ("DejaVu Sans", "Condensed Bold", 13.0f);
    EXPECT_EQ (cut.getTypefaceName(), "DejaVu Sans");
    EXPECT_EQ (cut.getTypefaceStyle(), "Condensed Bold");
    EXPECT_FLOAT_EQ (cut.getHeight(), 13.0f);
    EXPECT_TRUE (cut.isBold());
}

TEST (JuceCompat, ImagePixelIdentityFollowsTheSharedPixels)
{
    const juce::Image image (juce::Image::RGB, 4, 4, true);
    // Copying a juce::Image copies a reference to the same pixels, while createCopy duplicates
    // them; the identity must tell these apart, and is 0 for an image that has no pixels.
    const juce::Image sharing = image;
    EXPECT_NE (juce_compat::pixelIdentity (image), 0u);
    EXPECT_EQ (juce_compat::pixelIdentity (image), juce_compat::pixelIdentity (sharing));
    EXPECT_NE (juce_compat::pixelIdentity (image), juce_compat::pixelIdentity (image.createCopy()));
    EXPECT_EQ (juce_compat::pixelIdentity (juce::Image()), 0u);
}

TEST (JuceCompat, StringWidthGrowsWithTextAndHeight)
{
    const auto small = juce_compat::makeFont (12.0f);
    const auto large = juce_compat::makeFont (24.0f);
    EXPECT_EQ (juce_compat::stringWidth (small, ""), 0.0f);
    const float narrow = juce_compat::stringWidth (small, "i");
    const float wide = juce_compat::stringWidth (small, "WWWW");
    EXPECT_GT (narrow, 0.0f);
    EXPECT_GT (wide, 3.0f * narrow);
    // Doubling the height must double the width, give or take a tenth of the small width: if wide
    // is 40, the large text must measure between 76 and 84.
    EXPECT_NEAR (juce_compat::stringWidth (large, "WWWW"), 2.0f * wide, 0.1f * wide);
}
} // namespace
