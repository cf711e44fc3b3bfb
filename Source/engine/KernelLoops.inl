// The engine's vector loops, written once over the operations of `V` (Sse2 or Avx2, see SimdOps.h).
// Kernels.cpp includes this file twice, inside a namespace per instruction set: once as it is, and
// once under `#pragma GCC target ("avx2,fma")`, so that every function here, helpers included, is
// compiled for exactly one target. It includes nothing itself.

// Power function: log2 of a mantissa in [sqrt(1/2), sqrt(2)) plus the exponent, times the power, then
// 2^f for the fraction f in [-1/2, 1/2] and 2^k put together from bits, all in double precision. The
// fits' errors (3.5e-10 in log2, 2.5e-9 relative in 2^f) stay far below a float's half unit of 6e-8,
// which the final rounding adds. The polynomials are evaluated by Estrin's scheme, whose chain of
// dependent multiply-adds is half as long as Horner's.
//
// One evaluation is a chain of some forty dependent steps, longer than the processor can look ahead
// through, so the loops below advance several independent evaluations in lockstep: `lanes` halves
// (of width / 2 doubles each) side by side, step by step.
template <int lanes>
TW_INLINE void exp2Log2 (const V::D (&mantissa)[lanes], const V::D (&exponent)[lanes], V::D power,
                         V::D (&result)[lanes]) noexcept
{
    using D = V::D;
    const D one = V::splat (1.0);
    D s[lanes], s2[lanes], s4[lanes], z[lanes];
    for (int k = 0; k < lanes; ++k)
        s[k] = V::div (V::sub (mantissa[k], one), V::add (mantissa[k], one));
    for (int k = 0; k < lanes; ++k)
        s2[k] = V::mul (s[k], s[k]);
    for (int k = 0; k < lanes; ++k)
        s4[k] = V::mul (s2[k], s2[k]);
    for (int k = 0; k < lanes; ++k)
    {
        const D q01 = V::madd (V::splat (kLog2Fit[1]), s2[k], V::splat (kLog2Fit[0]));
        const D q23 = V::madd (V::splat (kLog2Fit[3]), s2[k], V::splat (kLog2Fit[2]));
        const D q = V::madd (q23, s4[k], q01);
        z[k] = V::mul (V::madd (s[k], q, exponent[k]), power);
    }

    // Beyond +-250 the float result is infinite or zero anyway; the clamp also keeps the integer part
    // and the exponent bits below in range. Adding 1.5 * 2^52 rounds to an integer in the low bits.
    const D roundingShift = V::splat (6755399441055744.0);
    D shifted[lanes], f[lanes], f2[lanes], f4[lanes];
    for (int k = 0; k < lanes; ++k)
        z[k] = V::min (V::max (z[k], V::splat (-250.0)), V::splat (250.0));
    for (int k = 0; k < lanes; ++k)
        shifted[k] = V::add (z[k], roundingShift);
    for (int k = 0; k < lanes; ++k)
        f[k] = V::sub (z[k], V::sub (shifted[k], roundingShift));
    for (int k = 0; k < lanes; ++k)
        f2[k] = V::mul (f[k], f[k]);
    for (int k = 0; k < lanes; ++k)
        f4[k] = V::mul (f2[k], f2[k]);
    for (int k = 0; k < lanes; ++k)
    {
        const D e01 = V::madd (V::splat (kExp2Fit[1]), f[k], V::splat (kExp2Fit[0]));
        const D e23 = V::madd (V::splat (kExp2Fit[3]), f[k], V::splat (kExp2Fit[2]));
        const D e456 = V::madd (V::splat (kExp2Fit[6]), f2[k],
                                V::madd (V::splat (kExp2Fit[5]), f[k], V::splat (kExp2Fit[4])));
        const D e = V::madd (e456, f4[k], V::madd (e23, f2[k], e01));
        result[k] = V::mul (e, V::powerOfTwoOfRounded (shifted[k]));
    }
}

// |x[k]|^power for `count` vectors in lockstep, lane by lane.
template <int count> TW_INLINE void powAbs (const V::F (&x)[count], V::D power, V::F (&out)[count]) noexcept
{
    using F = V::F;
    using I = V::I;
    V::D mantissas[2 * count], exponents[2 * count], results[2 * count];
    for (int k = 0; k < count; ++k)
    {
        const I bits = V::bitsOf (V::abs (x[k]));
        const I field = V::exponentField (bits);
        // The mantissa in [1, 2), halved (one off its exponent bits) where it lies above sqrt (2).
        const I unit = V::ior (V::iand (bits, V::isplat (0x007fffff)), V::isplat (0x3f800000));
        const I high = V::bitsOf (V::greater (V::fromBits (unit), V::splat (1.41421356f)));
        const F mantissa = V::fromBits (V::isub (unit, V::iand (high, V::isplat (0x00800000))));
        I exponent = V::isub (V::isub (field, V::isplat (127)), high);
        // Zero and subnormals, and infinity: a logarithm far out of range, which the clamp turns into 0 or inf.
        exponent = V::iselect (V::iequal (field, V::isplat (0)), V::isplat (-100000), exponent);
        exponent = V::iselect (V::iequal (field, V::isplat (255)), V::isplat (100000), exponent);
        mantissas[2 * k] = V::lowHalf (mantissa);
        mantissas[2 * k + 1] = V::highHalf (mantissa);
        exponents[2 * k] = V::lowHalf (exponent);
        exponents[2 * k + 1] = V::highHalf (exponent);
    }
    exp2Log2<2 * count> (mantissas, exponents, power, results);
    for (int k = 0; k < count; ++k)
        out[k] = V::select (V::unordered (x[k], x[k]), x[k], V::joinHalves (results[2 * k], results[2 * k + 1]));
}

