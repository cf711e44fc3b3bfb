#include "gui/Panel.h"

#include "JuceCompat.h"

namespace twgui
{
namespace
{
bool isInstalled (const PanelFace& face)
{
    if (! juce::Font::findAllTypefaceNames().contains (face.family))
        return false;
    if (face.plainStyle.isEmpty())
        return true;
    const auto styles = juce::Font::findAllTypefaceStyles (face.family);
    return styles.contains (face.plainStyle) && styles.contains (face.boldStyle);
}
} // namespace

const PanelFace& panelFace()
{
    // The framework substitutes no face for a family the system lacks: JUCE 7 on Linux then draws no
    // glyphs, JUCE 8 gets no typeface at all (nothing is drawn, and 8.0.4 crashes shaping the text).
    // So the panel never asks for a missing one. In order: the condensed family the panel was drawn
    // with; the condensed cut of DejaVu Sans (Debian's fonts-dejavu-extra), which the tests and the
    // screenshots are set in; the framework's default sans-serif face.
    static const PanelFace chosen = [] {
        const PanelFace order[] { { "Avenir Next Condensed", {}, {} }, { "DejaVu Sans", "Condensed", "Condensed Bold" } };
        for (const auto& face : order)
            if (isInstalled (face))
                return face;
        return PanelFace { juce::Font::getDefaultSansSerifFontName(), {}, {} };
    }();
    return chosen;
}

juce::Font font (float height, bool bold)
{
    const auto& face = panelFace();
    if (face.plainStyle.isEmpty())
        return juce_compat::makeFont (face.family, height, bold ? juce::Font::bold : juce::Font::plain);
    return juce_compat::makeFont (face.family, bold ? face.boldStyle : face.plainStyle, height);
}
} // namespace twgui
