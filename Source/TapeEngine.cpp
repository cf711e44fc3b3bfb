/*
 * Turns one or two channels of audio, in place, into the sound of a tape machine. For every
 * sub-block, process refreshes the filter coefficients if a parameter changed, writes smoothed
 * gains and wow/flutter modulation into per-sample curves, and then takes the audio through a
 * modulated delay line, a 4x oversampled emphasis and saturation stage, and a base-rate reproduce
 * stage. Those curves and the scratch arrays are shared by the stages, so the control pass must
 * come first. The vector loops are included twice, on top of Sse2 and Avx2, and TW_DISPATCH picks
 * one set at run time. prepare must run before process does anything.
 */
#include "TapeEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if ! (defined(__x86_64__) || defined(_M_X64)) || ! defined(__GNUC__)
    #error "The processing loops are written for x86-64 with GCC or Clang (SSE2 baseline, AVX2 chosen at run time)"
#endif

#include <immintrin.h>

// The AVX2 loops are ordinary functions compiled for that target and only called when the processor has
// it, so every helper they use is inlined into them; none is ever called across the ABI boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

#define TW_INLINE inline __attribute__ ((always_inline))
#define TW_AVX2_INLINE inline __attribute__ ((always_inline, target ("avx2,fma")))

namespace tw
{

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double pi = 3.141592653589793;

// Flutter rate ratios of the two channels' own generators; channel 1's is the float just below 1.48.
constexpr float kChannelFlutterRatio[2] = { 1.31f, 1.4799999f };
// The seeds differ so that the shared generator and the two channels' generators draw unrelated
// random sequences. They are applied in prepare; reset clears phases and drift but leaves the
// random state where it stands, so playback after a reset continues the sequence.
constexpr std::uint32_t kSharedSeed = 0x1234567u;
constexpr std::uint32_t kDriftSeeds[2] = { 0xbeef00u, 0xbf0defu };
// Like the drift seeds, these differ per channel, so the noise of left and right is not the same
// signal. TapeEngine::prepare loads them, and reset does not reload them.
constexpr std::uint32_t kHissSeeds[2] = { 0xc0ffeeu, 0xc29907u };

// The 4x section runs over chunks of this many oversampled samples: the de-emphasis of one chunk goes
// step by step with the emphasis of the next, whose saturation follows, so that the recursions of the
// two filters (and of the hysteresis) overlap in the processor instead of waiting for each other.
constexpr int kTapeChunk = 32;

// Amplitude decibels: 0.05 is 1/20, so 0 dB gives 1, 6 dB gives 10^0.3, about 1.995, and -20 dB
// gives 0.1.
float dbToGain (float db) noexcept { return std::pow (10.0f, 0.05f * db); }

// Both comparisons are false for a NaN, so a NaN comes back as it is; every other value ends up
// inside lo to hi.
float clampf (float v, float lo, float hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }

//==============================================================================
// Vector types and operations, one set per instruction set, with the same names so that every loop
// below is written once. F holds `width` floats, D half as many doubles; Q and P hold the two channels'
// floats (lanes 0 and 1) and doubles for the recursive filters, which run both channels side by side.
struct Sse2
{
    static constexpr int width = 4;
    using F = __m128;
    using I = __m128i;
    using D = __m128d;
    using K = __m128i;  // int32 lanes that go with one D, in the low lanes
    using Q = __m128;
    using P = __m128d;

