/*
 * Turns sample buffers into figures: sweep response, tone levels and distortion, pitch deviation,
 * noise density and spurious tones. Calls keep nothing between them; each allocates its own
 * buffers and FFT plans. Responses and noise go through RealFft, while single tones are correlated
 * directly at their exact frequency. For speed errors, pitchDeviation makes an evenly spaced
 * track, which deviationFigures takes both as it is and after weightDeviation. Levels in decibels
 * bottom out at -300, so silence gives a finite number.
 */
#include "Measure.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace varnelo::analyze
{

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Gives 65536 for 48000, and 1 for both 0 and 1.
std::size_t nextPowerOfTwo (std::size_t n)
{
    std::size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// One real-to-complex FFT of a fixed length, with FFTW's own aligned buffers.
class RealFft
{
public:
    // The members are initialised in their declaration order, so both buffers exist before the
    // plan that refers to them. FFTW_ESTIMATE plans without running trial transforms.
    explicit RealFft (std::size_t length)
        : size (length), input (fftw_alloc_real (length)), output (fftw_alloc_complex (length / 2 + 1)),
          plan (fftw_plan_dft_r2c_1d (static_cast<int> (length), input, output, FFTW_ESTIMATE))
    {}
    ~RealFft()
    {
        fftw_destroy_plan (plan);
        fftw_free (output);
        fftw_free (input);
    }
    // A copy would destroy the same plan and free the same buffers a second time.
    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    // The buffer starts uninitialised, so callers write all of its values before run().
    double* in() noexcept { return input; }
    std::complex<double> bin (std::size_t k) const noexcept { return { output[k][0], output[k][1] }; }
    std::size_t bins() const noexcept { return size / 2 + 1; }
    void run() noexcept { fftw_execute (plan); }

private:
    std::size_t size;
    double* input;
    fftw_complex* output;
    fftw_plan plan;
};

// Four-term Blackman-Harris window of n points.
double blackmanHarris (std::size_t i, std::size_t n)
{
    // Dividing by n - 1 makes the window symmetric: 0.00006 at both ends and 1 in the middle. A
    // single point would otherwise divide by zero.
    const double x = 2.0 * kPi * static_cast<double> (i) / static_cast<double> (n > 1 ? n - 1 : 1);
    return 0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2.0 * x) - 0.01168 * std::cos (3.0 * x);
}

// Correlates the windowed signal with a complex exponential, so the frequency need not fall on an
// FFT bin. The window keeps strong tones elsewhere from leaking into the result.
template <typename Sample>
std::complex<double> toneAtImpl (const Sample* x, std::size_t count, double sampleRate, double frequency)
{
    const double w = 2.0 * kPi * frequency / sampleRate;
    std::complex<double> sum { 0.0, 0.0 };
    double windowSum = 0.0;
    for (std::size_t i = 0; i < count; ++i)
    {
        const double weight = blackmanHarris (i, count);
        const double angle = w * static_cast<double> (i);
        sum += weight * static_cast<double> (x[i]) * std::complex<double> (std::cos (angle), -std::sin (angle));
        windowSum += weight;
    }
    // A real tone puts half its amplitude at the positive frequency, hence the 2, and the division
    // removes the window's gain: a sine of amplitude 0.5 reads about 0.5. The phase is relative to
    // the first sample. An empty buffer gives zero.
    return windowSum > 0.0 ? 2.0 * sum / windowSum : std::complex<double> {};
}

// Second-order band-pass, 0 dB at the centre (bilinear transform with prewarping).
struct BandPass
{
    // Coefficients are already divided by a0. There is no b1 because it is zero for this filter.
    double b0, b2, a1, a2;
};

constexpr double kWeightingCentre = 4.0;
constexpr double kWeightingQ = 0.5;

// The rate has to exceed 8 Hz to keep the centre below half of it. With a Q of 0.5 alpha equals
// sin(w); at a rate of 400 it is 0.0628, so b0 is about 0.0591.
BandPass weightingFilter (double rate)
{
    const double w = 2.0 * kPi * kWeightingCentre / rate;
    const double alpha = std::sin (w) / (2.0 * kWeightingQ);
    const double a0 = 1.0 + alpha;
    return { alpha / a0, -alpha / a0, -2.0 * std::cos (w) / a0, (1.0 - alpha) / a0 };
}
} // namespace

