// The vector operations of the processing loops, one set per instruction set, with the same names so
// that every loop in KernelLoops.inl is written once. Included by Kernels.cpp alone.
//
// Needs x86-64 and GCC or Clang: SSE2 is the baseline every x86-64 processor has, and the AVX2 set
// (which also uses FMA) is compiled with target attributes and chosen at run time.
#pragma once

#if ! (defined(__x86_64__) || defined(_M_X64)) || ! defined(__GNUC__)
 #error "The processing loops are written for x86-64 with GCC or Clang (SSE2 baseline, AVX2 chosen at run time)"
#endif

#include <immintrin.h>

// The AVX2 loops are ordinary functions compiled for that target and only called when the processor has
// it, so every helper they use is inlined into them; none is ever called across the ABI boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

#define TW_INLINE inline __attribute__ ((always_inline))
// GCC and Clang inline a target function only into a caller that has the same target features, so
// a loop that uses these helpers must itself be compiled for avx2 and fma; from a plain x86-64
// function the forced inlining is a compile error.
#define TW_AVX2_INLINE inline __attribute__ ((always_inline, target ("avx2,fma")))

namespace tw::simd
{
// Vector types and operations, one set per instruction set, with the same names so that every loop
// below is written once. F holds `width` floats, D half as many doubles; Q and P hold the two channels'
// floats (lanes 0 and 1) and doubles for the recursive filters, which run both channels side by side.
struct Sse2
{
    // The ramps, the second load and store offsets in deinterleave and storeInterleaved, and the
    // mask value in all() are written out for this width and have to change with it.
    static constexpr int width = 4;
    using F = __m128;
    using I = __m128i;
    using D = __m128d;
    using K = __m128i; // int32 lanes that go with one D, in the low lanes
    using Q = __m128;
    using P = __m128d;

