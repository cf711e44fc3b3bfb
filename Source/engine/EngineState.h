// What a tape engine carries from block to block, and the preparation and block handling around it:
// the rate's constants, the current design and the parameters it was made for, the smoothed controls
// with their curves over the current sub-block, the shared transport generator, the two channels and
// the meters. Both the engine and the reference engine (devkit/reference) are built on it, so that they
// prepare, reset, redesign, cut blocks and meter alike by construction and differ only in how they
// process a sub-block.
#pragma once

#include "MathConstants.h"
#include "Oversampler.h"
#include "TapeDesign.h"
#include "TransportGenerator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace tw
{

// The meters of the last process call: each channel's record (after the drive) and output energy,
// and the RMS and peak over the call, the louder channel's.
struct ProcessMeters
{
    std::array<double, 2> recordEnergy { 0.0, 0.0 };
    std::array<double, 2> outputEnergy { 0.0, 0.0 };
    float lastRecordRms = 0.0f, lastOutputRms = 0.0f, lastPeak = 0.0f;

    // From the energies the call summed over numSamples samples and its peak: no RMS for no channel,
    // the first channel's alone for a mono call.
    void finish (float peak, int numChannels, int numSamples) noexcept;
};

template <class Channel> struct EngineState
{
    // The longest sub-block: the oversampler's block.
    static constexpr int maxSubBlock = Oversampler::maxBlock;
    using Curve = std::array<float, static_cast<std::size_t> (maxSubBlock)>;

    RateConstants rate;
    TapeDesign design; // made for cachedParams, valid when coefficientsValid
    TapeParams cachedParams;
    bool coefficientsValid = false;

    std::array<float, 4> smoothed { 1.0f, 1.0f, 1.0f, 1.0f }; // in the order of controlTargets

    TransportGenerator generator; // shared by both channels
    std::array<Channel, 2> channels;

    // The controls over the current sub-block, one value per sample.
    Curve inputGainCurve {};
    Curve outputGainCurve {};
    Curve driveCurve {};
    Curve modulationCurve {};

    float blockPeak = 0.0f; // of the process call so far
    bool prepared = false;

    // The oversampling asked for; rate.oversampling is the one running. A change takes effect through
    // the fades of changeOversampling, or at once at the next prepare or reset.
    Oversampling requestedOversampling = Oversampling::x4;

    // Where a change of oversampling stands: the tape section's output fading out, silent while the
    // chain settles, or fading in, with the samples left in that phase. While a change is under way
    // (fade is not none), fadeCurve holds the gain of each sample of the current sub-block.
    enum class Fade
    {
        none,
        out,
        hold,
        in
    };
    Fade fade = Fade::none;
    int fadeLeft = 0;
    Curve fadeCurve {};

    // The oversampling to run: the next process call changes over to it through the fades, prepare and
    // reset at once. Allocates nothing.
    void setOversampling (Oversampling oversampling) noexcept
    {
        requestedOversampling = oversamplingOf (indexOf (oversampling));
    }

    // Allocates. The design is made again at the next updateCoefficients; resetState is to follow.
    void prepareState (double sampleRate)
    {
        rate = designForRate (sampleRate, requestedOversampling);
        generator.prepare (sampleRate, model::sharedSeed);
        for (std::size_t c = 0; c < channels.size(); ++c)
            channels[c].prepare (rate, c);
        coefficientsValid = false;
        prepared = true;
    }

    // Clears the signal state and sets the smoothed controls straight to their targets.
    void resetState (const TapeParams& params) noexcept
    {
        if (rate.oversampling != effectiveOversampling (requestedOversampling, rate.sampleRate))
            switchOversampling();
        fade = Fade::none;
        fadeLeft = 0;
        generator.reset();
        for (auto& ch : channels)
            ch.reset();
        smoothed = controlTargets (params);
    }

    // Redesigns when a slow parameter moved since the last design.
    void updateCoefficients (const TapeParams& params) noexcept
    {
        if (coefficientsValid && ! needsRedesign (params, cachedParams))
            return;

        design = designTape (params, rate.sampleRate, rate.oversampling);
        for (std::size_t c = 0; c < channels.size(); ++c)
            channels[c].apply (design, c);
        generator.apply (design.sharedGenerator);

        cachedParams = params;
        coefficientsValid = true;
    }

    // The oversampling asked for takes over: the rate's constants, the stages and (at the next
    // updateCoefficients) the tape filters. Allocates nothing.
    void switchOversampling() noexcept
    {
        rate = designForRate (rate.sampleRate, requestedOversampling);
        for (auto& ch : channels)
            ch.oversampler.select (rate.oversampling);
        coefficientsValid = false;
    }

    // Before a sub-block: starts, advances or ends a change of oversampling, and returns how many of
    // the `wanted` samples the sub-block may take so that it lies in one phase of the change; fills
    // fadeCurve for them when the phase fades.
    int stepOversampling (int wanted) noexcept
    {
        if (fade == Fade::none)
        {
            if (rate.oversampling == effectiveOversampling (requestedOversampling, rate.sampleRate))
                return wanted;
            fade = Fade::out;
            fadeLeft = rate.oversamplingFade;
        }
        while (fadeLeft == 0)
        {
            if (fade == Fade::out)
            {
                switchOversampling();
                fade = Fade::hold;
                fadeLeft = rate.oversamplingHold;
            }
            else if (fade == Fade::hold)
            {
                fade = Fade::in;
                fadeLeft = rate.oversamplingFade;
            }
            else
            {
                fade = Fade::none;
                return stepOversampling (wanted);
            }
        }

        const int length = std::min (wanted, fadeLeft);
        if (fade == Fade::hold)
            std::fill_n (fadeCurve.begin(), length, 0.0f);
        else
            for (int i = 0; i < length; ++i)
            {
                // The fade's position after this sample, 0 .. 1: out reaches silence and in full level
                // at its last sample.
                const double x = static_cast<double> (rate.oversamplingFade - fadeLeft + i + 1) / rate.oversamplingFade;
                const double rise = 0.5 - 0.5 * std::cos (math::pi * x);
                fadeCurve[static_cast<std::size_t> (i)] = static_cast<float> (fade == Fade::in ? rise : 1.0 - rise);
            }
        fadeLeft -= length;
        return length;
    }

    // The fade of a change of oversampling on the tape section's output, a channel's sub-block of
    // `count` samples (no change when none is under way).
    void applyOversamplingFade (float* samples, int count) const noexcept
    {
        if (fade == Fade::none)
            return;
        for (int i = 0; i < count; ++i)
            samples[i] *= fadeCurve[static_cast<std::size_t> (i)];
    }

    // One channel's sub-block through the chain's three sections, which `engine` runs: runTransport
    // (returns the record energy), runTape, and runReproduce (returns the output energy and raises the
    // peak it is given). The energies go to the engine's meters of the channel at `index`, the peak to
    // blockPeak.
    template <class Engine>
    void runChain (Engine& engine, Channel& ch, float* samples, int count, std::size_t index) noexcept
    {
        if (count <= 0)
            return;

        float peak = 0.0f;
        engine.recordEnergy[index] += engine.runTransport (ch, samples, count);
        engine.runTape (ch, samples, count);
        engine.outputEnergy[index] += engine.runReproduce (ch, samples, count, peak);
        blockPeak = std::max (blockPeak, peak);
    }

    // One process call of up to two channels (channels beyond the second are left alone): the meters
    // cleared, and when there are samples and the state is prepared, `subBlock (start, length,
    // channels)` for each sub-block of at most maxSubBlock samples, the design brought up to date
    // before each; then the meters from what the sub-blocks added to the energies and to blockPeak.
    template <class SubBlock>
    void processCall (const TapeParams& params, ProcessMeters& meters, int numChannels, int numSamples,
                      SubBlock&& subBlock) noexcept
    {
        const int channelCount = std::clamp (numChannels, 0, 2);
        meters.recordEnergy = { 0.0, 0.0 };
        meters.outputEnergy = { 0.0, 0.0 };
        blockPeak = 0.0f;

        if (numSamples <= 0 || ! prepared)
        {
            meters.lastRecordRms = meters.lastOutputRms = meters.lastPeak = 0.0f;
            return;
        }

        for (int start = 0; start < numSamples;)
        {
            const int length = stepOversampling (std::min (numSamples - start, maxSubBlock));
            updateCoefficients (params);
            subBlock (start, length, channelCount);
            start += length;
        }
        meters.finish (blockPeak, numChannels, numSamples);
    }
};

} // namespace tw
