// The plug-in's window: the front panel of a two-channel tape machine, laid out once in 1020 x 440
// panel units and scaled as a whole to the window, with every control bound to its parameter and
// the meters, lamps and reels animated from the levels the processor publishes.
#pragma once

#include "plugin/PluginProcessor.h"
#include "gui/Widgets.h"

#include <cstdint>
#include <memory>
#include <vector>

class TapewellEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    // What one animation tick reads from the processor.
    struct Published
    {
        std::int32_t blockCounter = 0;
        float recordLevel = 0.0f; // RMS into the tape stage, linear
        float outputLevel = 0.0f; // RMS of the output, linear
        float outputPeak = 0.0f;  // largest output sample since the previous tick
        float speed = 1.0f;       // raw value of "speed": 0 = 7.5 ips, 1 = 15 ips
    };

    // What one animation tick shows.
    struct Frame
    {
        float recNeedle = 0.0f;
        float playNeedle = 0.0f;
        bool satLit = false;
        bool peakLit = false;
        bool running = false;   // audio arrived within the last 0.3 s; the reels turn only then
        float reelDelta = 0.0f; // radians of tape movement for TapeDeck::advance
    };

    // The timer's animation state, apart from any component so that it can be driven with any clock.
    struct Animation
    {
        // 0 VU on the REC meter is a tape-input RMS of 0.4; on the PLAY meter an output RMS of
        // 0.1259 (-18 dBFS). Silence (at most 1e-6) reads -100 dB instead of reaching the logarithm.
        static float recordDb (float level);
        static float playDb (float level);

        // One tick at time now (seconds, any monotonic origin above 0).
        Frame tick (double now, const Published& in);

        float recNeedle = 0.0f;
        float playNeedle = 0.0f;
        float satHold = 0.0f;  // seconds of SAT lamp left
        float peakHold = 0.0f; // seconds of PEAK lamp left
        std::int32_t lastBlockCount = 0;
        double lastBlockTime = -1.0; // when lastBlockCount last changed; -1 = never
        double lastTickTime = 0.0;   // 0 = no tick yet
    };

    explicit TapewellEditor (TapewellProcessor& processor);
    ~TapewellEditor() override;

    void resized() override;
    void timerCallback() override;

    // One animation tick at the given time in seconds; the timer passes the framework's
    // high-resolution clock. Reads only the processor's published atomics and the speed value.
    void animate (double nowSeconds);

    // Repaints the whole panel from the decoded images; the timer calls it when they become ready.
    void showDecodedSkin();

    const Animation& getAnimation() const noexcept { return animation; }
    juce::Component& getContent() noexcept { return content; }

    // The control that serves a parameter, as the panel's tables place it: its knob, its rocker switch,
    // or the lamp button of one of its choices. Asking for a control of another kind, or of a
    // parameter the panel gives another kind, is a fault of the caller's.
    juce::Slider& knob (tw::ParameterIndex parameter) const;
    twgui::RockerSwitch& rocker (tw::ParameterIndex parameter) const;
    twgui::LampButton& lampButton (tw::ParameterIndex parameter, int choice) const;

private:
    // Places a control as its row of the panel's tables says and binds it to the row's parameter.
    void addKnob (juce::Slider& slider, const twgui::panel::Knob& knob);
    void addSwitch (juce::Button& button, const twgui::panel::Switch& rocker);
    void addLampButton (juce::Button& button, const twgui::panel::LampButton& lamp);

    TapewellProcessor& processorRef;
    twgui::TapeLookAndFeel tapeLookAndFeel;
    juce::TooltipWindow tooltipWindow;
    juce::Component content;

public:
    // The display widgets, reachable by tests and the screenshot tool; only the editor changes them.
    twgui::Faceplate faceplate;
    twgui::TapeDeck deck;
    twgui::VUMeter recVuMeter { "REC" };
    twgui::VUMeter playVuMeter { "PLAY" };
    twgui::Led satLed;
    twgui::Led peakLed;
    twgui::OversamplingButton oversamplingButton; // the playback and offline-rendering settings

private:
    // The controls, one per row of kKnobs, kSwitches and kLampButtons, in the tables' order.
    std::vector<std::unique_ptr<juce::Slider>> knobs;
    std::vector<std::unique_ptr<twgui::RockerSwitch>> rockers;
    std::vector<std::unique_ptr<twgui::LampButton>> lampButtons;

private:
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttonAttachments;
    std::vector<std::unique_ptr<twgui::ChoiceButtonsAttachment>> choiceAttachments;

    Animation animation;
    std::atomic<float>* speedValue = nullptr;
    bool skinReady = false; // the panel has been painted with the decoded images

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TapewellEditor)
};