// The Classic formula's exponents, 2 and -1/2, need no logarithm: a product and a square root are
// correctly rounded, so x * x is exactly what a float power gives, and 1 / sqrt (|x|) lies within one
// rounding of it.
TW_INLINE V::F square (V::F x) noexcept
{
    return V::mul (x, x);
}
TW_INLINE V::F reciprocalSquareRoot (V::F x) noexcept
{
    return V::div (V::splat (1.0f), V::sqrt (V::abs (x)));
}

void power (const float* base, float exponent, float* result, int count) noexcept
{
    constexpr int W = V::width;
    const auto y = V::splat (static_cast<double> (exponent));
    for (int i = 0; i < count; i += W)
    {
        const int n = std::min (W, count - i);
        float in[W] = {}, out[W];
        std::copy (base + i, base + i + n, in);
        const V::F x[1] = { V::load (in) };
        V::F r[1];
        if (exponent == 2.0f)
            r[0] = square (x[0]);
        else if (exponent == -0.5f)
            r[0] = reciprocalSquareRoot (x[0]);
        else
            powAbs<1> (x, y, r);
        V::store (out, r[0]);
        std::copy (out, out + n, result + i);
    }
}

//==============================================================================
// Sine of a half-turn-reduced argument: sin (x) = (-1)^n sin (x - n pi).
TW_INLINE V::D sine (V::D x) noexcept
{
    using D = V::D;
    const V::K turns = V::roundToInt (V::mul (x, V::splat (kOneOverPi)));
    const D n = V::toDouble (turns);
    D r = V::nmadd (n, V::splat (kPi[0]), x);
    r = V::nmadd (n, V::splat (kPi[1]), r);
    r = V::nmadd (n, V::splat (kPi[2]), r);
    const D t = V::mul (r, r);
    const D t2 = V::mul (t, t);
    const D t4 = V::mul (t2, t2);
    const D p01 = V::madd (V::splat (kSineFit[1]), t, V::splat (kSineFit[0]));
    const D p23 = V::madd (V::splat (kSineFit[3]), t, V::splat (kSineFit[2]));
    const D p45 = V::madd (V::splat (kSineFit[5]), t, V::splat (kSineFit[4]));
    const D p = V::madd (V::madd (V::splat (kSineFit[6]), t2, p45), t4, V::madd (p23, t2, p01));
    const D s = V::madd (V::mul (r, t), p, r);
    return V::bitXor (s, V::bitAnd (V::bitSet (turns, 1), V::splat (-0.0)));
}

void sines (const double* phase, float* result, int count) noexcept
{
    constexpr int W = V::width / 2;
    for (int i = 0; i < count; i += W)
    {
        if (count - i >= W)
        {
            V::storeAsFloats (result + i, sine (V::load (phase + i)));
        }
        else
        {
            double in[W] = {};
            float out[W];
            std::copy (phase + i, phase + count, in);
            V::storeAsFloats (out, sine (V::load (in)));
            std::copy (out, out + (count - i), result + i);
        }
    }
}

//==============================================================================
// FIR loops. Each vector holds neighbouring outputs, so every output is one plain sum over the taps
// (even and odd taps accumulated apart, then added), whichever lane it falls in: the result does not
// depend on how the stream is cut into calls.

// Adds coefficients[r * stride] times data[-r + lane] for r in [begin, end) to two vectors of outputs
// (data and data + width), alternating two accumulators per vector to halve the chain of dependent
// multiply-adds.
TW_INLINE void accumulate (V::F (&sums)[4], const float* coefficients, int stride, const float* data, int begin,
                           int end) noexcept
{
    constexpr int W = V::width;
    int r = begin;
    for (; r + 1 < end; r += 2)
    {
        const V::F c = V::splat (coefficients[r * stride]), d = V::splat (coefficients[(r + 1) * stride]);
        sums[0] = V::madd (c, V::load (data - r), sums[0]);
        sums[1] = V::madd (c, V::load (data + W - r), sums[1]);
        sums[2] = V::madd (d, V::load (data - r - 1), sums[2]);
        sums[3] = V::madd (d, V::load (data + W - r - 1), sums[3]);
    }
    if (r < end)
    {
        const V::F c = V::splat (coefficients[r * stride]);
        sums[0] = V::madd (c, V::load (data - r), sums[0]);
        sums[1] = V::madd (c, V::load (data + W - r), sums[1]);
    }
}

// The same for the two branches of the interpolator over a range where both have coefficients: each
// load of x serves an even and an odd output.
TW_INLINE void accumulateBoth (V::F (&evens)[4], V::F (&odds)[4], const float* even, const float* odd,
                               const float* data, int begin, int end) noexcept
{
    constexpr int W = V::width;
    int m = begin;
    for (; m + 1 < end; m += 2)
    {
        const V::F e = V::splat (even[m]), o = V::splat (odd[m]);
        const V::F x0 = V::load (data - m), x1 = V::load (data + W - m);
        evens[0] = V::madd (e, x0, evens[0]);
        evens[1] = V::madd (e, x1, evens[1]);
        odds[0] = V::madd (o, x0, odds[0]);
        odds[1] = V::madd (o, x1, odds[1]);
        const V::F e2 = V::splat (even[m + 1]), o2 = V::splat (odd[m + 1]);
        const V::F y0 = V::load (data - m - 1), y1 = V::load (data + W - m - 1);
        evens[2] = V::madd (e2, y0, evens[2]);
        evens[3] = V::madd (e2, y1, evens[3]);
        odds[2] = V::madd (o2, y0, odds[2]);
        odds[3] = V::madd (o2, y1, odds[3]);
    }
    if (m < end)
    {
        const V::F e = V::splat (even[m]), o = V::splat (odd[m]);
        const V::F x0 = V::load (data - m), x1 = V::load (data + W - m);
        evens[0] = V::madd (e, x0, evens[0]);
        evens[1] = V::madd (e, x1, evens[1]);
        odds[0] = V::madd (o, x0, odds[0]);
        odds[1] = V::madd (o, x1, odds[1]);
    }
}

