#include "gui/PluginEditor.h"
#include "plugin/EditorFactory.h"

#include <cmath>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#endif

namespace
{
// Audio counts as stopped when the block counter has not moved for this long.
constexpr double stoppedAfterSeconds = 0.3;
// Ticks further apart than this (a stalled message thread) animate as if this much time passed.
constexpr double longestTickSeconds = 0.1;
// VU needle ballistics: a 65 ms time constant.
constexpr double needleTimeConstant = 0.065;
constexpr float silenceLevel = 0.000001f;
constexpr float silenceDb = -100.0f;
// SAT lights above +2 VU on the tape; PEAK at -1 dBFS (0.891) on the output.
constexpr float satThresholdDb = 2.0f;
constexpr float peakThreshold = 0.891f;
constexpr float satHoldSeconds = 0.15f;
constexpr float peakHoldSeconds = 0.25f;
// Reel turns per second at 15 ips and at 7.5 ips.
constexpr double reelRateHigh = 0.5;
constexpr double reelRateLow = 0.25;

constexpr double panelAspectRatio = 1020.0 / 440.0;

// The framework's Windows peers hand on their repaints at the display's vertical blank, which they wait for
// through DXGI. Wine (8.0) does not implement that wait, so under Wine a window would only paint when uncovered:
// meters, reels and clicked controls would stand still. There the animation timer hands the repaints on itself.
bool repaintsNeedTheTimer()
{
#if JUCE_WINDOWS
    static const bool wine = GetProcAddress (GetModuleHandleA ("ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
#else
    return false;
#endif
}
} // namespace

//==============================================================================
float TapewellEditor::Animation::recordDb (float level)
{
    return level > silenceLevel ? 20.0f * std::log10 (level / 0.4f) : silenceDb;
}

float TapewellEditor::Animation::playDb (float level)
{
    return level > silenceLevel ? 20.0f * std::log10 (level / 0.1259f) : silenceDb;
}

TapewellEditor::Frame TapewellEditor::Animation::tick (double now, const Published& in)
{
    const double dt = juce::jlimit (0.0, longestTickSeconds, lastTickTime > 0.0 ? now - lastTickTime : 0.0);
    lastTickTime = now;

    if (in.blockCounter != lastBlockCount)
    {
        lastBlockCount = in.blockCounter;
        lastBlockTime = now;
    }
    const bool running = lastBlockTime >= 0.0 && now - lastBlockTime < stoppedAfterSeconds;

    const float recDb = running ? recordDb (in.recordLevel) : silenceDb;
    const float playDbValue = running ? playDb (in.outputLevel) : silenceDb;

    const auto k = static_cast<float> (1.0 - std::exp (-dt / needleTimeConstant));
    recNeedle += (twgui::VUMeter::positionForDb (recDb) - recNeedle) * k;
    playNeedle += (twgui::VUMeter::positionForDb (playDbValue) - playNeedle) * k;

    const auto elapsed = static_cast<float> (dt);
    satHold = recDb > satThresholdDb ? satHoldSeconds : std::max (satHold - elapsed, 0.0f);
    peakHold = in.outputPeak >= peakThreshold ? peakHoldSeconds : std::max (peakHold - elapsed, 0.0f);

    Frame frame;
    frame.recNeedle = recNeedle;
    frame.playNeedle = playNeedle;
    frame.satLit = satHold > 0.0f;
    frame.peakLit = peakHold > 0.0f;
    frame.running = running;
    if (running)
    {
        const bool fast = tw::speedOf (tw::nearestIndex (in.speed)) == tw::TapeSpeed::ips15;
        const double rate = fast ? reelRateHigh : reelRateLow;
        frame.reelDelta = static_cast<float> (dt * rate * juce::MathConstants<double>::twoPi);
    }
    return frame;
}

//==============================================================================
TapewellEditor::TapewellEditor (TapewellProcessor& processor)
    : juce::AudioProcessorEditor (processor), processorRef (processor), tooltipWindow (this, 700)
{
    // The panel's images may still be decoding: until they are ready the panel is drawn in vector
    // mode, and the animation timer repaints it once they are.
    twgui::hurrySkin();
    skinReady = twgui::decodedSkin() != nullptr;

    setLookAndFeel (&tapeLookAndFeel);

    addAndMakeVisible (content);
    using twgui::layout::rectangle;
    namespace panel = twgui::panel;
    const std::pair<juce::Component*, juce::Rectangle<int>> displays[] {
        { &faceplate, { 0, 0, twgui::layout::panelWidth, twgui::layout::panelHeight } },
        { &deck, twgui::layout::deck },
        { &recVuMeter, twgui::layout::recMeter },
        { &playVuMeter, twgui::layout::playMeter },
        { &satLed, rectangle (panel::kLamps[panel::kSatLamp].bounds) },
        { &peakLed, rectangle (panel::kLamps[panel::kPeakLamp].bounds) },
    };
    for (const auto& [widget, bounds] : displays)
    {
        content.addAndMakeVisible (widget);
        widget->setBounds (bounds);
    }
    satLed.setTooltip (panel::kLamps[panel::kSatLamp].tooltip);
    peakLed.setTooltip (panel::kLamps[panel::kPeakLamp].tooltip);

    // Every control is created, placed and bound as its row of the panel's tables says, in their order.
    for (const auto& row : panel::kKnobs)
        addKnob (*knobs.emplace_back (std::make_unique<juce::Slider>()), row);
    for (const auto& row : panel::kSwitches)
        addSwitch (*rockers.emplace_back (std::make_unique<twgui::RockerSwitch> (row)), row);
    for (const auto& row : panel::kLampButtons)
        addLampButton (*lampButtons.emplace_back (std::make_unique<twgui::LampButton> (row)), row);

    // The oversampling settings are the processor's, not parameters: the menu sets them, and the
    // animation tick shows what the processor holds (a restored state may change it).
    content.addAndMakeVisible (oversamplingButton);
    oversamplingButton.setBounds (twgui::layout::rectangle (panel::kOversamplingButton.bounds));
    oversamplingButton.setTooltip (panel::kOversamplingButton.tooltip);
    oversamplingButton.show (processorRef.oversamplingSettings());
    oversamplingButton.onChange = [this] (const tw::OversamplingSettings& settings) {
        const auto before = processorRef.oversamplingSettings();
        if (settings.realtime == before.realtime && settings.offline == before.offline)
            return;
        processorRef.setOversamplingSettings (settings);
        // No parameter moved, so nothing else tells the host that the project has changed and needs
        // saving (a host that is not told may close it without asking, and the setting is lost).
        processorRef.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
    };

    // A choice parameter's lamp buttons, in the order of its choices, select it together. A tree without
    // the parameter leaves them unbound rather than failing.
    for (std::size_t i = 0; i < tw::kNumParameters; ++i)
    {
        const auto parameter = static_cast<tw::ParameterIndex> (i);
        if (tw::kParameters[i].kind != tw::ParameterKind::choice)
            continue;
        std::vector<juce::Button*> buttons;
        for (int choice = 0; choice < tw::kParameters[i].numChoices(); ++choice)
            buttons.push_back (&lampButton (parameter, choice));
        if (auto* choice = processorRef.parameters.getParameter (tw::idOf (parameter)))
            choiceAttachments.push_back (std::make_unique<twgui::ChoiceButtonsAttachment> (*choice, buttons));
    }
    speedValue = processorRef.parameters.getRawParameterValue (tw::idOf (tw::kSpeed));

    setResizable (true, true);
    setResizeLimits (714, 308, 2040, 880);
    getConstrainer()->setFixedAspectRatio (panelAspectRatio);
    setSize (twgui::layout::panelWidth, twgui::layout::panelHeight);

    startTimerHz (60);
}

TapewellEditor::~TapewellEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);

