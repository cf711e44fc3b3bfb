// A widget's layer painted once at the window's pixel scale and copied on later paints.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace twgui
{
// A layer of a widget painted once at the window's pixel scale and copied on every later paint,
// for parts that stay the same while the panel animates. It is painted again when the scale or the
// key changes.
class LayerCache
{
public:
    // Copies the layer over the area (component coordinates), painting it first with
    // paintLayer (juce::Graphics&) when the cached one is of another scale, key or area.
    template <typename PaintLayer>
    void draw (juce::Graphics& g, juce::Rectangle<int> area, std::uintptr_t key, bool opaque, PaintLayer&& paintLayer)
    {
        const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        if (area.isEmpty() || ! (scale > 0.0f))
            return;
        if (! image.isValid() || scale != cachedScale || key != cachedKey || area != cachedArea)
        {
            image = juce::Image (
                opaque ? juce::Image::RGB : juce::Image::ARGB,
                std::max (1, static_cast<int> (std::ceil (static_cast<float> (area.getWidth()) * scale - 0.01f))),
                std::max (1, static_cast<int> (std::ceil (static_cast<float> (area.getHeight()) * scale - 0.01f))), true);
            juce::Graphics layer (image);
            layer.addTransform (juce::AffineTransform::translation (static_cast<float> (-area.getX()),
                                                                    static_cast<float> (-area.getY()))
                                    .scaled (scale));
            paintLayer (layer);
            empty = ! opaque && isTransparent (image);
            cachedScale = scale;
            cachedKey = key;
            cachedArea = area;
        }
        if (empty)
            return;

        // Only the part inside the clip: the renderer prepares its clipping over the whole of an
        // image it is given, however little of it will show.
        const auto visible = g.getClipBounds().getIntersection (area);
        if (visible.isEmpty())
            return;
        const auto pixels = ((visible - area.getPosition()).toFloat() * scale)
                                .getSmallestIntegerContainer()
                                .expanded (1)
                                .getIntersection (image.getBounds());
        if (pixels.isEmpty())
            return;
        const juce::Graphics::ScopedSaveState state (g);
        g.setOpacity (1.0f);
        g.drawImageTransformed (
            image.getClippedImage (pixels),
            juce::AffineTransform::translation (static_cast<float> (pixels.getX()), static_cast<float> (pixels.getY()))
                .scaled (1.0f / scale)
                .translated (static_cast<float> (area.getX()), static_cast<float> (area.getY())));
    }

    void reset() { image = {}; }

    // Bytes of pixels held.
    size_t size() const
    {
        return image.isValid() ? static_cast<size_t> (image.getWidth()) * static_cast<size_t> (image.getHeight())
                                     * (image.hasAlphaChannel() ? 4u : 3u)
                               : 0u;
    }

private:
    static bool isTransparent (const juce::Image& image)
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x)
                if (pixels.getPixelColour (x, y).getAlpha() != 0)
                    return false;
        return true;
    }

    juce::Image image;
    bool empty = false;
    juce::Rectangle<int> cachedArea;
    float cachedScale = 0.0f;
    std::uintptr_t cachedKey = 0;
};
} // namespace twgui
