// Writes Source/engine/SaturationAntiderivative.h: the antiderivative of each formula's soft clipper
// c(z) = z (1 + |z|^n)^(-1/n), G(t) = integral from 0 to t of c (even in t), as two polynomial
// remainders, for the engine's antiderivative anti-aliasing.
//
//   t <= 1:  G = t^2 Q(x),            x = t^n    in [0, 1]
//   t >= 1:  G = t (1 + w P(w)) - C,  w = t^(-n) in (0, 1], C = integral from 0 to infinity of (1 - c)
//
// (P is the tail's remainder over w, so that G is t - C to the last bit far out.) C is written as the
// value that makes the two fits meet exactly at t = 1, within 1e-12 of the integral itself (the
// comment beside it gives the difference).
//
// Q and P are analytic on [0, 1] (their nearest singularity lies at -1), so Chebyshev series on [0, 1]
// converge fast. Their node values come from quadrature in long double (Gauss-Legendre on subintervals
// shrinking geometrically toward the |s|^n kink at 0, and for P the tail integral taken by s = t / u);
// the Chebyshev coefficients are turned into powers of u = 2x - 1 (or 2w - 1), which the engine
// evaluates by Horner's scheme in double precision.
//
// Regenerate (after changing an exponent in the formula table, TapeDesign.h):
//   build/devkit/generate_antiderivative > Source/engine/SaturationAntiderivative.h
// and run engine_tests (SaturationAntiderivative.*), which hold the table against an independent
// quadrature and the formula table.
#include "engine/TapeDesign.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
using Real = long double;
constexpr int kTerms = 14; // the engine's polynomial length: see SaturationAntiderivative.h
constexpr Real kPi = 3.141592653589793238462643383279502884L;

// Gauss-Legendre nodes and weights on [-1, 1], by Newton's method on the Legendre polynomial.
struct GaussLegendre
{
    std::vector<Real> x, w;
    explicit GaussLegendre (int order)
    {
        for (int i = 0; i < order; ++i)
        {
            Real z = std::cos (kPi * (i + 0.75L) / (order + 0.5L)), dp = 0.0L;
            for (int it = 0; it < 100; ++it)
            {
                Real p0 = 1.0L, p1 = z;
                for (int k = 2; k <= order; ++k)
                {
                    const Real p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
                    p0 = p1;
                    p1 = p2;
                }
                dp = order * (z * p1 - p0) / (z * z - 1.0L);
                const Real step = p1 / dp;
                z -= step;
                if (std::fabs (step) < 1e-21L)
                    break;
            }
            x.push_back (z);
            w.push_back (2.0L / ((1.0L - z * z) * dp * dp));
        }
    }
    template <class Fn> Real integrate (Fn f, Real a, Real b) const
    {
        const Real mid = 0.5L * (a + b), half = 0.5L * (b - a);
        Real sum = 0.0L;
        for (size_t i = 0; i < x.size(); ++i)
            sum += w[i] * f (mid + half * x[i]);
        return half * sum;
    }
};

const GaussLegendre& rule()
{
    static const GaussLegendre g (24);
    return g;
}

// The integral over [0, b] of f, whose only roughness lies at 0: halving subintervals toward it, down
// to where what is left (at most b 2^-80 times the largest |f|) is far below the long double's unit.
template <class Fn> Real integrateFromZero (Fn f, Real b)
{
    Real sum = 0.0L, hi = b;
    for (int k = 0; k < 80; ++k)
    {
        const Real lo = 0.5L * hi;
        sum += rule().integrate (f, lo, hi);
        hi = lo;
    }
    return sum;
}

// 1 - c(z) for z > 0, without the cancellation for large z.
Real oneMinusClipper (Real z, Real n)
{
    return -std::expm1 (-std::log1p (std::pow (z, -n)) / n);
}

Real clipper (Real z, Real n)
{
    return z * std::pow (1.0L + std::pow (z, n), -1.0L / n);
}

// Q(x) = G(t) / t^2 with t = x^(1/n); Q(0) = 1/2.
Real inner (Real x, Real n)
{
    if (x <= 0.0L)
        return 0.5L;
    const Real t = std::pow (x, 1.0L / n);
    return integrateFromZero ([n] (Real s) { return clipper (s, n); }, t) / (t * t);
}

// P(w) = (integral from t to infinity of (1 - c)) / (t w) = integral over u in (0, 1] of (1 - c(t / u)) / u^2,
// over w; 1 / (n (n - 1)) at w = 0.
Real outer (Real w, Real n)
{
    if (w <= 0.0L)
        return 1.0L / (n * (n - 1.0L));
    const Real t = std::pow (w, -1.0L / n);
    return integrateFromZero ([n, t] (Real u) { return oneMinusClipper (t / u, n) / (u * u); }, 1.0L) / w;
}

// The sum of the coefficients as the engine holds them (doubles): the polynomial at u = 1.
Real atOne (const std::vector<Real>& c)
{
    Real sum = 0.0L;
    for (Real k : c)
        sum += static_cast<double> (k);
    return sum;
}

