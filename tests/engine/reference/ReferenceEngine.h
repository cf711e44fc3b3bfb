// The straightforward per-sample engine the fast one is measured against: the same algorithm, written
// sample by sample exactly as it reads, with std::pow and std::sin. It lives beside the tests and the
// benchmark and is never shipped. Parameters, tables and the random generator are the engine's own.
#pragma once

#include "TapeEngine.h"

#include <array>
#include <cstdint>
#include <vector>

namespace reference
{
using tw::TapeParams;
using tw::kSpeeds;
using tw::kFormulas;
using tw::speedRow;
using tw::formulaRow;
using tw::nextRandom;

// One 2x stage of the oversampler: a Kaiser-windowed sinc low-pass, split into the two polyphase
// branches that interpolation uses. Both history rings are stored twice in a row so that the most
// recent ring-length samples always lie contiguous, newest first, from the ring position.
struct FirStage2x
{
    int numTaps = 1;
    int phaseLength = 1;
    int upPosition = 0;
    int downPosition = 0;
    std::vector<float> taps;
    std::vector<float> evenTaps;
    std::vector<float> oddTaps;
    std::vector<float> upHistory;
    std::vector<float> downHistory;

    // Allocates: preparation time only. An even request designs the next odd length.
    void design (int numTaps, double beta, double cutoff);

    // Zeroes both rings and positions without redesigning.
    void clearHistory() noexcept;

    // Polyphase interpolation of `count` samples into 2 * count samples.
    void interpolate (const float* input, float* output, int count) noexcept;

    // Filters 2 * count samples and keeps every even-indexed result.
    void decimate (const float* input, float* output, int count) noexcept;
};

// Modified Bessel function of the first kind, order zero, by its power series (the window's kernel).
double besselI0 (double x) noexcept;

// The raw Kaiser-windowed sinc before normalisation; numTaps as requested (made odd).
std::vector<double> kaiserSinc (int numTaps, double beta, double cutoff);

// Base rate -> 2x (95 taps) -> 4x (33 taps) and back. Up and down together delay by 55 samples.
struct Oversampler4x
{
    static constexpr int maxBlock = 256;
    static constexpr int latency = 55;

    FirStage2x stage1;
    FirStage2x stage2;
    std::vector<float> buffer2x;
    std::vector<float> buffer4x;

    void prepare();                     // allocates
    void reset() noexcept;              // clears the rings

    // Returns buffer4x, whose first 4 * count samples then hold the 4x signal. count <= 256.
    float* up (const float* input, int count) noexcept;

    // Brings the first 4 * count samples of buffer4x back down into `output`.
    void down (float* output, int count) noexcept;
};

// Double-precision biquad, transposed direct form II, a0 divided out.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    double process (double x) noexcept
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    float processFloat (float x) noexcept { return static_cast<float> (process (x)); }

    void clearState() noexcept { z1 = z2 = 0.0; }

    // Cookbook designs; frequency in Hz, gain in dB where it applies.
    void setHighShelf (double frequency, double q, double gainDb, double rate) noexcept;
    void setHighShelfA (double frequency, double q, double amplitude, double rate) noexcept;
    void setLowShelf (double frequency, double q, double gainDb, double rate) noexcept;
    void setPeaking (double frequency, double q, double gainDb, double rate) noexcept;
    void setLowPass (double frequency, double q, double rate) noexcept;
    void setHighPass (double frequency, double q, double rate) noexcept;

private:
    void setNormalised (double nb0, double nb1, double nb2, double na0, double na1, double na2) noexcept;
};

// Wow, flutter and random drift: the shared generator and each channel's own run this same process.
struct TransportGenerator
{
    double sampleRate = 48000.0;
    std::array<double, 2> phases { 0.0, 1.3 };      // wow, flutter (radians)
    std::array<double, 2> increments { 0.0, 0.0 };
    float wowDepth = 0.0f, flutterDepth = 0.0f, driftDepth = 0.0f;  // samples
    float drift = 0.0f, driftTarget = 0.0f, driftSmoothing = 0.0f;
    int holdCounter = 0;
    std::uint32_t rngState = 0;

    void prepare (double rate, std::uint32_t seed) noexcept;
    void reset() noexcept;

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

    TapeEngine() = default;

    void prepare (double sampleRate);   // allocates
    void reset() noexcept;
    void updateCoefficients() noexcept;
    void computeControlSignals (int count) noexcept;
    void processChannel (Channel& channel, float* samples, int count, unsigned long long channelIndex) noexcept;
    void process (float* const* channelData, int numChannels, int numSamples) noexcept;

    // The three sections of the channel chain, in the order processChannel runs them. The transport
    // section returns the record energy, the reproduce section the output energy and raises `peak`.
    double runTransport (Channel& channel, float* samples, int count) noexcept;
    void runTape (Channel& channel, float* samples, int count) noexcept;
    double runReproduce (Channel& channel, float* samples, int count, float& peak) noexcept;

    // The biased soft-saturation law for one driven sample `o` at record drive `drive`.
    float saturate (float o, float drive) const noexcept;

    bool isPrepared() const noexcept { return prepared; }

    // Rate-dependent constants.
    double sampleRate = 48000.0;
    double oversampledRate = 192000.0;
    int baseDelay = 36;
    float gainSmoothing = 0.0f;
    float hysteresisRelax = 0.0f;
    float dcBlockerPole = 0.0f;
    std::array<float, 4> smoothed { 1.0f, 1.0f, 1.0f, 1.0f };
    float hissAmplitude = 0.0f;
    float hysteresisWidth = 0.0f, hysteresisMix = 0.0f;
    bool coefficientsValid = false;

    TapeParams params;
    TapeParams cachedParams;

    // Saturation law constants.
    float exponent = 2.0f, inverseExponent = 0.5f, biasPoint = 0.5f, normalisation = 1.0f;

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

    // Smoothing targets for the current params, in the order of `Smoothed`.
    std::array<float, 4> controlTargets() const noexcept;

private:
    bool prepared = false;
};


} // namespace reference