// x[i] is input i of this call, x[-1], x[-2], ... the history. Two vectors of inputs per step; where
// the two branches' spans overlap they share the loads of x.
void interpolation (const float* x, const float* even, const float* odd, FirStage2x::Span evenSpan,
                    FirStage2x::Span oddSpan, float* out, int count) noexcept
{
    using F = V::F;
    constexpr int W = V::width;
    const int evenEnd = evenSpan.first + evenSpan.count, oddEnd = oddSpan.first + oddSpan.count;
    int lo = std::max (evenSpan.first, oddSpan.first), hi = std::min (evenEnd, oddEnd);
    if (lo >= hi)
        lo = hi = evenSpan.first;

    for (int i = 0; i < count; i += 2 * W)
    {
        const F zero = V::splat (0.0f);
        F evens[4] = { zero, zero, zero, zero }, odds[4] = { zero, zero, zero, zero };
        const float* data = x + i;
        accumulateBoth (evens, odds, even, odd, data, lo, hi);
        accumulate (evens, even, 1, data, evenSpan.first, std::min (evenEnd, lo));
        accumulate (evens, even, 1, data, std::max (evenSpan.first, hi), evenEnd);
        accumulate (odds, odd, 1, data, oddSpan.first, std::min (oddEnd, lo));
        accumulate (odds, odd, 1, data, std::max (oddSpan.first, hi), oddEnd);

        const F even0 = V::add (evens[0], evens[2]), even1 = V::add (evens[1], evens[3]);
        const F odd0 = V::add (odds[0], odds[2]), odd1 = V::add (odds[1], odds[3]);
        const int valid = count - i;
        if (valid >= 2 * W)
        {
            V::storeInterleaved (out + 2 * i, even0, odd0);
            V::storeInterleaved (out + 2 * i + 2 * W, even1, odd1);
        }
        else
        {
            float block[4 * W];
            V::storeInterleaved (block, even0, odd0);
            V::storeInterleaved (block + 2 * W, even1, odd1);
            std::copy (block, block + 2 * valid, out + 2 * i);
        }
    }
}

void deinterleave (const float* pairs, float* evens, float* odds, int count) noexcept
{
    constexpr int W = V::width;
    int j = 0;
    for (; j + W <= count; j += W)
    {
        V::F e, o;
        V::deinterleave (pairs + 2 * j, e, o);
        V::store (evens + j, e);
        V::store (odds + j, o);
    }
    for (; j < count; ++j)
    {
        evens[j] = pairs[2 * j];
        odds[j] = pairs[2 * j + 1];
    }
}

// evens[j] and odds[j] are input samples 2j and 2j + 1 of this call (history at negative j). Output j
// is the sum over the taps of taps[k] * input[2j - k]: even taps meet evens[j - r], odd taps odds[j - 1 - r].
void decimation (const float* evens, const float* odds, const float* taps, FirStage2x::Span evenSpan,
                 FirStage2x::Span oddSpan, float* out, int count) noexcept
{
    using F = V::F;
    constexpr int W = V::width;
    for (int j = 0; j < count; j += 2 * W)
    {
        const F zero = V::splat (0.0f);
        F e[4] = { zero, zero, zero, zero }, o[4] = { zero, zero, zero, zero };
        accumulate (e, taps, 2, evens + j, evenSpan.first, evenSpan.first + evenSpan.count);
        accumulate (o, taps + 1, 2, odds + j - 1, oddSpan.first, oddSpan.first + oddSpan.count);
        const F y0 = V::add (V::add (e[0], e[2]), V::add (o[0], o[2]));
        const F y1 = V::add (V::add (e[1], e[3]), V::add (o[1], o[3]));
        const int valid = count - j;
        if (valid >= 2 * W)
        {
            V::store (out + j, y0);
            V::store (out + j + W, y1);
        }
        else
        {
            float block[2 * W];
            V::store (block, y0);
            V::store (block + W, y1);
            std::copy (block, block + valid, out + j);
        }
    }
}

//==============================================================================
// Two channels side by side in the recursive filters: a biquad pair per filter, lane 0 and lane 1.
struct BiquadPair
{
    using P = V::P;
    P b0, b1, b2, a1, a2, z1, z2;

    TW_INLINE void load (const Biquad& l, const Biquad& r) noexcept
    {
        b0 = V::pairOf (l.b0, r.b0);
        b1 = V::pairOf (l.b1, r.b1);
        b2 = V::pairOf (l.b2, r.b2);
        a1 = V::pairOf (l.a1, r.a1);
        a2 = V::pairOf (l.a2, r.a2);
        z1 = V::pairOf (l.z1, r.z1);
        z2 = V::pairOf (l.z2, r.z2);
    }

    TW_INLINE void save (Biquad& l, Biquad& r) const noexcept
    {
        l.z1 = V::lane0 (z1);
        r.z1 = V::lane1 (z1);
        l.z2 = V::lane0 (z2);
        r.z2 = V::lane1 (z2);
    }

