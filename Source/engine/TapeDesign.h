// The design step: from the parameters and the sample rate to every coefficient and constant a channel
// needs. Pure functions of their arguments, shared by the engine and by the straightforward reference
// the tests and benchmarks measure it against. The model's figures are named here, once, each with
// the reason for its value.
#pragma once

#include "Biquad.h"
#include "SaturationAntiderivative.h"
#include "TransportGenerator.h"

#include <array>
#include <cstdint>

namespace tw
{

// The parameter snapshot handed to the engine before every block (plain units).
struct TapeParams
{
    float input = 0.0f;    // dB
    float recLevel = 0.0f; // dB
    float bias = 0.0f;     // -1 .. +1, negative = under-bias
    int speed = 1;         // a TapeSpeed: 0 = 7.5 ips, anything above 0 = 15 ips
    int formula = 0;       // a TapeFormula: 0 Classic, 1 Hot, 2 Modern, 3 Vintage (clamped)
    float hfRec = 0.0f;    // dB
    float hfPlay = 0.0f;   // dB
    float lfPlay = 0.0f;   // dB
    bool transport = true;
    float wowFlutter = 1.0f; // 0 .. 2
    bool hiss = false;
    bool trueStereo = true;
    float output = 0.0f; // dB
};

//==============================================================================
// Tape speeds and formulas: the rows of the two tables below. The parameters carry them as plain
// indices (a host's choice parameter), so both convert from int, clamping as the engine always has.
enum class TapeSpeed : int
{
    ips7_5 = 0,
    ips15 = 1,
};

enum class TapeFormula : int
{
    classic = 0,
    hot = 1,
    modern = 2,
    vintage = 3,
};

constexpr int kNumSpeeds = 2;
constexpr int kNumFormulas = 4;

// How much faster than the base rate the tape section (emphasis, drive, hysteresis, saturation,
// de-emphasis) runs: 4x, or 8x and 16x through one or two more 2x stages of the oversampler. A setting
// chosen at run time, not a parameter; it converts from int clamping like the two above.
enum class Oversampling : int
{
    x4 = 0,
    x8 = 1,
    x16 = 2,
};

constexpr int kNumOversamplings = 3;

constexpr Oversampling oversamplingOf (int index) noexcept
{
    return static_cast<Oversampling> (index < 0 ? 0 : (index > kNumOversamplings - 1 ? kNumOversamplings - 1 : index));
}
constexpr int indexOf (Oversampling oversampling) noexcept
{
    return static_cast<int> (oversampling);
}
// The factor between the tape section's rate and the base rate: 4, 8 or 16.
constexpr int factorOf (Oversampling oversampling) noexcept
{
    return 4 << indexOf (oversampling);
}
// Whether the saturation is taken as the law averaged over each step between two samples (its
// antiderivative's difference quotient, model::antiderivativeStepFloor) rather than sampled: at 8x,
// where the sampled law's own 37th and 39th harmonics would fold back at -80 dBc (4x keeps its output
// and its cost, and at 16x those harmonics lie far enough out). The averaging delays by half a
// step and takes cos (pi f / tape rate) off the response; the oversampler's stage into 8x gives both
// back (Oversampler.h, thirdStageBeforeSteps).
constexpr bool saturatesBySteps (Oversampling oversampling) noexcept
{
    return oversampling == Oversampling::x8;
}

// Any speed above 0 is 15 ips.
constexpr TapeSpeed speedOf (int speed) noexcept
{
    return speed > 0 ? TapeSpeed::ips15 : TapeSpeed::ips7_5;
}
constexpr TapeFormula formulaOf (int formula) noexcept
{
    return static_cast<TapeFormula> (formula < 0 ? 0 : (formula > kNumFormulas - 1 ? kNumFormulas - 1 : formula));
}
constexpr int indexOf (TapeSpeed speed) noexcept
{
    return static_cast<int> (speed);
}
constexpr int indexOf (TapeFormula formula) noexcept
{
    return static_cast<int> (formula);
}

// What the tape speed sets: the reproduce head's low-frequency bump and the dip above it, the head's
// low and high cut, the emphasis corner, the transport's wow, flutter and drift, and the hiss level.
struct SpeedProfile
{
    const char* name;
    double bumpFreq, bumpGain, bumpQ;     // Hz, dB, Q
    double dipFreq, dipGain, dipQ;        // Hz, dB, Q
    double lowCutFreq;                    // Hz
    double highCutFreq, highCutQ;         // Hz, Q
    double emphasisFreq;                  // Hz
    double wowRate, wowDeviation;         // Hz, peak speed deviation (fraction)
    double flutterRate, flutterDeviation; // Hz, peak speed deviation (fraction)
    double driftDeviation;                // peak speed deviation (fraction)
    double hissLevel;                     // dBFS RMS
};

// What the tape formula sets: the saturation law's exponent and bias point, the level trim into the
// record drive, the under-bias hysteresis and the hiss trim.
struct FormulaProfile
{
    const char* name;
    float exponent;
    float biasScale;
    float levelTrim; // dB
    float hysteresisWidth;
    float hysteresisMix;
    float hissTrim; // dB
};

// clang-format off
inline constexpr SpeedProfile kSpeeds[kNumSpeeds] = {
    //name       bump Hz dB   Q    dip Hz dB    Q    low cut high cut Q     emphasis wow Hz dev     flutter Hz dev      drift dev hiss dB
    { "7.5 ips", 36.0,   2.6, 1.1, 90.0,  -0.9, 1.2, 14.0,   14500.0, 0.6,  2200.0,  0.4,   0.0005, 5.1,       0.0003,  0.00025,  -68.0 },
    { "15 ips",  52.0,   1.8, 1.0, 130.0, -0.7, 1.2, 16.0,   22000.0, 0.55, 3200.0,  0.55,  0.0003, 7.2,       0.00018, 0.00015,  -74.0 },
};

inline constexpr FormulaProfile kFormulas[kNumFormulas] = {
    //            exponent  bias scale  level trim  hysteresis width  mix   hiss trim
    { "Classic",  2.0f,     0.55f,       0.0f,      0.06f,            0.3f,   0.0f },
    { "Hot",      2.5f,     0.5f,       -3.0f,      0.045f,           0.25f, -1.5f },
    { "Modern",   3.2f,     0.45f,      -6.0f,      0.03f,            0.2f,  -3.0f },
    { "Vintage",  1.6f,     0.65f,       3.0f,      0.09f,            0.4f,   3.0f },
};
// clang-format on

constexpr const SpeedProfile& speedRow (TapeSpeed speed) noexcept
{
    return kSpeeds[indexOf (speed)];
}
constexpr const FormulaProfile& formulaRow (TapeFormula formula) noexcept
{
    return kFormulas[indexOf (formula)];
}
constexpr const SpeedProfile& speedRow (int speed) noexcept
{
    return speedRow (speedOf (speed));
}
constexpr const FormulaProfile& formulaRow (int formula) noexcept
{
    return formulaRow (formulaOf (formula));
}

//==============================================================================
// The model's figures.
namespace model
{
// Delay line. The rest delay stands for the gap between record and reproduce head, 0.65 ms; four
// samples more keep the interpolator's four neighbours behind the write position. The line holds
// twice the gap (the deepest modulation stays within it) plus room for the neighbours, rounded up
// to a power of two so that positions wrap by a mask.
constexpr double restDelaySeconds = 0.00065;
constexpr int restDelayGuard = 4;
constexpr int delayLineSlack = 24;

// Gain, drive and transport amount follow their targets through a 20 ms one-pole: fast enough to
// follow a hand on the knob, slow enough that a step does not click.
constexpr double gainSmoothingSeconds = 0.02;

// The tape section runs at 4, 8 or 16 times the base rate (Oversampling), but never faster than 16
// times 48 kHz: from there on the aliases of the saturation already lie below -100 dBc, and a higher
// rate would only cost (16x at 192 kHz would run at 3 MHz). A host rate above 48 kHz takes the largest
// of the factors asked for or below whose rate stays within this; 4x is never given up, so 4x at
// 192 kHz still runs at 768 kHz as it always has.
constexpr double highestTapeRate = 16.0 * 48000.0;

// A change of oversampling while audio runs: the new oversampling's tape section runs beside the old
// one on the same input, unheard for 3 ms while it settles, and then the two outputs are crossfaded
// over 2 ms. The new section's stages start from silence; their impulse responses, up and down, span
// 116 base-rate samples (2.6 ms at 44.1 kHz), but the outer taps are too small to matter, and the
// emphasis shelves forget their start within a millisecond: measured on driven sines, its output comes
// within the few parts in 1e5 by which the modes differ after 2.2 ms at 44.1 kHz, sooner at higher
// rates. 3 ms leaves room. The crossfade is long enough that what the modes differ by never steps,
// and short enough that the doubled cost is over at once.
constexpr double oversamplingSettleSeconds = 0.003;
constexpr double oversamplingCrossfadeSeconds = 0.002;

// The hysterons relax toward the input with a 40 ms time constant (at the tape section's rate), so an
// under-biased tape smears transients without holding a remanent offset for long.
constexpr double hysteresisRelaxSeconds = 0.04;
// The three play operators' half-widths, relative to the formula's width, and the weights of their
// blend: the narrow one dominates, the wide one adds the slow smear.
constexpr float hysteronWidths[3] = { 0.5f, 1.0f, 2.0f };
constexpr float hysteronBlend[3] = { 0.5f, 0.3f, 0.2f };

// The output stage's DC blocker corner: below anything audible, above the transport's drift.
constexpr double dcBlockerHz = 5.0;
// The output's hard limit, 4 (+12 dBFS): room above full scale for the +24 dB output gain, while no
// runaway value can reach a host.
constexpr float outputLimit = 4.0f;

// The loudest sample, after the input gain, that the engine takes as signal; anything louder, and
// anything that is not a number, is taken as silence. Full scale is 1, so no audio comes near 1e17,
// and below it nothing after the input overflows into a state or a meter: the interpolation adds at
// most 1.25x and the record drive at most 23 dB (14x), so even the record meter's square of the
// driven sample stays under the float's largest value (1.8e19 squared); the oversampler and the
// emphasis add less than 100x more, within the float's range, and the saturation's powers, which
// overflow for such samples, give a reciprocal root of 0; after it every stage is bounded. A sample
// of 1.4e38 would otherwise overflow the interpolation to inf - inf, and its NaN would settle in the
// filter states for good.
constexpr float signalCeiling = 1e17f;

// At 8x the saturation is taken as its antiderivative's difference quotient over the step between two
// samples (the law averaged over the segment), which folds far less of the law's own harmonics back
// than the samples of the law do. Below this step, relative to the larger of 1 and the samples' size
// (the antiderivative grows like the sample), the quotient would divide the antiderivative's rounding
// by almost nothing, and the law at the step's midpoint takes its place: where the signal stands still,
// the two are the same to far below a float's unit (they differ by the law's curvature times the
// step's square / 24).
constexpr double antiderivativeStepFloor = 1e-4;

// The record level meets the tape 2 dB hotter than the knob reads, so that 0 dB on the knob already
// bends the curve a little, as a tape aligned to its operating level does.
constexpr float recordHeadroomDb = 2.0f;

// Emphasis around the saturation: the record shelf lifts the treble by 6 dB (plus the HF Rec adjust,
// minus 3 dB per unit of bias, as more bias erases more treble), the playback shelf takes the fixed
// 6 dB off again.
constexpr double recordEmphasisDb = 6.0;
constexpr double emphasisDbPerBias = 3.0;
constexpr double playbackDeEmphasisDb = -6.0;

// The quality of every shelf, the low cut and the hiss filter: near Butterworth, no resonance.
constexpr double filterQ = 0.7;
// Corners are kept at or below 0.45 of the rate they run at, clear of the Nyquist frequency at low
// sample rates.
constexpr double highestCornerOfRate = 0.45;
// The reproduce adjusts' shelf corners and the hiss's high-pass (tape hiss has little below it).
constexpr double lfPlayShelfHz = 100.0;
constexpr double hfPlayShelfHz = 10000.0;
constexpr double hissHighPassHz = 250.0;
// Uniform noise in -1 .. +1 has an RMS of 1 / sqrt (3): this scales it to the table's RMS level.
constexpr float uniformNoiseToRms = 1.7320508f;

// Ranges the design clamps its inputs to.
constexpr float biasLimit = 1.0f;
constexpr float wowFlutterLimit = 2.0f;

// True stereo: each channel's own generator adds a quarter of the shared flutter depth, and a fifth of
// that for the drift, at flutter rates of its own (channel 1's is the float just below 1.48) so that
// the channels drift apart slowly without ever locking.
constexpr float trueStereoAmount = 0.25f;
constexpr double channelDriftShare = 0.2;
constexpr float channelFlutterRatio[2] = { 1.31f, 1.4799999f };

// Seeds of the random sequences: the shared generator's, each channel's drift and each channel's hiss.
constexpr std::uint32_t sharedSeed = 0x1234567u;
constexpr std::uint32_t driftSeeds[2] = { 0xbeef00u, 0xbf0defu };
constexpr std::uint32_t hissSeeds[2] = { 0xc0ffeeu, 0xc29907u };

// A slow parameter that moved less than this does not redesign the filters (a host's automation
// rounding).
constexpr float redesignTolerance = 1e-6f;
} // namespace model

//==============================================================================
// The oversampling a host rate gets when `requested` is asked for: the largest factor up to the one
// asked for whose tape rate stays within model::highestTapeRate, and never less than 4x.
Oversampling effectiveOversampling (Oversampling requested, double sampleRate) noexcept;

// What the sample rate and the oversampling set (the oversampling as it takes effect at that rate).
struct RateConstants
{
    double sampleRate = 48000.0;
    Oversampling oversampling = Oversampling::x4;
    int baseDelay = 36;             // samples: the delay line's rest read position, the one the latency counts
    int restDelay = 36;             // samples: the transport's rest delay, baseDelay less the extra 2x stages' delay
    int delayLength = 128;          // samples, a power of two
    int oversamplingSettle = 144;   // samples: a change of oversampling's incoming section runs unheard
    int oversamplingCrossfade = 96; // samples: then it crossfades with the running one
    float gainSmoothing = 0.0f;
    float hysteresisRelax = 0.0f;
    float dcBlockerPole = 0.0f;