// The threshold 1e-15 is itself -300 dB, so the floor joins the curve without a step.
double toDb (double linear) noexcept
{
    return linear > 1e-15 ? 20.0 * std::log10 (linear) : -300.0;
}

// The two frequencies must be positive and different, because the phase formula divides by the
// logarithm of their ratio.
std::vector<float> logSweep (double sampleRate, double startHz, double endHz, double seconds, double amplitude)
{
    const auto count = static_cast<std::size_t> (seconds * sampleRate);
    const double ratio = std::log (endHz / startHz);
    const double fadeLength = 0.01 * sampleRate;
    std::vector<float> sweep (count);
    for (std::size_t i = 0; i < count; ++i)
    {
        const double t = static_cast<double> (i) / sampleRate;
        // This is the integral of a frequency that grows exponentially, so the phase runs on
        // without jumps from startHz at t = 0 to endHz at t = seconds.
        const double phase = 2.0 * kPi * startHz * seconds / ratio * (std::exp (t / seconds * ratio) - 1.0);
        // Distance to the nearer end drives one raised-cosine fade for both, 10 ms long or 480
        // samples at 48 kHz, which avoids clicks that would spread over the spectrum.
        const double fromEdge = static_cast<double> (std::min (i, count - 1 - i));
        const double fade = fromEdge < fadeLength ? 0.5 - 0.5 * std::cos (kPi * fromEdge / fadeLength) : 1.0;
        sweep[i] = static_cast<float> (amplitude * fade * std::sin (phase));
    }
    return sweep;
}

// Divides the response's spectrum by the excitation's. Both are zero-padded to one length so that
// their bins match, and any delay in the response stays in the phase, which is wrapped to 180
// degrees either way.
std::vector<ResponsePoint> transferFunction (const std::vector<float>& excitation, const std::vector<float>& response,
                                             double sampleRate, const std::vector<double>& frequencies)
{
    const std::size_t length = nextPowerOfTwo (std::max (excitation.size(), response.size()));
    RealFft x (length), y (length);
    std::fill (x.in(), x.in() + length, 0.0);
    std::fill (y.in(), y.in() + length, 0.0);
    std::copy (excitation.begin(), excitation.end(), x.in());
    std::copy (response.begin(), response.end(), y.in());
    x.run();
    y.run();

    auto ratioAt = [&] (std::size_t k) {
        const auto denominator = x.bin (k);
        return std::abs (denominator) > 0.0 ? y.bin (k) / denominator : std::complex<double> {};
    };

    std::vector<ResponsePoint> points;
    points.reserve (frequencies.size());
    for (const double f : frequencies)
    {
        // The upper limit leaves room for bin k + 1. With 65536 points at 48 kHz, 1000 Hz lies at
        // 1365.33, so bins 1365 and 1366 are mixed with a fraction of 0.33.
        const double position = std::clamp (f * static_cast<double> (length) / sampleRate, 0.0,
                                            static_cast<double> (x.bins() - 2));
        const auto k = static_cast<std::size_t> (position);
        const double fraction = position - static_cast<double> (k);
        // Interpolating the complex ratio, not its angle, avoids false values where the phase
        // wraps.
        const auto h = ratioAt (k) + fraction * (ratioAt (k + 1) - ratioAt (k));
        points.push_back ({ f, toDb (std::abs (h)), std::arg (h) * 180.0 / kPi });
    }
    return points;
}

// Both ends are included: 20 to 20000 with a count of 4 gives 20, 200, 2000 and 20000. A count of
// 1 gives low alone.
std::vector<double> logFrequencies (double low, double high, int count)
{
    std::vector<double> frequencies;
    for (int i = 0; i < count; ++i)
        frequencies.push_back (low * std::pow (high / low, count > 1 ? static_cast<double> (i) / (count - 1) : 0.0));
    return frequencies;
}

std::complex<double> toneAt (const double* x, std::size_t count, double sampleRate, double frequency)
{
    return toneAtImpl (x, count, sampleRate, frequency);
}

