/*
 * Processes audio in place, one sample at a time. Each sub-block first gets its gain, drive and
 * modulation curves, computed once and shared by the channels. Each channel then passes through a
 * modulated delay line, an oversampled hysteresis and saturation section, and the playback filters
 * with a DC blocker and limiter. While the oversampling is changing, the delay line is also read
 * at a second rest delay, and that reading goes through its own tape section before the two are
 * crossfaded. Filters, rings, generators and delay lines carry state from call to call, so samples
 * must arrive in order and only after preparation.
 */
#include "ReferenceEngine.h"

#include <algorithm>
#include <cmath>

namespace reference
{

namespace model = tw::model;
using tw::math::twoPi;

//==============================================================================
double filter (tw::Biquad& b, double x) noexcept
{
    const double y = b.b0 * x + b.z1;
    // z1 needs the z2 left by the previous sample, so it has to be updated before z2 is
    // overwritten.
    b.z1 = b.b1 * x - b.a1 * y + b.z2;
    b.z2 = b.b2 * x - b.a2 * y;
    return y;
}

float filterFloat (tw::Biquad& b, float x) noexcept
{
    // Only the result is rounded to float; the filter's memory stays in double.
    return static_cast<float> (filter (b, x));
}

//==============================================================================
void FirStage2x::design (int requestedTaps, double beta, double cutoff, bool beforeSteps)
{
    filter = tw::designFirTaps (requestedTaps, beta, cutoff, beforeSteps);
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
    // The position walks downwards so that reading upwards from it goes back in time. With length
    // 4 and newest at 0, the next sample goes to slots 3 and 7, and slots 3 to 6 then hold the
    // last four samples without a wrap. The ring must not be empty, or the position becomes -1.
    newest = newest == 0 ? length - 1 : newest - 1;
    ring[static_cast<size_t> (newest)] = x;
    ring[static_cast<size_t> (newest + length)] = x;
}
} // namespace

// Each input sample yields two outputs from the same history, one per branch of taps. The buffers
// must not be the same: the first pass writes output[1] before input[1] has been read.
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
        // The odd sample enters the history without a sum of its own, since its result would be
        // dropped, but the next even result needs it. Writing output[j] first is harmless even in
        // place, because j is below 2j + 1.
        pushNewest (decimationRing, decimationNewest, input[2 * j + 1]);
    }
}

//==============================================================================
float advance (tw::TransportGenerator& g) noexcept
{
    g.phases[0] += g.increments[0];
    g.phases[1] += g.increments[1];

    // A hold length of 5 gives a new target every fifth call: the counter is set to 5, counts down
    // to 1 over four calls, and the fifth draws again.
    if (g.holdCounter < 2)
    {
        g.driftTarget = nextRandom (g.rngState);
        g.holdCounter = g.holdLength();
    }
    else
    {
        --g.holdCounter;
    }

    // One subtraction is enough only while an increment stays below a full turn.
    for (auto& phase : g.phases)
        if (phase > twoPi)
            phase -= twoPi;

    g.drift += (g.driftTarget - g.drift) * g.driftSmoothing;

    const float flutter = static_cast<float> (std::sin (g.phases[1]));
    const float wow = static_cast<float> (std::sin (g.phases[0]));
    return g.driftDepth * g.drift + (flutter * g.flutterDepth + wow * g.wowDepth);
}

//==============================================================================
void TapeEngine::prepare (double fs)
{
    prepareState (fs);
    reset();
}

void TapeEngine::reset() noexcept
{
    resetState (params);
}

void TapeEngine::computeControlSignals (int count) noexcept
{
    const auto targets = tw::controlTargets (params);
    if (count <= 0)
        return;

    // The smoothed values persist between calls and the shared generator advances once per sample
    // here, so this must run exactly once per sub-block, before any channel reads the curves.
    // Running it per channel would make the channels' gains and modulation differ.
    for (int i = 0; i < count; ++i)
    {
        for (size_t k = 0; k < smoothed.size(); ++k)
            smoothed[k] += (targets[k] - smoothed[k]) * rate.gainSmoothing;

        inputGainCurve[static_cast<size_t> (i)] = smoothed[inputGain];
        outputGainCurve[static_cast<size_t> (i)] = smoothed[outputGain];
        driveCurve[static_cast<size_t> (i)] = smoothed[recordDrive];
        modulationCurve[static_cast<size_t> (i)] = smoothed[transportAmount] * advance (generator);
    }
}

void TapeEngine::processChannel (Channel& ch, float* samples, int count, std::size_t channelIndex) noexcept
{
    runChain (*this, ch, samples, count, channelIndex);
}

