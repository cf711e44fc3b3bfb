// The tape machine's signal processing: oversampling filters, the engine's records, tables and
// coefficient design, the per-sample control signals, the channel model and block processing.
// Standard C++ only, so that it can be built, tested and benchmarked without the plug-in framework.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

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

// One 2x stage of the oversampler: a Kaiser-windowed sinc low-pass, split into the two polyphase
// branches that interpolation uses. Both history rings are stored twice in a row so that the most
// recent ring-length samples always lie contiguous, newest first, from the ring position.
struct FirStage2x
{
    int numTaps = 1;
    int phaseLength = 1;
    int upPosition = 0;
    int downPosition = 0;
    std::vector<float> taps;
    std::vector<float> evenTaps;
    std::vector<float> oddTaps;
    std::vector<float> upHistory;
    std::vector<float> downHistory;

    // Working lines of the vector loops: the newest samples of the history, oldest first, ahead of a
    // chunk of new input (interpolation) or of its even and odd samples (decimation), so that
    // neighbouring outputs read neighbouring memory. They hold the same history as the rings, which
    // every call brings up to date as well.
    static constexpr int lineChunk = 128;
    static constexpr int linePadding = 16;
    std::vector<float> upLine;
    std::vector<float> downEvenLine;
    std::vector<float> downOddLine;

    // The part of each polyphase branch whose coefficients a float sum can feel: beyond it they are
    // below 1e-9 of the largest. The whole branch in the first stage; in the half-band second stage the
    // even branch is zero to rounding except its centre. Set by design; decimation uses the same spans
    // over taps[2r] and taps[2r + 1].
    struct Span
    {
        int first = 0, count = 0;
    };
    Span evenSpan, oddSpan;

    // Allocates: preparation time only. An even request designs the next odd length.
    void design (int numTaps, double beta, double cutoff);

    // Zeroes both rings and positions without redesigning.
    void clearHistory() noexcept;

    // Polyphase interpolation of `count` samples into 2 * count samples.
    void interpolate (const float* input, float* output, int count, SimdLevel level = widestSimdLevel()) noexcept;

    // Filters 2 * count samples and keeps every even-indexed result.
    void decimate (const float* input, float* output, int count, SimdLevel level = widestSimdLevel()) noexcept;
};

// Modified Bessel function of the first kind, order zero, by its power series (the window's kernel).
double besselI0 (double x) noexcept;

// The raw Kaiser-windowed sinc before normalisation; numTaps as requested (made odd).
std::vector<double> kaiserSinc (int numTaps, double beta, double cutoff);

// Base rate -> 2x (95 taps) -> 4x (33 taps) and back. Up and down together delay by 55 samples.
struct Oversampler4x
{
    static constexpr int maxBlock = 256;
    static constexpr int latency = 55;

    FirStage2x stage1;
    FirStage2x stage2;
    std::vector<float> buffer2x;
    std::vector<float> buffer4x;

    void prepare();                     // allocates
    void reset() noexcept;              // clears the rings

    // Returns buffer4x, whose first 4 * count samples then hold the 4x signal. count <= 256.
    float* up (const float* input, int count, SimdLevel level = widestSimdLevel()) noexcept;

    // Brings the first 4 * count samples of buffer4x back down into `output`.
    void down (float* output, int count, SimdLevel level = widestSimdLevel()) noexcept;
};

// Double-precision biquad, transposed direct form II, a0 divided out.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    double process (double x) noexcept
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    float processFloat (float x) noexcept { return static_cast<float> (process (x)); }

    void clearState() noexcept { z1 = z2 = 0.0; }

    // Cookbook designs; frequency in Hz, gain in dB where it applies.
    void setHighShelf (double frequency, double q, double gainDb, double rate) noexcept;
    void setHighShelfA (double frequency, double q, double amplitude, double rate) noexcept;
    void setLowShelf (double frequency, double q, double gainDb, double rate) noexcept;
    void setPeaking (double frequency, double q, double gainDb, double rate) noexcept;
    void setLowPass (double frequency, double q, double rate) noexcept;
    void setHighPass (double frequency, double q, double rate) noexcept;

private:
    void setNormalised (double nb0, double nb1, double nb2, double na0, double na1, double na2) noexcept;
};

// The parameter snapshot handed to the engine before every block (plain units).
struct TapeParams
{
    float input = 0.0f;       // dB
    float recLevel = 0.0f;    // dB
    float bias = 0.0f;        // -1 .. +1, negative = under-bias
    int speed = 1;            // 0 = 7.5 ips, anything above 0 = 15 ips
    int formula = 0;          // 0 Classic, 1 Hot, 2 Modern, 3 Vintage
    float hfRec = 0.0f;       // dB
    float hfPlay = 0.0f;      // dB
    float lfPlay = 0.0f;      // dB
    bool transport = true;
    float wowFlutter = 1.0f;  // 0 .. 2
    bool hiss = false;
    bool trueStereo = true;
    float output = 0.0f;      // dB
    bool headResponse = true;
};

