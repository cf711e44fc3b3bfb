// The measuring functions of varnelo-analyze held against signals whose answers are known on paper: a
// plain gain and delay, textbook biquads, a sine with harmonics of given size, a cubic curve, a tone
// with a sinusoidal frequency modulation and white noise of known RMS.
#include "Measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace varnelo::analyze;

namespace
{
constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

using System = std::function<std::vector<float> (const std::vector<float>&)>;
using Response = std::function<std::complex<double> (double frequency)>;

struct Coefficients
{
    double b0, b1, b2, a1, a2;
};

std::vector<float> runBiquad (const Coefficients& c, const std::vector<float>& x)
{
    std::vector<float> y (x.size());
    double z1 = 0.0, z2 = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double out = c.b0 * x[i] + z1;
        z1 = c.b1 * x[i] - c.a1 * out + z2;
        z2 = c.b2 * x[i] - c.a2 * out;
        y[i] = static_cast<float> (out);
    }
    return y;
}

std::complex<double> biquadAt (const Coefficients& c, double frequency)
{
    const auto z1 = std::polar (1.0, -2.0 * kPi * frequency / kRate), z2 = z1 * z1;
    return (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
}

// Textbook (RBJ cookbook) designs at kRate.
Coefficients peaking (double f, double q, double gainDb)
{
    const double w = 2.0 * kPi * f / kRate, alpha = std::sin (w) / (2.0 * q), a = std::pow (10.0, gainDb / 40.0);
    const double a0 = 1.0 + alpha / a;
    return { (1.0 + alpha * a) / a0, -2.0 * std::cos (w) / a0, (1.0 - alpha * a) / a0, -2.0 * std::cos (w) / a0,
             (1.0 - alpha / a) / a0 };
}

Coefficients highPass (double f, double q)
{
    const double w = 2.0 * kPi * f / kRate, alpha = std::sin (w) / (2.0 * q), cw = std::cos (w);
    const double a0 = 1.0 + alpha;
    return { (1.0 + cw) / 2.0 / a0, -(1.0 + cw) / a0, (1.0 + cw) / 2.0 / a0, -2.0 * cw / a0, (1.0 - alpha) / a0 };
}

double wrapDegrees (double degrees)
{
    return std::remainder (degrees, 360.0);
}

std::vector<float> padded (std::vector<float> x, double seconds)
{
    x.resize (x.size() + static_cast<std::size_t> (seconds * kRate), 0.0f);
    return x;
}
} // namespace

// A sweep through a system whose response is known must give that response back, gain and phase,
// across the band the analyzer plots.
TEST (MeasureTransferFunction, ReadsKnownSystemsBackFromASweep)
{
    const auto peak = peaking (1000.0, 1.0, 6.0);
    const auto cut = highPass (100.0, 0.7);
    struct Case
    {
        const char* name;
        System system;
        Response expected;
    };
    const Case cases[] = {
        { "gain of one half",
          [] (const std::vector<float>& x) {
              std::vector<float> y (x);
              for (auto& v : y)
                  v *= 0.5f;
              return y;
          },
          [] (double) { return std::complex<double> (0.5, 0.0); } },
        { "37-sample delay",
          [] (const std::vector<float>& x) {
              std::vector<float> y (x.size(), 0.0f);
              std::copy (x.begin(), x.end() - 37, y.begin() + 37);
              return y;
          },
          [] (double f) { return std::polar (1.0, -2.0 * kPi * f * 37.0 / kRate); } },
        { "peaking +6 dB at 1 kHz", [peak] (const std::vector<float>& x) { return runBiquad (peak, x); },
          [peak] (double f) { return biquadAt (peak, f); } },
        { "high-pass at 100 Hz", [cut] (const std::vector<float>& x) { return runBiquad (cut, x); },
          [cut] (double f) { return biquadAt (cut, f); } },
    };

    const auto excitation = padded (logSweep (kRate, 2.0, 0.49 * kRate, 2.0, 0.01), 0.5);
    const auto frequencies = logFrequencies (10.0, 22000.0, 60);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto measured = transferFunction (excitation, c.system (excitation), kRate, frequencies);
        ASSERT_EQ (measured.size(), frequencies.size());
        for (const auto& point : measured)
        {
            const auto h = c.expected (point.frequency);
            EXPECT_NEAR (point.gainDb, 20.0 * std::log10 (std::abs (h)), 0.01) << point.frequency << " Hz";
            EXPECT_NEAR (wrapDegrees (point.phaseDegrees - std::arg (h) * 180.0 / kPi), 0.0, 0.5)
                << point.frequency << " Hz";
        }
    }
}

