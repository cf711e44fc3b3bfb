#include "plugin/PluginProcessor.h"

#include "plugin/EditorFactory.h"
#include "plugin/SavedState.h"
#include "plugin/SwitchParameter.h"
#include "plugin/TableParameter.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
std::unique_ptr<juce::RangedAudioParameter> makeParameter (const tw::ParameterInfo& info)
{
    switch (info.kind)
    {
        case tw::ParameterKind::decibels:
        case tw::ParameterKind::bias:
        case tw::ParameterKind::wowFlutter:
            // A linear range on the parameter's grid.
            return std::make_unique<TableParameter<juce::AudioParameterFloat>> (
                info, juce::NormalisableRange<float> (info.minimum, info.maximum, info.step, 1.0f), info.defaultValue,
                juce::AudioParameterFloatAttributes().withLabel (info.unit));
        case tw::ParameterKind::choice:
        {
            juce::StringArray choices;
            for (int i = 0; i < info.numChoices(); ++i)
                choices.add (info.choices[static_cast<std::size_t> (i)]);
            return std::make_unique<TableParameter<juce::AudioParameterChoice>> (info, choices,
                                                                                 tw::nearestIndex (info.defaultValue));
        }
        case tw::ParameterKind::toggle: return std::make_unique<SwitchParameter> (info);
    }
    return nullptr;
}

// Hosts have prepared plug-ins with a rate of 0 or with an uninitialised value. Such a rate keeps the
// one the engine runs at (48 kHz before any preparation), so audio goes on and the latency the host
// is told stays true. Rates above 1.536 MHz (eight times 192 kHz, beyond any converter) are held
// there, which keeps the delay lines' size and the latency in range.
double usableSampleRate (double requested, double current) noexcept
{
    constexpr double highestRate = 1536000.0;
    if (! (requested > 0.0) || ! std::isfinite (requested))
        return current;
    return std::min (requested, highestRate);
}

} // namespace

TapewellProcessor::TapewellProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, saved_state::rootType, createLayout())
{
    for (std::size_t i = 0; i < tw::kNumParameters; ++i)
        rawValues[i] = parameters.getRawParameterValue (tw::kParameters[i].id);
}

TapewellProcessor::~TapewellProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout TapewellProcessor::createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& info : tw::kParameters)
        layout.add (makeParameter (info));

    return layout;
}

tw::TapeParams TapewellProcessor::readParams() const noexcept
{
    tw::ParameterValues values;
    for (std::size_t i = 0; i < tw::kNumParameters; ++i)
        values[i] = rawValues[i]->load (std::memory_order_relaxed);
    return tw::toTapeParams (values);
}

const juce::String TapewellProcessor::getName() const
{
    return JucePlugin_Name;
}

tw::OversamplingSettings TapewellProcessor::oversamplingSettings() const noexcept
{
    tw::OversamplingSettings settings;
    settings.realtime = tw::oversamplingOf (realtimeOversampling.load (std::memory_order_relaxed));
    settings.offline = offlineOversampling.load (std::memory_order_relaxed); // checked when it was set
    return settings;
}

void TapewellProcessor::setOversamplingSettings (const tw::OversamplingSettings& settings) noexcept
{
    realtimeOversampling.store (tw::indexOf (tw::oversamplingOf (tw::indexOf (settings.realtime))),
                                std::memory_order_relaxed);
    offlineOversampling.store (settings.offline < 0 ? tw::OversamplingSettings::sameAsRealtime
                                                    : tw::indexOf (tw::oversamplingOf (settings.offline)),
                               std::memory_order_relaxed);
}

void TapewellProcessor::prepareToPlay (double sampleRate, int)
{
    engine.setOversampling (oversamplingSettings().forBlock (isNonRealtime()));
    engine.prepare (usableSampleRate (sampleRate, engine.sampleRate));
    engine.params = readParams();
    engine.reset(); // gains start at their targets: no ramp when playback starts
    bypass.prepare (engine.sampleRate);
    setLatencySamples (bypass.latencySamples());
}

void TapewellProcessor::releaseResources() {}

void TapewellProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    render (buffer, false);
}

void TapewellProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    render (buffer, true);
}

