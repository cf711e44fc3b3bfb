// The instruction sets the processing loops are built for, and the two vector functions the engine
// offers on its own (the power function of the saturation law and the transport generators' sine).
#pragma once

namespace tw
{

// Instruction sets the processing loops are built for. Every x86-64 processor has SSE2; the AVX2 loops
// (which also use FMA) are chosen at run time when the processor and the operating system support them.
enum class SimdLevel : int
{
    sse2 = 0,
    avx2 = 1,
};

// The widest level this processor runs.
SimdLevel widestSimdLevel() noexcept;

// |base|^exponent for `count` floats, to within 2e-7 relative error for every base whose result is a
// normal float (a double-precision logarithm and exponential inside, no tables; the exponents 2 and
// -1/2 by a product and a square root). A base of zero or a subnormal counts as zero; infinities and
// NaN behave as std::pow does with them.
void powerArray (const float* base, float exponent, float* result, int count,
                 SimdLevel level = widestSimdLevel()) noexcept;

// sin(phase) for `count` phases in double precision, rounded to float: within 1e-15 of std::sin before
// that rounding for |phase| < 1e5 (the generators keep their phases within 0 .. 2 pi).
void sineArray (const double* phase, float* result, int count, SimdLevel level = widestSimdLevel()) noexcept;

} // namespace tw