TEST (MeasureTransferFunction, LogFrequenciesSpanTheBandEvenlyOnALogAxis)
{
    const auto f = logFrequencies (10.0, 1000.0, 3);
    ASSERT_EQ (f.size(), 3u);
    EXPECT_DOUBLE_EQ (f[0], 10.0);
    EXPECT_NEAR (f[1], 100.0, 1e-9);
    EXPECT_NEAR (f[2], 1000.0, 1e-9);
}

// Fundamental and THD of tones whose harmonics are known: built from sines, or from a cubic curve
// y = x - x^3 / 3, which turns A sin into (A - A^3 / 4) sin + (A^3 / 12) sin 3.
TEST (MeasureHarmonicDistortion, MeasuresKnownHarmonicContent)
{
    struct Case
    {
        const char* name;
        double rate, amplitude, second, third; // harmonics relative to the fundamental
        bool cubic;
        double fundamental, thd;
    };
    const double a = 0.8;
    const Case cases[] = {
        { "pure sine", 48000.0, 0.5, 0.0, 0.0, false, 0.5, 0.0 },
        { "pure sine, 1 kHz not on a bin of 44.1 kHz", 44100.0, 0.25, 0.0, 0.0, false, 0.25, 0.0 },
        { "1 % second and 0.5 % third", 48000.0, 1.0, 0.01, 0.005, false, 1.0, std::hypot (0.01, 0.005) },
        { "cubic curve at 0.8", 48000.0, a, 0.0, 0.0, true, a - a * a * a / 4.0,
          (a * a * a / 12.0) / (a - a * a * a / 4.0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> x (static_cast<std::size_t> (0.2 * c.rate) + 17);
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            const double phase = 2.0 * kPi * 1000.0 * static_cast<double> (i) / c.rate + 0.3;
            double v = c.amplitude
                       * (std::sin (phase) + c.second * std::sin (2.0 * phase) + c.third * std::sin (3.0 * phase));
            if (c.cubic)
                v = v - v * v * v / 3.0;
            x[i] = static_cast<float> (v);
        }
        const auto d = harmonicDistortion (x.data(), x.size(), c.rate, 1000.0);
        EXPECT_NEAR (d.fundamental, c.fundamental, 1e-4 * c.fundamental);
        EXPECT_NEAR (d.thd, c.thd, 1e-5 + 1e-3 * c.thd);
    }
}

namespace
{
// A 3 kHz tone whose frequency is f0 (1 + offset + depth sin(2 pi rate t)).
std::vector<float> modulatedTone (double depth, double rate, double offset, double seconds)
{
    std::vector<float> x (static_cast<std::size_t> (seconds * kRate));
    const double f0 = 3000.0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = static_cast<double> (i) / kRate;
        const double phase = 2.0 * kPi * f0 * (1.0 + offset) * t
                             + (rate > 0.0 ? f0 * depth / rate * (1.0 - std::cos (2.0 * kPi * rate * t)) : 0.0);
        x[i] = static_cast<float> (0.1 * std::sin (phase));
    }
    return x;
}

// The analogue band-pass the weighting is made from: 1 / sqrt(1 + Q^2 (f/4 - 4/f)^2), Q = 0.5.
double analogueWeighting (double f)
{
    const double detune = f / 4.0 - 4.0 / f;
    return 1.0 / std::sqrt (1.0 + 0.25 * detune * detune);
}
} // namespace

