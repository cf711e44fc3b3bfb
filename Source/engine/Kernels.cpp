// The loops of KernelLoops.inl, compiled once per instruction set, and the dispatch between them.
#include "Kernels.h"

#include "PolynomialFits.h"
#include "SimdOps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tw
{
namespace kernels
{
namespace
{
using namespace fits;

namespace sse2
{
using V = simd::Sse2;
#include "KernelLoops.inl"
} // namespace sse2

// Clang ignores GCC's target pragma; its own attribute pragma gives every function in between, the
// loops' lambdas included, the same target.
#if defined(__clang__)
 #pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
 #pragma GCC push_options
 #pragma GCC target("avx2,fma")
#endif
namespace avx2
{
using V = simd::Avx2;
#include "KernelLoops.inl"
} // namespace avx2
#if defined(__clang__)
 #pragma clang attribute pop
#else
 #pragma GCC pop_options
#endif
} // namespace

// Picks the copy at run time but compiles both calls, so a loop has to exist in both namespaces
// with matching parameters and result. Being one conditional expression, it can also hand a value
// back. A level other than avx2 takes the sse2 copy, and nothing here asks whether the processor
// supports the level given.
#define TW_DISPATCH(level, name, ...) ((level) == SimdLevel::avx2 ? avx2::name (__VA_ARGS__) : sse2::name (__VA_ARGS__))

// Two outputs come from each input, so five inputs fill ten places in out. FirStage2x::interpolate
// passes x pointing phaseLength samples into its line, which is what makes the negative indices
// readable.
void interpolation (SimdLevel level, const float* x, const float* even, const float* odd, FirStage2x::Span evenSpan,
                    FirStage2x::Span oddSpan, float* out, int count) noexcept
{
    TW_DISPATCH (level, interpolation, x, even, odd, evenSpan, oddSpan, out, count);
}

void deinterleave (SimdLevel level, const float* pairs, float* evens, float* odds, int count) noexcept
{
    TW_DISPATCH (level, deinterleave, pairs, evens, odds, count);
}

void decimation (SimdLevel level, const float* evens, const float* odds, const float* taps, FirStage2x::Span evenSpan,
                 FirStage2x::Span oddSpan, float* out, int count) noexcept
{
    TW_DISPATCH (level, decimation, evens, odds, taps, evenSpan, oddSpan, out, count);
}

void tapeRecursions (SimdLevel level, TapeLanes& lanes, int playBegin, int playEnd, int recordBegin, int recordEnd,
                     const float* drive, const HysteresisConstants& h) noexcept
{
    TW_DISPATCH (level, tapeRecursions, lanes, playBegin, playEnd, recordBegin, recordEnd, drive, h);
}

// The shift spreads one base-rate drive value over several samples: with factorShift 2, samples 0
// to 3 share drive[0], and a chunk of 32 reads drive[0] to drive[7].
void saturation (SimdLevel level, float* samples, const float* drive, int count, const SaturationLaw& law,
                 int factorShift) noexcept
{
    TW_DISPATCH (level, saturation, samples, drive, count, law, factorShift);
}

void saturationSteps (SimdLevel level, float* samples, const float* drive, int count, const SaturationLaw& law,
                      int factorShift, SaturationStep& previous, bool retake) noexcept
{
    TW_DISPATCH (level, saturationSteps, samples, drive, count, law, factorShift, previous, retake);
}

void transportPositions (SimdLevel level, const TransportBlock& block) noexcept
{
    TW_DISPATCH (level, transportPositions, block);
}

// The one dispatch in this namespace whose value is returned: the double passes through the
// macro's conditional.
double transportInterpolation (SimdLevel level, const InterpolationBlock& block) noexcept
{
    return TW_DISPATCH (level, transportInterpolation, block);
}

void reproduction (SimdLevel level, ReproduceLanes& lanes, int count, const ReproduceConstants& c, double energy[2],
                   float peak[2]) noexcept
{
    TW_DISPATCH (level, reproduction, lanes, count, c, energy, peak);
}
} // namespace kernels

SimdLevel widestSimdLevel() noexcept
{
    // libgcc's checks include the operating system's support for the wide registers (XSAVE state).
    __builtin_cpu_init();
    // Both features are required because the avx2 copy is built for avx2 and fma together. A
    // processor with only one of them would meet instructions it lacks, so it gets sse2.
    return (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma")) ? SimdLevel::avx2 : SimdLevel::sse2;
}

// This function sits outside kernels, so the using directive is what lets the macro's unqualified
// avx2 and sse2 be found. The level comes last here, not first as in the kernels.
void powerArray (const float* base, float exponent, float* result, int count, SimdLevel level) noexcept
{
    using namespace kernels;
    TW_DISPATCH (level, power, base, exponent, result, count);
}

void sineArray (const double* phase, float* result, int count, SimdLevel level) noexcept
{
    using namespace kernels;
    TW_DISPATCH (level, sines, phase, result, count);
}

} // namespace tw
