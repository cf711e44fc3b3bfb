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
    // stepOversampling's change-over, or at once at the next prepare or reset.
    Oversampling requestedOversampling = Oversampling::x4;

    // Where a change of oversampling stands, with the samples left in that phase: none, or the incoming
    // tape section (each channel's `incoming`, at incomingRate with incomingDesign's coefficients)
    // running unheard beside the running one while its stages and filters settle, or the two
    // crossfading. While a change is under way, transport reads the delay line a second time at the
    // incoming rest delay into incomingSamples, the incoming tape section runs on that, and while they
    // crossfade crossfadeCurve holds the incoming section's gain for each sample of the sub-block.
    enum class Change
    {
        none,
        settling,
        crossfading
    };
    Change change = Change::none;
    int changeLeft = 0;
    RateConstants incomingRate;
    TapeDesign incomingDesign; // made for cachedParams at incomingRate, valid when incomingValid
    bool incomingValid = false;
    std::array<Curve, 2> incomingSamples {};
    Curve crossfadeCurve {};

    // The oversampling to run: the next process call changes over to it, prepare and reset at once.
    // Allocates nothing.
    void setOversampling (Oversampling oversampling) noexcept
    {
        requestedOversampling = oversamplingOf (indexOf (oversampling));
    }

    // Whether a change of oversampling is under way: the incoming tape section runs.
    bool changing() const noexcept { return change != Change::none; }

    // Allocates. The design is made again at the next updateCoefficients; resetState is to follow.
    void prepareState (double sampleRate)
    {
        rate = designForRate (sampleRate, requestedOversampling);
        generator.prepare (sampleRate, model::sharedSeed);
        for (std::size_t c = 0; c < channels.size(); ++c)
            channels[c].prepare (rate, c);
        coefficientsValid = false;
        change = Change::none;
        prepared = true;
    }

    // Clears the signal state and sets the smoothed controls straight to their targets.
    void resetState (const TapeParams& params) noexcept
    {
        change = Change::none;
        changeLeft = 0;
        if (rate.oversampling != effectiveOversampling (requestedOversampling, rate.sampleRate))
        {
            rate = designForRate (rate.sampleRate, requestedOversampling);
            for (auto& ch : channels)
                ch.oversampler.select (rate.oversampling);
            coefficientsValid = false;
        }
        generator.reset();
        for (auto& ch : channels)
            ch.reset();
        smoothed = controlTargets (params);
    }

    // Redesigns when a slow parameter moved since the last design, and designs the incoming tape
    // section for its rate when a change of oversampling is under way.
    void updateCoefficients (const TapeParams& params) noexcept
    {
        if (! coefficientsValid || needsRedesign (params, cachedParams))
        {
            design = designTape (params, rate.sampleRate, rate.oversampling);
            for (std::size_t c = 0; c < channels.size(); ++c)
                channels[c].apply (design, c);
            generator.apply (design.sharedGenerator);

            cachedParams = params;
            coefficientsValid = true;
            incomingValid = false;
        }
        if (changing() && ! incomingValid)
        {
            incomingDesign = designTape (cachedParams, rate.sampleRate, incomingRate.oversampling);
            for (auto& ch : channels)
                ch.incoming.apply (incomingDesign.filters);
            incomingValid = true;
        }
    }

    // Before a sub-block: starts, advances or ends a change of oversampling, and returns how many of
    // the `wanted` samples the sub-block may take so that it lies in one phase of the change; fills
    // crossfadeCurve for them when the phase crossfades. A request that comes during a change waits for
    // its end (settling and crossfading take a fixed, short time), and the next change then starts if
    // the request still differs from what runs: the newest request runs at most two changes later.
    // Allocates nothing.
    int stepOversampling (int wanted) noexcept
    {
        if (change == Change::none)
        {
            const auto next = effectiveOversampling (requestedOversampling, rate.sampleRate);
            if (rate.oversampling == next)
                return wanted;
            incomingRate = designForRate (rate.sampleRate, next);
            for (auto& ch : channels)
                ch.beginIncoming (incomingRate.oversampling);
            incomingValid = false;
            change = Change::settling;
            changeLeft = rate.oversamplingSettle;
        }
        while (changeLeft == 0)
        {
            if (change == Change::settling)
            {
                change = Change::crossfading;
                changeLeft = rate.oversamplingCrossfade;
            }
            else
            {
                // The incoming section, now the only one heard, becomes the running one.
                rate = incomingRate;
                design = incomingDesign;
                for (auto& ch : channels)
                    ch.takeIncoming();
                change = Change::none;
                return stepOversampling (wanted);
            }
        }

        const int length = std::min (wanted, changeLeft);
        if (change == Change::crossfading)
            for (int i = 0; i < length; ++i)
            {
                // A raised cosine from the running section to the incoming one, reaching the incoming
                // alone at its last sample.
                const double x = static_cast<double> (rate.oversamplingCrossfade - changeLeft + i + 1)
                                 / rate.oversamplingCrossfade;
                crossfadeCurve[static_cast<std::size_t> (i)] = static_cast<float> (0.5 - 0.5 * std::cos (math::pi * x));
            }
        changeLeft -= length;
        return length;
    }

    // The incoming tape section's output `incoming` of a channel's sub-block of `count` samples joins
    // the running section's `samples` while they crossfade, with equal gains summing to one: the two
    // outputs agree to a few parts in 1e5 and come out at the same sample in every oversampling, so the
    // level holds. Unheard while it settles.
    void crossfadeTape (float* samples, const float* incoming, int count) const noexcept
    {
        if (change != Change::crossfading)
            return;
        for (int i = 0; i < count; ++i)
        {
            const float g = crossfadeCurve[static_cast<std::size_t> (i)];
            samples[i] = samples[i] * (1.0f - g) + incoming[i] * g;
        }
    }

    // The second reading of the delay line while a change is under way, for the channel at `index`.
    float* incomingReading (std::size_t index) noexcept { return incomingSamples[index].data(); }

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