void TapewellProcessor::render (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int outputChannels = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());
    for (int channel = getTotalNumInputChannels(); channel < outputChannels; ++channel)
        buffer.clear (channel, 0, numSamples);

    engine.params = readParams();
    engine.setOversampling (oversamplingSettings().forBlock (isNonRealtime()));
    bypass.process (engine, buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples, bypassed);

    recordLevel.store (engine.lastRecordRms, std::memory_order_relaxed);
    outputLevel.store (engine.lastOutputRms, std::memory_order_relaxed);

    const float peak = engine.lastPeak;
    float stored = outputPeak.load();
    while (peak > stored && ! outputPeak.compare_exchange_weak (stored, peak))
    {}

    blockCounter.fetch_add (1);
}

double TapewellProcessor::getTailLengthSeconds() const
{
    return 0.0;
}
bool TapewellProcessor::acceptsMidi() const
{
    return false;
}
bool TapewellProcessor::producesMidi() const
{
    return false;
}

juce::AudioProcessorEditor* TapewellProcessor::createEditor()
{
    return twgui::createPanelEditor (*this);
}
bool TapewellProcessor::hasEditor() const
{
    return true;
}

int TapewellProcessor::getNumPrograms()
{
    return 1;
}
int TapewellProcessor::getCurrentProgram()
{
    return 0;
}
void TapewellProcessor::setCurrentProgram (int) {}
const juce::String TapewellProcessor::getProgramName (int)
{
    return {};
}
void TapewellProcessor::changeProgramName (int, const juce::String&) {}

void TapewellProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    const auto state = parameters.copyState();
    if (const auto xml = state.createXml())
    {
        tw::forEachSavedSetting (oversamplingSettings(), [&] (const char* key, std::string_view name) {
            xml->setAttribute (key, juce::String (std::string (name)));
        });
        copyXmlToBinary (*xml, destination);
    }
}

void TapewellProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto restored = saved_state::read (data, sizeInBytes);
    if (! restored.isValid())
        return;

    // The oversampling settings are the root's attributes, the default where a state has none or one
    // this version does not know; they leave the tree, which holds the parameters alone.
    tw::OversamplingSettings settings;
    const juce::Identifier realtimeKey (tw::kRealtimeOversamplingKey), offlineKey (tw::kOfflineOversamplingKey);
    if (! tw::parseOversampling (restored.getProperty (realtimeKey).toString().toStdString(), settings.realtime))
        settings.realtime = tw::Oversampling::x4;
    if (! tw::parseOffline (restored.getProperty (offlineKey).toString().toStdString(), settings.offline))
        settings.offline = tw::OversamplingSettings::sameAsRealtime;
    restored.removeProperty (realtimeKey, nullptr);
    restored.removeProperty (offlineKey, nullptr);

    // The framework writes a parameter's value into the tree only when the restore changed it, so a
    // stored value off the grid would be saved again as it came whenever it snaps to the value the
    // parameter already had. Each connected child is given the value the parameter will hold, in the
    // framework's own form, so that the next save holds exactly what the plug-in holds. A stored value
    // that is no number ("nan") keeps the value the parameter holds, as one from the host does.
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            auto child = restored.getChildWithProperty (saved_state::idAttribute, ranged->paramID);
            if (child.hasProperty (saved_state::valueAttribute))
            {
                const auto stored = static_cast<float> (child.getProperty (saved_state::valueAttribute));
                const auto normalised = std::isnan (stored) ? ranged->getValue() : ranged->convertTo0to1 (stored);
                child.setProperty (saved_state::valueAttribute,
                                   static_cast<double> (ranged->convertFrom0to1 (normalised)), nullptr);
            }
        }
    saved_state::replaceNonNumbers (restored);

    // A parameter that the restored data does not mention keeps its current value. The framework
    // would append an empty child for it and thereby reset the parameter to its default, so the
    // child is appended here with the current value, in the order the framework appends (by ID).
    juce::StringArray missing;
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (! saved_state::namesParameter (restored, ranged->paramID))
                missing.add (ranged->paramID);
    missing.sort (false);

    for (const auto& id : missing)
    {
        juce::ValueTree child (saved_state::paramType);
        child.setProperty (saved_state::idAttribute, id, nullptr);
        child.setProperty (saved_state::valueAttribute, parameters.getRawParameterValue (id)->load(), nullptr);
        restored.appendChild (child, nullptr);
    }

    if (! saved_state::survivesWriting (restored))
        return;

    setOversamplingSettings (settings);
    parameters.replaceState (restored);
}

bool TapewellProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainOutput = layouts.getMainOutputChannelSet();
    if (mainOutput != juce::AudioChannelSet::mono() && mainOutput != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == mainOutput;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TapewellProcessor();
}