    static TW_INLINE F load (const float* p) noexcept { return _mm_loadu_ps (p); }
    static TW_INLINE void store (float* p, F v) noexcept { _mm_storeu_ps (p, v); }
    static TW_INLINE F splat (float v) noexcept { return _mm_set1_ps (v); }
    static TW_INLINE F ramp() noexcept { return _mm_setr_ps (0.0f, 1.0f, 2.0f, 3.0f); }
    static TW_INLINE F add (F a, F b) noexcept { return _mm_add_ps (a, b); }
    static TW_INLINE F sub (F a, F b) noexcept { return _mm_sub_ps (a, b); }
    static TW_INLINE F mul (F a, F b) noexcept { return _mm_mul_ps (a, b); }
    static TW_INLINE F div (F a, F b) noexcept { return _mm_div_ps (a, b); }
    static TW_INLINE F sqrt (F a) noexcept { return _mm_sqrt_ps (a); }
    // The product is rounded before the sum here, while Avx2 fuses the two with one rounding. The
    // last bits of the output can therefore differ between the two levels, and a test that
    // compares them needs a tolerance.
    static TW_INLINE F madd (F a, F b, F c) noexcept { return _mm_add_ps (_mm_mul_ps (a, b), c); }
    // The instruction returns its second operand when either one is NaN, so the order of arguments
    // matters in min and max: a NaN in a gives b, and a NaN in b stays NaN.
    static TW_INLINE F min (F a, F b) noexcept { return _mm_min_ps (a, b); }
    static TW_INLINE F max (F a, F b) noexcept { return _mm_max_ps (a, b); }
    static TW_INLINE F greater (F a, F b) noexcept { return _mm_cmpgt_ps (a, b); }
    static TW_INLINE F less (F a, F b) noexcept { return _mm_cmplt_ps (a, b); }
    static TW_INLINE F equal (F a, F b) noexcept { return _mm_cmpeq_ps (a, b); }
    static TW_INLINE F unordered (F a, F b) noexcept { return _mm_cmpunord_ps (a, b); }
    // SSE2 has no blend instruction, so the result is put together bit by bit. The mask must be
    // all ones or all zeros in a lane, as the comparisons above deliver it; anything else would
    // mix the bits of a and b.
    static TW_INLINE F select (F mask, F a, F b) noexcept { return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b)); }
    // -0.0f has nothing but its sign bit set, and and-not clears that bit while keeping the
    // magnitude.
    static TW_INLINE F abs (F a) noexcept { return _mm_andnot_ps (_mm_set1_ps (-0.0f), a); }
    static TW_INLINE F floor (F a) noexcept  // exact for |a| < 2^31
    {
        // The conversion cuts towards zero, which is already the floor for positive values but one
        // too high for negative fractions. The next line subtracts 1 in that case: 2.75 gives 2
        // and stays, -1.25 gives -1, which is above the input, and becomes -2.
        const F t = _mm_cvtepi32_ps (_mm_cvttps_epi32 (a));
        return _mm_sub_ps (t, _mm_and_ps (_mm_cmplt_ps (a, t), _mm_set1_ps (1.0f)));
    }
    // Cuts towards zero, so -1.25 gives -1. An input outside the int32 range, or a NaN, gives the
    // most negative int instead of a saturated value.
    static TW_INLINE I truncate (F a) noexcept { return _mm_cvttps_epi32 (a); }
    static TW_INLINE F toFloat (I a) noexcept { return _mm_cvtepi32_ps (a); }
    static TW_INLINE I bitsOf (F a) noexcept { return _mm_castps_si128 (a); }
    static TW_INLINE F fromBits (I a) noexcept { return _mm_castsi128_ps (a); }

    static TW_INLINE I isplat (int v) noexcept { return _mm_set1_epi32 (v); }
    static TW_INLINE I iramp() noexcept { return _mm_setr_epi32 (0, 1, 2, 3); }
    static TW_INLINE I iadd (I a, I b) noexcept { return _mm_add_epi32 (a, b); }
    static TW_INLINE I isub (I a, I b) noexcept { return _mm_sub_epi32 (a, b); }
    static TW_INLINE I iand (I a, I b) noexcept { return _mm_and_si128 (a, b); }
    static TW_INLINE I ior (I a, I b) noexcept { return _mm_or_si128 (a, b); }
    static TW_INLINE I iequal (I a, I b) noexcept { return _mm_cmpeq_epi32 (a, b); }
    static TW_INLINE I iselect (I mask, I a, I b) noexcept { return _mm_or_si128 (_mm_and_si128 (mask, a), _mm_andnot_si128 (mask, b)); }
    // Leaves the biased exponent in the low eight bits, with the sign bit just above it, so the
    // result is the plain exponent for non-negative floats alone. For 8.0f the field reads 130,
    // which is 127 + 3.
    static TW_INLINE I exponentField (I bits) noexcept { return _mm_srli_epi32 (bits, 23); }
    static TW_INLINE void storeInts (int* p, I v) noexcept { _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), v); }

    static TW_INLINE D lowHalf (F a) noexcept { return _mm_cvtps_pd (a); }
    // The widening instruction reads the two low floats, so the two high ones are moved down
    // first. The integer version below does the same by a 64-bit unpack.
    static TW_INLINE D highHalf (F a) noexcept { return _mm_cvtps_pd (_mm_movehl_ps (a, a)); }
    static TW_INLINE D lowHalf (I a) noexcept { return _mm_cvtepi32_pd (a); }
    static TW_INLINE D highHalf (I a) noexcept { return _mm_cvtepi32_pd (_mm_unpackhi_epi64 (a, a)); }
    static TW_INLINE F joinHalves (D lo, D hi) noexcept { return _mm_movelh_ps (_mm_cvtpd_ps (lo), _mm_cvtpd_ps (hi)); }

    static TW_INLINE D load (const double* p) noexcept { return _mm_loadu_pd (p); }
    static TW_INLINE void store (double* p, D v) noexcept { _mm_storeu_pd (p, v); }
    static TW_INLINE D splat (double v) noexcept { return _mm_set1_pd (v); }
    static TW_INLINE D add (D a, D b) noexcept { return _mm_add_pd (a, b); }
    static TW_INLINE D sub (D a, D b) noexcept { return _mm_sub_pd (a, b); }
    static TW_INLINE D mul (D a, D b) noexcept { return _mm_mul_pd (a, b); }
    static TW_INLINE D div (D a, D b) noexcept { return _mm_div_pd (a, b); }
    static TW_INLINE D madd (D a, D b, D c) noexcept { return _mm_add_pd (_mm_mul_pd (a, b), c); }
    // Computes c - a * b, the form range reduction needs when a multiple of a constant is taken
    // off. Note that c is the minuend although it is the last argument.
    static TW_INLINE D nmadd (D a, D b, D c) noexcept { return _mm_sub_pd (c, _mm_mul_pd (a, b)); }
    static TW_INLINE D min (D a, D b) noexcept { return _mm_min_pd (a, b); }
    static TW_INLINE D max (D a, D b) noexcept { return _mm_max_pd (a, b); }
    static TW_INLINE D select (D mask, D a, D b) noexcept { return _mm_or_pd (_mm_and_pd (mask, a), _mm_andnot_pd (mask, b)); }
    static TW_INLINE D bitAnd (D a, D b) noexcept { return _mm_and_pd (a, b); }
    static TW_INLINE D bitXor (D a, D b) noexcept { return _mm_xor_pd (a, b); }
    // Rounds by the processor's current mode, which is to nearest with ties to even unless someone
    // changed it: 2.5 gives 2 and 3.5 gives 4. The two results land in the low lanes of K and the
    // upper two are zero.
    static TW_INLINE K roundToInt (D a) noexcept { return _mm_cvtpd_epi32 (a); }
    static TW_INLINE D toDouble (K k) noexcept { return _mm_cvtepi32_pd (k); }
    // For t = z + 1.5 * 2^52 (which rounds z to the integer k in the low mantissa bits): 2^k, for
    // -1022 <= k <= 1023, by moving k + 1023 into the exponent field.
    static TW_INLINE D powerOfTwoOfRounded (D t) noexcept
    {
        // The shift by 52 keeps the low 12 bits of the sum and drops the rest, so the bits that
        // the rounding constant left higher up vanish. For k = 3 the field becomes 1026, which is
        // read as 2^3 = 8; for k = -1 the two's complement bits give 1022, which is 0.5.
        return _mm_castsi128_pd (_mm_slli_epi64 (_mm_add_epi64 (_mm_castpd_si128 (t), _mm_set1_epi64x (1023)), 52));
    }
    static TW_INLINE D bitSet (K k, int bit) noexcept  // all ones in the lanes whose k has `bit`
    {
        // `bit` is the mask itself, such as 1, 2 or 4, and not a bit position.
        const __m128i b = _mm_set1_epi32 (bit);
        const __m128i m = _mm_cmpeq_epi32 (_mm_and_si128 (k, b), b);
        // A double lane needs 64 equal mask bits while the comparison gives 32, so each result is
        // doubled: m0 m0 m1 m1.
        return _mm_castsi128_pd (_mm_unpacklo_epi32 (m, m));
    }
    // Writes two floats, half a vector F, where Avx2 writes four. A loop that steps by the width
    // of D fits both.
    static TW_INLINE void storeAsFloats (float* p, D v) noexcept { _mm_storel_pi (reinterpret_cast<__m64*> (p), _mm_cvtpd_ps (v)); }

    static TW_INLINE Q qsplat (float v) noexcept { return _mm_set1_ps (v); }
    static TW_INLINE P psplat (double v) noexcept { return _mm_set1_pd (v); }
    static TW_INLINE P pairOf (double a, double b) noexcept { return _mm_setr_pd (a, b); }
    static TW_INLINE double lane0 (P v) noexcept { return _mm_cvtsd_f64 (v); }
    static TW_INLINE double lane1 (P v) noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }
    static TW_INLINE float lane0 (Q v) noexcept { return _mm_cvtss_f32 (v); }
    // 0x55 copies lane 1 into all four places, so the scalar extraction that reads lane 0 gets the
    // second channel's value.
    static TW_INLINE float lane1 (Q v) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, 0x55)); }
    // Gives a, b, 0, 0. The zero upper lanes are unused by the two-channel filters, but they keep
    // arithmetic on the whole register free of stray values.
    static TW_INLINE Q loadPair (const float* a, const float* b) noexcept { return _mm_unpacklo_ps (_mm_load_ss (a), _mm_load_ss (b)); }
    static TW_INLINE void storePair (float* a, float* b, Q v) noexcept
    {
        _mm_store_ss (a, v);
        _mm_store_ss (b, _mm_shuffle_ps (v, v, 0x55));
    }
    static TW_INLINE P widen (Q v) noexcept { return _mm_cvtps_pd (v); }
    static TW_INLINE Q narrow (P v) noexcept { return _mm_cvtpd_ps (v); }

    // even = in[0], in[2], ...; odd = in[1], in[3], ... over 2 width samples.
    static TW_INLINE void deinterleave (const float* in, F& even, F& odd) noexcept
    {
        // With a = s0 to s3 and b = s4 to s7, the selector 0x88 takes places 0 and 2 of both,
        // giving s0 s2 s4 s6, and 0xdd takes places 1 and 3, giving s1 s3 s5 s7. The unaligned
        // loads allow any starting address.
        const F a = _mm_loadu_ps (in), b = _mm_loadu_ps (in + 4);
        even = _mm_shuffle_ps (a, b, 0x88);
        odd = _mm_shuffle_ps (a, b, 0xdd);
    }

    // A 4x-rate vector of a base-rate curve: the width of 4 oversampled samples is one base sample.
    static TW_INLINE F quarterRate (const float* curve) noexcept { return _mm_set1_ps (curve[0]); }

    // out[0 .. 2 width) = even[0], odd[0], even[1], odd[1], ...
    static TW_INLINE void storeInterleaved (float* out, F even, F odd) noexcept
    {
        // For even = e0 to e3 and odd = o0 to o3, the low unpack gives e0 o0 e1 o1 and the high
        // one e2 o2 e3 o3, the exact reverse of deinterleave.
        _mm_storeu_ps (out, _mm_unpacklo_ps (even, odd));
        _mm_storeu_ps (out + 4, _mm_unpackhi_ps (even, odd));
    }
};

