// The oversampler around the tape section: two 2x stages (4x), or three or four (8x, 16x), of
// Kaiser-windowed sinc low-passes, their design, and the history each stage keeps between calls.
#pragma once

#include "TapeDesign.h"
#include "VectorMath.h"

#include <vector>

namespace tw
{

// A 2x stage's low-pass: the length asked for (an even request designs the next odd length), the
// Kaiser window's beta and the cut-off in cycles per sample at the stage's higher rate.
struct FirStageDesign
{
    int taps;
    double beta, cutoff;
    // An interpolation-only stage ahead of a saturation averaged over each step (saturatesBySteps):
    // the even length asked for, whose half-sample delay and the averaging's make whole samples, and a
    // pass band lifted by 1 / cos (pi f / rate) to give back what the averaging takes off.
    bool beforeSteps = false;
};

// The taps as the stages use them: normalised to unity gain at DC and rounded to float, then split into
// the polyphase branches of interpolation (even-indexed and odd-indexed taps, doubled so that the
// zero-stuffed input keeps its level; the odd branch padded with zeros to the even one's length).
struct FirTaps
{
    std::vector<float> taps, evenTaps, oddTaps;
};

// Modified Bessel function of the first kind, order zero, by its power series (the window's kernel).
double besselI0 (double x) noexcept;

// The raw Kaiser-windowed sinc before normalisation; numTaps as requested (made odd).
std::vector<double> kaiserSinc (int numTaps, double beta, double cutoff);

// The same for a stage ahead of the averaged saturation (FirStageDesign::beforeSteps): numTaps as
// requested (even), the ideal low-pass lifted by 1 / cos (omega / 2) below the cut-off.
std::vector<double> stepCompensatedSinc (int numTaps, double beta, double cutoff);

// Allocates: preparation time only. The one design both the engine's stages and the reference's use.
FirTaps designFirTaps (int numTaps, double beta, double cutoff, bool beforeSteps = false);

// One 2x stage of the oversampler: a Kaiser-windowed sinc low-pass, split into the two polyphase
// branches that interpolation uses. What it keeps between calls is the newest input of each direction,
// in working lines that the vector loops read.
struct FirStage2x
{
    int numTaps = 1;
    int phaseLength = 1;
    std::vector<float> taps;
    std::vector<float> evenTaps;
    std::vector<float> oddTaps;

    // Working lines of the vector loops: the newest samples of the history, oldest first, ahead of a
    // chunk of new input (interpolation) or of its even and odd samples (decimation), so that
    // neighbouring outputs read neighbouring memory. Between calls the first phaseLength samples of
    // upLine, and the first numTaps / 2 + 1 of each decimation line, are the stage's whole history.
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

    // Allocates: preparation time only. An even request designs the next odd length (but for a stage
    // before the averaged saturation, FirStageDesign::beforeSteps).
    void design (int numTaps, double beta, double cutoff, bool beforeSteps = false);

    // Zeroes the history of both directions without redesigning.
    void clearHistory() noexcept;

    // Polyphase interpolation of `count` samples into 2 * count samples.
    void interpolate (const float* input, float* output, int count, SimdLevel level = widestSimdLevel()) noexcept;

    // Filters 2 * count samples and keeps every even-indexed result.
    void decimate (const float* input, float* output, int count, SimdLevel level = widestSimdLevel()) noexcept;
};

// What an oversampler works in between the base rate and the tape section's: one buffer per rate. Only
// scratch: nothing in them carries from one call to the next, so tape sections that run one after the
// other (a channel's running and incoming ones during a change of oversampling) share one set.
struct OversamplerBuffers
{
    std::vector<float> x2, x4, x8, x16;

    // Allocates: room for `maxBlock` base-rate samples at each rate.
    void prepare (int maxBlock)
    {
        x2.assign (static_cast<std::size_t> (2 * maxBlock), 0.0f);
        x4.assign (static_cast<std::size_t> (4 * maxBlock), 0.0f);
        x8.assign (static_cast<std::size_t> (8 * maxBlock), 0.0f);
        x16.assign (static_cast<std::size_t> (16 * maxBlock), 0.0f);
    }