std::complex<double> toneAt (const float* x, std::size_t count, double sampleRate, double frequency)
{
    return toneAtImpl (x, count, sampleRate, frequency);
}

// Adds the harmonics as powers and returns their root as a ratio to the fundamental, so 0.01 means
// 1 %. Harmonics at or above half the sample rate are left out: for 10 kHz at 48 kHz only the
// second counts.
Distortion harmonicDistortion (const float* x, std::size_t count, double sampleRate, double frequency, int highestHarmonic)
{
    Distortion result;
    result.fundamental = std::abs (toneAt (x, count, sampleRate, frequency));
    double harmonicPower = 0.0;
    for (int h = 2; h <= highestHarmonic && h * frequency < 0.5 * sampleRate; ++h)
        harmonicPower += std::norm (toneAt (x, count, sampleRate, h * frequency));
    result.thd = result.fundamental > 0.0 ? std::sqrt (harmonicPower) / result.fundamental : 0.0;
    return result;
}

// The result is a relative speed error, 0.001 being 0.1 % fast, resampled to trackRate. With fewer
// than two crossings the track is empty.
DeviationTrack pitchDeviation (const float* x, std::size_t count, double sampleRate, double nominalHz, double trackRate)
{
    // Rising zero crossings, in fractional samples. A straight line between the two samples around a
    // crossing misplaces it by up to 1e-3 of a period at 16 samples a period, and by an amount that
    // changes as the sampling slides along the tone, which would read as flutter of some 0.005 %. The
    // cubic through four samples, solved by Newton's method from the straight-line guess, is good to
    // about 1e-7 of a period.
    std::vector<double> crossings;
    // The bounds keep all four samples, i - 2 to i + 1, inside the buffer.
    for (std::size_t i = 2; i + 1 < count; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // The cubic passes through the four samples at s = -1, 0, 1 and 2, so the crossing
            // lies between s = 0 and s = 1.
            const double ym = x[i - 2], y0 = x[i - 1], y1 = x[i], y2 = x[i + 1];
            const double c1 = -ym / 3.0 - y0 / 2.0 + y1 - y2 / 6.0;
            const double c2 = 0.5 * (ym + y1) - y0;
            const double c3 = (y2 - ym) / 6.0 + 0.5 * (y0 - y1);
            // y0 is below zero and y1 is not, so the divisor is never zero. Values of -0.1 and 0.3
            // give 0.25.
            double s = y0 / (y0 - y1);
            for (int iteration = 0; iteration < 4; ++iteration)
            {
                const double value = y0 + s * (c1 + s * (c2 + s * c3));
                const double slope = c1 + s * (2.0 * c2 + s * 3.0 * c3);
                // Newton's step is useful only on a rising slope; otherwise the present estimate
                // stands.
                if (slope <= 0.0)
                    break;
                s = std::clamp (s - value / slope, 0.0, 1.0);
            }
            crossings.push_back (static_cast<double> (i - 1) + s);
        }

    // One frequency per period, placed at the period's middle.
    std::vector<double> times, deviations;
    for (std::size_t k = 1; k < crossings.size(); ++k)
    {
        // A new crossing needs a negative sample after the last one, so crossings lie at least one
        // sample apart and the period cannot be zero.
        const double period = crossings[k] - crossings[k - 1];
        times.push_back (0.5 * (crossings[k] + crossings[k - 1]) / sampleRate);
        // With 3150 Hz nominal at 48 kHz, a period of 15.2 samples is 3157.9 Hz, a deviation of
        // 0.0025.
        deviations.push_back (sampleRate / period / nominalHz - 1.0);
    }

    DeviationTrack track;
    track.rate = trackRate;
    const auto length = static_cast<std::size_t> (static_cast<double> (count) / sampleRate * trackRate);
    track.deviation.resize (times.empty() ? 0 : length);
    // Since t only grows, k never moves back, and one pass over the periods serves the whole
    // track.
    std::size_t k = 0;
    for (std::size_t j = 0; j < track.deviation.size(); ++j)
    {
        const double t = static_cast<double> (j) / trackRate;
        while (k + 1 < times.size() && times[k + 1] <= t)
            ++k;
        // Before the first period's middle and after the last one the nearest value is held, not
        // extrapolated.
        if (t <= times.front())
            track.deviation[j] = deviations.front();
        else if (k + 1 >= times.size())
            track.deviation[j] = deviations.back();
        else
        {
            const double fraction = (t - times[k]) / (times[k + 1] - times[k]);
            track.deviation[j] = deviations[k] + fraction * (deviations[k + 1] - deviations[k]);
        }
    }
    return track;
}

