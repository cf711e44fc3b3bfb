/*
 * Designs the filters that double or halve the sample rate and runs them over blocks of any
 * length. FirStage2x::design has to come first: it normalises a windowed impulse response, splits
 * it into two phases, finds the part of each worth computing and allocates the history lines.
 * Interpolation and decimation then place input behind the stored history, call the vector kernels
 * on it and keep the newest samples, so a signal cut into several calls continues seamlessly. The
 * two directions keep separate lines and share only the taps and spans.
 */
#include "Oversampler.h"

#include "Kernels.h"
#include "MathConstants.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tw
{
using math::pi;
using math::twoPi;

// Sums the power series of the modified Bessel function, each term being the last times (x / k)
// squared for even k. For x = 2 the terms run 1, 1, 0.25, 0.0278, nearing 2.2796.
double besselI0 (double x) noexcept
{
    double sum = 1.0, term = 1.0;
    for (int k = 2; k <= 98; k += 2)
    {
        const double r = x / k;
        term *= r * r;
        sum += term;
        // The terms are never negative, so the sum cannot shrink and a relative test is enough to
        // stop. The loop's bound caps the work at 49 steps.
        if (term < sum * 1e-12)
            break;
    }
    return sum;
}

std::vector<double> kaiserSinc (int requestedTaps, double beta, double cutoff)
{
    // Forces an odd length so that one tap lies exactly at the centre: a request for 64 or 65
    // gives 65 taps with the centre at 32. At least two taps must be asked for, because the window
    // divides by centre.
    const int length = requestedTaps | 1;
    const int centre = requestedTaps >> 1;
    const double windowNorm = besselI0 (beta);

    std::vector<double> h (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
    {
        const int m = i - centre;
        // The centre tap takes the limit of the sinc, since the formula would divide zero by zero
        // there.
        const double ideal = (i == centre) ? 2.0 * cutoff : std::sin (twoPi * cutoff * m) / (pi * m);
        const double x = static_cast<double> (m) / centre;
        // Rounding could push this just below zero at the ends, and the square root would then
        // give NaN.
        const double t = std::max (1.0 - x * x, 0.0);
        h[static_cast<size_t> (i)] = ideal * (besselI0 (beta * std::sqrt (t)) / windowNorm);
    }
    return h;
}

std::vector<double> stepCompensatedSinc (int numTaps, double beta, double cutoff)
{
    // The ideal response 1 / cos (omega / 2) up to the cut-off, linear-phase about (numTaps - 1) / 2:
    // its taps (1 / pi) times the integral from 0 to the cut-off of cos (omega m) / cos (omega / 2), by
    // Simpson's rule (the integrand is smooth there, the cut-off lying well below pi: 256 intervals
    // give the taps to 1.2e-9, far below a float's rounding of them).
    constexpr int kIntervals = 256;
    // With an even numTaps the centre falls between two taps, so m is a half-integer. The integral
    // needs no special case at m = 0, unlike the sinc's quotient.
    const double half = 0.5 * (numTaps - 1), top = twoPi * cutoff, windowNorm = besselI0 (beta);
    std::vector<double> h (static_cast<size_t> (numTaps));
    for (int i = 0; i < numTaps; ++i)
    {
        const double m = i - half;
        const auto f = [m] (double omega) { return std::cos (omega * m) / std::cos (0.5 * omega); };
        double sum = f (0.0) + f (top);
        for (int k = 1; k < kIntervals; ++k)
            sum += (k % 2 == 1 ? 4.0 : 2.0) * f (top * k / kIntervals);
        // Simpson's rule multiplies the weighted sum by a third of the step, and the step is top /
        // kIntervals.
        const double ideal = sum * top / (3.0 * kIntervals) / pi;
        const double x = m / half;
        const double t = std::max (1.0 - x * x, 0.0);
        h[static_cast<size_t> (i)] = ideal * (besselI0 (beta * std::sqrt (t)) / windowNorm);
    }
    return h;
}

// Scales the taps to sum to one, for unity gain at DC, and deals them out by index into two
// phases. The phases carry doubled taps because interpolation has only one real input for every
// two outputs.
FirTaps designFirTaps (int requestedTaps, double beta, double cutoff, bool beforeSteps)
{
    const auto raw = beforeSteps ? stepCompensatedSinc (requestedTaps, beta, cutoff)
                                 : kaiserSinc (requestedTaps, beta, cutoff);
    double sum = 0.0;
    for (double v : raw)
        sum += v;

    FirTaps result;
    for (size_t j = 0; j < raw.size(); ++j)
    {
        const float q = static_cast<float> (raw[j] / sum);
        result.taps.push_back (q);
        ((j & 1) == 0 ? result.evenTaps : result.oddTaps).push_back (2.0f * q);
    }
    // An odd number of taps leaves the odd phase one short: 65 taps split into 33 and 32. The zero
    // lets both phases be walked with one length.
    result.oddTaps.resize (result.evenTaps.size(), 0.0f);
    return result;
}

void FirStage2x::design (int requestedTaps, double beta, double cutoff, bool beforeSteps)
{
    auto designed = designFirTaps (requestedTaps, beta, cutoff, beforeSteps);
    taps = std::move (designed.taps);
    evenTaps = std::move (designed.evenTaps);
    oddTaps = std::move (designed.oddTaps);
    numTaps = static_cast<int> (taps.size());
    phaseLength = static_cast<int> (evenTaps.size());
    float largest = 0.0f;
    for (float t : evenTaps)
        largest = std::max (largest, std::fabs (t));
    // Taps that are zero on paper can come out as tiny rounding residues, so the test is relative
    // to the largest even tap instead of exact.
    const float negligible = 1e-9f * largest;
    // Trims only the ends; small taps between larger ones stay. A branch of 0, 0, 0.5, 0 gives
    // first 2 and length 1, and a wholly negligible one gives length 0.
    const auto spanOf = [negligible] (const std::vector<float>& branch) {
        int first = 0, last = static_cast<int> (branch.size()) - 1;
        while (first <= last && std::fabs (branch[static_cast<size_t> (first)]) <= negligible)
            ++first;
        while (last >= first && std::fabs (branch[static_cast<size_t> (last)]) <= negligible)
            --last;
        return Span { first, last - first + 1 };
    };
    evenSpan = spanOf (evenTaps);
    oddSpan = spanOf (oddTaps);

    // Room for the history, one chunk of input and the lanes a last partial vector reads past it.
    upLine.assign (static_cast<size_t> (phaseLength + lineChunk + linePadding), 0.0f);
    // The history part, numTaps / 2 + 1, must match `past` in decimate.
    downEvenLine.assign (static_cast<size_t> (numTaps / 2 + 1 + lineChunk + linePadding), 0.0f);
    downOddLine.assign (downEvenLine.size(), 0.0f);
}

void FirStage2x::clearHistory() noexcept
{
    std::fill (upLine.begin(), upLine.end(), 0.0f);
    std::fill (downEvenLine.begin(), downEvenLine.end(), 0.0f);
    std::fill (downOddLine.begin(), downOddLine.end(), 0.0f);
}

// Each loop works through the input a chunk at a time behind the history in its line, then moves the
// newest samples to the front of the line for the next chunk or call.
void FirStage2x::interpolate (const float* input, float* output, int count, SimdLevel level) noexcept
{
    if (count <= 0)
        return;

    const int length = phaseLength;
    float* line = upLine.data();
    for (int done = 0; done < count;)
    {
        const int n = std::min (count - done, lineChunk);
        std::copy (input + done, input + done + n, line + length);
        kernels::interpolation (level, line + length, evenTaps.data(), oddTaps.data(), evenSpan, oddSpan,
                                output + 2 * done, n);
        // Keeps the last phaseLength samples. With a history of 33 and n = 8, positions 8 to 40
        // move to 0 to 32; the ranges overlap, hence memmove.
        std::memmove (line, line + n, static_cast<size_t> (length) * sizeof (float));
        done += n;
    }
}

// Here count is the number of outputs, so 2 * count inputs are read.
void FirStage2x::decimate (const float* input, float* output, int count, SimdLevel level) noexcept
{
    if (count <= 0)
        return;

    const int length = numTaps;
    const int past = length / 2 + 1;
    float* evens = downEvenLine.data();
    float* odds = downOddLine.data();
    for (int done = 0; done < count;)
    {
        const int n = std::min (count - done, lineChunk);
        kernels::deinterleave (level, input + 2 * done, evens + past, odds + past, n);
        // Takes the plain taps, which sum to one, and not the doubled phases that interpolation
        // uses. The spans hold for both, as doubling does not change which taps are negligible.
        kernels::decimation (level, evens + past, odds + past, taps.data(), evenSpan, oddSpan, output + done, n);
        std::memmove (evens, evens + n, static_cast<size_t> (past) * sizeof (float));
        std::memmove (odds, odds + n, static_cast<size_t> (past) * sizeof (float));
        done += n;
    }
}

} // namespace tw