// Peak and RMS deviation of a tone with a known sinusoidal frequency modulation, unweighted and
// weighted; the weighting passes 4 Hz untouched and follows its analogue design elsewhere.
TEST (MeasurePitchDeviation, MeasuresAKnownFrequencyModulation)
{
    struct Case
    {
        const char* name;
        double depth, rate, offset;
        double peak, rms, weighting;
    };
    const Case cases[] = {
        { "0.1 % at 4 Hz", 0.001, 4.0, 0.0, 0.001, 0.001 / std::sqrt (2.0), 1.0 },
        { "0.05 % wow at 0.5 Hz", 0.0005, 0.5, 0.0, 0.0005, 0.0005 / std::sqrt (2.0), analogueWeighting (0.5) },
        { "0.02 % flutter at 16 Hz", 0.0002, 16.0, 0.0, 0.0002, 0.0002 / std::sqrt (2.0), analogueWeighting (16.0) },
        { "steady +0.2 % speed error", 0.0, 0.0, 0.002, 0.0, 0.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto x = modulatedTone (c.depth, c.rate, c.offset, 10.0);
        const auto track = pitchDeviation (x.data(), x.size(), kRate, 3000.0);
        ASSERT_EQ (track.deviation.size(), 10000u);

        // The track follows the modulation sample by sample, offset included.
        for (std::size_t j = 1000; j < track.deviation.size(); j += 997)
        {
            const double t = static_cast<double> (j) / track.rate;
            EXPECT_NEAR (track.deviation[j], c.offset + c.depth * std::sin (2.0 * kPi * c.rate * t), 2e-6);
        }

        // Two seconds for the weighting to settle; eight whole periods of 0.5 Hz follow.
        const auto figures = deviationFigures (track, 2.0);
        EXPECT_NEAR (figures.peak, c.peak, 0.01 * c.peak + 2e-6);
        EXPECT_NEAR (figures.rms, c.rms, 0.01 * c.rms + 1e-6);
        EXPECT_NEAR (figures.weightedRms, c.weighting * c.rms, 0.02 * c.weighting * c.rms + 1e-6);
        EXPECT_NEAR (figures.weightedPeak, c.weighting * c.peak, 0.03 * c.weighting * c.peak + 2e-6);
    }
    EXPECT_NEAR (weightingGainAt (4.0, 1000.0), 1.0, 1e-9);
}

// White noise of known RMS: its level, and a flat density of RMS^2 / (fs / 2) per hertz.
TEST (MeasureNoise, LevelAndDensityOfWhiteNoise)
{
    std::mt19937 generator (7);
    std::normal_distribution<double> gaussian (0.0, 0.01);
    std::vector<float> x (static_cast<std::size_t> (10.0 * kRate));
    for (auto& v : x)
        v = static_cast<float> (gaussian (generator));

    EXPECT_NEAR (rmsDb (x.data(), x.size()), -40.0, 0.05);

    const double expected = 10.0 * std::log10 (0.01 * 0.01 / (kRate / 2.0));
    const auto bands = noiseSpectrum (x.data(), x.size(), kRate, 20.0, 20000.0);
    ASSERT_EQ (bands.size(), 60u); // 20 Hz .. 20 kHz is 9.97 octaves: centres 20 Hz .. 18.4 kHz
    EXPECT_DOUBLE_EQ (bands.front().frequency, 20.0);
    for (const auto& band : bands)
        EXPECT_NEAR (band.densityDb, expected, band.frequency >= 200.0 ? 0.5 : 1.5) << band.frequency << " Hz";

    // A capture shorter than one analysis segment has no spectrum.
    EXPECT_TRUE (noiseSpectrum (x.data(), 4000, kRate, 20.0, 20000.0).empty());
}

TEST (MeasureAliasing, CountsWhatIsNotAHarmonicAndOnlyWhatRepeats)
{
    // 10 kHz at 48 kHz: 5 cycles in 24 samples. Components at 2 kHz steps around it, each of known size
    // against a fundamental of 0.5.
    struct Component
    {
        int bin;
        double relative; // to the fundamental's amplitude
    };
    struct Case
    {
        const char* name;
        std::vector<Component> components;
        double expectedDb, toleranceDb;
        float noise; // not periodic: averaged away
    };
    const Case cases[] = {
        { "pure tone", {}, -300.0, 0.0, 0.0f },
        { "a harmonic is not counted", { { 10, 0.01 } }, -300.0, 0.0, 0.0f },
        { "one alias at -100 dBc", { { 1, 1e-5 } }, -100.0, 0.01, 0.0f },
        { "two aliases and a harmonic", { { 3, 1e-3 }, { 7, 1e-3 }, { 10, 0.1 } }, -60.0 + 10.0 * std::log10 (2.0), 0.01, 0.0f },
        // A cosine at the Nyquist frequency has all its power in every sample: twice a sine's.
        { "the Nyquist bin", { { 12, 1e-4 } }, -80.0 + 10.0 * std::log10 (2.0), 0.01, 0.0f },
        { "noise of -60 dB per sample averages below the alias", { { 2, 1e-4 } }, -80.0, 0.3, 5e-4f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> x (48000 + 7);
        std::mt19937 random (3);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            double v = 0.5 * std::sin (2.0 * kPi * 5.0 * static_cast<double> (i) / 24.0 + 0.3);
            for (const auto& k : c.components)
            {
                // The Nyquist bin holds a cosine (its sine is zero at every sample).
                const double phase = 2.0 * kPi * k.bin * static_cast<double> (i) / 24.0;
                v += 0.5 * k.relative * (k.bin == 12 ? std::cos (phase) : std::sin (phase + 1.0));
            }
            x[i] = static_cast<float> (v) + c.noise * uniform (random);
        }
        const double measured = nonHarmonicDb (x.data(), x.size(), 24, 5);
        if (c.expectedDb <= -300.0)
            EXPECT_LT (measured, -140.0); // float rounding of the tone only
        else
            EXPECT_NEAR (measured, c.expectedDb, c.toleranceDb);
    }
    // No whole period, or no fundamental: nothing to measure.
    const std::vector<float> shortSignal (23, 0.5f), silence (480, 0.0f);
    EXPECT_EQ (nonHarmonicDb (shortSignal.data(), shortSignal.size(), 24, 5), -300.0);
    EXPECT_EQ (nonHarmonicDb (silence.data(), silence.size(), 24, 5), -300.0);
}