    // Transposed direct form II. z1 adds b1 x to z2 before subtracting a1 y, so that y reaches the
    // next y through one multiply-add less.
    TW_INLINE P run (P x) noexcept
    {
        const P y = V::madd (b0, x, z1);
        z1 = V::nmadd (a1, y, V::madd (b1, x, z2));
        z2 = V::nmadd (a2, y, V::mul (b2, x));
        return y;
    }

    // The value a chained stage passes on: y rounded to float.
    TW_INLINE P runRounded (P x) noexcept { return V::widen (V::narrow (run (x))); }
};

// The two recursive passes of the tape section: playback de-emphasis over [playBegin, playEnd), and
// record emphasis, drive and (when under-biased) hysteresis over [recordBegin, recordEnd), in place. The
// engine hands this the de-emphasis of one chunk together with the emphasis of the next (whose
// saturation lies between them), so that the two filters' recursions proceed side by side.
void tapeRecursions (TapeLanes& lanes, int playBegin, int playEnd, int recordBegin, int recordEnd, const float* drive,
                     const HysteresisConstants& h) noexcept
{
    using Q = V::Q;
    auto& left = *lanes.tape[0];
    auto& right = *lanes.tape[1];
    float* l = lanes.over[0];
    float* r = lanes.over[1];
    const int shift = lanes.factorShift;
    BiquadPair emphasis, deEmphasis;
    emphasis.load (left.recordEmphasis, right.recordEmphasis);
    deEmphasis.load (left.playbackDeEmphasis, right.playbackDeEmphasis);

    Q s0 = V::loadPair (&left.hysterons[0], &right.hysterons[0]);
    Q s1 = V::loadPair (&left.hysterons[1], &right.hysterons[1]);
    Q s2 = V::loadPair (&left.hysterons[2], &right.hysterons[2]);
    const Q w0 = V::qsplat (h.halfWidths[0]), w1 = V::qsplat (h.halfWidths[1]), w2 = V::qsplat (h.halfWidths[2]);
    const Q relax = V::qsplat (h.relax), keep = V::qsplat (1.0f - h.relax), mix = V::qsplat (h.mix);

    const auto play = [&] (int j) {
        V::storePair (l + j, r + j, V::narrow (deEmphasis.run (V::widen (V::loadPair (l + j, r + j)))));
    };
    const auto driven = [&] (int j) {
        return V::mul (V::narrow (emphasis.run (V::widen (V::loadPair (l + j, r + j)))), V::qsplat (drive[j >> shift]));
    };
    // Three play operators of growing width: q follows o but lags by up to the half-width w (q is o - w
    // when that lies above s, else the smaller of o + w and s, which max (o - w, min (s, o + w)) gives
    // exactly); each element then creeps toward o by the 40 ms one-pole.
    const auto element = [&] (Q o, Q oRelax, Q s, Q w) {
        const Q q = V::max (V::sub (o, w), V::min (s, V::add (o, w)));
        return V::madd (q, keep, oRelax);
    };
    const auto record = [&] (int j) { V::storePair (l + j, r + j, driven (j)); };
    const auto recordUnderBiased = [&] (int j) {
        const Q o = driven (j);
        const Q oRelax = V::mul (o, relax);
        s0 = element (o, oRelax, s0, w0);
        s1 = element (o, oRelax, s1, w1);
        s2 = element (o, oRelax, s2, w2);
        const Q blend = V::madd (
            V::qsplat (model::hysteronBlend[2]), s2,
            V::madd (V::qsplat (model::hysteronBlend[1]), s1, V::mul (V::qsplat (model::hysteronBlend[0]), s0)));
        V::storePair (l + j, r + j, V::madd (mix, V::sub (blend, o), o));
    };

    const int both = std::min (playEnd - playBegin, recordEnd - recordBegin);
    if (h.mix > 0.0f)
    {
        for (int i = 0; i < both; ++i)
        {
            play (playBegin + i);
            recordUnderBiased (recordBegin + i);
        }
        for (int j = recordBegin + both; j < recordEnd; ++j)
            recordUnderBiased (j);
        for (int k = 0; k < 3; ++k)
        {
            const Q s = k == 0 ? s0 : (k == 1 ? s1 : s2);
            left.hysterons[static_cast<size_t> (k)] = V::lane0 (s);
            right.hysterons[static_cast<size_t> (k)] = V::lane1 (s);
        }
    }
    else
    {
        for (int i = 0; i < both; ++i)
        {
            play (playBegin + i);
            record (recordBegin + i);
        }
        for (int j = recordBegin + both; j < recordEnd; ++j)
            record (j);
    }
    for (int j = playBegin + both; j < playEnd; ++j)
        play (j);

    emphasis.save (left.recordEmphasis, right.recordEmphasis);
    deEmphasis.save (left.playbackDeEmphasis, right.playbackDeEmphasis);
}

// The law from its two clippers' factors: with a = s + x0 and b = s - x0, ka = (1 + |a|^n)^(-1/n) and kb
// likewise, the mean (ka a + kb b) / 2, scaled to unity slope at zero.
TW_INLINE V::F lawOfClippers (V::F a, V::F b, V::F ka, V::F kb, const SaturationLaw& c) noexcept
{
    return V::mul (V::mul (V::madd (kb, b, V::mul (ka, a)), V::splat (0.5f)), V::splat (c.normalisation));
}