    // The attachments go before the controls they serve, last created first.
    while (! choiceAttachments.empty())
        choiceAttachments.pop_back();
    while (! buttonAttachments.empty())
        buttonAttachments.pop_back();
    while (! sliderAttachments.empty())
        sliderAttachments.pop_back();
}

juce::Slider& TapewellEditor::knob (tw::ParameterIndex parameter) const
{
    const auto& row = twgui::panel::knobFor (parameter);
    jassert (row.parameter == parameter);
    return *knobs[static_cast<std::size_t> (&row - twgui::panel::kKnobs.data())];
}

twgui::RockerSwitch& TapewellEditor::rocker (tw::ParameterIndex parameter) const
{
    const auto& row = twgui::panel::switchFor (parameter);
    jassert (row.parameter == parameter);
    return *rockers[static_cast<std::size_t> (&row - twgui::panel::kSwitches.data())];
}

twgui::LampButton& TapewellEditor::lampButton (tw::ParameterIndex parameter, int choice) const
{
    const auto& row = twgui::panel::lampButtonFor (parameter, choice);
    jassert (row.parameter == parameter && row.choice == choice);
    return *lampButtons[static_cast<std::size_t> (&row - twgui::panel::kLampButtons.data())];
}

void TapewellEditor::addKnob (juce::Slider& slider, const twgui::panel::Knob& knob)
{
    juce::StringArray scale;
    if (knob.style == twgui::KnobStyle::big)
        for (const auto* label : twgui::panel::kBigKnobScale)
            scale.add (label);

    content.addAndMakeVisible (slider);
    twgui::styleKnob (slider, knob.style, scale);
    slider.setTooltip (knob.tooltip);
    slider.setBounds (twgui::layout::rectangle (knob.bounds));
    const juce::String parameterID (tw::idOf (knob.parameter));
    sliderAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        processorRef.parameters, parameterID, slider));

    // Double-click, or Alt-click, returns the knob to its parameter's default.
    if (auto* parameter = processorRef.parameters.getParameter (parameterID))
        slider.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()));
}

