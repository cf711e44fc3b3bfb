// varnelo-render run as a user runs it: a process with arguments, files in a scratch folder, and what
// it leaves behind, prints and returns. The output must line up with the input, carry the settings,
// come in the asked format; every bad input must end in one clear line and a non-zero exit, with
// nothing written and the input untouched.
#include "AudioFiles.h"
#include "PluginHost.h"
#include "RenderRunSupport.h"

#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using render_run::linesOf;
using render_run::namesIn;
using render_run::readSound;
using render_run::slurp;
using render_run::Sound;

// Noise with a slow tone under it, times `gain`; deterministic, so every run renders the same file.
bool writeFrames (const fs::path& path, int format, int rate, int channels, long long frames, double gain = 1.0)
{
    std::vector<float> samples (static_cast<std::size_t> (frames * channels));
    std::uint32_t state = 2463534242u;
    for (long long i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const double noise = static_cast<double> (state) / 4294967296.0 - 0.5;
            samples[static_cast<std::size_t> (i * channels + c)] = static_cast<float> (
                gain * (0.4 * noise + 0.2 * std::sin (6.283185307179586 * 110.0 * static_cast<double> (i) / rate)));
        }
    return render_run::writeSamples (path, format, rate, channels, samples);
}

bool writeSound (const fs::path& path, int format, int rate, int channels, double seconds)
{
    return writeFrames (path, format, rate, channels, static_cast<long long> (seconds * rate));
}

double peakOf (const Sound& sound)
{
    double peak = 0.0;
    for (const float x : sound.samples)
        peak = std::max (peak, static_cast<double> (std::abs (x)));
    return peak;
}

double rmsOf (const Sound& sound)
{
    double energy = 0.0;
    for (const float x : sound.samples)
        energy += static_cast<double> (x) * x;
    return sound.samples.empty() ? 0.0 : std::sqrt (energy / static_cast<double> (sound.samples.size()));
}

