/*
 * Runs audio through a sample-by-sample simulation of tape recording and playback, in place, on up
 * to two channels. TapeEngine::process cuts the call into sub-blocks. For each one it refreshes
 * the filters, fills the gain, drive and speed-wobble curves that both channels share, then takes
 * each channel through a modulated delay, a 4x oversampled saturation stage and a playback filter
 * chain. Filter states, delay lines and oversampler histories belong to one channel and carry over
 * between calls. prepare must run before process, since it sizes the buffers and sets the rates
 * that the coefficients are derived from.
 */
#include "ReferenceEngine.h"

#include <algorithm>
#include <cmath>

namespace reference
{

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double pi = 3.141592653589793;

// Flutter rate ratios of the two channels' own generators; channel 1's is the float just below 1.48.
constexpr float kChannelFlutterRatio[2] = { 1.31f, 1.4799999f };
// All five seeds differ, so the shared drift, the two channel drifts and the two hiss sources run
// through separate random sequences. Being fixed, they make the output repeatable from prepare
// onwards.
constexpr std::uint32_t kSharedSeed = 0x1234567u;
constexpr std::uint32_t kDriftSeeds[2] = { 0xbeef00u, 0xbf0defu };
constexpr std::uint32_t kHissSeeds[2] = { 0xc0ffeeu, 0xc29907u };

// Amplitude decibels, since 0.05 is 1/20: +6 dB gives 1.995 and 0 dB gives exactly 1.
float dbToGain (float db) noexcept { return std::pow (10.0f, 0.05f * db); }

float clampf (float v, float lo, float hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }
} // namespace

//==============================================================================
double besselI0 (double x) noexcept
{
    // Power series of I0: term n is ((x/2)^n / n!)^2, built from the previous one by multiplying
    // with (x/k)^2 where k = 2n. For x = 8 the terms run 1, 16, 64 and so on, and the loop ends
    // once a term no longer matters at 1e-12 of the sum.
    double sum = 1.0, term = 1.0;
    for (int k = 2; k <= 98; k += 2)
    {
        const double r = x / k;
        term *= r * r;
        sum += term;
        if (term < sum * 1e-12)
            break;
    }
    return sum;
}

