// varnelo-render run as a user runs it: a process with arguments, files in a scratch folder, and what
// it leaves behind, prints and returns. The output must line up with the input, carry the settings,
// come in the asked format; every bad input must end in one clear line and a non-zero exit, with
// nothing written and the input untouched.
#include "AudioFiles.h"

#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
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
struct Outcome
{
    int exitCode = -1;
    std::string out, err;
};

std::string quoted (const std::string& text)
{
    std::string result = "'";
    for (const char c : text)
        result += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return result + "'";
}

std::string slurp (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines (const std::string& text)
{
    std::vector<std::string> result;
    std::stringstream stream (text);
    for (std::string line; std::getline (stream, line);)
        result.push_back (line);
    return result;
}

struct Sound
{
    SF_INFO info {};
    std::vector<float> samples;  // interleaved

    long long frames() const { return info.frames; }
    float at (long long frame, int channel) const
    {
        return samples[static_cast<std::size_t> (frame * info.channels + channel)];
    }
};

Sound readSound (const fs::path& path)
{
    Sound sound;
    SNDFILE* file = sf_open (path.c_str(), SFM_READ, &sound.info);
    if (file == nullptr)
        return sound;
    sound.samples.resize (static_cast<std::size_t> (sound.info.frames * sound.info.channels));
    sf_readf_float (file, sound.samples.data(), sound.info.frames);
    sf_close (file);
    return sound;
}

// Noise with a slow tone under it; deterministic, so every run renders the same file.
bool writeSound (const fs::path& path, int format, int rate, int channels, double seconds)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open (path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    const auto frames = static_cast<long long> (seconds * rate);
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
                0.4 * noise + 0.2 * std::sin (6.283185307179586 * 110.0 * static_cast<double> (i) / rate));
        }
    sf_writef_float (file, samples.data(), frames);
    sf_close (file);
    return true;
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
    for (const auto& line : lines (out))
        if (line.rfind ("  " + label, 0) == 0)
            return std::strtod (line.c_str() + 2 + label.size(), nullptr);
    return NAN;
}

class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() / ("varnelo-render-test-" + std::string (test->name()) + "-"
                                              + std::to_string (getpid()));
        fs::remove_all (folder);
        fs::create_directories (folder);
    }

    void TearDown() override { fs::remove_all (folder); }

    Outcome run (const std::vector<std::string>& arguments)
    {
        std::string command = quoted (VARNELO_RENDER);
        for (const auto& argument : arguments)
            command += " " + quoted (argument);
        command += " >" + quoted ((folder / "stdout.txt").string()) + " 2>" + quoted ((folder / "stderr.txt").string())
                   + " </dev/null";
        const int status = std::system (command.c_str());
        Outcome result;
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        result.out = slurp (folder / "stdout.txt");
        result.err = slurp (folder / "stderr.txt");
        return result;
    }

    std::string path (const std::string& name) const { return (folder / name).string(); }

    fs::path folder;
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
    for (const auto& entry : fs::directory_iterator (folder))
        EXPECT_EQ (entry.path().filename().string().find ("partial"), std::string::npos) << entry.path();

    EXPECT_NE (result.out.find ("latency 88 samples trimmed"), std::string::npos) << result.out;
    EXPECT_NEAR (summaryFigure (result.out, "input"), 20.0 * std::log10 (peakOf (input)), 0.06);
    EXPECT_NEAR (summaryFigure (result.out, "output"), 20.0 * std::log10 (peakOf (output)), 0.06);
    EXPECT_NE (result.out.find ("Transport Off"), std::string::npos) << result.out;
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
        { "in.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 48000, 2, "out.WAV", { "--bits", "16" }, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000 },
        { "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 96000, 1, "out.wav", { "--bits=32" }, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 96000 },
        { "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 2, "out.wav", { "--rate", "48000" }, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000 },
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
    const double drop = 20.0 * std::log10 (rmsOf (readSound (path ("plain.wav"))) / rmsOf (readSound (path ("quiet.wav"))));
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
    EXPECT_EQ (dry.frames(), 480000);     // ten seconds
    EXPECT_EQ (processed.frames(), dry.frames());
    EXPECT_NEAR (peakOf (dry), 0.5, 1.0e-4);   // -6 dBFS, as 24-bit samples

    double difference = 0.0;
    for (std::size_t i = 0; i < dry.samples.size(); ++i)
        difference += std::pow (processed.samples[i] - dry.samples[i], 2.0);
    const double differenceDb = 10.0 * std::log10 (difference / static_cast<double> (dry.samples.size()))
                                - 20.0 * std::log10 (rmsOf (dry));
    // Audibly different: the change is within 20 dB of the music itself. The summary says so too.
    EXPECT_GT (differenceDb, -20.0);
    EXPECT_NEAR (summaryFigure (result.out, "change: output minus input is"), differenceDb, 0.06);
    EXPECT_NE (result.out.find ("varnelo-demo-dry.wav"), std::string::npos);
}

TEST_F (RenderTool, ListsEveryParameterWithItsId)
{
    const auto result = run ({ "--list" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const std::vector<std::string> ids = { "input", "recLevel", "bias", "speed", "formula", "hfRec", "hfPlay",
                                           "lfPlay", "transport", "wowFlutter", "hiss", "trueStereo", "output", "byps" };
    const auto listed = lines (result.out);
    ASSERT_EQ (listed.size(), ids.size() + 1) << result.out;
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ (listed[i + 1].rfind ("  " + ids[i] + " ", 0), 0u) << listed[i + 1];
    EXPECT_NE (listed[4].find ("15 ips    (7.5 ips, 15 ips)"), std::string::npos) << listed[4];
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
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        { "missing input", { path ("nothing.wav"), out }, 1, "no such file" },
        { "input is a folder", { path ("folder.wav"), out }, 1, "is a folder" },
        { "input is not sound", { path ("text.wav"), out }, 1, "cannot read" },
        { "input format not offered", { path ("in.au"), out }, 1, "unsupported format" },
        { "too many channels", { path ("six.wav"), out }, 1, "has 6 channels" },
        { "unknown parameter", { in, out, "--set", "drive=3" }, 2, "unknown parameter ID 'drive'" },
        { "choice it does not have", { in, out, "--set", "speed=30 ips" }, 2, "speed: '30 ips' is not a value of Speed" },
        { "number without digits", { in, out, "--set", "input=loud" }, 2, "input: 'loud' is not a number" },
        { "switch word it does not know", { in, out, "--set", "hiss=maybe" }, 2, "is not a value of Hiss" },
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
        const auto result = run (c.arguments);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.err;
        const auto said = lines (result.err);
        ASSERT_EQ (said.size(), 1u) << result.err;
        EXPECT_EQ (said[0].rfind ("varnelo-render: error: ", 0), 0u) << said[0];
        EXPECT_NE (said[0].find (c.message), std::string::npos) << said[0];
        EXPECT_EQ (result.out, "");

        EXPECT_FALSE (fs::exists (out));
        EXPECT_FALSE (fs::exists (path ("out.mp3")));
        EXPECT_FALSE (fs::exists (path ("out.flac")));
        EXPECT_FALSE (fs::exists (path ("nowhere")));
        EXPECT_TRUE (fs::is_directory (path ("folder.wav")));
        for (const auto& entry : fs::directory_iterator (folder))
            EXPECT_EQ (entry.path().filename().string().find ("partial"), std::string::npos) << entry.path();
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