    // Loads and stores take unaligned addresses, so a loop may start at any sample, but they touch
    // a full vector: four floats must be there from p on, even when fewer are wanted.
    static TW_INLINE F load (const float* p) noexcept { return _mm_loadu_ps (p); }
    static TW_INLINE void store (float* p, F v) noexcept { _mm_storeu_ps (p, v); }
    static TW_INLINE F splat (float v) noexcept { return _mm_set1_ps (v); }
    // The setr forms take lane 0 first, so the ramp rises in memory order and splat (start) +
    // ramp() numbers consecutive samples.
    static TW_INLINE F ramp() noexcept { return _mm_setr_ps (0.0f, 1.0f, 2.0f, 3.0f); }
    static TW_INLINE F add (F a, F b) noexcept { return _mm_add_ps (a, b); }
    static TW_INLINE F sub (F a, F b) noexcept { return _mm_sub_ps (a, b); }
    static TW_INLINE F mul (F a, F b) noexcept { return _mm_mul_ps (a, b); }
    static TW_INLINE F div (F a, F b) noexcept { return _mm_div_ps (a, b); }
    static TW_INLINE F sqrt (F a) noexcept { return _mm_sqrt_ps (a); }
    // Two roundings here, product and sum, against one in the fused Avx2 version. The same loop
    // can therefore differ in the last bits between the two instruction sets.
    static TW_INLINE F madd (F a, F b, F c) noexcept { return _mm_add_ps (_mm_mul_ps (a, b), c); }
    // The instruction returns its second operand when either one is NaN, so the argument order
    // matters: min (NaN, 1) is 1 but min (1, NaN) is NaN. The same goes for max, and for the
    // double versions.
    static TW_INLINE F min (F a, F b) noexcept { return _mm_min_ps (a, b); }
    static TW_INLINE F max (F a, F b) noexcept { return _mm_max_ps (a, b); }
    // Comparisons give a lane mask, all bits set for true and zero for false, to be fed to select
    // or selectOrZero. A NaN on either side makes greater, less and equal false.
    static TW_INLINE F greater (F a, F b) noexcept { return _mm_cmpgt_ps (a, b); }
    static TW_INLINE F less (F a, F b) noexcept { return _mm_cmplt_ps (a, b); }
    static TW_INLINE F equal (F a, F b) noexcept { return _mm_cmpeq_ps (a, b); }
    // Set where at least one operand is NaN, so unordered (x, x) marks exactly the NaN lanes of x.
    static TW_INLINE F unordered (F a, F b) noexcept { return _mm_cmpunord_ps (a, b); }
    static TW_INLINE F select (F mask, F a, F b) noexcept
    {
        // Merges bit by bit, so each mask lane must be all ones or all zeros as the comparisons
        // leave it. A partly set lane would mix the bits of a and b here, while Avx2 decides by
        // the lane's top bit.
        return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
    }
    // -0.0f is the sign bit alone; clearing it gives the magnitude without a branch and leaves the
    // other bits of the value as they were.
    static TW_INLINE F abs (F a) noexcept { return _mm_andnot_ps (_mm_set1_ps (-0.0f), a); }
    // a where the mask is set, +0 elsewhere: a select against zero in one operation.
    static TW_INLINE F selectOrZero (F mask, F a) noexcept { return _mm_and_ps (mask, a); }
    static TW_INLINE F floor (F a) noexcept // exact for |a| < 2^31
    {
        // SSE2 has no floor instruction, so this goes through int32, which is where the range
        // limit comes from. Conversion truncates toward zero, which is already the floor for
        // positive values.
        const F t = _mm_cvtepi32_ps (_mm_cvttps_epi32 (a));
        // Takes one off where truncation went up: -1.5 truncates to -1, -1.5 < -1 holds, and the
        // result is -2. For 2.5 the truncated 2 is not above the input and stays; so does an exact
        // -3.
        return _mm_sub_ps (t, _mm_and_ps (_mm_cmplt_ps (a, t), _mm_set1_ps (1.0f)));
    }
    // Rounds toward zero, unlike roundToInt below. NaN and values outside the int32 range become
    // the lowest int32, so limits belong before this call.
    static TW_INLINE I truncate (F a) noexcept { return _mm_cvttps_epi32 (a); }
    static TW_INLINE F toFloat (I a) noexcept { return _mm_cvtepi32_ps (a); }
    // Reinterprets the bits and converts nothing: bitsOf of 1.0f is 0x3f800000, whereas truncate
    // of it is 1. fromBits is the exact reverse.
    static TW_INLINE I bitsOf (F a) noexcept { return _mm_castps_si128 (a); }
    static TW_INLINE F fromBits (I a) noexcept { return _mm_castsi128_ps (a); }

