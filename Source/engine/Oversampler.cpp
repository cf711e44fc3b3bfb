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

double besselI0 (double x) noexcept
{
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

std::vector<double> kaiserSinc (int requestedTaps, double beta, double cutoff)
{
    const int length = requestedTaps | 1;
    const int centre = requestedTaps >> 1;
    const double windowNorm = besselI0 (beta);

    std::vector<double> h (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
    {
        const int m = i - centre;
        const double ideal = (i == centre) ? 2.0 * cutoff : std::sin (twoPi * cutoff * m) / (pi * m);
        const double x = static_cast<double> (m) / centre;
        const double t = std::max (1.0 - x * x, 0.0);
        h[static_cast<size_t> (i)] = ideal * (besselI0 (beta * std::sqrt (t)) / windowNorm);
    }
    return h;
}

FirTaps designFirTaps (int requestedTaps, double beta, double cutoff)
{
    const auto raw = kaiserSinc (requestedTaps, beta, cutoff);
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
    result.oddTaps.resize (result.evenTaps.size(), 0.0f);
    return result;
}

void FirStage2x::design (int requestedTaps, double beta, double cutoff)
{
    auto designed = designFirTaps (requestedTaps, beta, cutoff);
    taps = std::move (designed.taps);
    evenTaps = std::move (designed.evenTaps);
    oddTaps = std::move (designed.oddTaps);
    numTaps = static_cast<int> (taps.size());
    phaseLength = static_cast<int> (evenTaps.size());
    float largest = 0.0f;
    for (float t : evenTaps)
        largest = std::max (largest, std::fabs (t));
    const float negligible = 1e-9f * largest;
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

    upHistory.assign (static_cast<size_t> (2 * phaseLength), 0.0f);
    downHistory.assign (static_cast<size_t> (2 * numTaps), 0.0f);
    upPosition = 0;
    downPosition = 0;

    // Room for the unrolled ring, one chunk of input and the lanes a last partial vector reads past it.
    upLine.assign (static_cast<size_t> (phaseLength + lineChunk + linePadding), 0.0f);
    downEvenLine.assign (static_cast<size_t> (numTaps / 2 + 1 + lineChunk + linePadding), 0.0f);
    downOddLine.assign (downEvenLine.size(), 0.0f);
}

void FirStage2x::clearHistory() noexcept
{
    std::fill (upHistory.begin(), upHistory.end(), 0.0f);
    std::fill (downHistory.begin(), downHistory.end(), 0.0f);
    std::fill (upLine.begin(), upLine.end(), 0.0f);
    std::fill (downEvenLine.begin(), downEvenLine.end(), 0.0f);
    std::fill (downOddLine.begin(), downOddLine.end(), 0.0f);
    upPosition = 0;
    downPosition = 0;
}

namespace
{
// The ring is stored twice in a row; after `count` slots from `start` (start < length, count <= length)
// were written as one run, each copies into its twin slot length away.
void mirrorRing (float* ring, int length, int start, int count) noexcept
{
    const int firstEnd = std::min (start + count, length);
    std::copy (ring + start, ring + firstEnd, ring + start + length);
    if (start + count > length)
        std::copy (ring + length, ring + start + count, ring);
}
} // namespace

// The rings keep the layout of the history (newest first from the position, stored twice); the vector
// loops read the same samples from the working lines, oldest first, which always hold the newest
// phaseLength (interpolation) or numTaps / 2 + 1 per phase (decimation) samples. Each call brings the
// ring up to date where it changed: the slots of the samples it added.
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
        std::memmove (line, line + n, static_cast<size_t> (length) * sizeof (float));
        done += n;
    }

    // The position moves back one step per sample; the newest sample sits one step after it.
    upPosition -= count % length;
    if (upPosition < 0)
        upPosition += length;
    const int newest = upPosition + 1 == length ? 0 : upPosition + 1;
    const int changed = std::min (count, length);
    float* run = upHistory.data() + newest;
    for (int k = 0; k < changed; ++k)
        run[k] = line[length - 1 - k];
    mirrorRing (upHistory.data(), length, newest, changed);
}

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
        kernels::decimation (level, evens + past, odds + past, taps.data(), evenSpan, oddSpan, output + done, n);
        std::memmove (evens, evens + n, static_cast<size_t> (past) * sizeof (float));
        std::memmove (odds, odds + n, static_cast<size_t> (past) * sizeof (float));
        done += n;
    }

    // The newest sample (the odd one of the last pair) sits at the position.
    downPosition -= (2 * count) % length;
    if (downPosition < 0)
        downPosition += length;
    // Newest first: the odd sample of each pair, then its even one.
    const int changed = std::min (2 * count, length);
    float* run = downHistory.data() + downPosition;
    for (int m = 0; 2 * m < changed; ++m)
        run[2 * m] = odds[past - 1 - m];
    for (int m = 0; 2 * m + 1 < changed; ++m)
        run[2 * m + 1] = evens[past - 1 - m];
    mirrorRing (downHistory.data(), length, downPosition, changed);
}

//==============================================================================
void Oversampler4x::prepare()
{
    stage1.design (firstStage.taps, firstStage.beta, firstStage.cutoff);
    stage2.design (secondStage.taps, secondStage.beta, secondStage.cutoff);
    buffer2x.assign (2 * maxBlock, 0.0f);
    buffer4x.assign (4 * maxBlock, 0.0f);
}

void Oversampler4x::reset() noexcept
{
    stage1.clearHistory();
    stage2.clearHistory();
}

float* Oversampler4x::up (const float* input, int count, SimdLevel level) noexcept
{
    if (count > 0)
    {
        stage1.interpolate (input, buffer2x.data(), count, level);
        stage2.interpolate (buffer2x.data(), buffer4x.data(), 2 * count, level);
    }
    return buffer4x.data();
}

void Oversampler4x::down (float* output, int count, SimdLevel level) noexcept
{
    if (count <= 0)
        return;
    stage2.decimate (buffer4x.data(), buffer2x.data(), 2 * count, level);
    stage1.decimate (buffer2x.data(), output, count, level);
}

} // namespace tw
