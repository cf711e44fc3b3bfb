// The plug-in as the host sees it: thirteen parameters, the audio callback that feeds the tape
// engine, the four values published for the meters, the oversampling settings, and the saved state.
#pragma once

#include "shared/LatencyBypass.h"
#include "shared/OversamplingSettings.h"
#include "shared/ParameterTable.h"
#include "gui/SkinUser.h"
#include "engine/TapeEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class TapewellProcessor : public juce::AudioProcessor
{
public:
    TapewellProcessor();
    ~TapewellProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    // The host's bypass: the input delayed by the reported latency, crossfaded in and out.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    // The engine's parameter snapshot, from one atomic load per parameter.
    tw::TapeParams readParams() const noexcept;

    juce::AudioProcessorValueTreeState parameters;

    // Published for the editor's meters; linear, 1.0 = full scale. The audio thread overwrites the
    // two levels every block and only ever raises the peak; a reader takes the peak by exchanging
    // it with 0, so every peak between two reads is seen exactly once.
    std::atomic<float> recordLevel { 0.0f };
    std::atomic<float> outputLevel { 0.0f };
    std::atomic<float> outputPeak { 0.0f };
    std::atomic<int> blockCounter { 0 };

    tw::TapeEngine engine;

    // The two oversampling settings, saved with the state but no parameters. Any thread may set them;
    // the audio thread takes them at the start of every block (the offline one when the host renders
    // offline), and the engine fades a change in.
    tw::OversamplingSettings oversamplingSettings() const noexcept;
    void setOversamplingSettings (const tw::OversamplingSettings& settings) noexcept;

private:
    void render (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept;

    // The thirteen raw values the audio thread reads, in the parameter table's order.
    std::array<std::atomic<float>*, tw::kNumParameters> rawValues {};
    tw::LatencyBypass bypass;
    twgui::SkinUser skinUser;
    std::atomic<int> realtimeOversampling { 0 };
    std::atomic<int> offlineOversampling { tw::OversamplingSettings::sameAsRealtime };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TapewellProcessor)
};