// The same interface as Sse2 with vectors twice as wide, so a loop written against one compiles
// against the other. Q and P stay 128 bits wide because there are just two channels. In Sse2 they
// are the same types as F and D and share their operations; here they are distinct types and need
// the overloads further down. An operation that a loop newly applies to Q or P must be added there
// too.
struct Avx2
{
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
    static TW_AVX2_INLINE F madd (F a, F b, F c) noexcept { return _mm256_fmadd_ps (a, b, c); }
    static TW_AVX2_INLINE F min (F a, F b) noexcept { return _mm256_min_ps (a, b); }
    static TW_AVX2_INLINE F max (F a, F b) noexcept { return _mm256_max_ps (a, b); }
    // Ordered comparisons are false in a lane where either operand is NaN; `unordered` is the one
    // that is true there, as in Sse2. A loop can therefore use it to find the lanes that need
    // special treatment.
    static TW_AVX2_INLINE F greater (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_GT_OQ); }
    static TW_AVX2_INLINE F less (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_LT_OQ); }
    static TW_AVX2_INLINE F equal (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_EQ_OQ); }
    static TW_AVX2_INLINE F unordered (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_UNORD_Q); }
    // The blend takes its second operand where the mask's sign bit is set, hence the swapped
    // arguments. It looks at the sign bit alone, whereas the Sse2 version uses the whole mask, so
    // a mask must be full ones or zeros to mean the same in both.
    static TW_AVX2_INLINE F select (F mask, F a, F b) noexcept { return _mm256_blendv_ps (b, a, mask); }
    static TW_AVX2_INLINE F abs (F a) noexcept { return _mm256_andnot_ps (_mm256_set1_ps (-0.0f), a); }
    // The rounding instruction works on any magnitude, without the 2^31 limit of the Sse2 version.
    // Loops that must run at both levels have to respect the narrower limit.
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
    // Chooses byte by byte on each byte's top bit, which equals a choice per lane as long as the
    // mask comes from an integer comparison.
    static TW_AVX2_INLINE I iselect (I mask, I a, I b) noexcept { return _mm256_blendv_epi8 (b, a, mask); }
    static TW_AVX2_INLINE I exponentField (I bits) noexcept { return _mm256_srli_epi32 (bits, 23); }
    static TW_AVX2_INLINE void storeInts (int* p, I v) noexcept { _mm256_storeu_si256 (reinterpret_cast<__m256i*> (p), v); }

    static TW_AVX2_INLINE D lowHalf (F a) noexcept { return _mm256_cvtps_pd (_mm256_castps256_ps128 (a)); }
    static TW_AVX2_INLINE D highHalf (F a) noexcept { return _mm256_cvtps_pd (_mm256_extractf128_ps (a, 1)); }
    static TW_AVX2_INLINE D lowHalf (I a) noexcept { return _mm256_cvtepi32_pd (_mm256_castsi256_si128 (a)); }
    static TW_AVX2_INLINE D highHalf (I a) noexcept { return _mm256_cvtepi32_pd (_mm256_extracti128_si256 (a, 1)); }
    static TW_AVX2_INLINE F joinHalves (D lo, D hi) noexcept
    {
        // Each conversion gives four floats in a 128-bit register; the cast places lo's in the
        // lower half and the insert puts hi's above them, so the lanes return to the order lowHalf
        // and highHalf took them from.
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
    static TW_AVX2_INLINE K roundToInt (D a) noexcept { return _mm256_cvtpd_epi32 (a); }
    static TW_AVX2_INLINE D toDouble (K k) noexcept { return _mm256_cvtepi32_pd (k); }
    static TW_AVX2_INLINE D powerOfTwoOfRounded (D t) noexcept
    {
        return _mm256_castsi256_pd (_mm256_slli_epi64 (_mm256_add_epi64 (_mm256_castpd_si256 (t), _mm256_set1_epi64x (1023)), 52));
    }
    static TW_AVX2_INLINE D bitSet (K k, int bit) noexcept
    {
        const __m128i b = _mm_set1_epi32 (bit);
        // Sign extension turns a 32-bit all-ones lane into a 64-bit one and leaves zero as zero,
        // which does for four doubles what the doubling unpack does for two in Sse2.
        return _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (_mm_cmpeq_epi32 (_mm_and_si128 (k, b), b)));
    }
    static TW_AVX2_INLINE void storeAsFloats (float* p, D v) noexcept { _mm_storeu_ps (p, _mm256_cvtpd_ps (v)); }

    // The two-channel operations: 128-bit registers, with FMA.
    static TW_AVX2_INLINE Q qsplat (float v) noexcept { return _mm_set1_ps (v); }
    static TW_AVX2_INLINE P psplat (double v) noexcept { return _mm_set1_pd (v); }
    static TW_AVX2_INLINE P pairOf (double a, double b) noexcept { return _mm_setr_pd (a, b); }
    static TW_AVX2_INLINE double lane0 (P v) noexcept { return _mm_cvtsd_f64 (v); }
    static TW_AVX2_INLINE double lane1 (P v) noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }
    static TW_AVX2_INLINE float lane0 (Q v) noexcept { return _mm_cvtss_f32 (v); }
    static TW_AVX2_INLINE float lane1 (Q v) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, 0x55)); }
    static TW_AVX2_INLINE Q loadPair (const float* a, const float* b) noexcept { return _mm_unpacklo_ps (_mm_load_ss (a), _mm_load_ss (b)); }
    static TW_AVX2_INLINE void storePair (float* a, float* b, Q v) noexcept
    {
        _mm_store_ss (a, v);
        _mm_store_ss (b, _mm_shuffle_ps (v, v, 0x55));
    }
    static TW_AVX2_INLINE P widen (Q v) noexcept { return _mm_cvtps_pd (v); }
    static TW_AVX2_INLINE Q narrow (P v) noexcept { return _mm_cvtpd_ps (v); }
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
        // With s0 to s15 in a and b, the shuffle works inside each half and gives s0 s2 s8 s10 |
        // s4 s6 s12 s14. Selector 0xd8 then puts the 64-bit quarters in the order 0, 2, 1, 3,
        // which yields s0 s2 s4 s6 s8 s10 s12 s14. Without that step the samples would come out in
        // the wrong order in time.
        const F a = _mm256_loadu_ps (in), b = _mm256_loadu_ps (in + 8);
        // Within each 128-bit half, then the halves' 64-bit quarters put in order.
        even = _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (_mm256_shuffle_ps (a, b, 0x88)), 0xd8));
        odd = _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (_mm256_shuffle_ps (a, b, 0xdd)), 0xd8));
    }

    static TW_AVX2_INLINE F quarterRate (const float* curve) noexcept
    {
        // Eight oversampled samples span two base samples, so the lanes are curve[0] four times
        // and then curve[1] four times. Two curve entries are read here and one in Sse2, so the
        // curve must be readable that far at the end of a run.
        return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_set1_ps (curve[0])), _mm_set1_ps (curve[1]), 1);
    }

    static TW_AVX2_INLINE void storeInterleaved (float* out, F even, F odd) noexcept
    {
        const F lo = _mm256_unpacklo_ps (even, odd);  // e0 o0 e1 o1 | e4 o4 e5 o5
        const F hi = _mm256_unpackhi_ps (even, odd);  // e2 o2 e3 o3 | e6 o6 e7 o7
        // 0x20 joins the two lower halves and 0x31 the two upper ones, turning the per-half order
        // noted beside lo and hi into e0 o0 up to e3 o3, then e4 o4 up to e7 o7.
        _mm256_storeu_ps (out, _mm256_permute2f128_ps (lo, hi, 0x20));
        _mm256_storeu_ps (out + 8, _mm256_permute2f128_ps (lo, hi, 0x31));
    }
};

//==============================================================================
// Constants and records the loops share, whatever the instruction set.
// Near-minimax (Chebyshev) fits on the reduced ranges: log2 (m) = s Q(s^2) with s = (m - 1) / (m + 1),
// |s| <= 0.1716, to 3.5e-10; 2^f on [-1/2, 1/2] to 2.5e-9 relative.
constexpr double kLog2Fit[4] = { 2.8853900798033365, 0.96179883880211, 0.5767151860190234, 0.43171769745887384 };
// In ascending powers of f and close to the series terms ln(2)^n / n!. The first coefficient is
// exactly 1, so f = 0 gives exactly 1 and whole powers of two carry no error from the fit.
constexpr double kExp2Fit[7] = { 1.0, 0.6931472067028326, 0.24022650922288757, 0.05550327226670302,
                                 0.009618056678524637, 0.0013400428177615838, 0.0001546144469856913 };

// Sine: reduction by multiples of pi in three parts (the first two with 32 significant bits, so their
// products with the multiple are exact), then one odd polynomial on [-pi/2, pi/2], r + r^3 P(r^2), a
// near-minimax fit to 7e-16.
constexpr double kOneOverPi = 0.3183098861837907;
constexpr double kPi[3] = { 3.1415926534682512, 1.2154201012607932e-10, 4.044532497591901e-21 };
// In ascending powers of r^2, starting near the series values -1/6 and 1/120. The factor 1 of r
// itself is not in the table, so the coefficients belong to P and not to the whole sine.
constexpr double kSineFit[7] = { -0.1666666666666665, 0.008333333333325933, -0.00019841269836469024,
                                 2.7557318055685783e-06, -2.505197292154555e-08, 1.6050972244135636e-10,
                                 -7.40805488954261e-13 };

// The 4x section's two lanes: each channel's oversampled buffer and its record (filters, hysteresis).
struct TapeLanes
{
    // Both pointers are borrowed for one run of the loops: the buffers belong to the channels'
    // oversamplers or to the work area, and the channel records keep the filter and hysteresis
    // state from one sub-block to the next.
    float* over[2];
    TapeEngine::Channel* channel[2];
};

struct HysteresisConstants
{
    // Filled with 0.5, 1 and 2 times the engine's hysteresis width, one entry for each of the
    // three hysterons a channel holds. All three are zero when the bias is zero or positive.
    float halfWidths[3];
    // `relax` is a smoothing coefficient per oversampled sample, computed for the 4x rate in
    // prepare. Using it at the base rate would make the relaxation four times slower.
    float mix, relax;
};

struct SaturationConstants
{
    // Copies of the members that updateCoefficients derives together. The normalisation holds for
    // just this biasPoint and exponent, so the four values must come from the same update.
    float biasPoint, exponent, inverseExponent, normalisation;
};

// One channel's transport sub-block: inputs of the position pass and where its results go.
struct TransportBlock
{
    const float* input;
    const float* inputGain;
    const float* sharedModulation;
    const float* ownModulation;  // null when the channel's own depths are all zero
    float restDelay;
    // `mask` is the delay line's length minus one, and that length is a power of two. The indices
    // wrap by masking, which gives the right slot for negative values too.
    int writeIndex, mask, count;
    // These three outputs are scratch arrays in the engine's work area. The sequential loop in
    // TapeEngine::transport consumes `written` and `readIndices`, and the interpolation pass takes
    // `fractions`, before the next channel overwrites them.
    float* written;
    float* fractions;
    int* readIndices;
};

struct InterpolationBlock
{
    const float* neighbours[4];  // y[-1], y[0], y[1], y[2] of every sample
    const float* fractions;
    const float* drive;
    // May be the buffer the positions pass took its input from: by the time the interpolation
    // writes here, the input has been copied into the delay line and the neighbours have been
    // gathered.
    float* output;
    int count;
};

// The reproduce section's two lanes: each channel's samples and record.
struct ReproduceLanes
{
    // The samples are read and written in place. The second lane may point to silence with an idle
    // record, so the loop does the same work for one channel as for two.
    float* samples[2];
    TapeEngine::Channel* channel[2];
    bool hissInSecond;  // false for the idle lane of a single channel
};

struct ReproduceConstants
{
    // A base-rate curve shared by both lanes; the other values hold for the whole sub-block. The
    // two flags are read from the parameters at every call and need no coefficient update.
    const float* outputGain;
    float hissAmplitude, dcPole;
    bool head, hiss;
};

//==============================================================================
// The loops, once per instruction set.
namespace sse2
{
using V = Sse2;
#include "TapeEngineLoops.inl"
} // namespace sse2

