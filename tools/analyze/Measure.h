// The measuring side of varnelo-analyze: pure functions on sample buffers, with no plug-in and no
// framework, so that the tests can hold each one against a signal whose answer is known.
//
// Levels are in dB relative to full scale (1.0): a sine's level is that of its peak, a noise's that of
// its RMS. Speed and pitch deviations are fractions of the nominal (0.001 = 0.1 %).
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace varnelo::analyze
{

double toDb (double linear) noexcept; // 20 log10, floored at -300 dB

// ---- Frequency response -------------------------------------------------------------------------

// An exponential sine sweep from `startHz` to `endHz` of the given peak amplitude, with 10 ms raised-cosine
// fades at both ends so that it starts and stops without a click.
std::vector<float> logSweep (double sampleRate, double startHz, double endHz, double seconds, double amplitude);

struct ResponsePoint
{
    double frequency = 0.0;
    double gainDb = 0.0;
    double phaseDegrees = 0.0; // wrapped to -180 .. 180
};

// The transfer function of a linear system, from the excitation it was fed and the response it gave,
// already lined up (the system's reported latency removed). Both are zero-padded to one FFT length
// that holds the whole response, so Y = H X holds bin by bin; H is read between bins by complex linear
// interpolation. The response must be at least as long as the excitation plus the system's decay.
std::vector<ResponsePoint> transferFunction (const std::vector<float>& excitation, const std::vector<float>& response,
                                             double sampleRate, const std::vector<double>& frequencies);

// `count` frequencies spaced evenly on a log axis from `low` to `high`, both included.
std::vector<double> logFrequencies (double low, double high, int count);

// ---- Tones and distortion -----------------------------------------------------------------------

// The complex amplitude of a sinusoid at `frequency` in x (peak amplitude and phase), read through a
// four-term Blackman-Harris window (side lobes below -92 dB), so that nearby components and noise
// barely leak in. Needs a few periods of the frequency at least.
std::complex<double> toneAt (const double* x, std::size_t count, double sampleRate, double frequency);
std::complex<double> toneAt (const float* x, std::size_t count, double sampleRate, double frequency);

struct Distortion
{
    double fundamental = 0.0; // peak amplitude
    double thd = 0.0;         // sqrt(sum of harmonic powers) / fundamental, as a ratio
};

// The fundamental at `frequency` and the total harmonic distortion from harmonics 2 .. `highestHarmonic`
// (those below half the sample rate).
Distortion harmonicDistortion (const float* x, std::size_t count, double sampleRate, double frequency,
                               int highestHarmonic = 10);

// ---- Aliasing ----------------------------------------------------------------------------------

// The energy of a periodic signal outside its harmonics, against the fundamental's, in dB. x repeats
// every `period` samples: a steady tone of `cycles` cycles per period through a system without
// modulation or noise, such as 10 kHz at 48 kHz (5 cycles in 24 samples). The last whole periods are
// averaged into one (which keeps only what repeats, and so what the tone made), and of its spectrum
// every bin but DC and the multiples of `cycles` counts: what the harmonics folded onto when they
// passed a Nyquist frequency on the way. -300 dB when there is nothing.
double nonHarmonicDb (const float* x, std::size_t count, int period, int cycles);

// ---- Speed deviation (wow and flutter) ----------------------------------------------------------

// The pitch deviation of a steady tone over time, sampled evenly at `rate`: (instantaneous frequency /
// nominal) - 1. The instantaneous frequency is measured period by period between rising zero
// crossings (each found on the cubic through the four samples around it) and resampled onto an
// even grid. Samples before the first whole period repeat its value.
struct DeviationTrack
{
    double rate = 1000.0;
    std::vector<double> deviation;
};

DeviationTrack pitchDeviation (const float* x, std::size_t count, double sampleRate, double nominalHz,
                               double trackRate = 1000.0);

// The weighting used for "weighted" figures: a second-order band-pass centred on 4 Hz with Q = 0.5
// (0 dB at 4 Hz, -6.5 dB at 1 Hz and 16 Hz, falling 6 dB per octave beyond), shaped after the
// IEC 60386 / DIN 45507 curve that rates flutter near 4 Hz as the most audible.
std::vector<double> weightDeviation (const std::vector<double>& deviation, double rate);
double weightingGainAt (double frequency, double rate); // magnitude of that filter, linear

struct DeviationFigures
{
    double peak = 0.0, rms = 0.0;                 // unweighted, fractions
    double weightedPeak = 0.0, weightedRms = 0.0; // weighted, fractions
};

// Figures of a track from `fromSeconds` on (the weighting runs over the whole track, so that its filter
// has settled by then). The mean is removed first: a constant offset is a speed error, not wow.
DeviationFigures deviationFigures (const DeviationTrack& track, double fromSeconds);

// ---- Noise --------------------------------------------------------------------------------------

double rmsDb (const float* x, std::size_t count); // RMS relative to full scale, dB

struct SpectrumBand
{
    double frequency = 0.0; // band centre
    double densityDb = 0.0; // mean power spectral density over the band, dB re FS^2/Hz
};

// One-sided power spectral density by Welch's method (Hann windows of `segment` samples, half
// overlapping), averaged into bands of `bandsPerOctave` per octave between `low` and `high`.
std::vector<SpectrumBand> noiseSpectrum (const float* x, std::size_t count, double sampleRate, double low, double high,
                                         int bandsPerOctave = 6, std::size_t segment = 8192);

} // namespace varnelo::analyze