// Windowed-sinc low-pass prototype, with cutoff in cycles per sample (0.5 is Nyquist). The length
// is forced odd so that one tap sits at the exact centre and the filter is symmetric: 95 stays 95
// with centre 47, while 32 would become 33 with centre 16. At least 2 taps must be requested,
// because centre is used as a divisor.
std::vector<double> kaiserSinc (int requestedTaps, double beta, double cutoff)
{
    const int length = requestedTaps | 1;
    const int centre = requestedTaps >> 1;
    const double windowNorm = besselI0 (beta);

    std::vector<double> h (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
    {
        const int m = i - centre;
        // At the centre the sinc is 0/0, so its limit 2 * cutoff is used instead.
        const double ideal = (i == centre) ? 2.0 * cutoff : std::sin (twoPi * cutoff * m) / (pi * m);
        const double x = static_cast<double> (m) / centre;
        // The window argument reaches zero at both end taps; the clamp keeps rounding from handing
        // sqrt a negative number.
        const double t = std::max (1.0 - x * x, 0.0);
        h[static_cast<size_t> (i)] = ideal * (besselI0 (beta * std::sqrt (t)) / windowNorm);
    }
    return h;
}

// Builds one prototype and stores it twice: whole for decimation, and split into even and odd
// phases for interpolation. It also allocates and zeroes both histories, so it belongs in
// preparation and not in the audio path.
void FirStage2x::design (int requestedTaps, double beta, double cutoff)
{
    const auto raw = kaiserSinc (requestedTaps, beta, cutoff);
    numTaps = static_cast<int> (raw.size());
    double sum = 0.0;
    for (double v : raw)
        sum += v;

    taps.clear();
    evenTaps.clear();
    oddTaps.clear();
    for (int j = 0; j < numTaps; ++j)
    {
        // Dividing by the sum gives unity gain at DC. The split phases are doubled because each
        // output of the interpolator uses only half of the taps, which would otherwise halve the
        // level.
        const float q = static_cast<float> (raw[static_cast<size_t> (j)] / sum);
        taps.push_back (q);
        ((j & 1) == 0 ? evenTaps : oddTaps).push_back (2.0f * q);
    }
    // An odd tap count leaves one more even tap than odd ones (48 and 47 for 95 taps). The zero
    // pad lets interpolate run both phases in a single loop.
    oddTaps.resize (evenTaps.size(), 0.0f);
    phaseLength = static_cast<int> (evenTaps.size());

    // Histories are twice the window length because each sample is stored twice, which lets the
    // filter loops read a contiguous window without wrapping.
    upHistory.assign (static_cast<size_t> (2 * phaseLength), 0.0f);
    downHistory.assign (static_cast<size_t> (2 * numTaps), 0.0f);
    upPosition = 0;
    downPosition = 0;
}

// Silences the stage but keeps its taps and buffer sizes, so it does not allocate.
void FirStage2x::clearHistory() noexcept
{
    std::fill (upHistory.begin(), upHistory.end(), 0.0f);
    std::fill (downHistory.begin(), downHistory.end(), 0.0f);
    upPosition = 0;
    downPosition = 0;
}

// Produces two outputs per input, one from each phase, which equals inserting zeros between the
// inputs and filtering with the full tap set. output must hold 2 * count samples.
void FirStage2x::interpolate (const float* input, float* output, int count) noexcept
{
    const int length = phaseLength;
    float* history = upHistory.data();
    const float* even = evenTaps.data();
    const float* odd = oddTaps.data();
    int position = upPosition;

    for (int i = 0; i < count; ++i)
    {
        // The two copies lie one window length apart, so the window starting at position always
        // holds the newest sample first and older ones after it. With length 48 and position 47 it
        // covers slots 47 to 94.
        history[position] = input[i];
        history[position + length] = input[i];

        const float* recent = history + position;
        float evenSum = 0.0f, oddSum = 0.0f;
        for (int j = 0; j < length; ++j)
        {
            evenSum += recent[j] * even[j];
            oddSum += recent[j] * odd[j];
        }
        output[2 * i] = evenSum;
        output[2 * i + 1] = oddSum;

        // Stepping backwards puts the next sample in front of the current ones; the slot it
        // overwrites holds the oldest.
        position = (position == 0) ? length - 1 : position - 1;
    }
    upPosition = position;
}

// Filters and keeps one output per input pair. input must hold 2 * count samples.
void FirStage2x::decimate (const float* input, float* output, int count) noexcept
{
    const int length = numTaps;
    float* history = downHistory.data();
    const float* coefficients = taps.data();
    int position = downPosition;

    // Here the position moves before the write, so it points at the newest sample when the sum is
    // taken.
    const auto push = [&] (float x) noexcept {
        position = (position == 0) ? length - 1 : position - 1;
        history[position] = x;
        history[position + length] = x;
    };

    for (int j = 0; j < count; ++j)
    {
        // The output is taken after the first sample of the pair and before the second goes in.
        // This fixes the phase of the decimation: output j is aligned with input 2j, matching the
        // even outputs of interpolate. Swapping the two steps would shift the signal by one sample
        // of the higher rate.
        push (input[2 * j]);
        const float* recent = history + position;
        float sum = 0.0f;
        for (int k = 0; k < length; ++k)
            sum += coefficients[k] * recent[k];
        output[j] = sum;
        push (input[2 * j + 1]);
    }
    downPosition = position;
}

//==============================================================================
void Oversampler4x::prepare()
{
    // The first stage works right next to the audio band and needs the long, steep filter; the
    // second has a wide gap to work with and gets by with 33 taps. Going up and down delays the
    // signal by 2 * 47 samples at 2x plus 2 * 16 at 4x, which is 47 + 8 = 55 samples at the base
    // rate.
    stage1.design (95, 8.0, 0.245);
    stage2.design (33, 7.0, 0.25);
    // These sizes set the limit for up and down: count must not exceed maxBlock.
    buffer2x.assign (2 * maxBlock, 0.0f);
    buffer4x.assign (4 * maxBlock, 0.0f);
}

void Oversampler4x::reset() noexcept
{
    stage1.clearHistory();
    stage2.clearHistory();
}

// Returns the internal 4x buffer, which holds 4 * count samples. The caller edits it in place and
// down then reads the same buffer, so each up must be followed by its down before the next up.
float* Oversampler4x::up (const float* input, int count) noexcept
{
    if (count > 0)
    {
        stage1.interpolate (input, buffer2x.data(), count);
        stage2.interpolate (buffer2x.data(), buffer4x.data(), 2 * count);
    }
    return buffer4x.data();
}

// Undoes up in reverse order, 4x to 2x and then 2x to 1x, reusing the 2x buffer as scratch.
void Oversampler4x::down (float* output, int count) noexcept
{
    if (count <= 0)
        return;
    stage2.decimate (buffer4x.data(), buffer2x.data(), 2 * count);
    stage1.decimate (buffer2x.data(), output, count);
}

//==============================================================================
void Biquad::setNormalised (double nb0, double nb1, double nb2, double na0, double na1, double na2) noexcept
{
    // Scaling by a0 lets the filter run with an implied a0 of 1. Only coefficients are written, so
    // settings can change in mid-stream without clearing the filter's memory.
    b0 = nb0 / na0;
    b1 = nb1 / na0;
    b2 = nb2 / na0;
    a1 = na1 / na0;
    a2 = na2 / na0;
}

// A is the square root of the shelf's linear gain, so high frequencies are scaled by A * A while
// DC stays at 1.
void Biquad::setHighShelfA (double frequency, double q, double A, double rate) noexcept
{
    const double w = twoPi * frequency / rate;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    const double s = 2.0 * std::sqrt (A) * alpha;
    setNormalised (A * ((A + 1) + (A - 1) * cw + s),
                   -2.0 * A * ((A - 1) + (A + 1) * cw),
                   A * ((A + 1) + (A - 1) * cw - s),
                   (A + 1) - (A - 1) * cw + s,
                   2.0 * ((A - 1) - (A + 1) * cw),
                   (A + 1) - (A - 1) * cw - s);
}

void Biquad::setHighShelf (double frequency, double q, double gainDb, double rate) noexcept
{
    // Dividing by 40 rather than 20 yields that square root: 6 dB gives A = 1.4125, and A * A =
    // 1.995.
    setHighShelfA (frequency, q, std::pow (10.0, gainDb / 40.0), rate);
}

// Mirror image of the high shelf: DC is scaled by A * A and the top of the band stays at unity.
void Biquad::setLowShelf (double frequency, double q, double gainDb, double rate) noexcept
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w = twoPi * frequency / rate;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    const double s = 2.0 * std::sqrt (A) * alpha;
    setNormalised (A * ((A + 1) - (A - 1) * cw + s),
                   2.0 * A * ((A - 1) - (A + 1) * cw),
                   A * ((A + 1) - (A - 1) * cw - s),
                   (A + 1) + (A - 1) * cw + s,
                   -2.0 * ((A - 1) + (A + 1) * cw),
                   (A + 1) + (A - 1) * cw - s);
}