// Runs the band-pass from rest, so the start of the output contains its settling.
std::vector<double> weightDeviation (const std::vector<double>& deviation, double rate)
{
    const auto f = weightingFilter (rate);
    std::vector<double> weighted (deviation.size());
    double z1 = 0.0, z2 = 0.0;
    for (std::size_t i = 0; i < deviation.size(); ++i)
    {
        const double in = deviation[i];
        const double out = f.b0 * in + z1;
        // z1 must take the old z2 before the next line replaces it.
        z1 = -f.a1 * out + z2;
        z2 = f.b2 * in - f.a2 * out;
        weighted[i] = out;
    }
    return weighted;
}

// Evaluates the same coefficients that weightDeviation uses on the unit circle, so the gain
// includes the effect of the rate and is 1 at the centre.
double weightingGainAt (double frequency, double rate)
{
    const auto f = weightingFilter (rate);
    const double w = 2.0 * kPi * frequency / rate;
    const std::complex<double> z1 = std::polar (1.0, -w), z2 = std::polar (1.0, -2.0 * w);
    return std::abs ((f.b0 + f.b2 * z2) / (1.0 + f.a1 * z1 + f.a2 * z2));
}

DeviationFigures deviationFigures (const DeviationTrack& track, double fromSeconds)
{
    DeviationFigures figures;
    // fromSeconds must not be negative, as it is converted to an unsigned index. A start beyond
    // the track returns the default figures.
    const auto from = std::min (track.deviation.size(), static_cast<std::size_t> (fromSeconds * track.rate));
    if (from >= track.deviation.size())
        return figures;

    // Removing the mean keeps a constant speed error out of the figures. The peak is raised from
    // the value passed in, while rms is overwritten.
    auto peakAndRms = [from] (const std::vector<double>& values, double& peak, double& rms) {
        const double n = static_cast<double> (values.size() - from);
        const double mean = std::accumulate (values.begin() + static_cast<std::ptrdiff_t> (from), values.end(), 0.0) / n;
        double energy = 0.0;
        for (std::size_t i = from; i < values.size(); ++i)
        {
            const double v = values[i] - mean;
            peak = std::max (peak, std::abs (v));
            energy += v * v;
        }
        rms = std::sqrt (energy / n);
    };
    peakAndRms (track.deviation, figures.peak, figures.rms);
    // The whole track is weighted before the start is skipped, so the filter can settle in the
    // skipped part.
    peakAndRms (weightDeviation (track.deviation, track.rate), figures.weightedPeak, figures.weightedRms);
    return figures;
}

double rmsDb (const float* x, std::size_t count)
{
    double energy = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        energy += static_cast<double> (x[i]) * static_cast<double> (x[i]);
    return count > 0 ? toDb (std::sqrt (energy / static_cast<double> (count))) : -300.0;
}