    // The buffer the tape section works in at an oversampling: x4, x8 or x16.
    float* tape (Oversampling oversampling) noexcept
    {
        return oversampling == Oversampling::x16 ? x16.data()
                                                 : (oversampling == Oversampling::x8 ? x8.data() : x4.data());
    }
};

// Base rate -> 2x -> 4x (-> 8x -> 16x) and back, through stages of the type given: the engine's
// FirStage2x, or the per-sample stage of the reference engine (devkit/reference). Every stage of every
// oversampling is prepared, so that `select` changes the oversampling without allocating. It works in
// buffers of its own, or in buffers it is given (prepareStages then leaves its own empty). Whatever
// follows the count in up and down (the engine's instruction set) goes on to the stages.
template <class Stage> struct BasicOversampler
{
    // Base rate to 2x: 95 taps with a window for about 80 dB of stop band, cut off just below the base
    // rate's Nyquist frequency (0.245 of the 2x rate).
    static constexpr FirStageDesign firstStage { 95, 8.0, 0.245 };
    // The same stage from 8x on, with the window of about 100 dB of stop band: there the saturation's
    // own aliases lie lower than the third harmonic of a 10 kHz tone (30 kHz) comes back at 18 kHz
    // through the 80 dB of the first. The wider transition still passes 20 kHz, and the length, and with
    // it the delay, is the first's.
    static constexpr FirStageDesign firstStageAbove4x { firstStage.taps, 10.0, firstStage.cutoff };
    // 2x to 4x: a half-band (cut-off a quarter of the 4x rate), whose images lie far above the audio band
    // so that 33 taps suffice.
    static constexpr FirStageDesign secondStage { 33, 7.0, 0.25 };
    // 4x to 8x (on the way down; at 16x both ways) and 8x to 16x: half-bands again. Only the audio band (below 0.0625 of the 8x rate, 0.03125
    // of the 16x rate) must come through, and only what would fold onto it must go (above 0.4375 and
    // 0.46875): a transition that wide gives 17 taps about 90 and 102 dB of stop band, with the window's beta for
    // that attenuation.
    static constexpr FirStageDesign thirdStage { 17, 9.4, 0.25 };
    static constexpr FirStageDesign fourthStage { 17, 11.0, 0.25 };
    // 4x to 8x when the saturation there is averaged over each step (saturatesBySteps): one tap less,
    // so that its delay of 7.5 samples and the averaging's half make the third stage's 8, with the
    // pass band lifted by what the averaging takes off (together within 0.012 dB of the third stage up
    // to 20 kHz at 44.1 kHz). The lift toward the cut-off needs a narrower window than the third
    // stage's to keep the images below its 90 dB (97 dB, averaging included). Interpolation only; the
    // way down is thirdStage's.
    static constexpr FirStageDesign thirdStageBeforeSteps { thirdStage.taps - 1, 8.6, thirdStage.cutoff, true };
    static constexpr int numStages = 4;

    // Each linear-phase stage delays by (taps - 1) / 2 of its higher rate's samples, once on the way up
    // and once on the way down: (taps - 1) of them, in base-rate samples (taps - 1) / 2 for the first
    // stage, (taps - 1) / 4 for the second, (taps - 1) / 8 and (taps - 1) / 16 for the others.
    static_assert (firstStage.taps % 2 == 1 && (firstStage.taps - 1) % 2 == 0, "whole base-rate samples");
    static_assert (secondStage.taps % 2 == 1 && (secondStage.taps - 1) % 4 == 0, "whole base-rate samples");
    static_assert (thirdStage.taps % 2 == 1 && (thirdStage.taps - 1) % 8 == 0, "whole base-rate samples");
    static_assert (fourthStage.taps % 2 == 1 && (fourthStage.taps - 1) % 16 == 0, "whole base-rate samples");
    // The 8x way up delays by half a sample less, which the averaged saturation after it adds.
    static_assert (thirdStageBeforeSteps.taps % 2 == 0 && thirdStageBeforeSteps.taps == thirdStage.taps - 1,
                   "with the averaging's half sample, the third stage's delay");
    static constexpr int latency = (firstStage.taps - 1) / 2 + (secondStage.taps - 1) / 4;
    static_assert (latency == 55, "the delay hosts compensate for; the stored renders are aligned to it");

    // The delay the stages above 4x add, in base-rate samples. The transport's rest delay gives it back,
    // so that the engine's latency is the same in every oversampling.
    static constexpr int extraLatency (Oversampling oversampling) noexcept
    {
        const int index = indexOf (oversamplingOf (indexOf (oversampling)));
        return (index >= 1 ? (thirdStage.taps - 1) / 8 : 0) + (index >= 2 ? (fourthStage.taps - 1) / 16 : 0);
    }

    static constexpr int maxBlock = 256;
    static constexpr int maxFactor = 16;

    Stage stage1;
    Stage stage1Above4x;
    Stage stage2;
    Stage stage3;
    Stage stage3BeforeSteps;
    Stage stage4;
    OversamplerBuffers buffers; // its own, empty after prepareStages alone
    Oversampling oversampling = Oversampling::x4;

    // Allocates: the stages and buffers of its own.
    void prepare()
    {
        prepareStages();
        buffers.prepare (maxBlock);
    }

    // Allocates: the stages alone, for an oversampler that is given its buffers.
    void prepareStages()
    {
        stage1.design (firstStage.taps, firstStage.beta, firstStage.cutoff);
        stage1Above4x.design (firstStageAbove4x.taps, firstStageAbove4x.beta, firstStageAbove4x.cutoff);
        stage2.design (secondStage.taps, secondStage.beta, secondStage.cutoff);
        stage3.design (thirdStage.taps, thirdStage.beta, thirdStage.cutoff);
        stage3BeforeSteps.design (thirdStageBeforeSteps.taps, thirdStageBeforeSteps.beta, thirdStageBeforeSteps.cutoff,
                                  thirdStageBeforeSteps.beforeSteps);
        stage4.design (fourthStage.taps, fourthStage.beta, fourthStage.cutoff);
    }

    // Clears the stages' history.
    void reset() noexcept
    {
        stage1.clearHistory();
        stage1Above4x.clearHistory();
        stage2.clearHistory();
        stage3.clearHistory();
        stage3BeforeSteps.clearHistory();
        stage4.clearHistory();
    }

    // Chooses the stages that run from the next call on. A stage that joins starts from silence, so
    // what it held from an earlier use never comes back. Allocates nothing.
    void select (Oversampling next) noexcept
    {
        next = oversamplingOf (indexOf (next));
        if (indexOf (next) >= 1 && indexOf (oversampling) < 1)
        {
            stage1Above4x.clearHistory();
            stage3.clearHistory();
        }
        if (saturatesBySteps (next) && ! saturatesBySteps (oversampling))
            stage3BeforeSteps.clearHistory();
        if (indexOf (next) < 1 && indexOf (oversampling) >= 1)
            stage1.clearHistory();
        if (indexOf (next) >= 2 && indexOf (oversampling) < 2)
            stage4.clearHistory();
        oversampling = next;
    }

    int factor() const noexcept { return factorOf (oversampling); }

    Stage& firstStageRunning() noexcept { return oversampling == Oversampling::x4 ? stage1 : stage1Above4x; }

    // Returns the buffer the tape section works in (b.tape at the oversampling), whose first factor() *
    // count samples then hold the oversampled signal. count <= maxBlock.
    template <class... Options>
    float* up (OversamplerBuffers& b, const float* input, int count, Options... options) noexcept
    {
        if (count > 0)
        {
            firstStageRunning().interpolate (input, b.x2.data(), count, options...);
            stage2.interpolate (b.x2.data(), b.x4.data(), 2 * count, options...);
            if (saturatesBySteps (oversampling))
                stage3BeforeSteps.interpolate (b.x4.data(), b.x8.data(), 4 * count, options...);
            else if (oversampling != Oversampling::x4)
                stage3.interpolate (b.x4.data(), b.x8.data(), 4 * count, options...);
            if (oversampling == Oversampling::x16)
                stage4.interpolate (b.x8.data(), b.x16.data(), 8 * count, options...);
        }
        return b.tape (oversampling);
    }

    // Brings the first factor() * count samples of the tape section's buffer back down into `output`.
    template <class... Options> void down (OversamplerBuffers& b, float* output, int count, Options... options) noexcept
    {
        if (count <= 0)
            return;
        if (oversampling == Oversampling::x16)
            stage4.decimate (b.x16.data(), b.x8.data(), 8 * count, options...);
        if (oversampling != Oversampling::x4)
            stage3.decimate (b.x8.data(), b.x4.data(), 4 * count, options...);
        stage2.decimate (b.x4.data(), b.x2.data(), 2 * count, options...);
        firstStageRunning().decimate (b.x2.data(), output, count, options...);
    }

    // The same in its own buffers.
    template <class... Options> float* up (const float* input, int count, Options... options) noexcept
    {
        return up (buffers, input, count, options...);
    }
    template <class... Options> void down (float* output, int count, Options... options) noexcept
    {
        down (buffers, output, count, options...);
    }
};

using Oversampler = BasicOversampler<FirStage2x>;

} // namespace tw
