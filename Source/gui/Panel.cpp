/*
 * Makes fonts from one named typeface, mapping the bold flag to JUCE's style flags.
 */
#include "gui/Panel.h"

#include "JuceCompat.h"

namespace twgui
{
juce::Font font (float height, bool bold)
{
    return juce_compat::makeFontOrStandIn ("Avenir Next Condensed", height, bold ? juce::Font::bold : juce::Font::plain);
}
} // namespace twgui