double TapeEngine::runTransport (Channel& ch, float* samples, int count) noexcept
{
    // This is the value reached at the end of the sub-block, held for the channel's own
    // modulation, whereas modulationCurve already contains the amount smoothed per sample.
    const float T = smoothed[transportAmount];
    const float restDelay = static_cast<float> (rate.restDelay);
    float* line = ch.delayLine.data();
    const int mask = ch.delayMask;
    double recordSum = 0.0;
    // While a change of oversampling is under way, a second reading at the incoming rest delay.
    float* incoming = changing() ? incomingReading (&ch == &channels[1] ? 1 : 0) : nullptr;
    const float incomingRestDelay = static_cast<float> (incomingRate.restDelay);

    // Catmull-Rom through the four neighbours of the read position `rest` samples behind the write
    // position, less the modulation `modulation` and `m`.
    const auto read = [&] (float modulation, float rest, float m) noexcept {
        // The position may be negative, and the mask wraps it. With writeIndex 2 and D = 5.25, p
        // is -3.25, h is -4 and f is 0.75, so the result lies three quarters of the way from y0 to
        // y1. D must stay above 1, or h + 2 passes the newest sample and reaches the oldest one.
        const float D = (modulation + rest) + m;
        const float p = static_cast<float> (ch.writeIndex) - D;
        const float g = std::floor (p);
        const float f = p - g;
        const int h = static_cast<int> (g);
        const float ym1 = line[(h - 1) & mask];
        const float y0 = line[h & mask];
        const float y1 = line[(h + 1) & mask];
        const float y2 = line[(h + 2) & mask];
        const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
        const float c2 = -0.5f * y2 + (2.0f * y1 + (-2.5f * y0 + ym1));
        const float c1 = 0.5f * (y1 - ym1);
        return ((c3 * f + c2) * f + c1) * f + y0;
    };

    for (int i = 0; i < count; ++i)
    {
        const auto n = static_cast<size_t> (i);
        // Drawn once and used by both readings, so that they differ only in rest delay and the
        // generator keeps its pace during a change.
        const float m = T * advance (ch.generator);

        // What is not signal becomes silence (model::signalCeiling): comparisons with NaN are false.
        const float x = samples[i] * inputGainCurve[n];
        line[ch.writeIndex] = std::fabs (x) < model::signalCeiling ? x : 0.0f;

        const float out = read (modulationCurve[n], restDelay, m);
        if (incoming != nullptr)
            incoming[i] = read (modulationCurve[n], incomingRestDelay, m);

        samples[i] = out;
        // Moves on only after both readings, which measure their delay from the sample just
        // written.
        ch.writeIndex = (ch.writeIndex + 1) & mask;

        const float driven = out * driveCurve[n];
        recordSum += static_cast<double> (driven * driven);
    }
    return recordSum;
}

float TapeEngine::saturate (float o, float drive, const tw::SaturationLaw& law) noexcept
{
    const float biasPoint = law.biasPoint;
    const float exponent = law.exponent;
    const float inverseExponent = law.inverseExponent;
    const float normalisation = law.normalisation;
    // Two copies of the soft clipper, shifted by plus and minus the bias point, are averaged,
    // which keeps the curve odd: at o = 0 they cancel. With no bias, exponent 2 and o = 1, ka is
    // 2^(-1/2), about 0.707. Dividing by the drive undoes the gain applied before the call, so the
    // drive must not be zero.
    const float a = o + biasPoint;
    const float ka = std::pow (std::pow (std::fabs (a), exponent) + 1.0f, -inverseExponent);
    const float b = o - biasPoint;
    const float kb = std::pow (std::pow (std::fabs (b), exponent) + 1.0f, -inverseExponent);
    return (kb * b + ka * a) * 0.5f * normalisation / drive;
}

float TapeEngine::saturateStep (float previous, float o, float drive, const tw::SaturationLaw& law) noexcept
{
    const double v0 = previous, v1 = o, step = v1 - v0;
    const double size = std::max ({ 1.0, std::fabs (v0), std::fabs (v1) });
    // For close inputs the difference of two nearly equal antiderivatives loses its digits, and
    // for equal ones the quotient would be 0 / 0. The floor grows with the larger input because
    // rounding error does too.
    if (std::fabs (step) < model::antiderivativeStepFloor * size)
        return saturate (static_cast<float> (0.5 * (v0 + v1)), drive, law);
    const double mean = (tw::saturationAntiderivative (v1, law) - tw::saturationAntiderivative (v0, law)) / step;
    return static_cast<float> (mean) / drive;
}