struct SpeedProfile
{
    const char* name;
    double bumpFreq, bumpGain, bumpQ;
    double dipFreq, dipGain, dipQ;
    double lowCutFreq;
    double highCutFreq, highCutQ;
    double emphasisFreq;
    double wowRate, wowDeviation;
    double flutterRate, flutterDeviation;
    double driftDeviation;
    double hissLevel;
};

struct FormulaProfile
{
    const char* name;
    float exponent;
    float biasScale;
    float levelTrim;
    float hysteresisWidth;
    float hysteresisMix;
    float hissTrim;
};

inline constexpr SpeedProfile kSpeeds[2] = {
    { "7.5 ips", 36.0, 2.6, 1.1, 90.0, -0.9, 1.2, 14.0, 14500.0, 0.6, 2200.0, 0.4, 0.0005, 5.1, 0.0003, 0.00025, -68.0 },
    { "15 ips", 52.0, 1.8, 1.0, 130.0, -0.7, 1.2, 16.0, 22000.0, 0.55, 3200.0, 0.55, 0.0003, 7.2, 0.00018, 0.00015, -74.0 },
};

inline constexpr FormulaProfile kFormulas[4] = {
    { "Classic", 2.0f, 0.55f, 0.0f, 0.06f, 0.3f, 0.0f },
    { "Hot", 2.5f, 0.5f, -3.0f, 0.045f, 0.25f, -1.5f },
    { "Modern", 3.2f, 0.45f, -6.0f, 0.03f, 0.2f, -3.0f },
    { "Vintage", 1.6f, 0.65f, 3.0f, 0.09f, 0.4f, 3.0f },
};

// Row selection shared by the engine and anyone who shows the rows (speed > 0 alone picks 15 ips).
inline const SpeedProfile& speedRow (int speed) noexcept { return kSpeeds[speed > 0 ? 1 : 0]; }
inline const FormulaProfile& formulaRow (int formula) noexcept
{
    return kFormulas[formula < 0 ? 0 : (formula > 3 ? 3 : formula)];
}

// xorshift32 step, then the state as a uniform value in -1 .. +1.
inline float nextRandom (std::uint32_t& state) noexcept
{
    std::uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return static_cast<float> (x) * 4.656612873077393e-10f - 1.0f;
}

// Wow, flutter and random drift: the shared generator and each channel's own run this same process.
struct TransportGenerator
{
    double sampleRate = 48000.0;
    std::array<double, 2> phases { 0.0, 1.3 };      // wow, flutter (radians)
    std::array<double, 2> increments { 0.0, 0.0 };
    float wowDepth = 0.0f, flutterDepth = 0.0f, driftDepth = 0.0f;  // samples
    float drift = 0.0f, driftTarget = 0.0f, driftSmoothing = 0.0f;
    int holdCounter = 0;
    std::uint32_t rngState = 0;

    void prepare (double rate, std::uint32_t seed) noexcept;
    void reset() noexcept;

    // Advances one sample and returns the modulation in samples (before the transport amount).
    float advance() noexcept;

    // Advances `count` samples as `advance` does, leaving the sines to the caller: the wow and flutter
    // phases and the drift of every sample go to the three arrays.
    void advancePhases (int count, double* wowPhases, double* flutterPhases, float* drifts) noexcept;
};

class TapeEngine
{
public:
    static constexpr int maxSubBlock = Oversampler4x::maxBlock;

    struct Channel
    {
        std::vector<float> delayLine;
        int delayMask = 0;
        int writeIndex = 0;
        TransportGenerator generator;
        Oversampler4x oversampler;
        Biquad recordEmphasis, playbackDeEmphasis;
        std::array<float, 3> hysterons { 0.0f, 0.0f, 0.0f };
        Biquad lowCut, headBump, bumpDip, highCut;
        Biquad lfPlayShelf, hfPlayShelf;
        Biquad hissFilter;
        std::uint32_t hissRngState = 0;
        float dcPrevInput = 0.0f, dcPrevOutput = 0.0f;
    };

    // Indices into `smoothed`.
    enum Smoothed { inputGain = 0, outputGain = 1, recordDrive = 2, transportAmount = 3 };

    TapeEngine() = default;