    static TW_INLINE I isplat (int v) noexcept { return _mm_set1_epi32 (v); }
    static TW_INLINE I iramp() noexcept { return _mm_setr_epi32 (0, 1, 2, 3); }
    static TW_INLINE I iadd (I a, I b) noexcept { return _mm_add_epi32 (a, b); }
    static TW_INLINE I isub (I a, I b) noexcept { return _mm_sub_epi32 (a, b); }
    static TW_INLINE I iand (I a, I b) noexcept { return _mm_and_si128 (a, b); }
    static TW_INLINE I ior (I a, I b) noexcept { return _mm_or_si128 (a, b); }
    static TW_INLINE I iequal (I a, I b) noexcept { return _mm_cmpeq_epi32 (a, b); }
    static TW_INLINE I iselect (I mask, I a, I b) noexcept
    {
        return _mm_or_si128 (_mm_and_si128 (mask, a), _mm_andnot_si128 (mask, b));
    }
    // The biased exponent, with the sign above it: a logical shift leaves the sign in bit 8 and
    // does not mask it off. 1.0f gives 127 and -1.0f gives 383, so for a plain exponent the input
    // must not be negative.
    static TW_INLINE I exponentField (I bits) noexcept { return _mm_srli_epi32 (bits, 23); }
    static TW_INLINE void storeInts (int* p, I v) noexcept { _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), v); }

    static TW_INLINE D lowHalf (F a) noexcept { return _mm_cvtps_pd (a); }
    // Moves lanes 2 and 3 down first, because the conversion reads only the low two. Widening
    // float to double is exact, as is the int32 version below.
    static TW_INLINE D highHalf (F a) noexcept { return _mm_cvtps_pd (_mm_movehl_ps (a, a)); }
    static TW_INLINE D lowHalf (I a) noexcept { return _mm_cvtepi32_pd (a); }
    static TW_INLINE D highHalf (I a) noexcept { return _mm_cvtepi32_pd (_mm_unpackhi_epi64 (a, a)); }
    // The reverse of lowHalf and highHalf, in the same lane order, but it rounds each double to
    // float.
    static TW_INLINE F joinHalves (D lo, D hi) noexcept { return _mm_movelh_ps (_mm_cvtpd_ps (lo), _mm_cvtpd_ps (hi)); }

    static TW_INLINE D load (const double* p) noexcept { return _mm_loadu_pd (p); }
    static TW_INLINE void store (double* p, D v) noexcept { _mm_storeu_pd (p, v); }
    static TW_INLINE D splat (double v) noexcept { return _mm_set1_pd (v); }
    static TW_INLINE D add (D a, D b) noexcept { return _mm_add_pd (a, b); }
    static TW_INLINE D sub (D a, D b) noexcept { return _mm_sub_pd (a, b); }
    static TW_INLINE D mul (D a, D b) noexcept { return _mm_mul_pd (a, b); }
    static TW_INLINE D div (D a, D b) noexcept { return _mm_div_pd (a, b); }
    static TW_INLINE D madd (D a, D b, D c) noexcept { return _mm_add_pd (_mm_mul_pd (a, b), c); }
    // c - a * b, the form for taking a multiple off in a range reduction. Here the product is
    // rounded before the subtraction; Avx2 fuses the two.
    static TW_INLINE D nmadd (D a, D b, D c) noexcept { return _mm_sub_pd (c, _mm_mul_pd (a, b)); }
    static TW_INLINE D min (D a, D b) noexcept { return _mm_min_pd (a, b); }
    static TW_INLINE D max (D a, D b) noexcept { return _mm_max_pd (a, b); }
    static TW_INLINE D select (D mask, D a, D b) noexcept
    {
        return _mm_or_pd (_mm_and_pd (mask, a), _mm_andnot_pd (mask, b));
    }
    static TW_INLINE D bitAnd (D a, D b) noexcept { return _mm_and_pd (a, b); }
    static TW_INLINE D bitXor (D a, D b) noexcept { return _mm_xor_pd (a, b); }
    static TW_INLINE D abs (D a) noexcept { return _mm_andnot_pd (_mm_set1_pd (-0.0), a); }
    static TW_INLINE D sqrt (D a) noexcept { return _mm_sqrt_pd (a); }
    static TW_INLINE D less (D a, D b) noexcept { return _mm_cmplt_pd (a, b); }
    static TW_INLINE bool any (D mask) noexcept { return _mm_movemask_pd (mask) != 0; }
    // movemask gathers one sign bit per lane, so two true lanes read as 3. Masks from less fit;
    // for ordinary numbers it would test their signs.
    static TW_INLINE bool all (D mask) noexcept { return _mm_movemask_pd (mask) == 3; }
    static TW_INLINE K roundToInt (D a) noexcept { return _mm_cvtpd_epi32 (a); }
    static TW_INLINE D toDouble (K k) noexcept { return _mm_cvtepi32_pd (k); }
    // For t = z + 1.5 * 2^52 (which rounds z to the integer k in the low mantissa bits): 2^k, for
    // -1022 <= k <= 1023, by moving k + 1023 into the exponent field.
    static TW_INLINE D powerOfTwoOfRounded (D t) noexcept
    {
        // The shift keeps only the low 12 bits of the sum, so the constant's own high bits fall
        // away. For z = 3 they hold 3 + 1023 = 1026, the exponent of 8. For k = -1 the low bits
        // are all ones, adding 1023 wraps them to 1022, and the result is 0.5.
        return _mm_castsi128_pd (_mm_slli_epi64 (_mm_add_epi64 (_mm_castpd_si128 (t), _mm_set1_epi64x (1023)), 52));
    }
    static TW_INLINE D bitSet (K k, int bit) noexcept // all ones in the lanes whose k has `bit`
    {
        const __m128i b = _mm_set1_epi32 (bit);
        // Comparing with b, not with zero, gives all ones directly where the bit is set; with
        // several bits in `bit`, a lane needs every one of them.
        const __m128i m = _mm_cmpeq_epi32 (_mm_and_si128 (k, b), b);
        // Doubles each 32-bit mask to cover a 64-bit lane: for k = (1, 2) and bit 1, m starts
        // (ones, zero) and becomes one full and one empty double mask.
        return _mm_castsi128_pd (_mm_unpacklo_epi32 (m, m));
    }
    static TW_INLINE void storeAsFloats (float* p, D v) noexcept
    {
        // Writes just the two converted floats, eight bytes, so the floats after them are left
        // alone.
        _mm_storel_pi (reinterpret_cast<__m64*> (p), _mm_cvtpd_ps (v));
    }

    // The two-channel splats have names of their own because overloads cannot differ in return
    // type alone: in Avx2, splat (float) already returns the wider F.
    static TW_INLINE Q qsplat (float v) noexcept { return _mm_set1_ps (v); }
    static TW_INLINE P psplat (double v) noexcept { return _mm_set1_pd (v); }
    static TW_INLINE P pairOf (double a, double b) noexcept { return _mm_setr_pd (a, b); }
    static TW_INLINE double lane0 (P v) noexcept { return _mm_cvtsd_f64 (v); }
    static TW_INLINE double lane1 (P v) noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }
    static TW_INLINE float lane0 (Q v) noexcept { return _mm_cvtss_f32 (v); }
    static TW_INLINE float lane1 (Q v) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, 0x55)); }
    static TW_INLINE Q loadPair (const float* a, const float* b) noexcept
    {
        // Reads one float from each pointer, so the two channels can lie in separate buffers and
        // be read up to their last sample. The result is a, b, 0, 0.
        return _mm_unpacklo_ps (_mm_load_ss (a), _mm_load_ss (b));
    }
    static TW_INLINE void storePair (float* a, float* b, Q v) noexcept
    {
        _mm_store_ss (a, v);
        // 0x55 copies lane 1 into every lane, because the scalar store writes lane 0 only.
        _mm_store_ss (b, _mm_shuffle_ps (v, v, 0x55));
    }
    // Uses lanes 0 and 1 only, and exactly; narrow rounds back to float and sets the two unused
    // lanes to zero.
    static TW_INLINE P widen (Q v) noexcept { return _mm_cvtps_pd (v); }
    static TW_INLINE Q narrow (P v) noexcept { return _mm_cvtpd_ps (v); }

    // even = in[0], in[2], ...; odd = in[1], in[3], ... over 2 width samples.
    static TW_INLINE void deinterleave (const float* in, F& even, F& odd) noexcept
    {
        const F a = _mm_loadu_ps (in), b = _mm_loadu_ps (in + 4);
        // 0x88 takes lanes 0 and 2 of a, then of b, and 0xdd lanes 1 and 3. From samples 0 to 7
        // that makes 0 2 4 6 and 1 3 5 7.
        even = _mm_shuffle_ps (a, b, 0x88);
        odd = _mm_shuffle_ps (a, b, 0xdd);
    }

    // A 4x-rate vector of a base-rate curve: the width of 4 oversampled samples is one base sample.
    static TW_INLINE F quarterRate (const float* curve) noexcept { return _mm_set1_ps (curve[0]); }

    // out[0 .. 2 width) = even[0], odd[0], even[1], odd[1], ...
    static TW_INLINE void storeInterleaved (float* out, F even, F odd) noexcept
    {
        // unpacklo pairs lanes 0 and 1 and unpackhi lanes 2 and 3, which undoes deinterleave: 0 2
        // 4 6 and 1 3 5 7 go out as 0 to 7.
        _mm_storeu_ps (out, _mm_unpacklo_ps (even, odd));
        _mm_storeu_ps (out + 4, _mm_unpackhi_ps (even, odd));
    }
};