// Clang ignores GCC's target pragma; its own attribute pragma gives every function in between, the
// loops' lambdas included, the same target.
#if defined(__clang__)
    #pragma clang attribute push (__attribute__ ((target ("avx2,fma"))), apply_to = function)
#else
    #pragma GCC push_options
    #pragma GCC target ("avx2,fma")
#endif
namespace avx2
{
using V = Avx2;
#include "TapeEngineLoops.inl"
} // namespace avx2
#if defined(__clang__)
    #pragma clang attribute pop
#else
    #pragma GCC pop_options
#endif

// Both sets are compiled in, and the arguments are evaluated once, in the branch taken. An avx2
// level on a processor without it would stop at an illegal instruction, so the level must come
// from widestSimdLevel or through setSimdLevel.
#define TW_DISPATCH(level, name, ...) ((level) == SimdLevel::avx2 ? avx2::name (__VA_ARGS__) : sse2::name (__VA_ARGS__))

} // namespace

//==============================================================================
SimdLevel widestSimdLevel() noexcept
{
    // libgcc's checks include the operating system's support for the wide registers (XSAVE state).
    __builtin_cpu_init();
    // Both features are required, because the AVX2 set is compiled with FMA enabled and its
    // multiply-adds use it. A processor with AVX2 but no FMA gets the SSE2 set.
    return (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma")) ? SimdLevel::avx2 : SimdLevel::sse2;
}

// Raises each base to one common exponent. The level is used as given, without the limit
// setSimdLevel applies, so a caller must not ask for more than the processor has.
void powerArray (const float* base, float exponent, float* result, int count, SimdLevel level) noexcept
{
    TW_DISPATCH (level, power, base, exponent, result, count);
}

// Phases are doubles in radians and results are floats. As in powerArray, the level is taken as
// given.
void sineArray (const double* phase, float* result, int count, SimdLevel level) noexcept
{
    TW_DISPATCH (level, sines, phase, result, count);
}

//==============================================================================
double besselI0 (double x) noexcept
{
    // Sums the power series of the modified Bessel function of order zero. Each term is the one
    // before times (x / k)^2 for k = 2, 4, 6 and so on. For x = 2 the terms are 1, 1, 0.25 and
    // 0.0278, so the sum is already 2.278 of about 2.280.
    double sum = 1.0, term = 1.0;
    for (int k = 2; k <= 98; k += 2)
    {
        const double r = x / k;
        term *= r * r;
        sum += term;
        // Stops once a term no longer matters at about twelve digits. The loop's limit of 49 terms
        // bounds the work for large x.
        if (term < sum * 1e-12)
            break;
    }
    return sum;
}

std::vector<double> kaiserSinc (int requestedTaps, double beta, double cutoff)
{
    // The length is forced odd so that one tap sits exactly in the middle and the filter is
    // symmetric with a delay of whole samples. 94 and 95 requested taps both give 95 with the
    // centre at 47. At least 2 taps must be requested, because the centre index divides below.
    const int length = requestedTaps | 1;
    const int centre = requestedTaps >> 1;
    const double windowNorm = besselI0 (beta);

    std::vector<double> h (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
    {
        const int m = i - centre;
        // The cutoff is a fraction of the rate the filter runs at. At the centre the sinc is 0 /
        // 0, so its limit, 2 * cutoff, is used there.
        const double ideal = (i == centre) ? 2.0 * cutoff : std::sin (twoPi * cutoff * m) / (pi * m);
        const double x = static_cast<double> (m) / centre;
        // x runs from -1 at the first tap to 1 at the last, so the difference is zero at the ends.
        // The floor at zero keeps a rounding error from reaching the square root as a negative
        // number.
        const double t = std::max (1.0 - x * x, 0.0);
        h[static_cast<size_t> (i)] = ideal * (besselI0 (beta * std::sqrt (t)) / windowNorm);
    }
    return h;
}

void FirStage2x::design (int requestedTaps, double beta, double cutoff)
{
    // Builds one low-pass and stores it twice: whole in `taps` for decimation, and split into its
    // even and odd taps for interpolation. Everything sized by the filter is allocated here, so
    // interpolate and decimate need no memory of their own.
    const auto raw = kaiserSinc (requestedTaps, beta, cutoff);
    numTaps = static_cast<int> (raw.size());
    double sum = 0.0;
    for (double v : raw)
        sum += v;

    taps.clear();
    evenTaps.clear();
    oddTaps.clear();
    for (int j = 0; j < numTaps; ++j)
    {
        // Dividing by the sum makes the gain at DC exactly one, apart from the rounding to float.
        // The interpolation branches get twice the value because doubling the rate puts a zero
        // between samples, which halves the level.
        const float q = static_cast<float> (raw[static_cast<size_t> (j)] / sum);
        taps.push_back (q);
        ((j & 1) == 0 ? evenTaps : oddTaps).push_back (2.0f * q);
    }
    // An odd number of taps leaves the odd branch one short, for instance 48 even and 47 odd taps
    // out of 95. The added zero lets both branches run over the same stretch of history.
    oddTaps.resize (evenTaps.size(), 0.0f);
    phaseLength = static_cast<int> (evenTaps.size());

    float largest = 0.0f;
    for (float t : evenTaps)
        largest = std::max (largest, std::fabs (t));
    // Taps this far below the largest come from rounding and add nothing audible, so the loops may
    // skip them at either end of a branch.
    const float negligible = 1e-9f * largest;
    const auto spanOf = [negligible] (const std::vector<float>& branch) {
        // Trims from both ends and keeps what lies between, small taps included. With 33 taps and
        // a cutoff of 0.25, the even taps fall on zeros of the sinc except the centre one, so the
        // even span shrinks to the single tap at index 8. A branch with nothing but negligible
        // taps gives a length of 0.
        int first = 0, last = static_cast<int> (branch.size()) - 1;
        while (first <= last && std::fabs (branch[static_cast<size_t> (first)]) <= negligible)
            ++first;
        while (last >= first && std::fabs (branch[static_cast<size_t> (last)]) <= negligible)
            --last;
        return Span { first, last - first + 1 };
    };
    evenSpan = spanOf (evenTaps);
    oddSpan = spanOf (oddTaps);

    // Twice the length, because each sample is stored at two places one length apart. A full
    // history can then be read as one unbroken run from any position.
    upHistory.assign (static_cast<size_t> (2 * phaseLength), 0.0f);
    downHistory.assign (static_cast<size_t> (2 * numTaps), 0.0f);
    upPosition = 0;
    downPosition = 0;

    // Room for the unrolled ring, one chunk of input and the lanes a last partial vector reads past it.
    upLine.assign (static_cast<size_t> (phaseLength + lineChunk + linePadding), 0.0f);
    // Decimation sees the history split into two phases, and each needs numTaps / 2 + 1 past
    // samples: 48 for 95 taps.
    downEvenLine.assign (static_cast<size_t> (numTaps / 2 + 1 + lineChunk + linePadding), 0.0f);
    downOddLine.assign (downEvenLine.size(), 0.0f);
}

// Clears the rings and the working lines together. The filters read the lines, so clearing the
// rings alone would let old sound ring on. Taps and spans stay, so no new design is needed.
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
    // With length 5, start 3 and count 4, slots 3 to 6 were written. Slots 3 and 4 are copied to 8
    // and 9, and then slots 5 and 6, which lie in the second half already, are copied back to 0
    // and 1.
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
    // Works in pieces of at most lineChunk input samples, since the line has room for that many
    // after its history. Any count is accepted, and the output takes two samples for each input.
    for (int done = 0; done < count;)
    {
        const int n = std::min (count - done, lineChunk);
        std::copy (input + done, input + done + n, line + length);
        TW_DISPATCH (level, interpolation, line + length, evenTaps.data(), oddTaps.data(), evenSpan, oddSpan,
                     output + 2 * done, n);
        // Slides the newest `length` samples to the front as the past of the next piece. Source
        // and target overlap whenever the piece is shorter than the history, so memcpy would not
        // do.
        std::memmove (line, line + n, static_cast<size_t> (length) * sizeof (float));
        done += n;
    }

    // The position moves back one step per sample; the newest sample sits one step after it.
    upPosition -= count % length;
    // The remainder is smaller than the length, so one addition is enough to bring the position
    // back into range.
    if (upPosition < 0)
        upPosition += length;
    const int newest = upPosition + 1 == length ? 0 : upPosition + 1;
    // After more samples than the ring holds, just the newest `length` of them are left to write.
    const int changed = std::min (count, length);
    float* run = upHistory.data() + newest;
    // The run may pass the end of the first half into the second, which mirrorRing then sorts out.
    // For length 48, position 0 and 10 new samples, the position becomes 38, the newest sample
    // goes to slot 39, and the run ends at slot 48, the twin of slot 0.
    for (int k = 0; k < changed; ++k)
        run[k] = line[length - 1 - k];
    mirrorRing (upHistory.data(), length, newest, changed);
}

void FirStage2x::decimate (const float* input, float* output, int count, SimdLevel level) noexcept
{
    if (count <= 0)
        return;

    const int length = numTaps;
    // The even and odd lines keep this many past samples in front of the piece being filtered.
    const int past = length / 2 + 1;
    float* evens = downEvenLine.data();
    float* odds = downOddLine.data();
    for (int done = 0; done < count;)
    {
        const int n = std::min (count - done, lineChunk);
        // Splitting the input first lets the decimation loop run over contiguous samples of one
        // phase. It must come before the filter call, which reads the new samples through the same
        // pointers.
        TW_DISPATCH (level, deinterleave, input + 2 * done, evens + past, odds + past, n);
        TW_DISPATCH (level, decimation, evens + past, odds + past, taps.data(), evenSpan, oddSpan, output + done, n);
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
    // An odd number of changed slots, such as 95, needs 48 odd samples and 47 even ones, so the
    // two loops have separate limits.
    for (int m = 0; 2 * m < changed; ++m)
        run[2 * m] = odds[past - 1 - m];
    for (int m = 0; 2 * m + 1 < changed; ++m)
        run[2 * m + 1] = evens[past - 1 - m];
    mirrorRing (downHistory.data(), length, downPosition, changed);
}

//==============================================================================
void Oversampler4x::prepare()
{
    // The cutoffs are fractions of the higher rate of each stage: 0.245 of twice the base rate is
    // 0.49 of the base rate, just under its Nyquist limit. That calls for a steep filter with many
    // taps. The second stage works where the first has already left a wide empty band, so 33 taps
    // do.
    stage1.design (95, 8.0, 0.245);
    stage2.design (33, 7.0, 0.25);
    // The buffers fix the largest block: up and down must not be given more than maxBlock
    // base-rate samples.
    buffer2x.assign (2 * maxBlock, 0.0f);
    buffer4x.assign (4 * maxBlock, 0.0f);
}

void Oversampler4x::reset() noexcept
{
    stage1.clearHistory();
    stage2.clearHistory();
}

// Returns the object's own buffer of 4 * count samples, which the caller edits in place and down
// then reads. The next call of up overwrites it, so the two must be called in pairs with the same
// count.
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
    // The stages run in the reverse order of up, and buffer2x is reused for the intermediate
    // result, as its contents from up are no longer needed.
    stage2.decimate (buffer4x.data(), buffer2x.data(), 2 * count, level);
    stage1.decimate (buffer2x.data(), output, count, level);
}

//==============================================================================
void Biquad::setNormalised (double nb0, double nb1, double nb2, double na0, double na1, double na2) noexcept
{
    // Scales everything so that the leading feedback coefficient is 1 and need not be stored. The
    // filter's state is left alone, so a parameter can change while sound is running without a
    // restart from silence.
    b0 = nb0 / na0;
    b1 = nb1 / na0;
    b2 = nb2 / na0;
    a1 = na1 / na0;
    a2 = na2 / na0;
}

// A is the square root of the shelf's linear gain: the response goes from 1 at DC to A * A at the
// top. The frequency has to lie below half the rate, which updateCoefficients sees to by capping
// it.
void Biquad::setHighShelfA (double frequency, double q, double A, double rate) noexcept
{
    const double w = twoPi * frequency / rate;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    const double s = 2.0 * std::sqrt (A) * alpha;
    setNormalised (A * ((A + 1) + (A - 1) * cw + s),
                   -2.0 * A * ((A - 1) + (A + 1) * cw),
                   A * ((A + 1) + (A - 1) * cw - s),
                   (A + 1) - (A - 1) * cw + s,
                   2.0 * ((A - 1) - (A + 1) * cw),
                   (A + 1) - (A - 1) * cw - s);
}

void Biquad::setHighShelf (double frequency, double q, double gainDb, double rate) noexcept
{
    // The divisor is 40 and not 20 because the filter applies A twice. For +6 dB, A is 1.4125 and
    // its square 1.995.
    setHighShelfA (frequency, q, std::pow (10.0, gainDb / 40.0), rate);
}

// The mirror image of the high shelf: the signs of the cosine terms are swapped, so the gain A * A
// applies at DC and the top stays at 1.
void Biquad::setLowShelf (double frequency, double q, double gainDb, double rate) noexcept
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w = twoPi * frequency / rate;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    const double s = 2.0 * std::sqrt (A) * alpha;
    setNormalised (A * ((A + 1) - (A - 1) * cw + s),
                   2.0 * A * ((A - 1) - (A + 1) * cw),
                   A * ((A + 1) - (A - 1) * cw - s),
                   (A + 1) + (A - 1) * cw + s,
                   -2.0 * ((A - 1) + (A + 1) * cw),
                   (A + 1) + (A - 1) * cw - s);
}