    void prepare (double sampleRate);   // allocates
    void reset() noexcept;
    void updateCoefficients() noexcept;
    void computeControlSignals (int count) noexcept;
    void processChannel (Channel& channel, float* samples, int count, unsigned long long channelIndex) noexcept;
    void process (float* const* channelData, int numChannels, int numSamples) noexcept;

    // The three sections of the channel chain, in the order processChannel runs them. The transport
    // section returns the record energy, the reproduce section the output energy and raises `peak`.
    double runTransport (Channel& channel, float* samples, int count) noexcept;
    void runTape (Channel& channel, float* samples, int count) noexcept;
    double runReproduce (Channel& channel, float* samples, int count, float& peak) noexcept;

    // Both channels side by side, as `process` runs a stereo sub-block: the same arithmetic per channel
    // as runTape and runReproduce, with the recursive filters of the two channels sharing registers.
    void runTapePair (float* left, float* right, int count) noexcept;
    void runReproducePair (float* left, float* right, int count, float& peak, double& leftEnergy,
                           double& rightEnergy) noexcept;

    // The biased soft-saturation law for one driven sample `o` at record drive `drive`.
    float saturate (float o, float drive) const noexcept;

    bool isPrepared() const noexcept { return prepared; }

    // Chooses the instruction set of the processing loops; a level the processor lacks falls back to the
    // widest it has. Results of the two levels agree to rounding, each is reproducible on its own.
    void setSimdLevel (SimdLevel level) noexcept;
    SimdLevel simdLevel() const noexcept { return simd; }

    // Rate-dependent constants.
    double sampleRate = 48000.0;
    double oversampledRate = 192000.0;
    int baseDelay = 36;
    float gainSmoothing = 0.0f;
    float hysteresisRelax = 0.0f;
    float dcBlockerPole = 0.0f;
    std::array<float, 4> smoothed { 1.0f, 1.0f, 1.0f, 1.0f };
    float hissAmplitude = 0.0f;
    float hysteresisWidth = 0.0f, hysteresisMix = 0.0f;
    bool coefficientsValid = false;

    TapeParams params;
    TapeParams cachedParams;

    // Saturation law constants.
    float exponent = 2.0f, inverseExponent = 0.5f, biasPoint = 0.5f, normalisation = 1.0f;

    TransportGenerator generator;   // shared by both channels
    std::array<Channel, 2> channels;

    std::array<float, maxSubBlock> inputGainCurve {};
    std::array<float, maxSubBlock> outputGainCurve {};
    std::array<float, maxSubBlock> driveCurve {};
    std::array<float, maxSubBlock> modulationCurve {};

    std::array<double, 2> recordEnergy { 0.0, 0.0 };
    std::array<double, 2> outputEnergy { 0.0, 0.0 };
    float blockPeak = 0.0f;

    float lastRecordRms = 0.0f, lastOutputRms = 0.0f, lastPeak = 0.0f;

    // Smoothing targets for the current params, in the order of `Smoothed`.
    std::array<float, 4> controlTargets() const noexcept;

private:
    // Intermediate results of one sub-block's vector passes, fixed in size so that nothing is allocated
    // while audio runs; nothing in them carries from one sub-block to the next. A track holds one
    // transport generator's phases and drift for every sample.
    struct GeneratorTrack
    {
        std::array<double, maxSubBlock> wowPhases {}, flutterPhases {};
        std::array<float, maxSubBlock> drifts {};
    };

    struct Workspace
    {
        std::array<GeneratorTrack, 3> tracks {};  // the shared generator's, then each channel's
        std::array<float, maxSubBlock> wowSines {}, flutterSines {}, modulation {};
        std::array<float, maxSubBlock> written {}, fractions {};
        std::array<int, maxSubBlock> readIndices {};
        std::array<std::array<float, maxSubBlock>, 4> neighbours {};
        std::array<float, 4 * maxSubBlock> idle4x {};         // the silent second lane of a single channel
        std::array<float, maxSubBlock> idleSamples {};
    };

    void controlSignals (int count, bool advanceChannels) noexcept;
    void modulation (const TransportGenerator& g, const GeneratorTrack& track, int count, const float* amounts,
                     float amount, float* out) noexcept;
    double transport (Channel& channel, std::size_t index, float* samples, int count, bool advanced) noexcept;
    void runTapeLanes (Channel& first, Channel* second, float* firstSamples, float* secondSamples, int count) noexcept;

    bool prepared = false;
    SimdLevel simd = widestSimdLevel();
    Workspace work;
};

// Latency that the whole engine adds at a sample rate: delay-line rest position plus the oversampler.
int engineLatencySamples (double sampleRate) noexcept;
int baseDelayFor (double sampleRate) noexcept;

} // namespace tw