// The mean of two soft clippers z / (1 + |z|^n)^(1/n) shifted by +-x0, over one chunk of an oversampled
// buffer (at most kTapeChunk samples, drive given at the base rate: sample j at drive[j >> shift]),
// worked on in a copy padded to whole steps of eight samples. Two passes, inner powers then outer ones: the steps of a pass are independent, and
// within a step the eight samples' two powers run in lockstep (one vector each with AVX2, two with SSE2).
void saturation (float* samples, const float* drive, int count, const SaturationLaw& c, int shift) noexcept
{
    using F = V::F;
    constexpr int W = V::width;
    constexpr int vectors = 8 / W;
    const F x0 = V::splat (c.biasPoint), one = V::splat (1.0f);

    float o[kTapeChunk + 8] = {};
    float g[(kTapeChunk + 8) / 4];
    std::copy (samples, samples + count, o);
    std::fill (g, g + (kTapeChunk + 8) / 4, 1.0f);
    std::copy (drive, drive + ((count + (1 << shift) - 1) >> shift), g);
    // The drive of the vector at j: at 4x a vector spans one or two base-rate samples, from 8x on (eight
    // lanes at most) one.
    const auto driveAt = [&g, shift] (int j) {
        return shift == 2 ? V::quarterRate (g + j / 4) : V::splat (g[j >> shift]);
    };

    if (c.exponent == 2.0f)
    {
        for (int j = 0; j < count; j += W)
        {
            const F v = V::load (o + j);
            const F a = V::add (v, x0), b = V::sub (v, x0);
            const F ka = reciprocalSquareRoot (V::add (square (a), one));
            const F kb = reciprocalSquareRoot (V::add (square (b), one));
            V::store (o + j, V::div (lawOfClippers (a, b, ka, kb, c), driveAt (j)));
        }
    }
    else
    {
        const auto n = V::splat (static_cast<double> (c.exponent));
        const auto root = V::splat (-static_cast<double> (c.inverseExponent));
        float inner[2][kTapeChunk + 8];
        for (int j = 0; j < count; j += 8)
        {
            F x[2 * vectors], t[2 * vectors];
            for (int v = 0; v < vectors; ++v)
            {
                const F s = V::load (o + j + v * W);
                x[2 * v] = V::add (s, x0);
                x[2 * v + 1] = V::sub (s, x0);
            }
            powAbs<2 * vectors> (x, n, t);
            for (int v = 0; v < vectors; ++v)
            {
                V::store (inner[0] + j + v * W, V::add (t[2 * v], one));
                V::store (inner[1] + j + v * W, V::add (t[2 * v + 1], one));
            }
        }
        for (int j = 0; j < count; j += 8)
        {
            F x[2 * vectors], k[2 * vectors];
            for (int v = 0; v < vectors; ++v)
            {
                x[2 * v] = V::load (inner[0] + j + v * W);
                x[2 * v + 1] = V::load (inner[1] + j + v * W);
            }
            powAbs<2 * vectors> (x, root, k);
            for (int v = 0; v < vectors; ++v)
            {
                const F s = V::load (o + j + v * W);
                const F a = V::add (s, x0), b = V::sub (s, x0);
                V::store (o + j + v * W, V::div (lawOfClippers (a, b, k[2 * v], k[2 * v + 1], c), driveAt (j + v * W)));
            }
        }
    }
    std::copy (o, o + count, samples);
}

// The mean of the two shifted clippers at `s`, before the drive: the law of `saturation` for one vector.
TW_INLINE V::F meanOfClippers (V::F s, const SaturationLaw& c) noexcept
{
    using F = V::F;
    const F x0 = V::splat (c.biasPoint), one = V::splat (1.0f);
    const F a = V::add (s, x0), b = V::sub (s, x0);
    F k[2];
    if (c.exponent == 2.0f)
    {
        k[0] = reciprocalSquareRoot (V::add (square (a), one));
        k[1] = reciprocalSquareRoot (V::add (square (b), one));
    }
    else
    {
        const F x[2] = { a, b };
        F t[2];
        powAbs<2> (x, V::splat (static_cast<double> (c.exponent)), t);
        const F inner[2] = { V::add (t[0], one), V::add (t[1], one) };
        powAbs<2> (inner, V::splat (-static_cast<double> (c.inverseExponent)), k);
    }
    return lawOfClippers (a, b, k[0], k[1], c);
}

