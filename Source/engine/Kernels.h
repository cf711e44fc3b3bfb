// The processing loops, each dispatched to the instruction set asked for. The loops themselves are
// written once in KernelLoops.inl over the operation sets of SimdOps.h; Kernels.cpp compiles them once
// per set (the AVX2 copy with target attributes, so the baseline build needs no special flags).
#pragma once

#include "KernelArgs.h"
#include "Oversampler.h"
#include "TapeDesign.h"
#include "VectorMath.h"

namespace tw::kernels
{

// Oversampler stages. x[i] is input i of the call, x[-1], x[-2], ... its history.
void interpolation (SimdLevel level, const float* x, const float* even, const float* odd, FirStage2x::Span evenSpan,
                    FirStage2x::Span oddSpan, float* out, int count) noexcept;
void deinterleave (SimdLevel level, const float* pairs, float* evens, float* odds, int count) noexcept;
void decimation (SimdLevel level, const float* evens, const float* odds, const float* taps, FirStage2x::Span evenSpan,
                 FirStage2x::Span oddSpan, float* out, int count) noexcept;

// The tape section: the two recursive passes (emphasis with drive and hysteresis, de-emphasis) and
// the saturation law over at most kTapeChunk samples (drive given at the base rate, sample j of the
// chunk at drive[j >> factorShift]).
void tapeRecursions (SimdLevel level, TapeLanes& lanes, int playBegin, int playEnd, int recordBegin, int recordEnd,
                     const float* drive, const HysteresisConstants& h) noexcept;
void saturation (SimdLevel level, float* samples, const float* drive, int count, const SaturationLaw& law,
                 int factorShift) noexcept;
// The same law at 8x, averaged over each step from the sample before (`previous` carries the last
// sample and its antiderivative from chunk to chunk; `retake` takes the antiderivative there again, as
// the first chunk of a block does): the difference quotient of its antiderivative.
void saturationSteps (SimdLevel level, float* samples, const float* drive, int count, const SaturationLaw& law,
                      int factorShift, SaturationStep& previous, bool retake) noexcept;

// The transport section around the delay-line reads, and the reproduce and output section.
void transportPositions (SimdLevel level, const TransportBlock& block) noexcept;
double transportInterpolation (SimdLevel level, const InterpolationBlock& block) noexcept;
void reproduction (SimdLevel level, ReproduceLanes& lanes, int count, const ReproduceConstants& c, double energy[2],
                   float peak[2]) noexcept;

} // namespace tw::kernels
