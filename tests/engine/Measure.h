// Signal generators and measurements shared by the engine tests: the engine is judged by what comes
// out of it (gain at a frequency, delay, RMS, correlation), never by restating its formulas.
#pragma once

#include "engine/TapeEngine.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace measure
{
constexpr double kTwoPi = 6.283185307179586;

inline std::vector<float> sine (double frequency, double sampleRate, int length, float amplitude)
{
    std::vector<float> v (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
        v[static_cast<size_t> (i)] = amplitude * static_cast<float> (std::sin (kTwoPi * frequency * i / sampleRate));
    return v;
}

// Uniform white noise in -amplitude .. +amplitude from a fixed seed.
inline std::vector<float> noise (int length, float amplitude, std::uint32_t seed = 12345u)
{
    std::vector<float> v (static_cast<size_t> (length));
    for (auto& x : v)
        x = amplitude * tw::nextRandom (seed);
    return v;
}

// Least-squares amplitude of a sinusoid of known frequency in x[start .. end), with a DC term.
inline double amplitudeAt (const std::vector<float>& x, double frequency, double sampleRate, size_t start, size_t end)
{
    double cc = 0, ss = 0, cs = 0, c1 = 0, s1 = 0, n = 0, yc = 0, ys = 0, y1 = 0;
    for (size_t i = start; i < end; ++i)
    {
        const double ph = kTwoPi * frequency * static_cast<double> (i) / sampleRate;
        const double c = std::cos (ph), s = std::sin (ph), y = x[i];
        cc += c * c;
        ss += s * s;
        cs += c * s;
        c1 += c;
        s1 += s;
        n += 1;
        yc += y * c;
        ys += y * s;
        y1 += y;
    }
    // Solve the 3x3 normal equations [cc cs c1; cs ss s1; c1 s1 n] [a b d] = [yc ys y1] by Cramer's rule.
    const auto det3 = [] (double a, double b, double c, double d, double e, double f, double g, double h, double k) {
        return a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
    };
    const double D = det3 (cc, cs, c1, cs, ss, s1, c1, s1, n);
    const double A = det3 (yc, cs, c1, ys, ss, s1, y1, s1, n) / D;
    const double B = det3 (cc, yc, c1, cs, ys, s1, c1, y1, n) / D;
    return std::sqrt (A * A + B * B);
}

// The instruction sets this machine can run the engine on, baseline first.
inline std::vector<tw::SimdLevel> availableLevels()
{
    std::vector<tw::SimdLevel> levels { tw::SimdLevel::sse2 };
    if (tw::widestSimdLevel() == tw::SimdLevel::avx2)
        levels.push_back (tw::SimdLevel::avx2);
    return levels;
}

inline const char* nameOf (tw::SimdLevel level)
{
    return level == tw::SimdLevel::avx2 ? "AVX2" : "SSE2";
}

inline double db (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

// A section's gain at a frequency, from its transfer function on the unit circle.
inline double biquadGainDb (const tw::Biquad& b, double frequency, double rate)
{
    const auto z = std::polar (1.0, -kTwoPi * frequency / rate);
    const auto h = (b.b0 + b.b1 * z + b.b2 * z * z) / (1.0 + b.a1 * z + b.a2 * z * z);
    return db (std::abs (h));
}

inline double rms (const std::vector<float>& x, size_t start = 0, size_t end = SIZE_MAX)
{
    end = std::min (end, x.size());
    double sum = 0.0;
    for (size_t i = start; i < end; ++i)
        sum += static_cast<double> (x[i]) * x[i];
    return std::sqrt (sum / static_cast<double> (end - start));
}

inline double correlation (const std::vector<float>& a, const std::vector<float>& b, size_t start = 0)
{
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = start; i < a.size(); ++i)
    {
        ab += static_cast<double> (a[i]) * b[i];
        aa += static_cast<double> (a[i]) * a[i];
        bb += static_cast<double> (b[i]) * b[i];
    }
    return ab / std::sqrt (aa * bb);
}

// Runs a prepared engine over whole signals in host blocks of `blockSize`.
inline void run (tw::TapeEngine& engine, std::vector<float>& left, std::vector<float>& right, int blockSize)
{
    for (size_t start = 0; start < left.size(); start += static_cast<size_t> (blockSize))
    {
        const int n = static_cast<int> (std::min (left.size() - start, static_cast<size_t> (blockSize)));
        float* channels[2] = { left.data() + start, right.data() + start };
        engine.process (channels, 2, n);
    }
}

inline void runMono (tw::TapeEngine& engine, std::vector<float>& signal, int blockSize)
{
    for (size_t start = 0; start < signal.size(); start += static_cast<size_t> (blockSize))
    {
        const int n = static_cast<int> (std::min (signal.size() - start, static_cast<size_t> (blockSize)));
        float* channels[1] = { signal.data() + start };
        engine.process (channels, 1, n);
    }
}

// The parameters that take the transport and the hiss out of the way; with the reproduce head passed
// through as well (TapeEngineTestAccess::passThroughHead), the engine is a pure delay plus the DC
// blocker at small levels.
inline tw::TapeParams transparentParams()
{
    tw::TapeParams p;
    p.transport = false;
    p.hiss = false;
    return p;
}

inline void prepareWith (tw::TapeEngine& engine, double sampleRate, const tw::TapeParams& params)
{
    engine.prepare (sampleRate);
    engine.params = params;
    engine.reset();
}
} // namespace measure