void Biquad::setPeaking (double frequency, double q, double gainDb, double rate) noexcept
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w = twoPi * frequency / rate;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    // At the centre frequency the response is alpha * A over alpha / A, which is A * A. With 0 dB,
    // A is 1, numerator and denominator are equal, and the signal passes unchanged.
    setNormalised (1.0 + alpha * A, -2.0 * cw, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * cw, 1.0 - alpha / A);
}

void Biquad::setLowPass (double frequency, double q, double rate) noexcept
{
    const double w = twoPi * frequency / rate;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    // The numerator and denominator sums are equal at DC, so the gain there is one, and the
    // numerator cancels at half the rate. At the cutoff the gain equals q, so 0.7 puts it about 3
    // dB down.
    setNormalised ((1.0 - cw) / 2.0, 1.0 - cw, (1.0 - cw) / 2.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
}

void Biquad::setHighPass (double frequency, double q, double rate) noexcept
{
    const double w = twoPi * frequency / rate;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    // The low-pass with the sign of the cosine turned: zero gain at DC and one at half the rate.
    setNormalised ((1.0 + cw) / 2.0, -(1.0 + cw), (1.0 + cw) / 2.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
}

//==============================================================================
void TransportGenerator::prepare (double rate, std::uint32_t seed) noexcept
{
    sampleRate = rate;
    // The random state is set here and not in reset, so a stop and restart does not repeat the
    // same drift.
    rngState = seed;
    // One-pole coefficient for a time constant of 0.25 s. At 48 kHz it is about 0.0000833 per
    // sample, which turns the stepped random targets into a slow wander.
    driftSmoothing = static_cast<float> (1.0 - std::exp (-1.0 / (0.25 * rate)));
    reset();
}

void TransportGenerator::reset() noexcept
{
    // The flutter phase starts 1.3 radians ahead so that the two sines do not start together from
    // zero.
    phases = { 0.0, 1.3 };
    drift = 0.0f;
    driftTarget = 0.0f;
    // A count below 2 makes the very first step draw a target, so drift starts at once instead of
    // after a hold period.
    holdCounter = 0;
}

namespace
{
// One generator's state held in registers while a sub-block runs, with the arrays its per-sample
// phases and drift go to. Several run in one loop, so that their drift recursions (a subtract, a
// multiply and an add each, in the order the one-pole is defined) overlap instead of queueing.
struct GeneratorRun
{
    // The constructor takes the state out of the generator and finish puts it back. Until then the
    // generator itself is out of date, so a run must end with finish, and two runs must not work
    // on one generator at the same time. A new target is held for 0.35 s, about 16800 samples at
    // 48 kHz.
    GeneratorRun (TransportGenerator& g, double* wowOut, double* flutterOut, float* driftOut) noexcept
        : generator (g), wowPhases (wowOut), flutterPhases (flutterOut), drifts (driftOut),
          wow (g.phases[0]), flutter (g.phases[1]), wowStep (g.increments[0]), flutterStep (g.increments[1]),
          drift (g.drift), target (g.driftTarget), smoothing (g.driftSmoothing),
          hold (g.holdCounter), holdLength (static_cast<int> (g.sampleRate * 0.35)), rng (g.rngState)
    {
    }

    void step (int i) noexcept
    {
        wow += wowStep;
        flutter += flutterStep;
        // Testing for less than 2 makes the period exactly holdLength steps. With a length of 3,
        // the count goes from 3 to 2 and to 1, and the following step draws again.
        if (hold < 2)
        {
            target = nextRandom (rng);
            hold = holdLength;
        }
        else
        {
            --hold;
        }
        // One subtraction is enough because a step is a tiny part of a turn. Keeping the phase
        // small also keeps its precision the same however long playback lasts.
        if (wow > twoPi)
            wow -= twoPi;
        if (flutter > twoPi)
            flutter -= twoPi;
        // Moves a fixed fraction of the remaining distance towards the target, so a jump of the
        // target becomes a gradual approach.
        drift += (target - drift) * smoothing;
        wowPhases[i] = wow;
        flutterPhases[i] = flutter;
        drifts[i] = drift;
    }

    void finish() noexcept
    {
        generator.phases = { wow, flutter };
        generator.drift = drift;
        generator.driftTarget = target;
        generator.holdCounter = hold;
        generator.rngState = rng;
    }

    TransportGenerator& generator;
    double* wowPhases;
    double* flutterPhases;
    float* drifts;
    double wow, flutter, wowStep, flutterStep;
    float drift, target, smoothing;
    int hold, holdLength;
    std::uint32_t rng;
};
} // namespace

// Writes the phases after each step and evaluates no sine; `modulation` does that later for the
// whole sub-block, and just for the parts whose depth is not zero.
void TransportGenerator::advancePhases (int count, double* wowPhases, double* flutterPhases, float* drifts) noexcept
{
    GeneratorRun run (*this, wowPhases, flutterPhases, drifts);
    for (int i = 0; i < count; ++i)
        run.step (i);
    run.finish();
}

// The single-sample form: one step and then the sum of drift and sines, in the same order as in
// TapeEngine::modulation. It uses the standard sine, so the last bits may differ from the vector
// version.
float TransportGenerator::advance() noexcept
{
    double wow = 0.0, flutter = 0.0;
    float d = 0.0f;
    advancePhases (1, &wow, &flutter, &d);
    const float flutterSine = static_cast<float> (std::sin (flutter));
    const float wowSine = static_cast<float> (std::sin (wow));
    return driftDepth * d + (flutterSine * flutterDepth + wowSine * wowDepth);
}

//==============================================================================
int baseDelayFor (double sampleRate) noexcept
{
    // The delay at rest must exceed the deepest modulation, so that a read does not reach samples
    // that are yet to be written. At 48 kHz, 0.00065 s is 31.2 samples, rounded up to 32, and the
    // 4 on top leave room for the interpolation: 36.
    return static_cast<int> (std::ceil (0.00065 * sampleRate)) + 4;
}

int engineLatencySamples (double sampleRate) noexcept
{
    // The resting delay plus the oversampling filters' delay. prepare works out baseDelay by the
    // same formula as baseDelayFor, and the two must stay equal, or the latency reported would not
    // match the audio.
    return baseDelayFor (sampleRate) + Oversampler4x::latency;
}

// Allocates memory and ends in reset, so it belongs before playback and not in the audio callback.
// Coefficients are not computed here; the first sub-block of process does that.
void TapeEngine::prepare (double fs)
{
    sampleRate = fs;
    oversampledRate = 4.0 * fs;
    const int nd = static_cast<int> (std::ceil (0.00065 * fs));
    baseDelay = nd + 4;

    // Gains and drive approach their targets with a time constant of 20 ms, which avoids clicks
    // when a control is moved.
    gainSmoothing = static_cast<float> (1.0 - std::exp (-1.0 / (0.02 * fs)));
    // The factor 4 is there because the hysteresis runs at the oversampled rate; the time constant
    // is 40 ms.
    hysteresisRelax = static_cast<float> (1.0 - std::exp (-1.0 / (0.04 * 4.0 * fs)));
    dcBlockerPole = static_cast<float> (std::exp (-31.41592653589793 / fs));

    generator.prepare (fs, kSharedSeed);

    int delayLength = 1;
    // Rounds up to a power of two so that an index can be wrapped with a mask. At 48 kHz, 2 * 32 +
    // 24 is 88, which gives a line of 128 samples.
    while (delayLength < 2 * nd + 24)
        delayLength <<= 1;

    for (size_t c = 0; c < channels.size(); ++c)
    {
        auto& ch = channels[c];
        ch.delayLine.assign (static_cast<size_t> (delayLength), 0.0f);
        ch.delayMask = delayLength - 1;
        ch.writeIndex = 0;
        ch.oversampler.prepare();
        ch.generator.prepare (fs, kDriftSeeds[c]);
        ch.hissRngState = kHissSeeds[c];
    }

    // The parameters may be the same as before while the rate is new. Without this,
    // updateCoefficients would see no change and keep filters designed for the old rate.
    coefficientsValid = false;
    prepared = true;
    reset();
}

std::array<float, 4> TapeEngine::controlTargets() const noexcept
{
    const auto& formula = formulaRow (params.formula);
    // The order must match the indices inputGain, outputGain, recordDrive and transportAmount, and
    // the order in which controlSignals writes `smoothed` back. The transport switch is a target
    // of 0 or 1 like the gains, so turning it off fades the modulation out while the resting
    // delay, and with it the latency, stays.
    return { dbToGain (params.input),
             dbToGain (params.output),
             dbToGain (params.recLevel + formula.levelTrim + 2.0f),
             params.transport ? 1.0f : 0.0f };
}

// Silences all signal memory but keeps coefficients, parameters and random states. It must run
// after prepare has sized the delay lines.
void TapeEngine::reset() noexcept
{
    generator.reset();

    for (auto& ch : channels)
    {
        std::fill (ch.delayLine.begin(), ch.delayLine.end(), 0.0f);
        ch.writeIndex = 0;
        ch.oversampler.reset();
        ch.generator.reset();
        // Lists each filter whose memory must be cleared; one that is added to the chain has to be
        // added here too, or its old state sounds on after a reset.
        for (auto* b : { &ch.recordEmphasis, &ch.playbackDeEmphasis, &ch.lowCut, &ch.headBump, &ch.bumpDip,
                         &ch.highCut, &ch.lfPlayShelf, &ch.hfPlayShelf, &ch.hissFilter })
            b->clearState();
        ch.hysterons = { 0.0f, 0.0f, 0.0f };
        ch.dcPrevInput = 0.0f;
        ch.dcPrevOutput = 0.0f;
    }

    // Starting at the targets avoids a fade from old settings when playback begins. The parameters
    // should therefore be set before reset is called.
    smoothed = controlTargets();
}

void TapeEngine::updateCoefficients() noexcept
{
    const auto near = [] (float a, float b) noexcept { return std::fabs (a - b) < 1e-6f; };
    // Everything that feeds the calculations below must be compared here, or a change of it has no
    // effect. The comparison is with the values last used, so many tiny changes add up until they
    // pass the tolerance. Gains, transport, hiss and head switches are absent because they are
    // read afresh for each sub-block.
    if (coefficientsValid
        && params.speed == cachedParams.speed
        && params.formula == cachedParams.formula
        && near (params.bias, cachedParams.bias)
        && near (params.hfRec, cachedParams.hfRec)
        && near (params.hfPlay, cachedParams.hfPlay)
        && near (params.lfPlay, cachedParams.lfPlay)
        && near (params.wowFlutter, cachedParams.wowFlutter)
        && params.trueStereo == cachedParams.trueStereo)
        return;

    const auto& S = speedRow (params.speed);
    const auto& F = formulaRow (params.formula);
    const float b = clampf (params.bias, -1.0f, 1.0f);

    // Saturation law: normalisation makes the mean of the two shifted clippers unity-slope at zero.
    exponent = F.exponent;
    inverseExponent = 1.0f / F.exponent;
    // One unit of bias doubles or halves the point: with a scale of 1, b = 1 gives 2, b = 0 gives
    // 1 and b = -1 gives 0.5.
    biasPoint = std::exp2 (b) * F.biasScale;
    // This is the inverse of the slope of x / (1 + |x|^n)^(1/n) at x = biasPoint. With biasPoint 1
    // and exponent 2 it is 2^1.5, about 2.83, so small signals keep their level whatever the bias.
    normalisation = std::pow (std::pow (biasPoint, exponent) + 1.0f, inverseExponent + 1.0f);
    // Hysteresis appears with negative bias alone: b = -0.4 gives 0.4, and zero or positive bias
    // gives 0, which makes both width and mix zero.
    const float underBias = std::max (-b, 0.0f);
    hysteresisWidth = underBias * F.hysteresisWidth;
    hysteresisMix = underBias * F.hysteresisMix;

    const double fs = sampleRate;
    const double fs4 = 4.0 * fs;
    // Keeps every design frequency below half the rate, where the formulas stop being usable. At
    // 44.1 kHz the limit is 19845 Hz, so a higher table value is lowered to that. The next line
    // does the same for filters at the 4x rate.
    const auto base = [fs] (double f) { return std::min (f, 0.45 * fs); };
    const auto over = [fs4] (double f) { return std::min (f, 0.45 * fs4); };

    for (auto& ch : channels)
    {
        // Lower bias brightens the recording: with hfRec at 0, the shelf is 9 dB for b = -1, 6 dB
        // for b = 0 and 3 dB for b = 1.
        ch.recordEmphasis.setHighShelf (over (S.emphasisFreq), 0.7, static_cast<double> (params.hfRec) + 6.0 - 3.0 * b, fs4);
        // Here A is given directly; its square is about 0.501, a cut of 6 dB. With hfRec and bias
        // at zero it undoes the boost of the record shelf, and what remains otherwise is the
        // audible effect of those two controls.
        ch.playbackDeEmphasis.setHighShelfA (over (S.emphasisFreq), 0.7, 0.7079457843841379, fs4);
        ch.lowCut.setHighPass (base (S.lowCutFreq), 0.7, fs);
        ch.headBump.setPeaking (base (S.bumpFreq), S.bumpQ, S.bumpGain, fs);
        ch.bumpDip.setPeaking (base (S.dipFreq), S.dipQ, S.dipGain, fs);
        ch.highCut.setLowPass (base (S.highCutFreq), S.highCutQ, fs);
        ch.lfPlayShelf.setLowShelf (base (100.0), 0.7, params.lfPlay, fs);
        ch.hfPlayShelf.setHighShelf (base (10000.0), 0.7, params.hfPlay, fs);
        ch.hissFilter.setHighPass (base (250.0), 0.7, fs);
    }

    // Transport depths: a sinusoidal delay of D samples at rate r moves the speed by 2 pi r D / fs at most.
    const float m = clampf (params.wowFlutter, 0.0f, 2.0f);
    // Without true stereo the channels' own depths come out as zero, and both then move with the
    // shared generator alone. Otherwise they add a quarter of the set amount, at most 0.5.
    const float t = params.trueStereo ? 0.25f * m : 0.0f;
    {
        auto& g = generator;
        const double rate = g.sampleRate;
        g.increments = { twoPi * S.wowRate / rate, twoPi * S.flutterRate / rate };
        // Turns a relative speed deviation into a delay swing in samples. At 48 kHz, a deviation
        // of 0.001 at 1 Hz gives 48 / 6.283, about 7.6 samples. A slower rate needs a larger swing
        // for the same change of pitch, hence the division by it.
        g.wowDepth = static_cast<float> (rate * (S.wowDeviation * m) / (twoPi * S.wowRate));
        g.flutterDepth = static_cast<float> (rate * (S.flutterDeviation * m) / (twoPi * S.flutterRate));
        g.driftDepth = static_cast<float> (rate * (m * S.driftDeviation) / pi);
    }
    for (size_t c = 0; c < channels.size(); ++c)
    {
        auto& g = channels[c].generator;
        const double rate = g.sampleRate;
        // Each channel flutters at its own multiple of the table rate, so left and right drift in
        // and out of step with each other and with the shared flutter.
        const double flutterRate = static_cast<float> (S.flutterRate) * kChannelFlutterRatio[c];
        g.increments = { twoPi * S.wowRate / rate, twoPi * flutterRate / rate };
        // The channels' generators add no wow, so the slow pitch swing stays common to both sides.
        g.wowDepth = 0.0f;
        // Divides by this channel's own flutter rate, so both channels get the same speed
        // deviation although their rates differ.
        g.flutterDepth = static_cast<float> (rate * (t * S.flutterDeviation) / (twoPi * flutterRate));
        g.driftDepth = static_cast<float> (rate * (0.2 * S.driftDeviation * t) / pi);
    }

    hissAmplitude = std::pow (10.0f, 0.05f * static_cast<float> (S.hissLevel + F.hissTrim)) * 1.7320508f;

    cachedParams = params;
    coefficientsValid = true;
}

void TapeEngine::setSimdLevel (SimdLevel level) noexcept
{
    // A request above what the processor supports falls back to the widest supported level. The
    // comparison relies on the enumerators standing in order from narrow to wide.
    simd = static_cast<int> (level) > static_cast<int> (widestSimdLevel()) ? widestSimdLevel() : level;
}

// Wow, flutter and drift of one generator over a sub-block whose phases and drift are in `track`, times
// the transport amount (a curve when `amounts` is given, else the constant `amount`). A sine whose depth
// is zero is not evaluated: its product would be a signed zero, which changes no sum it enters.
void TapeEngine::modulation (const TransportGenerator& g, const GeneratorTrack& track, int count, const float* amounts,
                             float amount, float* out) noexcept
{
    auto& w = work;
    const bool wow = g.wowDepth != 0.0f;
    const bool flutter = g.flutterDepth != 0.0f;
    if (wow)
        sineArray (track.wowPhases.data(), w.wowSines.data(), count, simd);
    if (flutter)
        sineArray (track.flutterPhases.data(), w.flutterSines.data(), count, simd);

    // `out` may be the same array as `amounts`, as in controlSignals, because each amount is read
    // before its place is written.
    for (int i = 0; i < count; ++i)
    {
        const auto n = static_cast<size_t> (i);
        const float sines = (flutter ? w.flutterSines[n] * g.flutterDepth : 0.0f) + (wow ? w.wowSines[n] * g.wowDepth : 0.0f);
        out[i] = (amounts != nullptr ? amounts[i] : amount) * (g.driftDepth * track.drifts[n] + sines);
    }
}

// Leaves the channels' generators where they are, so the transport call that follows has to
// advance its own; processChannel does it that way.
void TapeEngine::computeControlSignals (int count) noexcept
{
    controlSignals (count, false);
}

// The smoothers and the shared generator, and when asked both channels' generators, in one loop.
void TapeEngine::controlSignals (int count, bool advanceChannels) noexcept
{
    // The targets are read once, so a parameter change takes effect at a sub-block boundary and
    // the smoothing spreads it over the samples that follow.
    const auto targets = controlTargets();
    if (count <= 0)
        return;

    auto& tracks = work.tracks;
    const float g = gainSmoothing;
    float input = smoothed[inputGain], output = smoothed[outputGain];
    float drive = smoothed[recordDrive], amount = smoothed[transportAmount];
    // The transport amount's curve waits in the modulation curve until the sines are known.
    const auto smooth = [&] (int i) noexcept {
        const auto n = static_cast<size_t> (i);
        // Each step covers a fixed share of the remaining distance. After 20 ms about 63 percent
        // of a change is done, and after 100 ms more than 99 percent.
        input += (targets[inputGain] - input) * g;
        output += (targets[outputGain] - output) * g;
        drive += (targets[recordDrive] - drive) * g;
        amount += (targets[transportAmount] - amount) * g;
        inputGainCurve[n] = input;
        outputGainCurve[n] = output;
        driveCurve[n] = drive;
        modulationCurve[n] = amount;
    };

    // Track 0 belongs to the shared generator, and tracks 1 and 2 to the channels.
    // TapeEngine::transport relies on this when it picks the track at 1 + index.
    GeneratorRun shared (generator, tracks[0].wowPhases.data(), tracks[0].flutterPhases.data(), tracks[0].drifts.data());
    if (advanceChannels)
    {
        GeneratorRun left (channels[0].generator, tracks[1].wowPhases.data(), tracks[1].flutterPhases.data(),
                           tracks[1].drifts.data());
        GeneratorRun right (channels[1].generator, tracks[2].wowPhases.data(), tracks[2].flutterPhases.data(),
                            tracks[2].drifts.data());
        for (int i = 0; i < count; ++i)
        {
            smooth (i);
            shared.step (i);
            left.step (i);
            right.step (i);
        }
        left.finish();
        right.finish();
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            smooth (i);
            shared.step (i);
        }
    }
    shared.finish();
    // The state is written back at the end. A transport call made afterwards reads
    // smoothed[transportAmount] as one constant for its channel's own modulation, so it uses the
    // value at the end of the sub-block.
    smoothed = { input, output, drive, amount };

    // Replaces the transport amounts in the curve with the finished shared modulation, in samples
    // of delay. After this call the curve no longer holds amounts.
    modulation (generator, tracks[0], count, modulationCurve.data(), 0.0f, modulationCurve.data());
}

// Takes one channel through all three sections in place. computeControlSignals must have run for
// the same count first, since every section reads its curves.
void TapeEngine::processChannel (Channel& ch, float* samples, int count, unsigned long long channelIndex) noexcept
{
    if (count <= 0)
    {
        ch.oversampler.up (samples, count, simd);
        ch.oversampler.down (samples, count, simd);
        return;
    }

    float peak = 0.0f;
    // The energies are added up over the sub-blocks and become RMS values once, at the end of
    // process.
    recordEnergy[channelIndex] += runTransport (ch, samples, count);
    runTape (ch, samples, count);
    outputEnergy[channelIndex] += runReproduce (ch, samples, count, peak);
    blockPeak = std::max (blockPeak, peak);
}

double TapeEngine::runTransport (Channel& ch, float* samples, int count) noexcept
{
    // The channel's address decides which track its generator uses. The call advances that
    // generator, so it fits after computeControlSignals and would count time twice after
    // controlSignals with advanceChannels set.
    return transport (ch, &ch == &channels[1] ? 1 : 0, samples, count, false);
}

// The transport section of one channel; `advanced` when controlSignals has already run its generator.
double TapeEngine::transport (Channel& ch, size_t index, float* samples, int count, bool advanced) noexcept
{
    // The scratch arrays are shared by both channels and are used up before this method returns.
    // The channels can therefore follow one another here but not run at the same time.
    auto& w = work;
    auto& track = w.tracks[1 + index];
    if (! advanced)
        ch.generator.advancePhases (count, track.wowPhases.data(), track.flutterPhases.data(), track.drifts.data());

    const auto& g = ch.generator;
    // With all depths zero, the null pointer passed below tells the loop to leave the own
    // modulation out. The generator has been advanced all the same, so its phases keep running for
    // when true stereo is switched on.
    const bool ownModulation = g.wowDepth != 0.0f || g.flutterDepth != 0.0f || g.driftDepth != 0.0f;
    float* own = w.modulation.data();
    if (ownModulation)
        modulation (g, track, count, nullptr, smoothed[transportAmount], own);

    const TransportBlock positions { samples, inputGainCurve.data(), modulationCurve.data(),
                                     ownModulation ? own : nullptr, static_cast<float> (baseDelay),
                                     ch.writeIndex, ch.delayMask, count,
                                     w.written.data(), w.fractions.data(), w.readIndices.data() };
    // Works out for the whole sub-block what goes into the delay line and where each read falls.
    // It must run before the loop below, which takes its values from these arrays.
    TW_DISPATCH (simd, transportPositions, positions);

    // The one sequential part: each sample is written before its read, and a read reaches back no
    // further than the deepest modulation, so the four neighbours always lie in the written past.
    float* line = ch.delayLine.data();
    const int mask = ch.delayMask;
    int writeIndex = ch.writeIndex;
    auto& nb = w.neighbours;
    for (int i = 0; i < count; ++i)
    {
        const auto n = static_cast<size_t> (i);
        line[writeIndex] = w.written[n];
        const int h = w.readIndices[n];
        // Masking wraps a negative index as well: in a line of 128 samples, -1 & 127 is 127, the
        // last slot.
        nb[0][n] = line[(h - 1) & mask];
        nb[1][n] = line[h & mask];
        nb[2][n] = line[(h + 1) & mask];
        nb[3][n] = line[(h + 2) & mask];
        writeIndex = (writeIndex + 1) & mask;
    }
    ch.writeIndex = writeIndex;

    // The results replace the input in `samples`, which is possible because the input already sits
    // in the delay line and the neighbours have been gathered. The drive curve is applied on the
    // base rate here, before oversampling.
    const InterpolationBlock interpolation { { nb[0].data(), nb[1].data(), nb[2].data(), nb[3].data() },
                                             w.fractions.data(), driveCurve.data(), samples, count };
    return TW_DISPATCH (simd, transportInterpolation, interpolation);
}

// The 4x section for one channel, or two side by side. A single channel takes lane 0 and leaves lane 1
// to an idle channel fed with silence, so that it runs exactly the arithmetic it runs in a pair.
void TapeEngine::runTapeLanes (Channel& first, Channel* second, float* firstSamples, float* secondSamples, int count) noexcept
{
    if (count <= 0)
        return;

    // A fresh record for the unused lane, thrown away at the end. The oversampled silence is
    // refilled on every call because the loops work in place.
    Channel idle;
    float* firstOver = first.oversampler.up (firstSamples, count, simd);
    float* secondOver = work.idle4x.data();
    if (second != nullptr)
        secondOver = second->oversampler.up (secondSamples, count, simd);
    else
        std::fill (secondOver, secondOver + 4 * count, 0.0f);

    TapeLanes lanes { { firstOver, secondOver }, { &first, second != nullptr ? second : &idle } };
    const HysteresisConstants hysteresis { { 0.5f * hysteresisWidth, hysteresisWidth, 2.0f * hysteresisWidth },
                                           hysteresisMix, hysteresisRelax };
    const SaturationConstants saturation { biasPoint, exponent, inverseExponent, normalisation };

    // Chunk by chunk: emphasis of chunk c alongside de-emphasis of chunk c - 1, then saturation of c.
    const int overCount = 4 * count;
    // An empty range makes the first call do the emphasis alone, as there is no earlier chunk to
    // de-emphasise.
    int playBegin = 0, playEnd = 0;
    // With 20 samples there are 80 oversampled ones: the emphasis takes 0 to 32, then 32 to 64
    // while 0 to 32 is de-emphasised, then 64 to 80 while 32 to 64 is de-emphasised. The call
    // after the loop finishes 64 to 80.
    for (int begin = 0; begin < overCount; begin += kTapeChunk)
    {
        const int end = std::min (begin + kTapeChunk, overCount);
        TW_DISPATCH (simd, tapeRecursions, lanes, playBegin, playEnd, begin, end, driveCurve.data(), hysteresis);
        // The drive curve is at the base rate, four oversampled samples to an entry. `begin` is a
        // multiple of the chunk length, so that length must stay a multiple of 4 for this division
        // to be exact.
        const float* drive = driveCurve.data() + begin / 4;
        TW_DISPATCH (simd, saturation, firstOver + begin, drive, end - begin, saturation);
        // Saturation has to be finished for both lanes before the next pass, which de-emphasises
        // this chunk.
        if (second != nullptr)
            TW_DISPATCH (simd, saturation, secondOver + begin, drive, end - begin, saturation);
        playBegin = begin;
        playEnd = end;
    }
    // The last chunk still waits for its de-emphasis; the empty emphasis range keeps the filters
    // from running past the end.
    TW_DISPATCH (simd, tapeRecursions, lanes, playBegin, playEnd, overCount, overCount, driveCurve.data(), hysteresis);

    first.oversampler.down (firstSamples, count, simd);
    if (second != nullptr)
        second->oversampler.down (secondSamples, count, simd);
}

void TapeEngine::runTape (Channel& ch, float* samples, int count) noexcept
{
    runTapeLanes (ch, nullptr, samples, nullptr, count);
}

void TapeEngine::runTapePair (float* left, float* right, int count) noexcept
{
    runTapeLanes (channels[0], &channels[1], left, right, count);
}

float TapeEngine::saturate (float o, float drive) const noexcept
{
    const SaturationConstants saturation { biasPoint, exponent, inverseExponent, normalisation };
    float sample = o;
    // Sends one sample through the same loop as the audio, so the result follows the real law. It
    // depends on the constants of the last updateCoefficients, which must have run.
    TW_DISPATCH (simd, saturation, &sample, &drive, 1, saturation);
    return sample;
}

double TapeEngine::runReproduce (Channel& ch, float* samples, int count, float& peak) noexcept
{
    if (count <= 0)
        return 0.0;
    Channel idle;
    float* silence = work.idleSamples.data();
    // Refilled each time because the lane is a writable one. The `false` below keeps hiss out of
    // this lane, so one channel gets the same arithmetic as in a pair without noise in the idle
    // half.
    std::fill (silence, silence + count, 0.0f);
    ReproduceLanes lanes { { samples, silence }, { &ch, &idle }, false };
    const ReproduceConstants constants { outputGainCurve.data(), hissAmplitude, dcBlockerPole, params.headResponse, params.hiss };
    double energy[2];
    float peaks[2];
    TW_DISPATCH (simd, reproduction, lanes, count, constants, energy, peaks);
    // `peak` carries the caller's earlier maximum in and the new one out, while the energy is
    // returned for the caller to add.
    peak = std::max (peak, peaks[0]);
    return energy[0];
}

// Handles both channels in one pass. Unlike runReproduce, it adds the energies to the caller's
// sums itself; the single `peak` is the larger of the two channels and the value passed in.
void TapeEngine::runReproducePair (float* left, float* right, int count, float& peak, double& leftEnergy,
                                   double& rightEnergy) noexcept
{
    if (count <= 0)
        return;
    ReproduceLanes lanes { { left, right }, { &channels[0], &channels[1] }, true };
    const ReproduceConstants constants { outputGainCurve.data(), hissAmplitude, dcBlockerPole, params.headResponse, params.hiss };
    double energy[2];
    float peaks[2];
    TW_DISPATCH (simd, reproduction, lanes, count, constants, energy, peaks);
    leftEnergy += energy[0];
    rightEnergy += energy[1];
    peak = std::max (std::max (peak, peaks[0]), peaks[1]);
}

void TapeEngine::process (float* const* channelData, int numChannels, int numSamples) noexcept
{
    // Channels beyond the second are left as they are, and a negative count is treated as none.
    const int nc = std::clamp (numChannels, 0, 2);
    recordEnergy = { 0.0, 0.0 };
    outputEnergy = { 0.0, 0.0 };
    blockPeak = 0.0f;

    // Before prepare, or with an empty block, the audio passes unchanged and the meters read zero,
    // so they do not stay at the last level.
    if (numSamples <= 0 || ! prepared)
    {
        lastRecordRms = lastOutputRms = lastPeak = 0.0f;
        return;
    }

    // Sub-blocks keep within the fixed-size curves and scratch arrays, whatever block size the
    // host sends. All state carries over, so the split points do not interrupt the sound.
    for (int start = 0; start < numSamples; start += maxSubBlock)
    {
        const int length = std::min (numSamples - start, maxSubBlock);
        // process does not change the parameters itself, so after the first sub-block this
        // normally returns at once.
        updateCoefficients();
        if (nc == 2)
        {
            // The same chain as two processChannel calls, with the two channels' generators advanced
            // alongside the shared one and their filters side by side.
            controlSignals (length, true);
            float* left = channelData[0] + start;
            float* right = channelData[1] + start;
            // The final argument says that controlSignals has advanced the channels' generators
            // already. The two flags belong together: with one changed, the generators would run
            // twice as fast or stand still.
            recordEnergy[0] += transport (channels[0], 0, left, length, true);
            recordEnergy[1] += transport (channels[1], 1, right, length, true);
            runTapePair (left, right, length);
            runReproducePair (left, right, length, blockPeak, outputEnergy[0], outputEnergy[1]);
        }
        else
        {
            // Runs even with no channels, so the smoothed controls and the shared generator keep
            // moving in time.
            computeControlSignals (length);
            if (nc == 1)
                processChannel (channels[0], channelData[0] + start, length, 0);
        }
    }

    lastRecordRms = 0.0f;
    lastOutputRms = 0.0f;
    if (nc == 0)
    {
        lastPeak = blockPeak;
        return;
    }

    const auto rms = [numSamples] (double energy) noexcept {
        // The mean is taken over the whole host block, not over one sub-block. The comparison on
        // the next line is false for a NaN, so the meters show 0 in that case.
        const float v = static_cast<float> (std::sqrt (energy / numSamples));
        return v > 0.0f ? v : 0.0f;
    };
    float r = rms (recordEnergy[0]);
    float o = rms (outputEnergy[0]);
    // Past the return above, this means two channels were processed. The meters then show the
    // louder one instead of an average, so a signal on one side still reads at its full level.
    if (numChannels != 1)
    {
        r = std::max (rms (recordEnergy[1]), r);
        o = std::max (rms (outputEnergy[1]), o);
    }
    lastRecordRms = r;
    lastOutputRms = o;
    lastPeak = blockPeak;
}

} // namespace tw
