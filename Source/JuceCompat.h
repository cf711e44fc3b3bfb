// The one place for differences between JUCE 7 (Debian's 7.0.5, which this tree builds against)
// and JUCE 8, so that the same sources build against either. Code elsewhere calls these helpers
// instead of the version-specific API.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <mutex>

#define VARNELO_JUCE8 (JUCE_MAJOR_VERSION >= 8)

namespace juce_compat
{
// JUCE 8 builds fonts from FontOptions; its Font (name, height, style) constructor is deprecated.
inline juce::Font makeFont (float height, int styleFlags = juce::Font::plain)
{
#if VARNELO_JUCE8
    return juce::Font (juce::FontOptions (height, styleFlags));
#else
    return juce::Font (height, styleFlags);
#endif
}

inline juce::Font makeFont (const juce::String& typefaceName, float height, int styleFlags = juce::Font::plain)
{
#if VARNELO_JUCE8
    return juce::Font (juce::FontOptions (typefaceName, height, styleFlags));
#else
    return juce::Font (typefaceName, height, styleFlags);
#endif
}

inline juce::Font makeFont (const juce::Typeface::Ptr& typeface, float height)
{
#if VARNELO_JUCE8
    return juce::Font (juce::FontOptions (typeface).withHeight (height));
#else
    return juce::Font (typeface).withHeight (height);
#endif
}

// A font of the named family, as makeFont, for text that must show even where the family is not
// installed. JUCE 8 falls back to another face by itself. JUCE 7 on Linux draws no glyphs at all
// for a missing family, so there the default sans-serif family stands in, in its condensed cut
// when a condensed family was asked for and the default has one, so that legends keep roughly the
// width they were laid out for. Looked up once per family name.
inline juce::Font makeFontOrStandIn (const juce::String& typefaceName, float height, int styleFlags)
{
#if VARNELO_JUCE8
    return makeFont (typefaceName, height, styleFlags);
#else
    struct StandIn
    {
        juce::String family, plainStyle, boldStyle; // all empty: the family is installed
    };

    static std::mutex lock;
    static std::map<juce::String, StandIn> standIns;

    const std::lock_guard<std::mutex> guard (lock);
    auto found = standIns.find (typefaceName);
    if (found == standIns.end())
    {
        StandIn standIn;
        if (! juce::Font::findAllTypefaceNames().contains (typefaceName))
        {
            standIn.family = juce::Font::getDefaultSansSerifFontName();
            const juce::Font defaultSans (standIn.family, 12.0f, juce::Font::plain);
            if (auto typeface = defaultSans.getTypefacePtr(); typeface != nullptr)
            {
                const auto styles = juce::Font::findAllTypefaceStyles (typeface->getName());
                if (typefaceName.containsIgnoreCase ("Condensed") && styles.contains ("Condensed")
                    && styles.contains ("Condensed Bold"))
                    standIn = { typeface->getName(), "Condensed", "Condensed Bold" };
            }
        }
        found = standIns.emplace (typefaceName, standIn).first;
    }

    const auto& standIn = found->second;
    if (standIn.family.isEmpty())
        return juce::Font (typefaceName, height, styleFlags);
    if (standIn.plainStyle.isEmpty())
        return juce::Font (standIn.family, height, styleFlags);
    return juce::Font (standIn.family, (styleFlags & juce::Font::bold) != 0 ? standIn.boldStyle : standIn.plainStyle,
                       height);
#endif
}

// JUCE 8 measures shaped text through GlyphArrangement; Font::getStringWidthFloat is deprecated.
inline float stringWidth (const juce::Font& font, const juce::String& text)
{
#if VARNELO_JUCE8
    return juce::GlyphArrangement::getStringWidth (font, text);
#else
    return font.getStringWidthFloat (text);
#endif
}
} // namespace juce_compat
