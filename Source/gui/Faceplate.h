// The panel behind every other widget.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "gui/LayerCache.h"

namespace twgui
{
// The panel background behind every other widget, painted once per scale and drawing mode.
class Faceplate : public juce::Component
{
public:
    Faceplate();
    ~Faceplate() override;

    // The panel drawn in full, as the cache keeps it.
    void paintPanel (juce::Graphics& g) const;

    // Bytes of pixels kept between paints.
    size_t cacheSize() const { return panel.size(); }

    void paint (juce::Graphics& g) override;

private:
    LayerCache panel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Faceplate)
};
} // namespace twgui
