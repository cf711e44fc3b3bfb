// Helpers shared by the editor tests: the message loop, the shared skin swapped for synthetic
// images, repaint and host-gesture counters, pixel probes and mouse clicks through a window.
#pragma once

#include "JuceCompat.h"
#include "gui/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "gui/Widgets.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <string>

namespace editor_test
{
// Runs the message loop for about the given time, so that async updates and timers get delivered.
inline void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    do
    {
        if (! juce_compat::dispatchNextMessage (true))
            juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounterHiRes() < end);
}

// Dispatches messages until `done()` holds or the time runs out; returns whether it holds. A loaded
// machine may give the message thread few timer ticks, so tests wait for the event itself rather
// than for a fixed time.
template <typename Condition> bool pumpMessagesUntil (Condition done, int timeoutMilliseconds = 10000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMilliseconds;
    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;
        pumpMessages (10);
    }
    return true;
}

//==============================================================================
// Replaces images of the shared skin for the lifetime of the scope and restores them afterwards,
// so tests can force a drawing mode whatever artwork the build embeds.
class ScopedSkin
{
public:
    ScopedSkin() : saved (twgui::skin().slots) {}
    ~ScopedSkin() { twgui::skin().slots = saved; }

    ScopedSkin& set (twgui::Skin::Slot slot, const juce::Image& image)
    {
        twgui::skin().slots[static_cast<size_t> (slot)] = image;
        return *this;
    }

    // Vector mode: every widget tests the panel photograph alone.
    ScopedSkin& vector() { return set (twgui::Skin::plateSlot, {}); }

    ScopedSkin& clearAll()
    {
        for (auto& image : twgui::skin().slots)
            image = {};
        return *this;
    }

private:
    std::array<juce::Image, twgui::Skin::numSlots> saved;
};

inline juce::Image solidImage (int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, width, height, false);
    image.clear (image.getBounds(), colour);
    return image;
}

// Paints a component alone into an image at the given scale; transparent where it draws nothing.
inline juce::Image paint (juce::Component& component, float scale = 1.0f)
{
    juce::Image canvas (juce::Image::ARGB, juce::roundToInt (component.getWidth() * scale),
                        juce::roundToInt (component.getHeight() * scale), true);
    juce::Graphics g (canvas);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, false);
    return canvas;
}

// A parent of the panel's size, so that patch copies find their place on the control photograph.
struct Panel
{
    explicit Panel (juce::Component& child, juce::Rectangle<int> bounds)
    {
        panel.setBounds (0, 0, 1020, 440);
        panel.addAndMakeVisible (child);
        child.setBounds (bounds);
    }

    juce::Component panel;
};

// A stand-in for the panel photograph: one colour at a tenth of the size.
inline juce::Image plateStandIn()
{
    return solidImage (306, 132, juce::Colour (0xff305070));
}

// A colour of its own for every filmstrip frame, far enough apart to be told apart after scaling.
inline juce::Colour frameColour (int frame)
{
    return juce::Colour (static_cast<juce::uint8> (frame * 2), static_cast<juce::uint8> (255 - frame * 2),
                         static_cast<juce::uint8> ((frame * 37) % 256));
}

// A 16 x 8 filmstrip with the given frame size; frames beyond count stay transparent.
inline juce::Image filmstrip (int frameWidth, int frameHeight, int count, std::function<juce::Colour (int)> colourOf)
{
    juce::Image image (juce::Image::ARGB, 16 * frameWidth, 8 * frameHeight, true);
    for (int k = 0; k < count; ++k)
        image.clear ({ frameWidth * (k % 16), frameHeight * (k / 16), frameWidth, frameHeight }, colourOf (k));
    return image;
}

// A control-area photograph (576 x 208 units at the given pixels per unit) whose panel units each
// have a colour far from their neighbours', so a patch copy shows where it was taken from.
inline juce::Colour unitColour (int unitX, int unitY, bool on)
{
    return juce::Colour (static_cast<juce::uint8> ((unitX * 53) & 0xff), static_cast<juce::uint8> ((unitY * 59) & 0xff),
                         static_cast<juce::uint8> (((unitX / 5) * 7 + (unitY / 5) * 31 + (on ? 128 : 0)) & 0xff));
}