// The gain at the centre frequency is A * A. At 0 dB A is 1, numerator and denominator coincide,
// and the filter passes its input unchanged.
void Biquad::setPeaking (double frequency, double q, double gainDb, double rate) noexcept
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w = twoPi * frequency / rate;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    setNormalised (1.0 + alpha * A, -2.0 * cw, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * cw, 1.0 - alpha / A);
}

void Biquad::setLowPass (double frequency, double q, double rate) noexcept
{
    const double w = twoPi * frequency / rate;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    setNormalised ((1.0 - cw) / 2.0, 1.0 - cw, (1.0 - cw) / 2.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
}

void Biquad::setHighPass (double frequency, double q, double rate) noexcept
{
    const double w = twoPi * frequency / rate;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    setNormalised ((1.0 + cw) / 2.0, -(1.0 + cw), (1.0 + cw) / 2.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
}

//==============================================================================
void TransportGenerator::prepare (double rate, std::uint32_t seed) noexcept
{
    // Reseeding happens here only. reset restarts the phases and the drift but lets the random
    // sequence run on.
    sampleRate = rate;
    rngState = seed;
    // One-pole coefficient with a 0.25 s time constant, which turns the stepped random targets
    // into a slow glide.
    driftSmoothing = static_cast<float> (1.0 - std::exp (-1.0 / (0.25 * rate)));
    reset();
}

void TransportGenerator::reset() noexcept
{
    phases = { 0.0, 1.3 };
    drift = 0.0f;
    driftTarget = 0.0f;
    holdCounter = 0;
}

// Advances by one sample and returns the delay offset in samples, the sum of random drift, flutter
// and wow. The increments and depths come from TapeEngine::updateCoefficients, which must
// therefore run first.
float TransportGenerator::advance() noexcept
{
    phases[0] += increments[0];
    phases[1] += increments[1];

    // The counter starts at 0, so the first call draws a target at once. Testing for less than 2
    // makes the period exact: at 48 kHz the counter is set to 16800, falls to 1 after 16799 more
    // calls, and the call after that draws again.
    if (holdCounter < 2)
    {
        driftTarget = nextRandom (rngState);
        holdCounter = static_cast<int> (sampleRate * 0.35);
    }
    else
    {
        --holdCounter;
    }

    // One subtraction is enough as long as an increment stays below a full turn.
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
    sampleRate = fs;
    oversampledRate = 4.0 * fs;
    // Size of the delay swing provided for, 0.65 ms each way. At 48 kHz nd is 32 and baseDelay 36,
    // so a swing of nd moves the read point between 4 and 68 samples behind the write point,
    // leaving a margin for the interpolator's neighbours.
    const int nd = static_cast<int> (std::ceil (0.00065 * fs));
    baseDelay = nd + 4;

    gainSmoothing = static_cast<float> (1.0 - std::exp (-1.0 / (0.02 * fs)));
    // Time constant of 40 ms, counted in oversampled samples because runTape applies it at the 4x
    // rate.
    hysteresisRelax = static_cast<float> (1.0 - std::exp (-1.0 / (0.04 * 4.0 * fs)));
    dcBlockerPole = static_cast<float> (std::exp (-31.41592653589793 / fs));

    generator.prepare (fs, kSharedSeed);

    // The length must be a power of two, since indices are wrapped with a mask. At 48 kHz it has
    // to reach 88 and becomes 128.
    int delayLength = 1;
    while (delayLength < 2 * nd + 24)
        delayLength <<= 1;

    for (size_t c = 0; c < channels.size(); ++c)
    {
        auto& ch = channels[c];
        ch.delayLine.assign (static_cast<size_t> (delayLength), 0.0f);
        ch.delayMask = delayLength - 1;
        ch.writeIndex = 0;
        ch.oversampler.prepare();
        ch.generator.prepare (fs, kDriftSeeds[c]);
        ch.hissRngState = kHissSeeds[c];
    }

    // The filters depend on the sample rate, so the cached set is dropped even if no parameter has
    // changed.
    coefficientsValid = false;
    prepared = true;
    reset();
}

// The order of these four values must match the indices inputGain, outputGain, recordDrive and
// transportAmount that are used on smoothed. The transport switch becomes 0 or 1 so that it fades
// like a gain.
std::array<float, 4> TapeEngine::controlTargets() const noexcept
{
    const auto& formula = formulaRow (params.formula);
    return { dbToGain (params.input),
             dbToGain (params.output),
             dbToGain (params.recLevel + formula.levelTrim + 2.0f),
             params.transport ? 1.0f : 0.0f };
}

// Clears the signal memory without touching coefficients or random states; an identical noise
// sequence needs prepare.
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

    // Jumping straight to the targets avoids a gain ramp at the start of playback.
    smoothed = controlTargets();
}

// Recomputes only when a parameter used below has changed. Levels and the transport switch are
// missing from the test because controlTargets reads them afresh. The comparison is against the
// last computed set, so a slow change made of tiny steps still triggers once it adds up to 1e-6.
void TapeEngine::updateCoefficients() noexcept
{
    const auto near = [] (float a, float b) noexcept { return std::fabs (a - b) < 1e-6f; };
    if (coefficientsValid
        && params.speed == cachedParams.speed
        && params.formula == cachedParams.formula
        && near (params.bias, cachedParams.bias)
        && near (params.hfRec, cachedParams.hfRec)
        && near (params.hfPlay, cachedParams.hfPlay)
        && near (params.lfPlay, cachedParams.lfPlay)
        && near (params.wowFlutter, cachedParams.wowFlutter)
        && params.trueStereo == cachedParams.trueStereo)
        return;

    const auto& S = speedRow (params.speed);
    const auto& F = formulaRow (params.formula);
    const float b = clampf (params.bias, -1.0f, 1.0f);

    // Saturation law: normalisation makes the mean of the two shifted clippers unity-slope at zero.
    exponent = F.exponent;
    inverseExponent = 1.0f / F.exponent;
    // One unit of bias is an octave: -1 halves the bias point and +1 doubles it.
    biasPoint = std::exp2 (b) * F.biasScale;
    // Each clipper x / (1 + |x|^n)^(1/n) has the slope (1 + |x|^n)^(-1/n - 1). At the bias point
    // both slopes are equal, and this is their reciprocal.
    normalisation = std::pow (std::pow (biasPoint, exponent) + 1.0f, inverseExponent + 1.0f);
    // Hysteresis exists only for negative bias: b = -0.5 gives half of the formula's width and
    // mix, and b >= 0 gives none.
    const float underBias = std::max (-b, 0.0f);
    hysteresisWidth = underBias * F.hysteresisWidth;
    hysteresisMix = underBias * F.hysteresisMix;

    const double fs = sampleRate;
    const double fs4 = 4.0 * fs;
    // Caps corner frequencies at 0.45 of the rate they run at, which keeps them below Nyquist: at
    // 22.05 kHz the 10 kHz shelf moves to 9922.5 Hz.
    const auto base = [fs] (double f) { return std::min (f, 0.45 * fs); };
    const auto over = [fs4] (double f) { return std::min (f, 0.45 * fs4); };

    for (auto& ch : channels)
    {
        // Both emphasis filters surround the saturation, so they are designed for the 4x rate.
        // With hfRec and bias at zero this boosts by 6 dB, and the next line cuts by 6 dB (0.7079
        // is 10^(-6/40)), so the pair cancels for small signals. Full under-bias raises the boost
        // to 9 dB.
        ch.recordEmphasis.setHighShelf (over (S.emphasisFreq), 0.7, static_cast<double> (params.hfRec) + 6.0 - 3.0 * b, fs4);
        ch.playbackDeEmphasis.setHighShelfA (over (S.emphasisFreq), 0.7, 0.7079457843841379, fs4);
        ch.lowCut.setHighPass (base (S.lowCutFreq), 0.7, fs);
        ch.headBump.setPeaking (base (S.bumpFreq), S.bumpQ, S.bumpGain, fs);
        ch.bumpDip.setPeaking (base (S.dipFreq), S.dipQ, S.dipGain, fs);
        ch.highCut.setLowPass (base (S.highCutFreq), S.highCutQ, fs);
        ch.lfPlayShelf.setLowShelf (base (100.0), 0.7, params.lfPlay, fs);
        ch.hfPlayShelf.setHighShelf (base (10000.0), 0.7, params.hfPlay, fs);
        ch.hissFilter.setHighPass (base (250.0), 0.7, fs);
    }

    // Transport depths: a sinusoidal delay of D samples at rate r moves the speed by 2 pi r D / fs at most.
    const float m = clampf (params.wowFlutter, 0.0f, 2.0f);
    // Without true stereo the channel generators get zero depth and both channels follow the
    // shared curve alone. With it, each adds its own flutter at a quarter of the set amount.
    const float t = params.trueStereo ? 0.25f * m : 0.0f;
    {
        auto& g = generator;
        const double rate = g.sampleRate;
        g.increments = { twoPi * S.wowRate / rate, twoPi * S.flutterRate / rate };
        g.wowDepth = static_cast<float> (rate * (S.wowDeviation * m) / (twoPi * S.wowRate));
        g.flutterDepth = static_cast<float> (rate * (S.flutterDeviation * m) / (twoPi * S.flutterRate));
        g.driftDepth = static_cast<float> (rate * (m * S.driftDeviation) / pi);
    }
    for (size_t c = 0; c < channels.size(); ++c)
    {
        auto& g = channels[c].generator;
        const double rate = g.sampleRate;
        // The scaled rate goes into both the increment and the depth, so a faster flutter gets a
        // smaller delay swing and the speed deviation stays the same.
        const double flutterRate = static_cast<float> (S.flutterRate) * kChannelFlutterRatio[c];
        g.increments = { twoPi * S.wowRate / rate, twoPi * flutterRate / rate };
        g.wowDepth = 0.0f;
        g.flutterDepth = static_cast<float> (rate * (t * S.flutterDeviation) / (twoPi * flutterRate));
        g.driftDepth = static_cast<float> (rate * (0.2 * S.driftDeviation * t) / pi);
    }

    // The last factor is sqrt (3). Noise uniform over -1 to 1 has an RMS of 0.577, so this brings
    // it to 1 and makes the level in dB an RMS level, before the hiss filter.
    hissAmplitude = std::pow (10.0f, 0.05f * static_cast<float> (S.hissLevel + F.hissTrim)) * 1.7320508f;

    cachedParams = params;
    coefficientsValid = true;
}

// Fills the curves for one sub-block. The shared generator advances once per sample here, before
// any channel runs, so both channels see the same wobble. It also advances while the transport
// amount is zero.
void TapeEngine::computeControlSignals (int count) noexcept
{
    const auto targets = controlTargets();
    if (count <= 0)
        return;

    for (int i = 0; i < count; ++i)
    {
        for (size_t k = 0; k < smoothed.size(); ++k)
            smoothed[k] += (targets[k] - smoothed[k]) * gainSmoothing;

        inputGainCurve[static_cast<size_t> (i)] = smoothed[inputGain];
        outputGainCurve[static_cast<size_t> (i)] = smoothed[outputGain];
        driveCurve[static_cast<size_t> (i)] = smoothed[recordDrive];
        modulationCurve[static_cast<size_t> (i)] = smoothed[transportAmount] * generator.advance();
    }
}

void TapeEngine::processChannel (Channel& ch, float* samples, int count, unsigned long long channelIndex) noexcept
{
    if (count <= 0)
    {
        ch.oversampler.up (samples, count);
        ch.oversampler.down (samples, count);
        return;
    }

    float peak = 0.0f;
    // The stages must run in this order, as each overwrites samples with its result for the next.
    // Energies add up over the sub-blocks of one process call, which clears them first.
    recordEnergy[channelIndex] += runTransport (ch, samples, count);
    runTape (ch, samples, count);
    outputEnergy[channelIndex] += runReproduce (ch, samples, count, peak);
    blockPeak = std::max (blockPeak, peak);
}

double TapeEngine::runTransport (Channel& ch, float* samples, int count) noexcept
{
    // The channel's own wobble uses the transport amount from the end of the sub-block, whereas
    // modulationCurve already contains it sample by sample.
    const float T = smoothed[transportAmount];
    const float restDelay = static_cast<float> (baseDelay);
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
        // The read position can be negative; floor and the mask wrap it correctly. With writeIndex
        // 0, D = 36.5 and 128 slots, p is -36.5, h is -37, f is 0.5, and -37 & 127 is slot 91.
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
        // At f = 0 this is exactly y0 and at f = 1 it is y1, so a whole-sample delay passes the
        // signal unaltered.
        const float out = ((c3 * f + c2) * f + c1) * f + y0;

        samples[i] = out;
        ch.writeIndex = (ch.writeIndex + 1) & mask;

        // The record meter reads the level with drive applied but before emphasis; samples itself
        // stays undriven, as runTape applies the drive.
        const float driven = out * driveCurve[n];
        recordSum += static_cast<double> (driven * driven);
    }
    return recordSum;
}