// Averages the power density of half-overlapping windowed segments, then averages it over each
// band. The segment length should be even, so that the last bin is half the sample rate.
std::vector<SpectrumBand> noiseSpectrum (const float* x, std::size_t count, double sampleRate, double low, double high,
                                         int bandsPerOctave, std::size_t segment)
{
    std::vector<SpectrumBand> bands;
    if (count < segment || segment < 4)
        return bands;

    RealFft fft (segment);
    std::vector<double> window (segment), density (fft.bins(), 0.0);
    double windowPower = 0.0;
    for (std::size_t i = 0; i < segment; ++i)
    {
        window[i] = 0.5 - 0.5 * std::cos (2.0 * kPi * static_cast<double> (i) / static_cast<double> (segment));
        windowPower += window[i] * window[i];
    }

    int segments = 0;
    // For 4096 samples and a segment of 1024 this makes 7 segments; samples left over at the end
    // are unused.
    for (std::size_t start = 0; start + segment <= count; start += segment / 2, ++segments)
    {
        for (std::size_t i = 0; i < segment; ++i)
            fft.in()[i] = window[i] * static_cast<double> (x[start + i]);
        fft.run();
        for (std::size_t k = 0; k < fft.bins(); ++k)
        {
            const bool edge = k == 0 || k == fft.bins() - 1;
            // Inner bins count twice for their negative-frequency twins, which the first and last
            // bins lack. The divisor makes the sum over frequency equal the mean square.
            density[k] += (edge ? 1.0 : 2.0) * std::norm (fft.bin (k)) / (sampleRate * windowPower);
        }
    }

    const double binWidth = sampleRate / static_cast<double> (segment);
    // Three bands per octave give 1.122, so the band at 1000 Hz runs from about 891 to 1122 Hz.
    const double halfBand = std::pow (2.0, 0.5 / bandsPerOctave);
    for (int i = 0;; ++i)
    {
        const double centre = low * std::pow (2.0, static_cast<double> (i) / bandsPerOctave);
        // The margin keeps a last centre that rounding puts just above high. Both low and
        // bandsPerOctave must be positive, or the loop would not end.
        if (centre > high * 1.0001)
            break;
        auto first = static_cast<std::size_t> (std::ceil (centre / halfBand / binWidth));
        auto last = static_cast<std::size_t> (std::floor (centre * halfBand / binWidth));
        last = std::min (last, fft.bins() - 1);
        if (first > last) // a band narrower than a bin: take the nearest bin
            first = last = std::min (static_cast<std::size_t> (std::lround (centre / binWidth)), fft.bins() - 1);
        double sum = 0.0;
        for (std::size_t k = first; k <= last; ++k)
            sum += density[k];
        // Dividing by the number of bins gives density, not band power, so white noise reads level
        // across bands of different width.
        bands.push_back (
            { centre, 10.0 * std::log10 (std::max (sum / static_cast<double> (last - first + 1) / segments, 1e-30)) });
    }
    return bands;
}

// Averages the signal over whole periods, which reduces what does not repeat, then compares the
// power outside the harmonics with the fundamental. The tone makes the given number of cycles in
// one period.
double nonHarmonicDb (const float* x, std::size_t count, int period, int cycles)
{
    const auto p = static_cast<std::size_t> (std::max (period, 1));
    const std::size_t periods = count / p;
    if (periods == 0 || cycles <= 0)
        return -300.0;
    std::vector<double> mean (p, 0.0);
    // The incomplete period is dropped at the start: 1000 samples with a period of 48 skip 40 and
    // use 20 periods.
    const float* first = x + (count - periods * p);
    for (std::size_t k = 0; k < periods; ++k)
        for (std::size_t i = 0; i < p; ++i)
            mean[i] += first[k * p + i];
    for (auto& v : mean)
        v /= static_cast<double> (periods);

    // A direct transform: a period is a few dozen samples.
    const auto powerAt = [&mean, p] (std::size_t bin) {
        std::complex<double> sum = 0.0;
        // Taking the product modulo p keeps the angle within one turn, and so accurate.
        for (std::size_t i = 0; i < p; ++i)
            sum += mean[i] * std::polar (1.0, -2.0 * kPi * static_cast<double> (bin * i % p) / static_cast<double> (p));
        return std::norm (sum) * (2 * bin == p ? 1.0 : 2.0);
    };
    const double fundamental = powerAt (static_cast<std::size_t> (cycles));
    double other = 0.0;
    // Bin 0 is left out, so a constant offset does not count. With 3 cycles, bins 3, 6, 9 and so
    // on are harmonics and are skipped.
    for (std::size_t bin = 1; 2 * bin <= p; ++bin)
        if (bin % static_cast<std::size_t> (cycles) != 0)
            other += powerAt (bin);
    if (fundamental <= 0.0)
        return -300.0;
    return std::max (10.0 * std::log10 (std::max (other, 1e-300) / fundamental), -300.0);
}

} // namespace varnelo::analyze