void TapewellEditor::addSwitch (juce::Button& button, const twgui::panel::Switch& rocker)
{
    button.setTooltip (rocker.tooltip);
    content.addAndMakeVisible (button);
    button.setBounds (twgui::layout::rectangle (rocker.bounds));
    buttonAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        processorRef.parameters, tw::idOf (rocker.parameter), button));
}

void TapewellEditor::addLampButton (juce::Button& button, const twgui::panel::LampButton& lamp)
{
    button.setTooltip (lamp.tooltip);
    content.addAndMakeVisible (button);
    button.setBounds (twgui::layout::rectangle (lamp.bounds));
}

juce::AudioProcessorEditor* twgui::createPanelEditor (TapewellProcessor& processor)
{
    return new TapewellEditor (processor);
}

void TapewellEditor::resized()
{
    const float scale = static_cast<float> (getWidth()) / static_cast<float> (twgui::layout::panelWidth);
    content.setTransform (juce::AffineTransform::scale (scale));
    content.setBounds (0, 0, twgui::layout::panelWidth, twgui::layout::panelHeight);
}

void TapewellEditor::timerCallback()
{
    if (! skinReady && twgui::decodedSkin() != nullptr)
    {
        skinReady = true;
        showDecodedSkin();
    }

    animate (juce::Time::getMillisecondCounterHiRes() * 0.001);

    if (repaintsNeedTheTimer())
        if (auto* peer = getPeer())
            peer->performAnyPendingRepaintsNow();
}

void TapewellEditor::showDecodedSkin()
{
    // Every widget paints again from the photographs.
    deck.skinChanged();
    for (auto* child : content.getChildren())
        child->repaint();
}

void TapewellEditor::animate (double nowSeconds)
{
    Published in;
    in.blockCounter = processorRef.blockCounter.load (std::memory_order_relaxed);
    in.recordLevel = processorRef.recordLevel.load (std::memory_order_relaxed);
    in.outputLevel = processorRef.outputLevel.load (std::memory_order_relaxed);
    in.outputPeak = processorRef.outputPeak.exchange (0.0f);
    in.speed = speedValue != nullptr ? speedValue->load (std::memory_order_relaxed) : 1.0f;

    const auto frame = animation.tick (nowSeconds, in);

    recVuMeter.setNeedle (frame.recNeedle);
    playVuMeter.setNeedle (frame.playNeedle);
    satLed.setLit (frame.satLit);
    peakLed.setLit (frame.peakLit);
    if (frame.running)
        deck.advance (frame.reelDelta);
    oversamplingButton.show (processorRef.oversamplingSettings());
}