// Averages two soft clippers shifted by plus and minus the bias point, whose offsets cancel at
// zero input. Dividing by drive restores the level, so drive must not be zero. With exponent 2,
// bias point 1 and drive 1, normalisation is 2.828 and an input of 0.1 returns about 0.1004.
float TapeEngine::saturate (float o, float drive) const noexcept
{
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
    const float w = hysteresisWidth;
    const float mix = hysteresisMix;
    const float halfWidths[3] = { 0.5f * w, w, 2.0f * w };

    for (int j = 0; j < overCount; ++j)
    {
        // Four oversampled samples share one value of the base-rate drive curve.
        const float G = driveCurve[static_cast<size_t> (j / 4)];
        float o = static_cast<float> (ch.recordEmphasis.process (over[j])) * G;

        // Under-bias: three play operators of growing width, each creeping back toward the input.
        if (mix > 0.0f)
        {
            auto& hy = ch.hysterons;
            for (size_t k = 0; k < 3; ++k)
            {
                const float s = hy[k];
                // Limits the old state to within one half width of the input. With half width 0.5
                // and state 0, an input of 1 drags the state to 0.5, while an input of 0.3 leaves
                // it alone.
                const float q = (o - halfWidths[k] > s) ? o - halfWidths[k] : std::min (o + halfWidths[k], s);
                hy[k] = q + (o - q) * hysteresisRelax;
            }
            // The weights 0.5, 0.3 and 0.2 add up to 1, so once the states have crept to a steady
            // input the mix returns that input.
            o = o + mix * (((0.5f * hy[0]) + 0.3f * hy[1]) + 0.2f * hy[2] - o);
        }

        over[j] = static_cast<float> (ch.playbackDeEmphasis.process (saturate (o, G)));
    }

    ch.oversampler.down (samples, count);
}