    // The factor between the tape section's rate and the base rate for the oversampling that runs.
    constexpr int factor() const noexcept { return factorOf (oversampling); }
};

int baseDelayFor (double sampleRate) noexcept;
RateConstants designForRate (double sampleRate, Oversampling oversampling = Oversampling::x4) noexcept;

// The saturation law, the mean of two soft clippers z / (1 + |z|^n)^(1/n) shifted by +-biasPoint,
// scaled by normalisation to unity slope at zero.
struct SaturationLaw
{
    float exponent = 2.0f, inverseExponent = 0.5f, biasPoint = 0.5f, normalisation = 1.0f;
    // The clipper's antiderivative for this exponent (the formula's row of kAntiderivativeFits).
    const AntiderivativeFit* antiderivative = &kAntiderivativeFits[0];
};

// What the saturation at 8x carries from one step to the next: the last sample into it and the law's
// antiderivative there (saturationAntiderivative; the engine's own evaluation, carried within a block
// and taken again at its start, as the law may have changed in between).
struct SaturationStep
{
    float input = 0.0f;
    double antiderivative = 0.0;
};

// The antiderivative of the clipper, G(t) = integral from 0 to t of z (1 + |z|^n)^(-1/n), for t >= 0,
// given power = t^n (the caller's power function; the engine's vector loops take their own).
double clipperAntiderivative (double t, double power, const AntiderivativeFit& fit) noexcept;
// The antiderivative of the law before the drive, F(v) = normalisation (G(v + x0) + G(v - x0)) / 2 (G
// even), with std::pow: the straightforward form the tests and the reference engine use.
double saturationAntiderivative (double v, const SaturationLaw& law) noexcept;

// Under-bias hysteresis: the base half-width of the play operators and their mix into the signal
// (both zero unless under-biased).
struct HysteresisLaw
{
    float width = 0.0f, mix = 0.0f;
};

// Every filter of a channel, coefficients only: both channels use the same.
struct ChannelFilters
{
    Biquad recordEmphasis, playbackDeEmphasis; // at the tape section's rate
    Biquad lowCut, headBump, bumpDip, highCut; // the reproduce head
    Biquad lfPlayShelf, hfPlayShelf;
    Biquad hissFilter;
};

// What the slow parameters set.
struct TapeDesign
{
    SaturationLaw saturation;
    HysteresisLaw hysteresis;
    ChannelFilters filters;
    GeneratorSettings sharedGenerator;
    std::array<GeneratorSettings, 2> channelGenerators;
    float hissAmplitude = 0.0f;
};

// Allocates nothing: the engine calls it on the audio thread when a slow parameter moved or the
// oversampling changed. The oversampling is taken as it takes effect at the rate.
TapeDesign designTape (const TapeParams& params, double sampleRate, Oversampling oversampling = Oversampling::x4) noexcept;

// Whether parameters `now` need a new design over the one made for `designed`: only the slow
// parameters count (speed, formula, bias, the three adjusts, wow and flutter, true stereo).
bool needsRedesign (const TapeParams& now, const TapeParams& designed) noexcept;

// Smoothing targets of the fast parameters: input gain, output gain, record drive, transport amount.
std::array<float, 4> controlTargets (const TapeParams& params) noexcept;

} // namespace tw
