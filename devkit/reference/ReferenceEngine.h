// The straightforward per-sample engine the fast one is measured against: the same algorithm, written
// sample by sample exactly as it reads, with std::pow and std::sin. It lives beside the tests and the
// benchmark and is never shipped.
//
// What it shares with the engine is what the two must agree on by construction: the parameters, the
// tables, the design step (tw::designForRate, tw::designTape: every coefficient and constant), the
// FIR taps, the random generator, and the state a channel and the engine carry with its preparation,
// reset, redesign, cutting of blocks into sub-blocks and meters (tw::BasicChannelState,
// tw::BasicOversampler, tw::EngineState). What it writes itself is the processing of a sub-block, so
// that a fault in the engine's vector loops, its oversampler's working lines or its running of two
// channels side by side shows up as a difference; the design step is checked against the nominal
// figures by the engine's own tests.
#pragma once

#include "engine/ChannelState.h"
#include "engine/EngineState.h"
#include "engine/Oversampler.h"

#include <array>
#include <cstdint>
#include <vector>

namespace reference
{
using tw::TapeParams;
using tw::kSpeeds;
using tw::kFormulas;
using tw::nextRandom;

// A designed biquad run one sample at a time: transposed direct form II in double precision.
double filter (tw::Biquad& biquad, double x) noexcept;
float filterFloat (tw::Biquad& biquad, float x) noexcept;

// One 2x stage with the engine's taps, run sample by sample. Each direction keeps its input in a ring
// stored twice in a row, so that the newest ring-length samples always lie contiguous, newest first,
// from where the newest sample went.
struct FirStage2x
{
    tw::FirTaps filter;
    std::vector<float> inputRing, decimationRing;
    int inputNewest = 0, decimationNewest = 0;

    // Allocates: preparation time only. An even request designs the next odd length (but for a stage
    // before the averaged saturation, FirStageDesign::beforeSteps).
    void design (int numTaps, double beta, double cutoff, bool beforeSteps = false);

    // Forgets all input without redesigning.
    void clearHistory() noexcept;

    // Polyphase interpolation of `count` samples into 2 * count samples.
    void interpolate (const float* input, float* output, int count) noexcept;

    // Filters 2 * count samples and keeps every even-indexed result.
    void decimate (const float* input, float* output, int count) noexcept;

    // The newest input, newest first: as many samples as a polyphase branch has taps (interpolation),
    // or as the whole filter has (decimation).
    const float* interpolationHistory() const noexcept { return inputRing.data() + inputNewest; }
    const float* decimationHistory() const noexcept { return decimationRing.data() + decimationNewest; }
};

// The engine's stages, base rate -> 2x -> 4x (-> 8x -> 16x) and back, each run sample by sample.
using Oversampler = tw::BasicOversampler<FirStage2x>;

// Advances a generator one sample, with std::sin, and returns the modulation in samples (before the
// transport amount).
float advance (tw::TransportGenerator& generator) noexcept;

// The engine's state and preparation (tw::EngineState) around channels with the oversampler above, and
// processing of its own.
class TapeEngine : public tw::ProcessMeters, public tw::EngineState<tw::BasicChannelState<Oversampler>>
{
public:
    using Channel = tw::BasicChannelState<Oversampler>;

    // Indices into `smoothed`.
    enum Smoothed
    {
        inputGain = 0,
        outputGain = 1,
        recordDrive = 2,
        transportAmount = 3
    };

    void prepare (double sampleRate); // allocates
    void reset() noexcept;
    void updateCoefficients() noexcept { EngineState::updateCoefficients (params); }
    void computeControlSignals (int count) noexcept;
    void processChannel (Channel& channel, float* samples, int count, std::size_t channelIndex) noexcept;
    void process (float* const* channelData, int numChannels, int numSamples) noexcept;

    // The three sections of the channel chain, in the order processChannel runs them. The transport
    // section returns the record energy, the reproduce section the output energy and raises `peak`.
    double runTransport (Channel& channel, float* samples, int count) noexcept;
    void runTape (Channel& channel, float* samples, int count) noexcept;
    double runReproduce (Channel& channel, float* samples, int count, float& peak) noexcept;

    // A channel's running tape section over a sub-block, or while a change of oversampling is under way
    // and `incoming` is set its incoming one.
    void runTapeSection (Channel& channel, bool incoming, float* samples, int count) noexcept;

    // The biased soft-saturation law for one driven sample `o` at record drive `drive`.
    static float saturate (float o, float drive, const tw::SaturationLaw& law) noexcept;
    // At 8x: the law averaged over the step from `previous` to `o`, its antiderivative's difference
    // quotient (the law at the midpoint for a step below model::antiderivativeStepFloor).
    static float saturateStep (float previous, float o, float drive, const tw::SaturationLaw& law) noexcept;

    TapeParams params;
};

} // namespace reference
