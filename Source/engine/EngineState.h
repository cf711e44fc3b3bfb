// What a tape engine carries from block to block, and the preparation and block handling around it:
// the rate's constants, the current design and the parameters it was made for, the smoothed controls
// with their curves over the current sub-block, the shared transport generator, the two channels and
// the meters. Both the engine and the reference engine (devkit/reference) are built on it, so that they
// prepare, reset, redesign, cut blocks and meter alike by construction and differ only in how they
// process a sub-block.
#pragma once

#include "Oversampler.h"
#include "TapeDesign.h"
#include "TransportGenerator.h"

#include <algorithm>
#include <array>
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
    static constexpr int maxSubBlock = Oversampler4x::maxBlock;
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

    // Allocates. The design is made again at the next updateCoefficients; resetState is to follow.
    void prepareState (double sampleRate)
    {
        rate = designForRate (sampleRate);
        generator.prepare (sampleRate, model::sharedSeed);
        for (std::size_t c = 0; c < channels.size(); ++c)
            channels[c].prepare (rate, c);
        coefficientsValid = false;
        prepared = true;
    }

    // Clears the signal state and sets the smoothed controls straight to their targets.
    void resetState (const TapeParams& params) noexcept
    {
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

        design = designTape (params, rate.sampleRate);
        for (std::size_t c = 0; c < channels.size(); ++c)
            channels[c].apply (design, c);
        generator.apply (design.sharedGenerator);

        cachedParams = params;
        coefficientsValid = true;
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

        for (int start = 0; start < numSamples; start += maxSubBlock)
        {
            const int length = std::min (numSamples - start, maxSubBlock);
            updateCoefficients (params);
            subBlock (start, length, channelCount);
        }
        meters.finish (blockPeak, numChannels, numSamples);
    }
};

} // namespace tw