// The same operations on 256-bit registers. Q, P and K stay at 128 bits: two channels need no
// more, and the four int32 that go with one D fill exactly that. Unlike in Sse2, Q is then a
// different type from F and P from D, so the channel pairs need overloads of their own.
struct Avx2
{
    // Twice the Sse2 width, so a loop has to step and size its remainder by width, and D holds
    // four lanes.
    static constexpr int width = 8;
    using F = __m256;
    using I = __m256i;
    using D = __m256d;
    using K = __m128i;
    using Q = __m128;
    using P = __m128d;

    static TW_AVX2_INLINE F load (const float* p) noexcept { return _mm256_loadu_ps (p); }
    static TW_AVX2_INLINE void store (float* p, F v) noexcept { _mm256_storeu_ps (p, v); }
    static TW_AVX2_INLINE F splat (float v) noexcept { return _mm256_set1_ps (v); }
    static TW_AVX2_INLINE F ramp() noexcept { return _mm256_setr_ps (0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f); }
    static TW_AVX2_INLINE F add (F a, F b) noexcept { return _mm256_add_ps (a, b); }
    static TW_AVX2_INLINE F sub (F a, F b) noexcept { return _mm256_sub_ps (a, b); }
    static TW_AVX2_INLINE F mul (F a, F b) noexcept { return _mm256_mul_ps (a, b); }
    static TW_AVX2_INLINE F div (F a, F b) noexcept { return _mm256_div_ps (a, b); }
    static TW_AVX2_INLINE F sqrt (F a) noexcept { return _mm256_sqrt_ps (a); }
    // Fused: the product enters the sum unrounded, and the result is rounded once.
    static TW_AVX2_INLINE F madd (F a, F b, F c) noexcept { return _mm256_fmadd_ps (a, b, c); }
    static TW_AVX2_INLINE F min (F a, F b) noexcept { return _mm256_min_ps (a, b); }
    static TW_AVX2_INLINE F max (F a, F b) noexcept { return _mm256_max_ps (a, b); }
    // The OQ predicates are ordered, so a NaN gives false as in the Sse2 set, and quiet, so a
    // quiet NaN raises no floating-point exception flag.
    static TW_AVX2_INLINE F greater (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_GT_OQ); }
    static TW_AVX2_INLINE F less (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_LT_OQ); }
    static TW_AVX2_INLINE F equal (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_EQ_OQ); }
    static TW_AVX2_INLINE F unordered (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_UNORD_Q); }
    // blendv picks its second operand where the mask's sign bit is set, hence b before a. The same
    // swap appears in the integer, double and pair versions.
    static TW_AVX2_INLINE F select (F mask, F a, F b) noexcept { return _mm256_blendv_ps (b, a, mask); }
    static TW_AVX2_INLINE F abs (F a) noexcept { return _mm256_andnot_ps (_mm256_set1_ps (-0.0f), a); }
    static TW_AVX2_INLINE F selectOrZero (F mask, F a) noexcept { return _mm256_and_ps (mask, a); }
    // A single instruction, with no trip through int32, so it holds for large values too; it also
    // keeps -0, which the Sse2 version turns into +0.
    static TW_AVX2_INLINE F floor (F a) noexcept { return _mm256_floor_ps (a); }
    static TW_AVX2_INLINE I truncate (F a) noexcept { return _mm256_cvttps_epi32 (a); }
    static TW_AVX2_INLINE F toFloat (I a) noexcept { return _mm256_cvtepi32_ps (a); }
    static TW_AVX2_INLINE I bitsOf (F a) noexcept { return _mm256_castps_si256 (a); }
    static TW_AVX2_INLINE F fromBits (I a) noexcept { return _mm256_castsi256_ps (a); }

    static TW_AVX2_INLINE I isplat (int v) noexcept { return _mm256_set1_epi32 (v); }
    static TW_AVX2_INLINE I iramp() noexcept { return _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7); }
    static TW_AVX2_INLINE I iadd (I a, I b) noexcept { return _mm256_add_epi32 (a, b); }
    static TW_AVX2_INLINE I isub (I a, I b) noexcept { return _mm256_sub_epi32 (a, b); }
    static TW_AVX2_INLINE I iand (I a, I b) noexcept { return _mm256_and_si256 (a, b); }
    static TW_AVX2_INLINE I ior (I a, I b) noexcept { return _mm256_or_si256 (a, b); }
    static TW_AVX2_INLINE I iequal (I a, I b) noexcept { return _mm256_cmpeq_epi32 (a, b); }
    // This blend decides byte by byte, so the mask must be filled across each int32, as iequal
    // leaves it.
    static TW_AVX2_INLINE I iselect (I mask, I a, I b) noexcept { return _mm256_blendv_epi8 (b, a, mask); }
    static TW_AVX2_INLINE I exponentField (I bits) noexcept { return _mm256_srli_epi32 (bits, 23); }
    static TW_AVX2_INLINE void storeInts (int* p, I v) noexcept
    {
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (p), v);
    }

    static TW_AVX2_INLINE D lowHalf (F a) noexcept { return _mm256_cvtps_pd (_mm256_castps256_ps128 (a)); }
    // The upper four floats sit in the register's other 128-bit half and have to be extracted
    // before the conversion, which takes a 128-bit source.
    static TW_AVX2_INLINE D highHalf (F a) noexcept { return _mm256_cvtps_pd (_mm256_extractf128_ps (a, 1)); }
    static TW_AVX2_INLINE D lowHalf (I a) noexcept { return _mm256_cvtepi32_pd (_mm256_castsi256_si128 (a)); }
    static TW_AVX2_INLINE D highHalf (I a) noexcept { return _mm256_cvtepi32_pd (_mm256_extracti128_si256 (a, 1)); }
    static TW_AVX2_INLINE F joinHalves (D lo, D hi) noexcept
    {
        // The cast leaves the upper half undefined; the insert then fills it with hi, so the whole
        // result is defined.
        return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm256_cvtpd_ps (lo)), _mm256_cvtpd_ps (hi), 1);
    }

    static TW_AVX2_INLINE D load (const double* p) noexcept { return _mm256_loadu_pd (p); }
    static TW_AVX2_INLINE void store (double* p, D v) noexcept { _mm256_storeu_pd (p, v); }
    static TW_AVX2_INLINE D splat (double v) noexcept { return _mm256_set1_pd (v); }
    static TW_AVX2_INLINE D add (D a, D b) noexcept { return _mm256_add_pd (a, b); }
    static TW_AVX2_INLINE D sub (D a, D b) noexcept { return _mm256_sub_pd (a, b); }
    static TW_AVX2_INLINE D mul (D a, D b) noexcept { return _mm256_mul_pd (a, b); }
    static TW_AVX2_INLINE D div (D a, D b) noexcept { return _mm256_div_pd (a, b); }
    static TW_AVX2_INLINE D madd (D a, D b, D c) noexcept { return _mm256_fmadd_pd (a, b, c); }
    static TW_AVX2_INLINE D nmadd (D a, D b, D c) noexcept { return _mm256_fnmadd_pd (a, b, c); }
    static TW_AVX2_INLINE D min (D a, D b) noexcept { return _mm256_min_pd (a, b); }
    static TW_AVX2_INLINE D max (D a, D b) noexcept { return _mm256_max_pd (a, b); }
    static TW_AVX2_INLINE D select (D mask, D a, D b) noexcept { return _mm256_blendv_pd (b, a, mask); }
    static TW_AVX2_INLINE D bitAnd (D a, D b) noexcept { return _mm256_and_pd (a, b); }
    static TW_AVX2_INLINE D bitXor (D a, D b) noexcept { return _mm256_xor_pd (a, b); }
    static TW_AVX2_INLINE D abs (D a) noexcept { return _mm256_andnot_pd (_mm256_set1_pd (-0.0), a); }
    static TW_AVX2_INLINE D sqrt (D a) noexcept { return _mm256_sqrt_pd (a); }
    static TW_AVX2_INLINE D less (D a, D b) noexcept { return _mm256_cmp_pd (a, b, _CMP_LT_OQ); }
    static TW_AVX2_INLINE bool any (D mask) noexcept { return _mm256_movemask_pd (mask) != 0; }
    // Four lanes, four sign bits: 15 when every lane is set.
    static TW_AVX2_INLINE bool all (D mask) noexcept { return _mm256_movemask_pd (mask) == 15; }
    static TW_AVX2_INLINE K roundToInt (D a) noexcept { return _mm256_cvtpd_epi32 (a); }
    static TW_AVX2_INLINE D toDouble (K k) noexcept { return _mm256_cvtepi32_pd (k); }
    static TW_AVX2_INLINE D powerOfTwoOfRounded (D t) noexcept
    {
        // The same exponent arithmetic on four lanes, with the same limits on k: for k = -2 the
        // field becomes 1021, which is 0.25.
        return _mm256_castsi256_pd (
            _mm256_slli_epi64 (_mm256_add_epi64 (_mm256_castpd_si256 (t), _mm256_set1_epi64x (1023)), 52));
    }
    static TW_AVX2_INLINE D bitSet (K k, int bit) noexcept
    {
        const __m128i b = _mm_set1_epi32 (bit);
        // Sign extension widens the masks: an int32 of all ones is -1 and becomes a 64-bit -1,
        // again all ones, while zero stays zero.
        return _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (_mm_cmpeq_epi32 (_mm_and_si128 (k, b), b)));
    }
    // Writes four floats, one for each lane of D, twice as many as the Sse2 version; a loop over
    // doubles advances by width / 2.
    static TW_AVX2_INLINE void storeAsFloats (float* p, D v) noexcept { _mm_storeu_ps (p, _mm256_cvtpd_ps (v)); }

    // The two-channel operations: 128-bit registers, with FMA.
    static TW_AVX2_INLINE Q qsplat (float v) noexcept { return _mm_set1_ps (v); }
    static TW_AVX2_INLINE P psplat (double v) noexcept { return _mm_set1_pd (v); }
    static TW_AVX2_INLINE P pairOf (double a, double b) noexcept { return _mm_setr_pd (a, b); }
    static TW_AVX2_INLINE double lane0 (P v) noexcept { return _mm_cvtsd_f64 (v); }
    static TW_AVX2_INLINE double lane1 (P v) noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }
    static TW_AVX2_INLINE float lane0 (Q v) noexcept { return _mm_cvtss_f32 (v); }
    static TW_AVX2_INLINE float lane1 (Q v) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, 0x55)); }
    static TW_AVX2_INLINE Q loadPair (const float* a, const float* b) noexcept
    {
        return _mm_unpacklo_ps (_mm_load_ss (a), _mm_load_ss (b));
    }
    static TW_AVX2_INLINE void storePair (float* a, float* b, Q v) noexcept
    {
        _mm_store_ss (a, v);
        _mm_store_ss (b, _mm_shuffle_ps (v, v, 0x55));
    }
    static TW_AVX2_INLINE P widen (Q v) noexcept { return _mm_cvtps_pd (v); }
    static TW_AVX2_INLINE Q narrow (P v) noexcept { return _mm_cvtpd_ps (v); }
    // In Sse2 the F and D operations serve the pairs as well, since the types are the same. Here a
    // pair operation exists only if it is listed, so a filter loop that uses a new one on Q or P
    // compiles for Sse2 but needs an overload added here.
    static TW_AVX2_INLINE Q add (Q a, Q b) noexcept { return _mm_add_ps (a, b); }
    static TW_AVX2_INLINE Q sub (Q a, Q b) noexcept { return _mm_sub_ps (a, b); }
    static TW_AVX2_INLINE Q mul (Q a, Q b) noexcept { return _mm_mul_ps (a, b); }
    static TW_AVX2_INLINE Q madd (Q a, Q b, Q c) noexcept { return _mm_fmadd_ps (a, b, c); }
    static TW_AVX2_INLINE Q min (Q a, Q b) noexcept { return _mm_min_ps (a, b); }
    static TW_AVX2_INLINE Q max (Q a, Q b) noexcept { return _mm_max_ps (a, b); }
    static TW_AVX2_INLINE Q greater (Q a, Q b) noexcept { return _mm_cmpgt_ps (a, b); }
    static TW_AVX2_INLINE Q select (Q mask, Q a, Q b) noexcept { return _mm_blendv_ps (b, a, mask); }
    static TW_AVX2_INLINE Q abs (Q a) noexcept { return _mm_andnot_ps (_mm_set1_ps (-0.0f), a); }
    static TW_AVX2_INLINE P add (P a, P b) noexcept { return _mm_add_pd (a, b); }
    static TW_AVX2_INLINE P mul (P a, P b) noexcept { return _mm_mul_pd (a, b); }
    static TW_AVX2_INLINE P madd (P a, P b, P c) noexcept { return _mm_fmadd_pd (a, b, c); }
    static TW_AVX2_INLINE P nmadd (P a, P b, P c) noexcept { return _mm_fnmadd_pd (a, b, c); }

    static TW_AVX2_INLINE void deinterleave (const float* in, F& even, F& odd) noexcept
    {
        // The shuffle works inside each 128-bit half. From samples 0 to 15, 0x88 gives 0 2 8 10 |
        // 4 6 12 14; the permute 0xd8 then swaps the middle two 64-bit quarters, for 0 2 4 6 8 10
        // 12 14.
        const F a = _mm256_loadu_ps (in), b = _mm256_loadu_ps (in + 8);
        // Within each 128-bit half, then the halves' 64-bit quarters put in order.
        even = _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (_mm256_shuffle_ps (a, b, 0x88)), 0xd8));
        // The odd samples take the same route: 1 3 9 11 | 5 7 13 15 before the permute, in order
        // after it.
        odd = _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (_mm256_shuffle_ps (a, b, 0xdd)), 0xd8));
    }

    static TW_AVX2_INLINE F quarterRate (const float* curve) noexcept
    {
        // Eight oversampled samples span two base samples, so lanes 0 to 3 hold curve[0] and lanes
        // 4 to 7 curve[1]; both must be readable.
        return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_set1_ps (curve[0])), _mm_set1_ps (curve[1]), 1);
    }

    static TW_AVX2_INLINE void storeInterleaved (float* out, F even, F odd) noexcept
    {
        const F lo = _mm256_unpacklo_ps (even, odd); // e0 o0 e1 o1 | e4 o4 e5 o5
        const F hi = _mm256_unpackhi_ps (even, odd); // e2 o2 e3 o3 | e6 o6 e7 o7
        // The unpacks also stay within the halves, so neither lo nor hi is in output order. 0x20
        // joins their lower halves into the first eight samples, and 0x31 their upper halves into
        // the last eight.
        _mm256_storeu_ps (out, _mm256_permute2f128_ps (lo, hi, 0x20));
        _mm256_storeu_ps (out + 8, _mm256_permute2f128_ps (lo, hi, 0x31));
    }
};

} // namespace tw::simd