// The clipper's antiderivative G(|z|) (SaturationAntiderivative.h) for `lanes` vectors of doubles in
// lockstep (an even number: two of them share one float vector for the exponent), all in double
// precision: the power by the series of kLog2Series and kExp2Series, then both branches' polynomials,
// the branch chosen lane by lane.
template <int lanes>
TW_INLINE void clipperAntiderivatives (const V::D (&z)[lanes], V::D n, const AntiderivativeFit& fit,
                                       V::D (&g)[lanes]) noexcept
{
    static_assert (lanes % 2 == 0, "the exponents are taken two vectors at a time");
    using D = V::D;
    using I = V::I;
    const D one = V::splat (1.0);
    const D roundingShift = V::splat (6755399441055744.0);
    D t[lanes], e[lanes], s[lanes], s2[lanes], x[lanes];
    // No t below 1e-30 (G is t^2 / 2 there, far below any double's unit of what it is added to): the
    // float of every t is normal, its exponent field a plain power of two.
    for (int k = 0; k < lanes; ++k)
        t[k] = V::max (V::abs (z[k]), V::splat (1e-30));
    for (int k = 0; k < lanes; k += 2)
    {
        // The exponent of t's float, one more where its mantissa lies above sqrt (2); the float's
        // rounding may move t across a power of two, which leaves the mantissa within the series' reach.
        const I bits = V::bitsOf (V::joinHalves (t[k], t[k + 1]));
        const I unit = V::ior (V::iand (bits, V::isplat (0x007fffff)), V::isplat (0x3f800000));
        const I high = V::bitsOf (V::greater (V::fromBits (unit), V::splat (1.41421356f)));
        const I exponent = V::isub (V::isub (V::exponentField (bits), V::isplat (127)), high);
        e[k] = V::lowHalf (exponent);
        e[k + 1] = V::highHalf (exponent);
    }
    for (int k = 0; k < lanes; ++k)
    {
        const D m = V::mul (t[k], V::powerOfTwoOfRounded (V::sub (roundingShift, e[k])));
        s[k] = V::div (V::sub (m, one), V::add (m, one));
    }
    for (int k = 0; k < lanes; ++k)
        s2[k] = V::mul (s[k], s[k]);
    // Both series by Estrin's scheme: their chains of dependent multiply-adds are what the lanes would
    // otherwise wait on.
    const auto pair = [] (const double* c, D y) { return V::madd (V::splat (c[1]), y, V::splat (c[0])); };
    for (int k = 0; k < lanes; ++k)
    {
        const D y = s2[k], y2 = V::mul (y, y), y4 = V::mul (y2, y2);
        const D low = V::madd (pair (kLog2Series + 2, y), y2, pair (kLog2Series, y));
        const D high = V::madd (pair (kLog2Series + 6, y), y2, pair (kLog2Series + 4, y));
        x[k] = V::mul (V::madd (s[k], V::madd (high, y4, low), e[k]), n);
    }
    // Both branches take 2^-|z| (z = n log2 t): x = t^n for t <= 1 (Q at 2x - 1), w = t^-n above (P at
    // 2w - 1), so neither needs a division.
    D outer[lanes], u[lanes];
    for (int k = 0; k < lanes; ++k)
    {
        outer[k] = V::less (one, t[k]);
        const D y = V::min (x[k], V::sub (V::splat (0.0), x[k]));
        const D shifted = V::add (y, roundingShift);
        const D f = V::sub (y, V::sub (shifted, roundingShift));
        const D f2 = V::mul (f, f), f4 = V::mul (f2, f2), f8 = V::mul (f4, f4);
        const D q0 = V::madd (pair (kExp2Series + 2, f), f2, pair (kExp2Series, f));
        const D q1 = V::madd (pair (kExp2Series + 6, f), f2, pair (kExp2Series + 4, f));
        const D q2 = V::madd (V::splat (kExp2Series[10]), f2, pair (kExp2Series + 8, f));
        const D p = V::madd (q2, f8, V::madd (q1, f4, q0));
        x[k] = V::mul (p, V::powerOfTwoOfRounded (shifted));
        u[k] = V::sub (V::add (x[k], x[k]), one);
    }

    // Both polynomials side by side, by Estrin's scheme on the powers of u, the branch chosen at the end.
    static_assert (AntiderivativeFit::terms == 14, "the scheme below is written for 14 terms");
    const auto estrin = [&pair] (const double (&c)[AntiderivativeFit::terms], D u1, D u2, D u4, D u8) {
        const D low = V::madd (V::madd (pair (c + 6, u1), u2, pair (c + 4, u1)), u4,
                               V::madd (pair (c + 2, u1), u2, pair (c, u1)));
        const D high = V::madd (pair (c + 12, u1), u4, V::madd (pair (c + 10, u1), u2, pair (c + 8, u1)));
        return V::madd (high, u8, low);
    };
    // Neighbouring samples at the tape rate lie close together, so a vector's lanes are mostly on one
    // branch: only the branches some lane is on are evaluated.
    const D tail = V::splat (fit.tailConstant);
    for (int k = 0; k < lanes; ++k)
    {
        const D u2 = V::mul (u[k], u[k]), u4 = V::mul (u2, u2), u8 = V::mul (u4, u4);
        const auto inner = [&] { return V::mul (V::mul (t[k], t[k]), estrin (fit.inner, u[k], u2, u4, u8)); };
        const auto outerBranch = [&] {
            return V::sub (V::mul (t[k], V::madd (x[k], estrin (fit.outer, u[k], u2, u4, u8), one)), tail);
        };
        if (! V::any (outer[k]))
            g[k] = inner();
        else if (V::all (outer[k]))
            g[k] = outerBranch();
        else
            g[k] = V::select (outer[k], outerBranch(), inner());
    }
}