// The lag (output behind input, in frames) at which channel 0 of the two sounds correlate best.
int bestLag (const Sound& input, const Sound& output, int maximumLag)
{
    int best = 0;
    double bestSum = -1.0e300;
    const long long frames = std::min (input.frames(), output.frames());
    for (int lag = -maximumLag; lag <= maximumLag; ++lag)
    {
        double sum = 0.0;
        for (long long i = maximumLag; i + maximumLag < frames; ++i)
            sum += static_cast<double> (input.at (i, 0)) * output.at (i + lag, 0);
        if (sum > bestSum)
        {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

// The first number on the summary line that starts with `label`.
double summaryFigure (const std::string& out, const std::string& label)
{
    for (const auto& line : linesOf (out))
        if (line.rfind ("  " + label, 0) == 0)
            return std::strtod (line.c_str() + 2 + label.size(), nullptr);
    return NAN;
}

// A run the renderer must refuse: its arguments, the exit code and a part of the one line it prints.
struct Refusal
{
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    std::string message;
};

class RenderTool : public render_run::RendererTest
{
protected:
    RenderTool() : RendererTest ("varnelo-render-test-") {}

    std::string path (const std::string& name) const { return (folder / name).string(); }

    // A refusal as the user meets it: the exit code, nothing on standard output, and one line on standard
    // error that says it is an error and names the fault.
    void expectOneLineRefusal (const render_run::Outcome& result, int exitCode, const std::string& message)
    {
        EXPECT_EQ (result.exitCode, exitCode) << result.err;
        const auto said = linesOf (result.err);
        ASSERT_EQ (said.size(), 1u) << result.err;
        EXPECT_EQ (said[0].rfind ("varnelo-render: error: ", 0), 0u) << said[0];
        EXPECT_NE (said[0].find (message), std::string::npos) << said[0];
        EXPECT_EQ (result.out, "");
    }

    // No temporary output left in the scratch folder.
    void expectNoPartialFile()
    {
        for (const auto& entry : fs::directory_iterator (folder))
            EXPECT_EQ (entry.path().filename().string().find ("partial"), std::string::npos) << entry.path();
    }
};
} // namespace

TEST_F (RenderTool, RendersAFileLinedUpWithItsInput)
{
    ASSERT_TRUE (writeSound (path ("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 2, 2.0));
    const auto result = run ({ path ("in.wav"), path ("out.wav"), "--set", "transport=Off" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (result.err, "");

    const auto input = readSound (path ("in.wav"));
    const auto output = readSound (path ("out.wav"));
    EXPECT_EQ (output.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    EXPECT_EQ (output.info.samplerate, 44100);
    EXPECT_EQ (output.info.channels, 2);
    EXPECT_EQ (output.frames(), input.frames());
    // The plug-in reports 88 samples at 44.1 kHz; with them trimmed, output lines up with input
    // (the head-response filters may move the correlation peak by a sample).
    EXPECT_LE (std::abs (bestLag (input, output, 200)), 1);
    expectNoPartialFile();

    EXPECT_NE (result.out.find ("latency 88 samples trimmed"), std::string::npos) << result.out;
    EXPECT_NEAR (summaryFigure (result.out, "input"), 20.0 * std::log10 (peakOf (input)), 0.06);
    EXPECT_NEAR (summaryFigure (result.out, "output"), 20.0 * std::log10 (peakOf (output)), 0.06);
    EXPECT_NE (result.out.find ("Transport Off"), std::string::npos) << result.out;
}

TEST_F (RenderTool, RendersInEveryOversamplingLinedUpAlikeAndSaysWhichRan)
{
    // Driven hard enough for the oversampling to matter, transport off so that the renders line up to
    // the sample; a batch of the same file renders as the single render does.
    ASSERT_TRUE (writeSound (path ("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 1.0));
    const std::vector<std::string> settings { "--set", "transport=Off", "--set", "input=+12", "--set", "formula=Vintage" };
    const auto input = readSound (path ("in.wav"));
    auto plain = settings;
    plain.insert (plain.begin(), { path ("in.wav"), path ("plain.wav") });
    ASSERT_EQ (run (plain).exitCode, 0);
    const auto byDefault = readSound (path ("plain.wav"));
    fs::create_directories (path ("batch"));
    for (const char* mode : { "4x", "8x", "16x" })
    {
        SCOPED_TRACE (mode);
        auto arguments = settings;
        arguments.insert (arguments.begin(),
                          { path ("in.wav"), path (std::string (mode) + ".wav"), "--oversampling", mode });
        const auto result = run (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_NE (result.out.find (std::string ("oversampling ") + mode + "; latency 91 samples trimmed"), std::string::npos)
            << result.out;
        const auto output = readSound (path (std::string (mode) + ".wav"));
        ASSERT_EQ (output.frames(), input.frames());
        EXPECT_LE (std::abs (bestLag (input, output, 200)), 1);
        // 4x is the default to the bit; the others differ by their aliases alone, far below the signal.
        double difference = 0.0;
        for (std::size_t i = 0; i < output.samples.size(); ++i)
            difference = std::max (difference,
                                   static_cast<double> (std::fabs (output.samples[i] - byDefault.samples[i])));
        if (std::string (mode) == "4x")
            EXPECT_EQ (difference, 0.0);
        else
            EXPECT_GT (difference, 0.0);
        EXPECT_LT (difference, 0.05 * peakOf (byDefault));

        auto batch = settings;
        batch.insert (batch.begin(),
                      { "--out-dir", path ("batch"), path ("in.wav"), "--overwrite", "--oversampling", mode });
        const auto batchResult = run (batch);
        ASSERT_EQ (batchResult.exitCode, 0) << batchResult.err;
        EXPECT_NE (batchResult.out.find (std::string ("; oversampling ") + mode), std::string::npos) << batchResult.out;
        EXPECT_EQ (readSound (path ("batch/in.wav")).samples, output.samples);
    }
}

TEST_F (RenderTool, SaysWhichOversamplingTheTapeSectionRanWhereTheRateHoldsItLower)
{
    // The tape section runs at most at 768 kHz: 16x at 96 kHz runs 8x, 16x at 192 kHz and 8x above
    // 96 kHz run 4x. The summary names the mode asked for and, where the rate holds it lower, the one
    // that ran; so does a batch's line for such a file. --rate sets the rate the render runs at.
    ASSERT_TRUE (writeSound (path ("in48.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 0.1));
    ASSERT_TRUE (writeSound (path ("in192.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 192000, 1, 0.1));
    struct Case
    {
        std::vector<std::string> arguments;
        std::string summary;
    };
    const Case cases[] = {
        { { "in192.wav", "--oversampling", "16x" }, "oversampling 16x (4x at 192000 Hz); latency 184" },
        { { "in48.wav", "--oversampling", "16x", "--rate", "96000" }, "oversampling 16x (8x at 96000 Hz); latency 122" },
        { { "in48.wav", "--oversampling", "8x", "--rate", "96001" }, "oversampling 8x (4x at 96001 Hz); latency 122" },
        { { "in48.wav", "--oversampling", "8x", "--rate", "96000" }, "oversampling 8x; latency 122" },
        { { "in192.wav", "--oversampling", "4x" }, "oversampling 4x; latency 184" },
        { { "in192.wav", "--oversampling", "16x", "--rate", "44100" }, "oversampling 16x; latency 88" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.summary);
        std::vector<std::string> arguments { path (c.arguments[0]), path ("out.wav") };
        arguments.insert (arguments.end(), c.arguments.begin() + 1, c.arguments.end());
        const auto result = run (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_NE (result.out.find (c.summary), std::string::npos) << result.out;
        fs::remove (path ("out.wav"));
    }

    const auto batch = run (
        { "--out-dir", path ("batch"), path ("in48.wav"), path ("in192.wav"), "--oversampling", "16x" });
    ASSERT_EQ (batch.exitCode, 0) << batch.err;
    EXPECT_NE (batch.out.find ("in192.wav (0.10 s; oversampling 16x (4x at 192000 Hz)"), std::string::npos) << batch.out;
    EXPECT_NE (batch.out.find ("in48.wav (0.10 s; RMS"), std::string::npos) << batch.out;
    EXPECT_NE (batch.out.find ("into " + path ("batch") + "; oversampling 16x\n"), std::string::npos) << batch.out;
}

TEST_F (RenderTool, KeepsTheLatencyWhenAsked)
{
    ASSERT_TRUE (writeSound (path ("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 1.0));
    const auto result = run ({ path ("in.wav"), path ("out.wav"), "--keep-latency", "--set", "transport=Off" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto input = readSound (path ("in.wav"));
    const auto output = readSound (path ("out.wav"));
    // 91 samples at 48 kHz stay in front, and the tail that followed the input is kept too.
    EXPECT_EQ (output.frames(), input.frames() + 91);
    EXPECT_LE (std::abs (bestLag (input, output, 200) - 91), 1);
}

TEST_F (RenderTool, WritesTheFormatOfTheOutputName)
{
    struct Case
    {
        const char* input;
        int inputFormat, inputRate, channels;
        const char* output;
        std::vector<std::string> options;
        int expectedFormat, expectedRate;
    };
    const Case cases[] = {
        { "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, "out.aiff", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 44100 },
        { "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1, "out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000 },
        { "in.aif",
          SF_FORMAT_AIFF | SF_FORMAT_PCM_24,
          48000,
          2,
          "out.WAV",
          { "--bits", "16" },
          SF_FORMAT_WAV | SF_FORMAT_PCM_16,
          48000 },
        { "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 96000, 1, "out.wav", { "--bits=32" }, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 96000 },
        { "in.wav",
          SF_FORMAT_WAV | SF_FORMAT_PCM_24,
          44100,
          2,
          "out.wav",
          { "--rate", "48000" },
          SF_FORMAT_WAV | SF_FORMAT_PCM_24,
          48000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.input) + " -> " + c.output);
        fs::remove (path (c.input));
        fs::remove (path (c.output));
        ASSERT_TRUE (writeSound (path (c.input), c.inputFormat, c.inputRate, c.channels, 0.5));
        std::vector<std::string> arguments { path (c.input), path (c.output) };
        arguments.insert (arguments.end(), c.options.begin(), c.options.end());
        const auto result = run (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        const auto input = readSound (path (c.input));
        const auto output = readSound (path (c.output));
        EXPECT_EQ (output.info.format, c.expectedFormat);
        EXPECT_EQ (output.info.samplerate, c.expectedRate);
        EXPECT_EQ (output.info.channels, c.channels);
        const double expectedFrames = static_cast<double> (input.frames()) * c.expectedRate / c.inputRate;
        EXPECT_NEAR (static_cast<double> (output.frames()), expectedFrames, 2.0);
        EXPECT_GT (rmsOf (output), 0.01);
    }
}

TEST_F (RenderTool, AppliesSettingsByParameterId)
{
    ASSERT_TRUE (writeSound (path ("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2, 1.0));
    ASSERT_EQ (run ({ path ("in.wav"), path ("plain.wav") }).exitCode, 0);
    const auto result = run ({ path ("in.wav"), path ("quiet.wav"), "--set", "output=-24", "--set", "speed=7.5 ips",
                               "--set", "formula=Hot", "--set=hiss=On" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_NE (result.out.find ("Output -24.0 dB, Speed 7.5 ips, Tape Hot, Hiss On"), std::string::npos) << result.out;

    // -24 dB of output gain: the RMS falls by 24 dB, give or take what the other settings change.
    const double drop = 20.0
                        * std::log10 (rmsOf (readSound (path ("plain.wav"))) / rmsOf (readSound (path ("quiet.wav"))));
    EXPECT_NEAR (drop, 24.0, 3.0);
}

TEST_F (RenderTool, RendersTheDemoDryAndProcessedSideBySide)
{
    const auto result = run ({ "--out-dir", folder.string() });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto dry = readSound (folder / "varnelo-demo-dry.wav");
    const auto processed = readSound (folder / "varnelo-demo-processed.wav");
    EXPECT_EQ (dry.info.samplerate, 48000);
    EXPECT_EQ (dry.info.channels, 2);
    EXPECT_EQ (dry.frames(), 480000); // ten seconds
    EXPECT_EQ (processed.frames(), dry.frames());
    EXPECT_NEAR (peakOf (dry), 0.5, 1.0e-4); // -6 dBFS, as 24-bit samples

    double difference = 0.0;
    for (std::size_t i = 0; i < dry.samples.size(); ++i)
        difference += std::pow (processed.samples[i] - dry.samples[i], 2.0);
    const double differenceDb = 10.0 * std::log10 (difference / static_cast<double> (dry.samples.size()))
                                - 20.0 * std::log10 (rmsOf (dry));
    // Audibly different: the change is within 20 dB of the music itself. The summary says so too,
    // under its plain name, and says how much louder the output is, signed.
    EXPECT_GT (differenceDb, -20.0);
    EXPECT_NEAR (summaryFigure (result.out, "residual (output minus the input it lines up with):"), differenceDb, 0.06);
    EXPECT_NEAR (summaryFigure (result.out, "loudness change: RMS"),
                 20.0 * std::log10 (rmsOf (processed) / rmsOf (dry)), 0.06);
    EXPECT_NE (result.out.find ("varnelo-demo-dry.wav"), std::string::npos);
}

TEST_F (RenderTool, ListsEveryParameterWithItsId)
{
    const auto result = run ({ "--list" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto& ids = varnelo::hosting::kParameterIds;
    // The parameters come first, up to a blank line; the factory presets follow (E2eRenderPresetTest).
    auto listed = linesOf (result.out);
    listed.erase (std::find (listed.begin(), listed.end(), std::string()), listed.end());
    ASSERT_EQ (listed.size(), ids.size() + 1) << result.out;
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ (listed[i + 1].rfind ("  " + std::string (ids[i]) + " ", 0), 0u) << listed[i + 1];
    EXPECT_NE (listed[4].find ("15 ips    (7.5 ips, 15 ips)"), std::string::npos) << listed[4];

    // Each kind of parameter with its default and its range or values, in the plug-in's own texts.
    const std::vector<std::pair<std::size_t, std::string>> shown = {
        { 0, "Input           0.0 dB    -24.0 to +24.0 dB" },
        { 1, "Rec Level       0.0 dB    -12.0 to +18.0 dB" },
        { 2, "Bias            0.00      -1.00 to +1.00" },
        { 4, "Tape            Classic   (Classic, Hot, Modern, Vintage)" },
        { 8, "Transport       On        (Off, On)" },
        { 9, "Wow & Flutter   1.00x     0.00x to 2.00x" },
        { 10, "Hiss            Off       (Off, On)" },
    };
    for (const auto& [index, text] : shown)
        EXPECT_NE (listed[index + 1].find (text), std::string::npos) << listed[index + 1];
}

TEST_F (RenderTool, RefusesBadInputWithOneLineAndNothingWritten)
{
    ASSERT_TRUE (writeSound (path ("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.2));
    ASSERT_TRUE (writeSound (path ("six.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 6, 0.2));
    ASSERT_TRUE (writeSound (path ("in.au"), SF_FORMAT_AU | SF_FORMAT_PCM_16, 44100, 1, 0.2));
    std::ofstream (path ("text.wav")) << "this is not a sound file\n";
    fs::create_directories (path ("folder.wav"));
    fs::create_symlink (path ("in.wav"), path ("link.wav"));
    // A bundle of the right shape whose library is not one.
    fs::create_directories (path ("Broken.vst3/Contents/x86_64-linux"));
    std::ofstream (path ("Broken.vst3/Contents/x86_64-linux/Broken.so")) << "not a library";

    const auto in = path ("in.wav");
    const auto out = path ("out.wav");
    const Refusal cases[] = {
        { "missing input", { path ("nothing.wav"), out }, 1, "no such file" },
        { "input is a folder", { path ("folder.wav"), out }, 1, "is a folder" },
        { "input is not sound", { path ("text.wav"), out }, 1, "cannot read" },
        { "input format not offered", { path ("in.au"), out }, 1, "unsupported format" },
        { "too many channels", { path ("six.wav"), out }, 1, "has 6 channels" },
        { "unknown parameter", { in, out, "--set", "drive=3" }, 2, "unknown parameter ID 'drive'" },
        { "oversampling it does not have", { in, out, "--oversampling", "2x" }, 2, "--oversampling wants 4x, 8x or 16x" },
        { "oversampling past the highest", { in, out, "--oversampling", "32x" }, 2, "got '32x'" },
        { "oversampling in capitals", { in, out, "--oversampling", "8X" }, 2, "got '8X'" },
        { "oversampling without its x", { in, out, "--oversampling", "8" }, 2, "got '8'" },
        { "oversampling empty", { in, out, "--oversampling=" }, 2, "got ''" },
        { "oversampling given twice",
          { in, out, "--oversampling", "8x", "--oversampling=16x" },
          2,
          "--oversampling is given twice ('8x' and '16x')" },
        { "choice it does not have", { in, out, "--set", "speed=30 ips" }, 2, "speed: '30 ips' is not a value of Speed" },
        { "number without digits", { in, out, "--set", "input=loud" }, 2, "input: 'loud' is not a number" },
        { "switch word it does not know", { in, out, "--set", "hiss=maybe" }, 2, "is not a value of Hiss" },
        { "position a choice does not have",
          { in, out, "--set", "formula=4" },
          2,
          "formula: '4' is not a value of Tape (one of: Classic, Hot, Modern, Vintage)" },
        { "switch number it does not know",
          { in, out, "--set", "hiss=2" },
          2,
          "hiss: '2' is not a value of Hiss (one of: Off, On)" },
        { "missing bundle", { in, out, "--plugin", path ("None.vst3") }, 1, "plug-in bundle not found" },
        { "bundle that does not load", { in, out, "--plugin", path ("Broken.vst3") }, 1, "does not load" },
        { "output folder missing", { in, path ("no/such/folder/out.wav") }, 1, "cannot write" },
        { "output is a folder", { in, path ("folder.wav") }, 1, "it is a folder" },
        { "output format not offered", { in, path ("out.mp3") }, 2, "unsupported format '.mp3'" },
        { "output is the input", { in, in }, 1, "is the input file" },
        { "output is the input by another name", { in, path ("./link.wav") }, 1, "is the input file" },
        { "32-bit FLAC", { in, path ("out.flac"), "--bits", "32" }, 2, "FLAC holds 16 or 24 bits" },
        { "output file missing", { in }, 2, "missing the output file" },
        { "unknown option", { in, out, "--loud" }, 2, "unknown option '--loud'" },
        { "block of zero", { in, out, "--block", "0" }, 2, "--block wants" },
        { "rate in words", { in, out, "--rate", "fast" }, 2, "--rate wants" },
        { "setting without value", { in, out, "--set", "input" }, 2, "--set wants ID=VALUE" },
        { "demo into a missing folder", { "--out-dir", path ("nowhere") }, 1, "no such folder" },
    };

    const auto original = slurp (in);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_NO_FATAL_FAILURE (expectOneLineRefusal (run (c.arguments), c.exitCode, c.message));

        EXPECT_FALSE (fs::exists (out));
        EXPECT_FALSE (fs::exists (path ("out.mp3")));
        EXPECT_FALSE (fs::exists (path ("out.flac")));
        EXPECT_FALSE (fs::exists (path ("nowhere")));
        EXPECT_TRUE (fs::is_directory (path ("folder.wav")));
        expectNoPartialFile();
        EXPECT_EQ (slurp (in), original);
    }
}

TEST_F (RenderTool, ExplainsItselfOnHelp)
{
    const auto result = run ({ "--help" });
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_EQ (result.out.rfind ("usage: varnelo-render IN OUT [options]", 0), 0u) << result.out;
    EXPECT_NE (result.out.find ("--set ID=VALUE"), std::string::npos);
}

namespace
{
// A 16-bit stereo WAV whose header announces `promised` frames while only `present` follow: written
// whole, then cut. libsndfile's plain WAV header is 44 bytes.
bool writeCutWav (const fs::path& path, long long promised, long long present)
{
    if (! writeFrames (path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, promised))
        return false;
    fs::resize_file (path, static_cast<std::uintmax_t> (44 + present * 4));
    return true;
}

} // namespace

// What used to be lost without a word is now refused: cut-short and empty inputs, settings beyond a
// parameter's range (which the plug-in would clamp), a parameter set twice, and batch options without
// a batch.
TEST_F (RenderTool, RefusesWhatWouldBeLostWithOneLine)
{
    ASSERT_TRUE (writeSound (path ("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.2));
    ASSERT_TRUE (writeCutWav (path ("cut.wav"), 44100 * 60, 16758));
    ASSERT_TRUE (writeFrames (path ("cut.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 2, 44100 * 60));
    fs::resize_file (path ("cut.aiff"), 200000);
    ASSERT_TRUE (writeFrames (path ("cut.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 44100 * 5));
    fs::resize_file (path ("cut.flac"), fs::file_size (path ("cut.flac")) / 3);
    ASSERT_TRUE (writeFrames (path ("empty.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0));

    const auto in = path ("in.wav");
    const auto out = path ("out.wav");
    const Refusal cases[] = {
        { "WAV cut short",
          { path ("cut.wav"), out },
          1,
          "is cut short: its header promises 2646000 frames, 16758 are there (--allow-short" },
        { "AIFF cut short",
          { path ("cut.aiff"), out },
          1,
          "is cut short: its header promises 2646000 frames, 49986 are there" },
        { "FLAC cut short, found while decoding",
          { path ("cut.flac"), out },
          1,
          "is cut short: its header promises 220500 frames" },
        { "no frames", { path ("empty.wav"), out }, 1, "'" + path ("empty.wav") + "' holds no audio frames" },
        { "no frames, even when short is allowed", { path ("empty.wav"), out, "--allow-short" }, 1, "holds no audio frames" },
        { "gain above its range",
          { in, out, "--set", "input=+30" },
          2,
          "input: '+30' is out of range; Input takes -24.0 to +24.0 dB" },
        { "bias above its range", { in, out, "--set", "bias=2" }, 2, "bias: '2' is out of range; Bias takes -1.00 to +1.00" },
        { "depth with its unit, above its range",
          { in, out, "--set", "wowFlutter=3x" },
          2,
          "Wow & Flutter takes 0.00x to 2.00x" },
        { "depth below its range", { in, out, "--set", "wowFlutter=-0.5" }, 2, "wowFlutter: '-0.5' is out of range" },
        { "number beyond any float", { in, out, "--set", "input=1e400" }, 2, "input: '1e400' is out of range" },
        { "exponent the plug-in would misread", { in, out, "--set", "output=1e3" }, 2, "output: '1e3' is out of range" },
        { "number with a foreign unit", { in, out, "--set", "input=6 ips" }, 2, "input: '6 ips' is not a number for Input" },
        { "parameter set twice",
          { in, out, "--set", "input=1", "--set=input=2" },
          2,
          "--set input is given twice ('1' and '2')" },
        { "jobs without a batch", { in, out, "--jobs", "2" }, 2, "--jobs is for a batch" },
        { "jobs out of range", { "--out-dir", path ("o"), in, "--jobs", "0" }, 2, "--jobs wants a whole number from 1 to 64" },
        { "format it does not write",
          { "--out-dir", path ("o"), in, "--format", "mp3" },
          2,
          "--format wants wav, aiff or flac" },
        { "32-bit FLAC batch",
          { "--out-dir", path ("o"), in, "--format", "flac", "--bits", "32" },
          2,
          "FLAC holds 16 or 24 bits" },
        { "two inputs for one output",
          { "--out-dir", path ("o"), in, (folder / "o" / ".." / "in.wav").string() },
          2,
          "would both be written to" },
        { "folder with nothing to render", { "--out-dir", path ("o"), path ("o") }, 2, "no WAV, AIFF or FLAC files" },
    };

    fs::create_directories (path ("o"));
    const auto original = slurp (in);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_NO_FATAL_FAILURE (expectOneLineRefusal (run (c.arguments), c.exitCode, c.message));
        EXPECT_FALSE (fs::exists (out));
        EXPECT_TRUE (fs::is_empty (path ("o")));
        expectNoPartialFile();
        EXPECT_EQ (slurp (in), original);
    }
}

// What is kept and said: a cut-short file rendered on request, floating-point input that goes past
// full scale kept in floating point, and integer bits the user forces counted where they clip.
TEST_F (RenderTool, SaysWhatItCouldNotKeep)
{
    ASSERT_TRUE (writeCutWav (path ("cut.wav"), 44100 * 60, 16758));
    ASSERT_TRUE (writeFrames (path ("hot.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, 44100, 4.0));
    ASSERT_TRUE (writeFrames (path ("hot.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44100, 2, 44100, 0.9));

    // Cut short, allowed: the frames that are there, and a line saying so.
    auto result = run ({ path ("cut.wav"), path ("short.wav"), "--allow-short" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (readSound (path ("short.wav")).frames(), 16758);
    EXPECT_NE (result.out.find ("cut short: the header promises 2646000 frames; the 16758 there are rendered"),
               std::string::npos)
        << result.out;

    // Floating point in, floating point out by default, beyond full scale and nothing clipped.
    // The plug-in saturates; its output gain takes the result well past full scale.
    const std::vector<std::string> hot { "--set", "output=+12" };
    result = run ({ path ("hot.wav"), path ("float.wav"), hot[0], hot[1] });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto kept = readSound (path ("float.wav"));
    EXPECT_EQ (kept.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    long long beyond = 0;
    for (const float x : kept.samples)
        beyond += std::abs (x) > 1.0f ? 1 : 0;
    ASSERT_GT (beyond, 1000);
    EXPECT_EQ (result.out.find ("clipped"), std::string::npos) << result.out;
    // FLAC holds no floating point: the same input into FLAC is 24 bits, and its clipping is counted.
    result = run ({ path ("hot.wav"), path ("hot-out.flac"), hot[0], hot[1] });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (readSound (path ("hot-out.flac")).info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    EXPECT_NE (result.out.find ("clipped: " + std::to_string (beyond) + " samples beyond full scale"), std::string::npos)
        << result.out;

    // Forced to 16 bits: the same samples clip, counted exactly, with the peak; still a success.
    result = run ({ path ("hot.wav"), path ("int.wav"), "--bits", "16", hot[0], hot[1] });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (readSound (path ("int.wav")).info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_NE (result.out.find ("clipped: " + std::to_string (beyond) + " samples beyond full scale, peak "),
               std::string::npos)
        << result.out;
    EXPECT_NEAR (summaryFigure (result.out, "clipped: " + std::to_string (beyond) + " samples beyond full scale, peak"),
                 20.0 * std::log10 (peakOf (kept)), 0.06);

    // Integer input that stays within full scale says nothing about clipping.
    result = run ({ path ("hot.flac"), path ("calm.wav"), "--set", "output=-6" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (readSound (path ("calm.wav")).info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    EXPECT_EQ (result.out.find ("clipped"), std::string::npos) << result.out;
}

// A new rate gives exactly round(frames x new / old) frames, whichever way and however odd the count.
TEST_F (RenderTool, ResamplesToTheExactFrameCount)
{
    struct Case
    {
        int from;
        long long frames;
        int to;
    };
    const Case cases[] = { { 44100, 220500, 48000 },
                           { 48000, 48000, 44100 },
                           { 44100, 12345, 96000 },
                           { 96000, 77777, 22050 },
                           { 22050, 1, 48000 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.frames) + " frames, " + std::to_string (c.from) + " -> " + std::to_string (c.to));
        ASSERT_TRUE (writeFrames (path ("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, c.from, 2, c.frames));
        fs::remove (path ("out.wav"));
        const auto result = run ({ path ("in.wav"), path ("out.wav"), "--rate", std::to_string (c.to) });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        const auto output = readSound (path ("out.wav"));
        EXPECT_EQ (output.info.samplerate, c.to);
        EXPECT_EQ (output.frames(), std::llround (static_cast<double> (c.frames) * c.to / c.from));
    }
}

// An interrupted render removes its temporary output and keeps the input and an older output as they
// were; the exit status tells which signal it was.
TEST_F (RenderTool, LeavesNothingBehindWhenInterrupted)
{
    ASSERT_TRUE (writeSound (path ("long.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2, 120.0));
    std::ofstream (path ("out.wav")) << "an earlier render";
    const auto input = slurp (path ("long.wav"));
    fs::create_directories (path ("batch"));

    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        fs::path watched; // where the temporary output appears
        int signal, exitCode;
    };
    const Case cases[] = {
        { "SIGTERM", { path ("long.wav"), path ("out.wav") }, folder, SIGTERM, 143 },
        { "SIGINT", { path ("long.wav"), path ("out.wav") }, folder, SIGINT, 130 },
        { "SIGTERM in a batch",
          { "--out-dir", path ("batch"), path ("long.wav"), "--jobs", "2" },
          path ("batch"),
          SIGTERM,
          143 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = namesIn (folder);
        const pid_t child = fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            std::vector<char*> argv { const_cast<char*> (VARNELO_RENDER) };
            for (const auto& argument : c.arguments)
                argv.push_back (const_cast<char*> (argument.c_str()));
            argv.push_back (nullptr);
            freopen ("/dev/null", "w", stdout);
            execv (VARNELO_RENDER, argv.data());
            _exit (127);
        }

        // Signal once the temporary output is being written: the render is well under way.
        bool writing = false;
        for (int waited = 0; waited < 60000 && ! writing; waited += 5)
        {
            for (const auto& entry : fs::directory_iterator (c.watched))
                writing = writing || entry.path().filename().string().find (".partial-") != std::string::npos;
            if (! writing)
                usleep (5000);
        }
        ASSERT_TRUE (writing);
        usleep (100000);
        kill (child, c.signal);
        int status = 0;
        ASSERT_EQ (waitpid (child, &status, 0), child);
        ASSERT_TRUE (WIFEXITED (status)) << "ended by signal " << WTERMSIG (status);
        EXPECT_EQ (WEXITSTATUS (status), c.exitCode);

        EXPECT_EQ (namesIn (folder), before);
        EXPECT_EQ (slurp (path ("out.wav")), "an earlier render");
        EXPECT_EQ (slurp (path ("long.wav")), input);
    }
}

// A batch of good and bad files on two workers: every good file comes out exactly as its single render
// does, every bad one is reported while the others complete, and the status says some failed.
TEST_F (RenderTool, RendersABatchAsSingleRendersWouldAndReportsFailures)
{
    fs::create_directories (path ("in/sub"));
    fs::create_directories (path ("out"));
    fs::create_directories (path ("single"));
    ASSERT_TRUE (writeSound (path ("in/a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 2, 1.5));
    ASSERT_TRUE (writeSound (path ("in/b.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1, 1.0));
    ASSERT_TRUE (writeFrames (path ("in/c.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 96000, 2, 70000));
    ASSERT_TRUE (writeFrames (path ("in/hot.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, 30000, 3.0));
    ASSERT_TRUE (writeSound (path ("in/sub/deep.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.5));
    ASSERT_TRUE (writeCutWav (path ("in/cut.wav"), 44100 * 60, 1000));
    std::ofstream (path ("in/notes.txt")) << "not taken: not a sound file name\n";
    std::ofstream (path ("in/text.wav")) << "not a sound file\n";
    ASSERT_TRUE (writeSound (path ("taken.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 0.5));
    std::ofstream (path ("out/taken.wav")) << "an earlier render";

    const std::vector<std::string> settings { "--set", "speed=7.5 ips", "--set", "hiss=On", "--block", "300" };
    auto arguments = std::vector<std::string> { "--out-dir",          path ("out"), path ("in"), path ("taken.wav"),
                                                path ("missing.wav"), "--jobs",     "2" };
    arguments.insert (arguments.end(), settings.begin(), settings.end());
    auto result = run (arguments);
    EXPECT_EQ (result.exitCode, 1) << result.err;

    // Four failures, each one line naming its file; the rest done, one line each.
    const auto failures = linesOf (result.err);
    EXPECT_EQ (failures.size(), 4u) << result.err;
    for (const char* name :
         { "cut.wav' is cut short", "text.wav", "out/taken.wav' exists (--overwrite replaces it)", "no such file: " })
        EXPECT_NE (result.err.find (name), std::string::npos) << name << "\n" << result.err;
    EXPECT_NE (result.out.find ("batch: 4 of 8 files rendered into " + path ("out") + ", 4 failed"), std::string::npos)
        << result.out;
    EXPECT_EQ (slurp (path ("out/taken.wav")), "an earlier render");
    EXPECT_EQ (namesIn (path ("out")),
               (std::vector<std::string> { "a.wav", "b.flac", "c.aiff", "hot.wav", "taken.wav" }));

    for (const char* name : { "a.wav", "b.flac", "c.aiff", "hot.wav" })
    {
        SCOPED_TRACE (name);
        EXPECT_NE (
            result.out.find ("done " + path (std::string ("in/") + name) + " -> " + path (std::string ("out/") + name)),
            std::string::npos)
            << result.out;
        auto single = std::vector<std::string> { path (std::string ("in/") + name),
                                                 path (std::string ("single/") + name) };
        single.insert (single.end(), settings.begin(), settings.end());
        ASSERT_EQ (run (single).exitCode, 0);
        const auto batched = readSound (path (std::string ("out/") + name));
        const auto alone = readSound (path (std::string ("single/") + name));
        EXPECT_EQ (batched.info.format, alone.info.format);
        EXPECT_EQ (batched.info.samplerate, alone.info.samplerate);
        ASSERT_GT (batched.frames(), 0);
        EXPECT_TRUE (batched.samples == alone.samples) << "the batch's samples differ from the single render's";
        EXPECT_EQ (slurp (path (std::string ("out/") + name)).size(),
                   slurp (path (std::string ("single/") + name)).size());
    }

    // Recursive, overwriting, in another format: the subfolder's file comes along under its path, the
    // earlier file is replaced, and every name ends in the format's extension.
    fs::create_directories (path ("flac"));
    std::ofstream (path ("flac/taken.flac")) << "an earlier render";
    result = run ({ "--out-dir", path ("flac"), path ("in"), path ("taken.wav"), "--format", "flac", "--recursive",
                    "--overwrite", "--jobs", "2" });
    EXPECT_EQ (result.exitCode, 1) << result.err; // cut.wav and text.wav still fail
    EXPECT_EQ (linesOf (result.err).size(), 2u) << result.err;
    EXPECT_EQ (namesIn (path ("flac")), (std::vector<std::string> { "a.flac", "b.flac", "c.flac", "hot.flac", "sub",
                                                                    "sub/deep.flac", "taken.flac" }));
    EXPECT_EQ (readSound (path ("flac/sub/deep.flac")).frames(), 22050);
    EXPECT_EQ (readSound (path ("flac/taken.flac")).info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);

    // With only good files the batch succeeds.
    result = run ({ "--out-dir", path ("good"), path ("in/a.wav"), path ("in/sub") });
    EXPECT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (namesIn (path ("good")), (std::vector<std::string> { "a.wav", "deep.wav" }));
}
