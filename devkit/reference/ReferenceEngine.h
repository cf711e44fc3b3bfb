// The straightforward per-sample engine the fast one is measured against: the same algorithm, written
// sample by sample exactly as it reads, with std::pow and std::sin. It lives beside the tests and the
// benchmark and is never shipped.
//
// What it shares with the engine is what the two must agree on by construction: the parameters, the
// tables, the design step (tw::designForRate, tw::designTape: every coefficient and constant), the
// FIR taps and the random generator. What it writes itself is the processing, so that a fault in the
// engine's vector loops, its oversampler lines or its sub-block scheduling shows up as a difference;
// the design step is checked against the nominal figures by the engine's own tests.
#pragma once

#include "engine/TapeEngine.h"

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
struct Biquad : tw::Biquad
{
    double process (double x) noexcept
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    float processFloat (float x) noexcept { return static_cast<float> (process (x)); }
};

// One 2x stage with the engine's taps, run sample by sample. Each direction keeps its input in a ring
// stored twice in a row, so that the newest ring-length samples always lie contiguous, newest first,
// from where the newest sample went.
struct FirStage2x
{
    tw::FirTaps filter;
    std::vector<float> inputRing, decimationRing;
    int inputNewest = 0, decimationNewest = 0;

    // Allocates: preparation time only. An even request designs the next odd length.
    void design (int numTaps, double beta, double cutoff);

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

// The engine's two stages, base rate -> 2x -> 4x and back.
struct Oversampler4x
{
    static constexpr int maxBlock = tw::Oversampler4x::maxBlock;

    FirStage2x stage1;
    FirStage2x stage2;
    std::vector<float> buffer2x;
    std::vector<float> buffer4x;

    void prepare();                     // allocates
    void reset() noexcept;              // clears the rings

    // Returns buffer4x, whose first 4 * count samples then hold the 4x signal. count <= maxBlock.
    float* up (const float* input, int count) noexcept;

    // Brings the first 4 * count samples of buffer4x back down into `output`.
    void down (float* output, int count) noexcept;
};

// The engine's generator state, advanced one sample at a time with std::sin.
struct TransportGenerator : tw::TransportGenerator
{
    // Advances one sample and returns the modulation in samples (before the transport amount).
    float advance() noexcept;
};

class TapeEngine
{
public:
    static constexpr int maxSubBlock = Oversampler4x::maxBlock;

    struct Channel
    {
        std::vector<float> delayLine;
        int delayMask = 0;
        int writeIndex = 0;
        TransportGenerator generator;
        Oversampler4x oversampler;
        Biquad recordEmphasis, playbackDeEmphasis;
        std::array<float, 3> hysterons { 0.0f, 0.0f, 0.0f };
        Biquad lowCut, headBump, bumpDip, highCut;
        Biquad lfPlayShelf, hfPlayShelf;
        Biquad hissFilter;
        std::uint32_t hissRngState = 0;
        float dcPrevInput = 0.0f, dcPrevOutput = 0.0f;
    };

    // Indices into `smoothed`.
    enum Smoothed { inputGain = 0, outputGain = 1, recordDrive = 2, transportAmount = 3 };

    void prepare (double sampleRate);   // allocates
    void reset() noexcept;
    void updateCoefficients() noexcept;
    void computeControlSignals (int count) noexcept;
    void processChannel (Channel& channel, float* samples, int count, std::size_t channelIndex) noexcept;
    void process (float* const* channelData, int numChannels, int numSamples) noexcept;

    // The three sections of the channel chain, in the order processChannel runs them. The transport
    // section returns the record energy, the reproduce section the output energy and raises `peak`.
    double runTransport (Channel& channel, float* samples, int count) noexcept;
    void runTape (Channel& channel, float* samples, int count) noexcept;
    double runReproduce (Channel& channel, float* samples, int count, float& peak) noexcept;

    // The biased soft-saturation law for one driven sample `o` at record drive `drive`.
    float saturate (float o, float drive) const noexcept;

    tw::RateConstants rate;
    tw::TapeDesign design;
    bool coefficientsValid = false;
    std::array<float, 4> smoothed { 1.0f, 1.0f, 1.0f, 1.0f };

    TapeParams params;
    TapeParams cachedParams;

    TransportGenerator generator;   // shared by both channels
    std::array<Channel, 2> channels;

    std::array<float, maxSubBlock> inputGainCurve {};
    std::array<float, maxSubBlock> outputGainCurve {};
    std::array<float, maxSubBlock> driveCurve {};
    std::array<float, maxSubBlock> modulationCurve {};

    std::array<double, 2> recordEnergy { 0.0, 0.0 };
    std::array<double, 2> outputEnergy { 0.0, 0.0 };
    float blockPeak = 0.0f;

    float lastRecordRms = 0.0f, lastOutputRms = 0.0f, lastPeak = 0.0f;

private:
    bool prepared = false;
};

} // namespace reference