// The saturation at 8x: the law averaged over each step, (F(v[j]) - F(v[j - 1])) / (v[j] - v[j - 1])
// with F the law's antiderivative, then divided by the drive as in `saturation`. `previous` holds v[-1],
// the last sample of the chunk before, and F there (taken again when `retake` is set), and becomes this
// chunk's last. A step below model::antiderivativeStepFloor takes the law at its midpoint.
void saturationSteps (float* samples, const float* drive, int count, const SaturationLaw& c, int shift,
                      SaturationStep& previous, bool retake) noexcept
{
    using F = V::F;
    using D = V::D;
    constexpr int W = V::width, H = W / 2;
    // Room for the last step of eight past the chunk's end.
    float v[kTapeChunk + 16] = {};
    double antiderivative[kTapeChunk + 16];
    v[0] = previous.input;
    std::copy (samples, samples + count, v + 1);

    const D x0 = V::splat (static_cast<double> (c.biasPoint)), n = V::splat (static_cast<double> (c.exponent));
    const D halfScale = V::splat (0.5 * static_cast<double> (c.normalisation));
    // F of eight samples from v + j into antiderivative + j, each lane on its own: one vector with AVX2,
    // two with SSE2, so that as many evaluations advance in lockstep either way.
    constexpr int vectors = 8 / W;
    const auto antiderivatives = [&] (const float* from, double* to) {
        D z[4 * vectors], g[4 * vectors];
        for (int m = 0; m < vectors; ++m)
        {
            const F s = V::load (from + m * W);
            const D lo = V::lowHalf (s), hi = V::highHalf (s);
            z[4 * m] = V::add (lo, x0);
            z[4 * m + 1] = V::sub (lo, x0);
            z[4 * m + 2] = V::add (hi, x0);
            z[4 * m + 3] = V::sub (hi, x0);
        }
        if (c.exponent == 2.0f)
        {
            // The Classic formula's clipper has G = sqrt (1 + t^2) - 1; the constant drops out of every
            // difference, and the square root is correctly rounded.
            for (int k = 0; k < 4 * vectors; ++k)
                g[k] = V::sqrt (V::madd (z[k], z[k], V::splat (1.0)));
        }
        else
        {
            clipperAntiderivatives<4 * vectors> (z, n, *c.antiderivative, g);
        }
        for (int m = 0; m < vectors; ++m)
        {
            V::store (to + m * W, V::mul (V::add (g[4 * m], g[4 * m + 1]), halfScale));
            V::store (to + m * W + H, V::mul (V::add (g[4 * m + 2], g[4 * m + 3]), halfScale));
        }
    };
    if (retake)
    {
        float first[8] = {};
        double value[8];
        first[0] = v[0];
        antiderivatives (first, value);
        antiderivative[0] = value[0];
    }
    else
    {
        antiderivative[0] = previous.antiderivative;
    }
    for (int j = 1; j <= count; j += 8)
        antiderivatives (v + j, antiderivative + j);

    const D one = V::splat (1.0), half = V::splat (0.5), floorStep = V::splat (model::antiderivativeStepFloor);
    for (int j = 0; j < count; j += W)
    {
        const F before = V::load (v + j), after = V::load (v + j + 1);
        const D a[2] = { V::lowHalf (before), V::highHalf (before) }, b[2] = { V::lowHalf (after), V::highHalf (after) };
        D mean[2], small[2];
        for (int h = 0; h < 2; ++h)
        {
            const D step = V::sub (b[h], a[h]);
            const D size = V::max (one, V::max (V::abs (a[h]), V::abs (b[h])));
            small[h] = V::less (V::abs (step), V::mul (floorStep, size));
            const D rise = V::sub (V::load (antiderivative + j + h * H + 1), V::load (antiderivative + j + h * H));
            mean[h] = V::div (rise, step);
        }
        if (V::any (small[0]) || V::any (small[1]))
        {
            const F mid = V::joinHalves (V::mul (V::add (a[0], b[0]), half), V::mul (V::add (a[1], b[1]), half));
            const F plain = meanOfClippers (mid, c);
            mean[0] = V::select (small[0], V::lowHalf (plain), mean[0]);
            mean[1] = V::select (small[1], V::highHalf (plain), mean[1]);
        }
        // From 8x on a vector of (at most eight) samples lies within one base-rate sample.
        const F y = V::div (V::joinHalves (mean[0], mean[1]), V::splat (drive[j >> shift]));
        if (count - j >= W)
        {
            V::store (samples + j, y);
        }
        else
        {
            float block[W];
            V::store (block, y);
            std::copy (block, block + (count - j), samples + j);
        }
    }
    previous = { v[count], antiderivative[count] };
}

//==============================================================================
// Transport section, around the sequential delay-line reads: first every sample's delay-line input
// and read position, then (after the reads) the Catmull-Rom interpolation and the record energy.

// A sample after the input gain that is not signal (not a number, or beyond model::signalCeiling)
// becomes silence: comparisons with NaN are false.
TW_INLINE V::F signalOrSilence (V::F x) noexcept
{
    return V::selectOrZero (V::less (V::abs (x), V::splat (model::signalCeiling)), x);
}

void transportPositions (const TransportBlock& t) noexcept
{
    using F = V::F;
    constexpr int W = V::width;
    const F rest = V::splat (t.restDelay);
    for (int i = 0; i < t.count; i += W)
    {
        F x;
        if (t.count - i >= W)
        {
            x = V::load (t.input + i);
        }
        else
        {
            float in[W] = {};
            std::copy (t.input + i, t.input + t.count, in);
            x = V::load (in);
        }
        V::store (t.written + i, signalOrSilence (V::mul (x, V::load (t.inputGain + i))));

        F delay = V::add (V::load (t.sharedModulation + i), rest);
        if (t.ownModulation != nullptr)
            delay = V::add (delay, V::load (t.ownModulation + i));
        const auto index = V::iand (V::iadd (V::isplat (t.writeIndex + i), V::iramp()), V::isplat (t.mask));
        const F p = V::sub (V::toFloat (index), delay);
        const F g = V::floor (p);
        V::store (t.fractions + i, V::sub (p, g));
        V::storeInts (t.readIndices + i, V::truncate (g));
    }
}