// Chebyshev coefficients of fn on [0, 1] from `nodes` nodes, then the first kTerms as powers of u = 2y - 1.
template <class Fn> std::vector<Real> fit (Fn fn, int nodes, Real& tailBound)
{
    std::vector<Real> values (static_cast<size_t> (nodes)), cheb (static_cast<size_t> (nodes));
    for (int i = 0; i < nodes; ++i)
        values[static_cast<size_t> (i)] = fn (0.5L * (1.0L + std::cos (kPi * (i + 0.5L) / nodes)));
    for (int k = 0; k < nodes; ++k)
    {
        Real s = 0.0L;
        for (int i = 0; i < nodes; ++i)
            s += values[static_cast<size_t> (i)] * std::cos (kPi * k * (i + 0.5L) / nodes);
        cheb[static_cast<size_t> (k)] = (k == 0 ? 1.0L : 2.0L) * s / nodes;
    }
    tailBound = 0.0L;
    for (int k = kTerms; k < nodes; ++k)
        tailBound += std::fabs (cheb[static_cast<size_t> (k)]) * k * k; // bounds the derivative's error in u
    // T_k in powers of u: T_0 = 1, T_1 = u, T_{k+1} = 2u T_k - T_{k-1}.
    std::vector<std::vector<Real>> t (kTerms, std::vector<Real> (kTerms, 0.0L));
    t[0][0] = 1.0L;
    t[1][1] = 1.0L;
    for (int k = 1; k + 1 < kTerms; ++k)
        for (int j = 0; j < kTerms; ++j)
            t[static_cast<size_t> (k + 1)][static_cast<size_t> (j)] =
                (j > 0 ? 2.0L * t[static_cast<size_t> (k)][static_cast<size_t> (j - 1)] : 0.0L)
                - t[static_cast<size_t> (k - 1)][static_cast<size_t> (j)];
    std::vector<Real> powers (kTerms, 0.0L);
    for (int k = 0; k < kTerms; ++k)
        for (int j = 0; j < kTerms; ++j)
            powers[static_cast<size_t> (j)] += cheb[static_cast<size_t> (k)]
                                               * t[static_cast<size_t> (k)][static_cast<size_t> (j)];
    return powers;
}

void printRow (const char* name, const std::vector<Real>& c)
{
    std::printf ("      /* %s */ {", name);
    for (size_t k = 0; k < c.size(); ++k)
        std::printf ("%s%.17g", k == 0 ? " " : ", ", static_cast<double> (c[k]));
    std::printf (" },\n");
}
} // namespace

int main()
{
    constexpr int kNodes = 40;
    std::printf ("// Generated by devkit/antiderivative/GenerateAntiderivative.cpp; do not edit. Regenerate with\n"
                 "//   build/devkit/generate_antiderivative > Source/engine/SaturationAntiderivative.h\n"
                 "// after changing an exponent of the formula table (TapeDesign.h), and run engine_tests.\n"
                 "//\n"
                 "// The antiderivative G(t) = integral from 0 to t of the soft clipper z (1 + |z|^n)^(-1/n), for\n"
                 "// each formula's exponent n, in formula order: G = t^2 Q(x) with x = t^n for t <= 1, and\n"
                 "// G = t (1 + w P(w)) - C with w = t^-n for t >= 1. Q and P are polynomials in u = 2x - 1 (or\n"
                 "// 2w - 1), lowest power first.\n"
                 "#pragma once\n\n"
                 "namespace tw\n{\n\n");
    std::printf ("struct AntiderivativeFit\n{\n    static constexpr int terms = %d;\n"
                 "    float exponent;\n    double inner[terms], outer[terms];\n    double tailConstant;\n};\n\n",
                 kTerms);
    std::printf ("// clang-format off\ninline constexpr AntiderivativeFit kAntiderivativeFits[] = {\n");
    for (const auto& formula : tw::kFormulas)
    {
        const Real n = formula.exponent;
        Real innerTail = 0.0L, outerTail = 0.0L;
        const auto q = fit ([n] (Real x) { return inner (x, n); }, kNodes, innerTail);
        const auto p = fit ([n] (Real w) { return outer (w, n); }, kNodes, outerTail);
        const Real head = integrateFromZero ([n] (Real s) { return oneMinusClipper (s, n); }, 1.0L);
        const Real integral = head + outer (1.0L, n);
        const Real c = 1.0L + atOne (p) - atOne (q);
        std::printf ("    { %.1ff, // %s; the terms left off change the derivative in u by at most %.1e, %.1e\n",
                     static_cast<double> (formula.exponent), formula.name, static_cast<double> (innerTail),
                     static_cast<double> (outerTail));
        printRow ("Q", q);
        printRow ("P", p);
        std::printf ("      %.17g }, // the integral less %.1e\n", static_cast<double> (c),
                     static_cast<double> (integral - c));
    }
    std::printf ("};\n// clang-format on\n\n} // namespace tw\n");
    return 0;
}
