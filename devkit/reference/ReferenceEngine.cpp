#include "ReferenceEngine.h"

#include <algorithm>
#include <cmath>

namespace reference
{

namespace model = tw::model;
using tw::math::twoPi;

//==============================================================================
void FirStage2x::design (int requestedTaps, double beta, double cutoff)
{
    filter = tw::designFirTaps (requestedTaps, beta, cutoff);
    inputRing.assign (2 * filter.evenTaps.size(), 0.0f);
    decimationRing.assign (2 * filter.taps.size(), 0.0f);
    clearHistory();
}

void FirStage2x::clearHistory() noexcept
{
    std::fill (inputRing.begin(), inputRing.end(), 0.0f);
    std::fill (decimationRing.begin(), decimationRing.end(), 0.0f);
    inputNewest = 0;
    decimationNewest = 0;
}

namespace
{
// Puts x into a ring of `length` slots stored twice in a row, one slot before the newest so far.
void pushNewest (std::vector<float>& ring, int& newest, float x) noexcept
{
    const int length = static_cast<int> (ring.size() / 2);
    newest = newest == 0 ? length - 1 : newest - 1;
    ring[static_cast<size_t> (newest)] = x;
    ring[static_cast<size_t> (newest + length)] = x;
}
} // namespace

void FirStage2x::interpolate (const float* input, float* output, int count) noexcept
{
    const size_t branchLength = filter.evenTaps.size();
    for (int i = 0; i < count; ++i)
    {
        pushNewest (inputRing, inputNewest, input[i]);
        const float* recent = interpolationHistory();
        float evenSum = 0.0f, oddSum = 0.0f;
        for (size_t j = 0; j < branchLength; ++j)
        {
            evenSum += recent[j] * filter.evenTaps[j];
            oddSum += recent[j] * filter.oddTaps[j];
        }
        output[2 * i] = evenSum;
        output[2 * i + 1] = oddSum;
    }
}

void FirStage2x::decimate (const float* input, float* output, int count) noexcept
{
    const size_t length = filter.taps.size();
    for (int j = 0; j < count; ++j)
    {
        pushNewest (decimationRing, decimationNewest, input[2 * j]);
        const float* recent = decimationHistory();
        float sum = 0.0f;
        for (size_t k = 0; k < length; ++k)
            sum += filter.taps[k] * recent[k];
        output[j] = sum;
        pushNewest (decimationRing, decimationNewest, input[2 * j + 1]);
    }
}

//==============================================================================
void Oversampler4x::prepare()
{
    const auto& first = tw::Oversampler4x::firstStage;
    const auto& second = tw::Oversampler4x::secondStage;
    stage1.design (first.taps, first.beta, first.cutoff);
    stage2.design (second.taps, second.beta, second.cutoff);
    buffer2x.assign (2 * maxBlock, 0.0f);
    buffer4x.assign (4 * maxBlock, 0.0f);
}

void Oversampler4x::reset() noexcept
{
    stage1.clearHistory();
    stage2.clearHistory();
}

float* Oversampler4x::up (const float* input, int count) noexcept
{
    if (count > 0)
    {
        stage1.interpolate (input, buffer2x.data(), count);
        stage2.interpolate (buffer2x.data(), buffer4x.data(), 2 * count);
    }
    return buffer4x.data();
}

void Oversampler4x::down (float* output, int count) noexcept
{
    if (count <= 0)
        return;
    stage2.decimate (buffer4x.data(), buffer2x.data(), 2 * count);
    stage1.decimate (buffer2x.data(), output, count);
}

//==============================================================================
float TransportGenerator::advance() noexcept
{
    phases[0] += increments[0];
    phases[1] += increments[1];

    if (holdCounter < 2)
    {
        driftTarget = nextRandom (rngState);
        holdCounter = holdLength();
    }
    else
    {
        --holdCounter;
    }

    for (auto& phase : phases)
        if (phase > twoPi)
            phase -= twoPi;

    drift += (driftTarget - drift) * driftSmoothing;

    const float flutter = static_cast<float> (std::sin (phases[1]));
    const float wow = static_cast<float> (std::sin (phases[0]));
    return driftDepth * drift + (flutter * flutterDepth + wow * wowDepth);
}

//==============================================================================
void TapeEngine::prepare (double fs)
{
    rate = tw::designForRate (fs);
    generator.prepare (fs, model::sharedSeed);

    for (size_t c = 0; c < channels.size(); ++c)
    {
        auto& ch = channels[c];
        ch.delayLine.assign (static_cast<size_t> (rate.delayLength), 0.0f);
        ch.delayMask = rate.delayLength - 1;
        ch.writeIndex = 0;
        ch.oversampler.prepare();
        ch.generator.prepare (fs, model::driftSeeds[c]);
        ch.hissRngState = model::hissSeeds[c];
    }

    coefficientsValid = false;
    prepared = true;
    reset();
}

void TapeEngine::reset() noexcept
{
    generator.reset();

    for (auto& ch : channels)
    {
        std::fill (ch.delayLine.begin(), ch.delayLine.end(), 0.0f);
        ch.writeIndex = 0;
        ch.oversampler.reset();
        ch.generator.reset();
        for (auto* b : { &ch.recordEmphasis, &ch.playbackDeEmphasis, &ch.lowCut, &ch.headBump, &ch.bumpDip,
                         &ch.highCut, &ch.lfPlayShelf, &ch.hfPlayShelf, &ch.hissFilter })
            b->clearState();
        ch.hysterons = { 0.0f, 0.0f, 0.0f };
        ch.dcPrevInput = 0.0f;
        ch.dcPrevOutput = 0.0f;
    }

    smoothed = tw::controlTargets (params);
}

void TapeEngine::updateCoefficients() noexcept
{
    if (coefficientsValid && ! tw::needsRedesign (params, cachedParams))
        return;

    design = tw::designTape (params, rate.sampleRate);
    const auto& f = design.filters;
    for (size_t c = 0; c < channels.size(); ++c)
    {
        auto& ch = channels[c];
        ch.recordEmphasis.setCoefficients (f.recordEmphasis);
        ch.playbackDeEmphasis.setCoefficients (f.playbackDeEmphasis);
        ch.lowCut.setCoefficients (f.lowCut);
        ch.headBump.setCoefficients (f.headBump);
        ch.bumpDip.setCoefficients (f.bumpDip);
        ch.highCut.setCoefficients (f.highCut);
        ch.lfPlayShelf.setCoefficients (f.lfPlayShelf);
        ch.hfPlayShelf.setCoefficients (f.hfPlayShelf);
        ch.hissFilter.setCoefficients (f.hissFilter);
        ch.generator.apply (design.channelGenerators[c]);
    }
    generator.apply (design.sharedGenerator);

    cachedParams = params;
    coefficientsValid = true;
}

void TapeEngine::computeControlSignals (int count) noexcept
{
    const auto targets = tw::controlTargets (params);
    if (count <= 0)
        return;

    for (int i = 0; i < count; ++i)
    {
        for (size_t k = 0; k < smoothed.size(); ++k)
            smoothed[k] += (targets[k] - smoothed[k]) * rate.gainSmoothing;

        inputGainCurve[static_cast<size_t> (i)] = smoothed[inputGain];
        outputGainCurve[static_cast<size_t> (i)] = smoothed[outputGain];
        driveCurve[static_cast<size_t> (i)] = smoothed[recordDrive];
        modulationCurve[static_cast<size_t> (i)] = smoothed[transportAmount] * generator.advance();
    }
}

void TapeEngine::processChannel (Channel& ch, float* samples, int count, std::size_t channelIndex) noexcept
{
    if (count <= 0)
    {
        ch.oversampler.up (samples, count);
        ch.oversampler.down (samples, count);
        return;
    }

    float peak = 0.0f;
    recordEnergy[channelIndex] += runTransport (ch, samples, count);
    runTape (ch, samples, count);
    outputEnergy[channelIndex] += runReproduce (ch, samples, count, peak);
    blockPeak = std::max (blockPeak, peak);
}

double TapeEngine::runTransport (Channel& ch, float* samples, int count) noexcept
{
    const float T = smoothed[transportAmount];
    const float restDelay = static_cast<float> (rate.baseDelay);
    float* line = ch.delayLine.data();
    const int mask = ch.delayMask;
    double recordSum = 0.0;

    for (int i = 0; i < count; ++i)
    {
        const auto n = static_cast<size_t> (i);
        const float m = T * ch.generator.advance();

        // A non-finite sample from upstream would otherwise poison the delay line and every filter
        // state after it until the host prepared us again.
        const float x = std::isfinite (samples[i]) ? samples[i] : 0.0f;
        line[ch.writeIndex] = x * inputGainCurve[n];

        const float D = (modulationCurve[n] + restDelay) + m;
        const float p = static_cast<float> (ch.writeIndex) - D;
        const float g = std::floor (p);
        const float f = p - g;
        const int h = static_cast<int> (g);

        // Catmull-Rom through the four neighbours of the read position.
        const float ym1 = line[(h - 1) & mask];
        const float y0 = line[h & mask];
        const float y1 = line[(h + 1) & mask];
        const float y2 = line[(h + 2) & mask];
        const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
        const float c2 = -0.5f * y2 + (2.0f * y1 + (-2.5f * y0 + ym1));
        const float c1 = 0.5f * (y1 - ym1);
        const float out = ((c3 * f + c2) * f + c1) * f + y0;

        samples[i] = out;
        ch.writeIndex = (ch.writeIndex + 1) & mask;

        const float driven = out * driveCurve[n];
        recordSum += static_cast<double> (driven * driven);
    }
    return recordSum;
}

float TapeEngine::saturate (float o, float drive) const noexcept
{
    const float biasPoint = design.saturation.biasPoint;
    const float exponent = design.saturation.exponent;
    const float inverseExponent = design.saturation.inverseExponent;
    const float normalisation = design.saturation.normalisation;
    const float a = o + biasPoint;
    const float ka = std::pow (std::pow (std::fabs (a), exponent) + 1.0f, -inverseExponent);
    const float b = o - biasPoint;
    const float kb = std::pow (std::pow (std::fabs (b), exponent) + 1.0f, -inverseExponent);
    return (kb * b + ka * a) * 0.5f * normalisation / drive;
}

void TapeEngine::runTape (Channel& ch, float* samples, int count) noexcept
{
    float* over = ch.oversampler.up (samples, count);
    const int overCount = 4 * count;
    const float w = design.hysteresis.width;
    const float mix = design.hysteresis.mix;
    const float halfWidths[3] = { model::hysteronWidths[0] * w, model::hysteronWidths[1] * w, model::hysteronWidths[2] * w };
    const auto& blend = model::hysteronBlend;

    for (int j = 0; j < overCount; ++j)
    {
        const float G = driveCurve[static_cast<size_t> (j / 4)];
        float o = static_cast<float> (ch.recordEmphasis.process (over[j])) * G;

        // Under-bias: three play operators of growing width, each creeping back toward the input.
        if (mix > 0.0f)
        {
            auto& hy = ch.hysterons;
            for (size_t k = 0; k < 3; ++k)
            {
                const float s = hy[k];
                const float q = (o - halfWidths[k] > s) ? o - halfWidths[k] : std::min (o + halfWidths[k], s);
                hy[k] = q + (o - q) * rate.hysteresisRelax;
            }
            o = o + mix * (((blend[0] * hy[0]) + blend[1] * hy[1]) + blend[2] * hy[2] - o);
        }

        over[j] = static_cast<float> (ch.playbackDeEmphasis.process (saturate (o, G)));
    }

    ch.oversampler.down (samples, count);
}

double TapeEngine::runReproduce (Channel& ch, float* samples, int count, float& peak) noexcept
{
    const bool head = params.headResponse;
    const bool hiss = params.hiss;
    const float pole = rate.dcBlockerPole;
    const float limit = model::outputLimit;
    double outputSum = 0.0;

    for (int k = 0; k < count; ++k)
    {
        float u = samples[k];
        if (head)
            u = ch.highCut.processFloat (ch.bumpDip.processFloat (ch.headBump.processFloat (ch.lowCut.processFloat (u))));
        if (hiss)
            u += static_cast<float> (ch.hissFilter.process (nextRandom (ch.hissRngState))) * design.hissAmplitude;
        u = ch.hfPlayShelf.processFloat (ch.lfPlayShelf.processFloat (u));

        const float o = u * outputGainCurve[static_cast<size_t> (k)];
        float y = pole * ch.dcPrevOutput + (o - ch.dcPrevInput);
        ch.dcPrevInput = o;
        ch.dcPrevOutput = y;

        y = (y < -limit) ? -limit : std::min (y, limit);
        samples[k] = y;
        outputSum += static_cast<double> (y * y);
        peak = std::max (peak, std::fabs (y));
    }
    return outputSum;
}

void TapeEngine::process (float* const* channelData, int numChannels, int numSamples) noexcept
{
    const int nc = std::clamp (numChannels, 0, 2);
    recordEnergy = { 0.0, 0.0 };
    outputEnergy = { 0.0, 0.0 };
    blockPeak = 0.0f;

    if (numSamples <= 0 || ! prepared)
    {
        lastRecordRms = lastOutputRms = lastPeak = 0.0f;
        return;
    }

    for (int start = 0; start < numSamples; start += maxSubBlock)
    {
        const int length = std::min (numSamples - start, maxSubBlock);
        updateCoefficients();
        computeControlSignals (length);
        for (int k = 0; k < nc; ++k)
            processChannel (channels[static_cast<size_t> (k)], channelData[k] + start, length,
                            static_cast<std::size_t> (k));
    }

    lastRecordRms = 0.0f;
    lastOutputRms = 0.0f;
    if (nc == 0)
    {
        lastPeak = blockPeak;
        return;
    }

    const auto rms = [numSamples] (double energy) noexcept {
        const float v = static_cast<float> (std::sqrt (energy / numSamples));
        return v > 0.0f ? v : 0.0f;
    };
    float r = rms (recordEnergy[0]);
    float o = rms (outputEnergy[0]);
    if (numChannels != 1)
    {
        r = std::max (rms (recordEnergy[1]), r);
        o = std::max (rms (outputEnergy[1]), o);
    }
    lastRecordRms = r;
    lastOutputRms = o;
    lastPeak = blockPeak;
}

} // namespace reference