void TapeEngine::runTapeSection (Channel& ch, bool incoming, float* samples, int count) noexcept
{
    Channel::TapeState& tape = incoming ? ch.incoming : ch;
    const tw::RateConstants& tapeRate = incoming ? incomingRate : rate;
    const tw::TapeDesign& tapeDesign = incoming ? incomingDesign : design;
    // The running and incoming sections both use ch.oversampled as their work buffer, so one must
    // finish its way down before the other starts up.
    float* over = tape.oversampler.up (ch.oversampled, samples, count);
    const int factor = tapeRate.factor();
    const int overCount = factor * count;
    const float w = tapeDesign.hysteresis.width;
    const float mix = tapeDesign.hysteresis.mix;
    const float halfWidths[3] = { model::hysteronWidths[0] * w, model::hysteronWidths[1] * w,
                                  model::hysteronWidths[2] * w };
    const auto& blend = model::hysteronBlend;

    for (int j = 0; j < overCount; ++j)
    {
        // The drive is held over the oversampled steps of one base sample: at factor 4, steps 4 to
        // 7 all use entry 1.
        const float G = driveCurve[static_cast<size_t> (j / factor)];
        float o = static_cast<float> (filter (tape.recordEmphasis, over[j])) * G;

        // Under-bias: three play operators of growing width, each creeping back toward the input.
        if (mix > 0.0f)
        {
            auto& hy = tape.hysterons;
            for (size_t k = 0; k < 3; ++k)
            {
                const float s = hy[k];
                // Clamps the old state to within a half width of the input. With o = 1 and half
                // width 0.25, a state of 0.5 is pulled to 0.75, 2 drops to 1.25, and 1.1 stays.
                // The next line then moves it a fraction of the remaining way to o.
                const float q = (o - halfWidths[k] > s) ? o - halfWidths[k] : std::min (o + halfWidths[k], s);
                hy[k] = q + (o - q) * tapeRate.hysteresisRelax;
            }
            // Blended only after the loop, since all three operators must follow the unblended
            // input. A mix of 1 leaves the operators' sum alone.
            o = o + mix * (((blend[0] * hy[0]) + blend[1] * hy[1]) + blend[2] * hy[2] - o);
        }

        const auto& law = tapeDesign.saturation;
        const float y = tw::saturatesBySteps (tapeRate.oversampling)
                            ? saturateStep (tape.saturationPrevious.input, o, G, law)
                            : saturate (o, G, law);
        // Stored after the law has used the old value, and also when steps are not averaged, so it
        // always holds the last input.
        tape.saturationPrevious.input = o;
        over[j] = static_cast<float> (filter (tape.playbackDeEmphasis, y));
    }

    tape.oversampler.down (ch.oversampled, samples, count);
}

void TapeEngine::runTape (Channel& ch, float* samples, int count) noexcept
{
    runTapeSection (ch, false, samples, count);
    if (changing())
    {
        float* incoming = incomingReading (&ch == &channels[1] ? 1 : 0);
        // The transport section filled this buffer for the same sub-block, so it must have run
        // first.
        runTapeSection (ch, true, incoming, count);
        crossfadeTape (samples, incoming, count);
    }
}

double TapeEngine::runReproduce (Channel& ch, float* samples, int count, float& peak) noexcept
{
    const bool hiss = params.hiss;
    const float pole = rate.dcBlockerPole;
    const float limit = model::outputLimit;
    double outputSum = 0.0;

    for (int k = 0; k < count; ++k)
    {
        float u = filterFloat (ch.highCut,
                               filterFloat (ch.bumpDip, filterFloat (ch.headBump, filterFloat (ch.lowCut, samples[k]))));
        // Hiss joins ahead of the two play shelves and is therefore shaped by them like the
        // signal. Its random state advances only while hiss is on.
        if (hiss)
            u += static_cast<float> (filter (ch.hissFilter, nextRandom (ch.hissRngState))) * design.hissAmplitude;
        u = filterFloat (ch.hfPlayShelf, filterFloat (ch.lfPlayShelf, u));

        const float o = u * outputGainCurve[static_cast<size_t> (k)];
        // A constant input contributes no difference, so the output decays by the pole at each
        // sample. The stored output is the value before limiting.
        float y = pole * ch.dcPrevOutput + (o - ch.dcPrevInput);
        ch.dcPrevInput = o;
        ch.dcPrevOutput = y;

        // NaN is tested first because both comparisons are false for it and std::min would pass it
        // through. Sum and peak below are taken from the limited value.
        y = std::isnan (y) ? 0.0f : ((y < -limit) ? -limit : std::min (y, limit));
        samples[k] = y;
        outputSum += static_cast<double> (y * y);
        peak = std::max (peak, std::fabs (y));
    }
    return outputSum;
}

void TapeEngine::process (float* const* channelData, int numChannels, int numSamples) noexcept
{
    // The curves are indexed from the start of the sub-block, so only the channel pointers are
    // offset by start.
    processCall (params, *this, numChannels, numSamples, [this, channelData] (int start, int length, int nc) noexcept {
        computeControlSignals (length);
        for (int k = 0; k < nc; ++k)
            processChannel (channels[static_cast<size_t> (k)], channelData[k] + start, length,
                            static_cast<std::size_t> (k));
    });
}

} // namespace reference