double TapeEngine::runReproduce (Channel& ch, float* samples, int count, float& peak) noexcept
{
    const bool head = params.headResponse;
    const bool hiss = params.hiss;
    const float pole = dcBlockerPole;
    double outputSum = 0.0;

    for (int k = 0; k < count; ++k)
    {
        float u = samples[k];
        if (head)
            u = ch.highCut.processFloat (ch.bumpDip.processFloat (ch.headBump.processFloat (ch.lowCut.processFloat (u))));
        // Hiss joins after the head filters but before the playback shelves, so only the shelves
        // and the output gain shape it. Its random state moves on only while hiss is enabled.
        if (hiss)
            u += static_cast<float> (ch.hissFilter.process (nextRandom (ch.hissRngState))) * hissAmplitude;
        u = ch.hfPlayShelf.processFloat (ch.lfPlayShelf.processFloat (u));

        const float o = u * outputGainCurve[static_cast<size_t> (k)];
        // DC blocker: differences of the input feed a leaky sum, so a constant offset dies away.
        // Its state is stored before the clamp below, which keeps clipping from feeding back into
        // the filter.
        float y = pole * ch.dcPrevOutput + (o - ch.dcPrevInput);
        ch.dcPrevInput = o;
        ch.dcPrevOutput = y;

        // Hard ceiling of 4, about +12 dB over full scale. Energy and peak are measured after it,
        // so the meters show what is actually output.
        y = (y < -4.0f) ? -4.0f : std::min (y, 4.0f);
        samples[k] = y;
        outputSum += static_cast<double> (y * y);
        peak = std::max (peak, std::fabs (y));
    }
    return outputSum;
}

// Processes at most two channels in place and leaves further ones untouched. An empty or
// unprepared call zeroes the meters and does not alter the audio.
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

    // The curves are filled one sub-block at a time, so coefficients and control signals must be
    // renewed before the channels run.
    for (int start = 0; start < numSamples; start += maxSubBlock)
    {
        const int length = std::min (numSamples - start, maxSubBlock);
        updateCoefficients();
        computeControlSignals (length);
        for (int k = 0; k < nc; ++k)
            processChannel (channels[static_cast<size_t> (k)], channelData[k] + start, length,
                            static_cast<unsigned long long> (k));
    }

    lastRecordRms = 0.0f;
    lastOutputRms = 0.0f;
    if (nc == 0)
    {
        lastPeak = blockPeak;
        return;
    }

    // Energy was summed over all sub-blocks, hence the division by the full numSamples. The
    // comparison also turns a NaN into 0.
    const auto rms = [numSamples] (double energy) noexcept {
        const float v = static_cast<float> (std::sqrt (energy / numSamples));
        return v > 0.0f ? v : 0.0f;
    };
    float r = rms (recordEnergy[0]);
    float o = rms (outputEnergy[0]);
    // The RMS meters show the louder of the two channels; the peak already spans both.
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
