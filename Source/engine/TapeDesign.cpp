/*
 * Turns knob settings, a host rate and a requested oversampling into the numbers the audio loops
 * run on, split by what makes them change. Rate constants follow the sample rate and oversampling,
 * the tape design also follows the slow parameters, and the control targets are cheap enough to
 * recompute for each sub-block. Both design functions reduce the requested oversampling through
 * the same helper, so filter coefficients and time constants agree on the tape rate as long as
 * they are given the same request and sample rate. The antiderivative functions evaluate the
 * saturation law that the design sets up.
 */
#include "TapeDesign.h"

#include "MathConstants.h"
#include "Oversampler.h"

#include <algorithm>
#include <cmath>

namespace tw
{
using math::pi;
using math::twoPi;

namespace
{
float dbToGain (float db) noexcept
{
    return std::pow (10.0f, 0.05f * db);
}

// A NaN fails both comparisons and comes back unchanged.
float clampf (float v, float lo, float hi) noexcept
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// The rest delay without its guard samples.
int gapSamples (double sampleRate) noexcept
{
    return static_cast<int> (std::ceil (model::restDelaySeconds * sampleRate));
}
} // namespace

int baseDelayFor (double sampleRate) noexcept
{
    return gapSamples (sampleRate) + model::restDelayGuard;
}

Oversampling effectiveOversampling (Oversampling requested, double sampleRate) noexcept
{
    // The round trip through int clamps an out-of-range enum value before it is used as a shift
    // count.
    auto o = oversamplingOf (indexOf (requested));
    // 16x at 96 kHz would be 1.536 MHz, so it drops to 8x, which is exactly the 768 kHz limit and
    // is kept.
    while (o != Oversampling::x4 && factorOf (o) * sampleRate > model::highestTapeRate)
        o = oversamplingOf (indexOf (o) - 1);
    return o;
}

RateConstants designForRate (double fs, Oversampling oversampling) noexcept
{
    RateConstants r;
    r.sampleRate = fs;
    r.oversampling = effectiveOversampling (oversampling, fs);
    // At 48 kHz the gap is 31.2 samples, rounded up to 32: the base delay is 36, and the line
    // needs 2 * 32 + 24 = 88 samples, so 128.
    const int gap = gapSamples (fs);
    r.baseDelay = gap + model::restDelayGuard;
    // Taking the extra stages' delay out of the tape gap keeps the total latency the same at each
    // factor.
    r.restDelay = r.baseDelay - Oversampler::extraLatency (r.oversampling);
    r.delayLength = 1;
    while (r.delayLength < 2 * gap + model::delayLineSlack)
        r.delayLength <<= 1;
    r.oversamplingSettle = std::max (1, static_cast<int> (std::lround (model::oversamplingSettleSeconds * fs)));
    r.oversamplingCrossfade = std::max (1, static_cast<int> (std::lround (model::oversamplingCrossfadeSeconds * fs)));
    r.gainSmoothing = static_cast<float> (1.0 - std::exp (-1.0 / (model::gainSmoothingSeconds * fs)));
    // Needs r.oversampling already set: the factor keeps the time constant at 40 ms whatever the
    // tape rate.
    r.hysteresisRelax = static_cast<float> (1.0 - std::exp (-1.0 / (model::hysteresisRelaxSeconds * r.factor() * fs)));
    r.dcBlockerPole = static_cast<float> (std::exp (-(twoPi * model::dcBlockerHz) / fs));
    return r;
}

std::array<float, 4> controlTargets (const TapeParams& params) noexcept
{
    const auto& formula = formulaRow (params.formula);
    // The order is that of the engine's smoothed array. Classic at 0 dB record level gives a drive
    // of +2 dB, about 1.26; Hot gives -1 dB, about 0.89.
    return { dbToGain (params.input), dbToGain (params.output),
             dbToGain (params.recLevel + formula.levelTrim + model::recordHeadroomDb), params.transport ? 1.0f : 0.0f };
}

bool needsRedesign (const TapeParams& now, const TapeParams& designed) noexcept
{
    // A NaN is near nothing, not even itself, so it forces a redesign.
    const auto near = [] (float a, float b) noexcept { return std::fabs (a - b) < model::redesignTolerance; };
    return ! (now.speed == designed.speed && now.formula == designed.formula && near (now.bias, designed.bias)
              && near (now.hfRec, designed.hfRec) && near (now.hfPlay, designed.hfPlay)
              && near (now.lfPlay, designed.lfPlay) && near (now.wowFlutter, designed.wowFlutter)
              && now.trueStereo == designed.trueStereo);
}

// The fits are written for the formula table's exponents, in its order (SaturationAntiderivative.h).
static_assert (sizeof (kAntiderivativeFits) / sizeof (kAntiderivativeFits[0]) == kNumFormulas);
static_assert (kAntiderivativeFits[0].exponent == kFormulas[0].exponent
               && kAntiderivativeFits[1].exponent == kFormulas[1].exponent
               && kAntiderivativeFits[2].exponent == kFormulas[2].exponent
               && kAntiderivativeFits[3].exponent == kFormulas[3].exponent);

namespace
{
// Coefficients are stored lowest power first, so the evaluation starts from the last one.
double horner (const double (&c)[AntiderivativeFit::terms], double u) noexcept
{
    double r = c[AntiderivativeFit::terms - 1];
    for (int k = AntiderivativeFit::terms - 2; k >= 0; --k)
        r = r * u + c[k];
    return r;
}
} // namespace

double clipperAntiderivative (double t, double power, const AntiderivativeFit& fit) noexcept
{
    // Each branch maps its power from 0 .. 1 onto -1 .. 1 for its polynomial. With exponent 2, t =
    // 0.5 gives 0.25 and t = 2 gives w = 1 / 4, so both evaluate at u = -0.5.
    if (t <= 1.0)
        return t * t * horner (fit.inner, 2.0 * power - 1.0);
    const double w = 1.0 / power;
    // The clipper levels off at 1, so its integral approaches t less a constant.
    return t * (1.0 + w * horner (fit.outer, 2.0 * w - 1.0)) - fit.tailConstant;
}

double saturationAntiderivative (double v, const SaturationLaw& law) noexcept
{
    const double n = law.exponent, x0 = law.biasPoint;
    const auto g = [&law, n] (double z) {
        const double t = std::fabs (z);
        return clipperAntiderivative (t, std::pow (t, n), *law.antiderivative);
    };
    return 0.5 * static_cast<double> (law.normalisation) * (g (v + x0) + g (v - x0));
}

TapeDesign designTape (const TapeParams& params, double sampleRate, Oversampling oversampling) noexcept
{
    TapeDesign d;
    const auto& S = speedRow (params.speed);
    const auto& F = formulaRow (params.formula);
    const float b = clampf (params.bias, -model::biasLimit, model::biasLimit);

    // Saturation law: normalisation makes the mean of the two shifted clippers unity-slope at zero.
    auto& law = d.saturation;
    law.exponent = F.exponent;
    law.inverseExponent = 1.0f / F.exponent;
    law.biasPoint = std::exp2 (b) * F.biasScale;
    // The clipper's slope at z is (1 + |z|^n)^(-1/n - 1), equal at both shifts, and this is its
    // reciprocal. Classic at zero bias: 1.3025^1.5, about 1.487. The bias point and inverse
    // exponent must be set first.
    law.normalisation = std::pow (std::pow (law.biasPoint, law.exponent) + 1.0f, law.inverseExponent + 1.0f);
    // Exponent and fit are picked by the same clamped index, which is why the two tables must
    // share their order.
    law.antiderivative = &kAntiderivativeFits[indexOf (formulaOf (params.formula))];
    const float underBias = std::max (-b, 0.0f);
    d.hysteresis.width = underBias * F.hysteresisWidth;
    d.hysteresis.mix = underBias * F.hysteresisMix;

    const double fs = sampleRate;
    const double fsTape = factorOf (effectiveOversampling (oversampling, fs)) * fs;
    // At 44.1 kHz the 22 kHz high cut of 15 ips is held at 19845 Hz.
    const auto base = [fs] (double f) { return std::min (f, model::highestCornerOfRate * fs); };
    const auto over = [fsTape] (double f) { return std::min (f, model::highestCornerOfRate * fsTape); };
    const double q = model::filterQ;

    auto& f = d.filters;
    // At zero bias and HF Rec the gain is +6 dB and the playback shelf cancels it; full under-bias
    // makes it +9 dB, leaving 3 dB of extra treble.
    f.recordEmphasis.setHighShelf (
        over (S.emphasisFreq), q,
        static_cast<double> (params.hfRec) + model::recordEmphasisDb - model::emphasisDbPerBias * b, fsTape);
    f.playbackDeEmphasis.setHighShelf (over (S.emphasisFreq), q, model::playbackDeEmphasisDb, fsTape);
    f.lowCut.setHighPass (base (S.lowCutFreq), q, fs);
    f.headBump.setPeaking (base (S.bumpFreq), S.bumpQ, S.bumpGain, fs);
    f.bumpDip.setPeaking (base (S.dipFreq), S.dipQ, S.dipGain, fs);
    f.highCut.setLowPass (base (S.highCutFreq), S.highCutQ, fs);
    f.lfPlayShelf.setLowShelf (base (model::lfPlayShelfHz), q, params.lfPlay, fs);
    f.hfPlayShelf.setHighShelf (base (model::hfPlayShelfHz), q, params.hfPlay, fs);
    f.hissFilter.setHighPass (base (model::hissHighPassHz), q, fs);

    // Transport depths: a sinusoidal delay of D samples at rate r moves the speed by 2 pi r D / fs at most.
    const float m = clampf (params.wowFlutter, 0.0f, model::wowFlutterLimit);
    // Zero here zeroes each channel's flutter and drift depths, and the engine then skips the
    // channel's own modulation.
    const float t = params.trueStereo ? model::trueStereoAmount * m : 0.0f;
    {
        auto& g = d.sharedGenerator;
        g.increments = { twoPi * S.wowRate / fs, twoPi * S.flutterRate / fs };
        // 15 ips at 48 kHz with m = 1: 14.4 / (2 pi * 0.55), about 4.17 samples.
        g.wowDepth = static_cast<float> (fs * (S.wowDeviation * m) / (twoPi * S.wowRate));
        g.flutterDepth = static_cast<float> (fs * (S.flutterDeviation * m) / (twoPi * S.flutterRate));
        g.driftDepth = static_cast<float> (fs * (m * S.driftDeviation) / pi);
    }
    for (size_t c = 0; c < d.channelGenerators.size(); ++c)
    {
        auto& g = d.channelGenerators[c];
        const double flutterRate = static_cast<float> (S.flutterRate) * model::channelFlutterRatio[c];
        g.increments = { twoPi * S.wowRate / fs, twoPi * flutterRate / fs };
        g.wowDepth = 0.0f;
        // Dividing by the channel's own flutter rate keeps the peak speed deviation the same for
        // both channels.
        g.flutterDepth = static_cast<float> (fs * (t * S.flutterDeviation) / (twoPi * flutterRate));
        g.driftDepth = static_cast<float> (fs * (model::channelDriftShare * S.driftDeviation * t) / pi);
    }

    d.hissAmplitude = std::pow (10.0f, 0.05f * static_cast<float> (S.hissLevel + F.hissTrim)) * model::uniformNoiseToRms;
    return d;
}

} // namespace tw
