// The polynomial fits of the vector power and sine functions (KernelLoops.inl), whatever the
// instruction set.
#pragma once

namespace tw::fits
{
// Near-minimax (Chebyshev) fits on the reduced ranges: log2 (m) = s Q(s^2) with s = (m - 1) / (m + 1),
// |s| <= 0.1716, to 3.5e-10; 2^f on [-1/2, 1/2] to 2.5e-9 relative.
constexpr double kLog2Fit[4] = { 2.8853900798033365, 0.96179883880211, 0.5767151860190234, 0.43171769745887384 };
constexpr double kExp2Fit[7] = { 1.0,
                                 0.6931472067028326,
                                 0.24022650922288757,
                                 0.05550327226670302,
                                 0.009618056678524637,
                                 0.0013400428177615838,
                                 0.0001546144469856913 };

// Sine: reduction by multiples of pi in three parts (the first two with 32 significant bits, so their
// products with the multiple are exact), then one odd polynomial on [-pi/2, pi/2], r + r^3 P(r^2), a
// near-minimax fit to 7e-16.
constexpr double kOneOverPi = 0.3183098861837907;
constexpr double kPi[3] = { 3.1415926534682512, 1.2154201012607932e-10, 4.044532497591901e-21 };
constexpr double kSineFit[7] = { -0.1666666666666665,    0.008333333333325933,   -0.00019841269836469024,
                                 2.7557318055685783e-06, -2.505197292154555e-08, 1.6050972244135636e-10,
                                 -7.40805488954261e-13 };
// The double-precision power of the saturation's antiderivative, whose difference quotients divide its
// errors by the step between two samples: the series themselves, exact coefficients. log2 (m) =
// (2 / ln 2) (s + s^3 / 3 + ...) for |s| <= 0.1716 to 1.7e-14 (the terms through s^15); 2^f =
// sum (f ln 2)^k / k! for |f| <= 1/2 to 2.2e-13 relative (through k = 10).
constexpr double kLog2Series[8] = { 2.8853900817779268, 0.9617966939259756, 0.5770780163555853,  0.4121985831111324,
                                    0.3205988979753252, 0.2623081892525388, 0.22195308321368667, 0.19235933878519512 };
constexpr double kExp2Series[11] = { 1.0,
                                     0.6931471805599453,
                                     0.24022650695910072,
                                     0.05550410866482158,
                                     0.009618129107628477,
                                     0.0013333558146428443,
                                     0.0001540353039338161,
                                     1.5252733804059841e-05,
                                     1.321548679014431e-06,
                                     1.01780860092397e-07,
                                     7.054911620801123e-09 };
} // namespace tw::fits