inline juce::Image controlAreaPhoto (bool on, int pixelsPerUnit = 3)
{
    juce::Image image (juce::Image::RGB, 576 * pixelsPerUnit, 208 * pixelsPerUnit, false);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            pixels.setPixelColour (x, y, unitColour (x / pixelsPerUnit, y / pixelsPerUnit, on));
    return image;
}

//==============================================================================
inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()) });
}

inline std::string describe (juce::Colour c)
{
    return c.toDisplayString (true).toStdString();
}

// Whether two images have the same size and every pixel the same.
inline bool sameImages (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

inline float luminance (juce::Colour c)
{
    return 0.299f * c.getRed() + 0.587f * c.getGreen() + 0.114f * c.getBlue();
}

// Counts repaint requests of one component: the framework invalidates a component's cached image
// on every repaint, whether or not the component is on screen.
class RepaintCounter : public juce::CachedComponentImage
{
public:
    // Installs a counter on the component, which then owns it.
    static RepaintCounter& attachTo (juce::Component& component)
    {
        auto* counter = new RepaintCounter();
        component.setCachedComponentImage (counter);
        counter->count = 0; // installing it repaints once
        counter->everything = false;
        return *counter;
    }

    int count = 0;
    bool everything = false;        // a repaint of the whole component was asked for
    juce::RectangleList<int> areas; // the parts asked for otherwise

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++count;
        everything = true;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        ++count;
        areas.add (area);
        return true;
    }
    void releaseResources() override {}
};

// What a host sees of parameter changes: gestures and value changes per parameter index.
class HostRecorder : public juce::AudioProcessorListener
{
public:
    explicit HostRecorder (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostRecorder() override { processor.removeListener (this); }

    struct Counts
    {
        int begins = 0, changes = 0, ends = 0;
    };

    std::map<int, Counts> counts;

    int total() const
    {
        int n = 0;
        for (const auto& [index, c] : counts)
            n += c.begins + c.changes + c.ends;
        return n;
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++counts[index].changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        ++counts[index].begins;
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++counts[index].ends; }

private:
    juce::AudioProcessor& processor;
};

// Counts clicks that reach a button's listeners.
class ClickCounter : public juce::Button::Listener
{
public:
    explicit ClickCounter (juce::Button& b) : button (b) { button.addListener (this); }
    ~ClickCounter() override { button.removeListener (this); }
    void buttonClicked (juce::Button*) override { ++clicks; }
    int clicks = 0;

private:
    juce::Button& button;
};

inline juce::RangedAudioParameter& parameter (TapewellProcessor& processor, const juce::String& id)
{
    auto* p = processor.parameters.getParameter (id);
    if (p == nullptr)
        throw std::runtime_error ("no parameter " + id.toStdString());
    return *p;
}

inline float plainValue (TapewellProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

// Sets a parameter the way host automation does.
inline void automate (TapewellProcessor& processor, const juce::String& id, float plain)
{
    auto& p = parameter (processor, id);
    p.setValueNotifyingHost (p.convertTo0to1 (plain));
}

// What the editor's control of a parameter shows, as the parameter's plain value: a knob's value, a
// switch's 0 or 1, or the index of the one lit lamp button of a choice (-1 unless exactly one is lit).
inline float shownValue (const TapewellEditor& editor, tw::ParameterIndex parameter)
{
    const auto& info = tw::kParameters[parameter];
    if (info.kind == tw::ParameterKind::toggle)
        return editor.rocker (parameter).getToggleState() ? 1.0f : 0.0f;
    if (info.kind != tw::ParameterKind::choice)
        return static_cast<float> (editor.knob (parameter).getValue());
    int lit = -1;
    for (int choice = 0; choice < info.numChoices(); ++choice)
        if (editor.lampButton (parameter, choice).getToggleState())
            lit = lit == -1 ? choice : -2;
    return lit >= 0 ? static_cast<float> (lit) : -1.0f;
}
} // namespace editor_test
