// The one place for differences between JUCE 7 (Debian's 7.0.5, which this tree builds and ships
// against) and JUCE 8 (8.0.6, which the test suite checks it against), so that the same sources and
// tests build against either. Code elsewhere calls these helpers instead of the version-specific API.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

#define VARNELO_JUCE8 (JUCE_MAJOR_VERSION >= 8)

// The framework's own step of its message loop, defined in juce_events and declared in none of its
// headers; it moved into juce::detail in 7.0.6.
#if JUCE_VERSION >= 0x070006
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail
#else
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce
#endif

namespace juce_compat
{
// Dispatches one message of the framework's loop (waiting for one unless told to return when there is
// none); returns false when there was none. The editor tests drive the loop with it, because the
// modules are built without modal loops.
inline bool dispatchNextMessage (bool returnIfNoPendingMessages)
{
#if JUCE_VERSION >= 0x070006
    return juce::detail::dispatchNextMessageOnSystemQueue (returnIfNoPendingMessages);
#else
    return juce::dispatchNextMessageOnSystemQueue (returnIfNoPendingMessages);
#endif
}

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

// A font of the named family in the named style (as the system's font list spells it: "Condensed Bold").
inline juce::Font makeFont (const juce::String& typefaceName, const juce::String& style, float height)
{
#if VARNELO_JUCE8
    return juce::Font (juce::FontOptions (typefaceName, style, height));
#else
    return juce::Font (typefaceName, style, height);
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

// The identity of an image's pixels, for caches keyed on them: JUCE 8's Image::getPixelData returns a
// counted pointer, JUCE 7's a plain one; both convert to the plain pointer.
inline std::uintptr_t pixelIdentity (const juce::Image& image)
{
    return reinterpret_cast<std::uintptr_t> (static_cast<const juce::ImagePixelData*> (image.getPixelData()));
}
} // namespace juce_compat