double transportInterpolation (const InterpolationBlock& b) noexcept
{
    using F = V::F;
    using D = V::D;
    constexpr int W = V::width;
    D sumLo = V::splat (0.0), sumHi = V::splat (0.0);
    for (int i = 0; i < b.count; i += W)
    {
        const F ym1 = V::load (b.neighbours[0] + i), y0 = V::load (b.neighbours[1] + i);
        const F y1 = V::load (b.neighbours[2] + i), y2 = V::load (b.neighbours[3] + i);
        const F f = V::load (b.fractions + i);
        const F c3 = V::madd (V::splat (1.5f), V::sub (y0, y1), V::mul (V::splat (0.5f), V::sub (y2, ym1)));
        const F c2 = V::madd (V::splat (-0.5f), y2, V::madd (V::splat (2.0f), y1, V::madd (V::splat (-2.5f), y0, ym1)));
        const F c1 = V::mul (V::splat (0.5f), V::sub (y1, ym1));
        const F out = V::madd (V::madd (V::madd (c3, f, c2), f, c1), f, y0);

        const F driven = V::mul (out, V::load (b.drive + i));
        F energy = V::mul (driven, driven);
        const int valid = b.count - i;
        if (valid >= W)
        {
            V::store (b.output + i, out);
        }
        else
        {
            float block[W];
            V::store (block, out);
            std::copy (block, block + valid, b.output + i);
            energy = V::select (V::less (V::ramp(), V::splat (static_cast<float> (valid))), energy, V::splat (0.0f));
        }
        sumLo = V::add (sumLo, V::lowHalf (energy));
        sumHi = V::add (sumHi, V::highHalf (energy));
    }
    double lanes[W];
    V::store (lanes, sumLo);
    V::store (lanes + W / 2, sumHi);
    double sum = 0.0;
    for (double v : lanes)
        sum += v;
    return sum;
}

//==============================================================================
// Reproduce and output, both channels side by side.

// A lane's output with every NaN made 0, and its energy and peak taken again in the loop's order.
void silenceNaN (float* samples, int count, double& energy, float& peak) noexcept
{
    energy = 0.0;
    peak = 0.0f;
    for (int k = 0; k < count; ++k)
    {
        if (samples[k] != samples[k])
            samples[k] = 0.0f;
        energy += static_cast<double> (samples[k] * samples[k]);
        peak = std::max (std::fabs (samples[k]), peak);
    }
}

void reproduction (ReproduceLanes& lanes, int count, const ReproduceConstants& c, double energy[2], float peak[2]) noexcept
{
    using Q = V::Q;
    using P = V::P;
    auto& left = *lanes.channel[0];
    auto& right = *lanes.channel[1];
    float* l = lanes.samples[0];
    float* r = lanes.samples[1];

    BiquadPair lowCut, headBump, bumpDip, highCut, lfPlay, hfPlay, hissFilter;
    lowCut.load (left.lowCut, right.lowCut);
    headBump.load (left.headBump, right.headBump);
    bumpDip.load (left.bumpDip, right.bumpDip);
    highCut.load (left.highCut, right.highCut);
    lfPlay.load (left.lfPlayShelf, right.lfPlayShelf);
    hfPlay.load (left.hfPlayShelf, right.hfPlayShelf);
    hissFilter.load (left.hissFilter, right.hissFilter);
    std::uint32_t leftRng = left.hissRngState, rightRng = right.hissRngState;

    Q prevIn = V::loadPair (&left.dcPrevInput, &right.dcPrevInput);
    Q prevOut = V::loadPair (&left.dcPrevOutput, &right.dcPrevOutput);
    const Q pole = V::qsplat (c.dcPole), amplitude = V::qsplat (c.hissAmplitude);
    const Q upper = V::qsplat (model::outputLimit), lower = V::qsplat (-model::outputLimit);
    P sum = V::psplat (0.0);
    Q top = V::qsplat (0.0f);

    for (int k = 0; k < count; ++k)
    {
        P x = lowCut.runRounded (V::widen (V::loadPair (l + k, r + k)));
        x = headBump.runRounded (x);
        x = bumpDip.runRounded (x);
        Q u = V::narrow (highCut.run (x));
        if (c.hiss)
        {
            const float a = nextRandom (leftRng);
            const float b = lanes.hissInSecond ? nextRandom (rightRng) : 0.0f;
            u = V::madd (V::narrow (hissFilter.run (V::pairOf (a, b))), amplitude, u);
        }
        u = V::narrow (hfPlay.run (lfPlay.runRounded (V::widen (u))));

        const Q o = V::mul (u, V::qsplat (c.outputGain[k]));
        const Q y = V::madd (pole, prevOut, V::sub (o, prevIn));
        prevIn = o;
        prevOut = y;

        // A NaN gets through the clamp; see below.
        const Q limited = V::max (lower, V::min (upper, y));
        V::storePair (l + k, r + k, limited);
        sum = V::add (sum, V::widen (V::mul (limited, limited)));
        top = V::max (V::abs (limited), top);
    }

    lowCut.save (left.lowCut, right.lowCut);
    headBump.save (left.headBump, right.headBump);
    bumpDip.save (left.bumpDip, right.bumpDip);
    highCut.save (left.highCut, right.highCut);
    lfPlay.save (left.lfPlayShelf, right.lfPlayShelf);
    hfPlay.save (left.hfPlayShelf, right.hfPlayShelf);
    hissFilter.save (left.hissFilter, right.hissFilter);
    left.hissRngState = leftRng;
    if (lanes.hissInSecond)
        right.hissRngState = rightRng;
    left.dcPrevInput = V::lane0 (prevIn);
    right.dcPrevInput = V::lane1 (prevIn);
    left.dcPrevOutput = V::lane0 (prevOut);
    right.dcPrevOutput = V::lane1 (prevOut);
    energy[0] = V::lane0 (sum);
    energy[1] = V::lane1 (sum);
    peak[0] = V::lane0 (top);
    peak[1] = V::lane1 (top);

    // No sample beyond the limit, nor one that is not a number, ever reaches a host. What is no
    // signal is silenced at the input, so only a parameter that is not a number can bring a NaN this
    // far; the energy, which a NaN alone can make NaN, tells of it, and that lane is put right here.
    for (int lane = 0; lane < 2; ++lane)
        if (energy[lane] != energy[lane])
            silenceNaN (lanes.samples[lane], count, energy[lane], peak[lane]);
}
