// lv2apply (lilv-utils), the simplest LV2 host there is, renders a WAV through the installed bundle
// with control values on its command line, and gets exactly what varnelo-render gets through the
// installed VST3 with the same settings: scripts/install puts both bundles into a scratch home, and
// lv2apply sees only that home's ~/.lv2. lv2apply runs the plug-in one sample at a time and keeps the
// latency in its output, so the renderer runs with one-sample blocks and --keep-latency. Bypassed with
// `-c enabled 0`, it gets the input delayed by the latency from the first sample.
#include "../support/ShellQuote.h"
#include "engine/TapeEngine.h"
#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using testing_support::quoted;

// Runs a command through the shell; its exit code, with its output in `output`.
int runCommand (const std::string& command, std::string& output)
{
    // Error output is merged in so that a failing assertion can print it, and the empty standard
    // input gives a program that reads it end of file instead of a wait.
    FILE* pipe = popen ((command + " 2>&1 </dev/null").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char chunk[4096];
    // Appends to `output` without clearing it, so a caller that reuses the string must clear it
    // first. Reading to the end before pclose keeps the command from blocking on a full pipe.
    while (fgets (chunk, sizeof (chunk), pipe) != nullptr)
        output += chunk;
    const int status = pclose (pipe);
    // pclose returns a wait status, not the exit code. A command killed by a signal gives -1 and
    // so can't pass for success.
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

struct Sound
{
    // Both stay 0 when a file couldn't be read, and frames() then returns 0 instead of dividing by
    // zero.
    int channels = 0, rate = 0;
    std::vector<float> samples; // interleaved
    long long frames() const { return channels > 0 ? static_cast<long long> (samples.size()) / channels : 0; }
};

bool writeSound (const fs::path& path, const Sound& sound)
{
    SF_INFO info {};
    info.channels = sound.channels;
    info.samplerate = sound.rate;
    // Float samples keep the loud stretch, which goes above 1.0, from being clipped in the file.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open (path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    const bool ok = sf_writef_float (file, sound.samples.data(), sound.frames()) == sound.frames();
    sf_close (file);
    return ok;
}

Sound readSound (const fs::path& path)
{
    Sound sound;
    // libsndfile expects the format field to be zero when a file is opened for reading, and fills
    // in the rest itself.
    SF_INFO info {};
    SNDFILE* file = sf_open (path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return sound;
    sound.channels = info.channels;
    sound.rate = info.samplerate;
    sound.samples.resize (static_cast<std::size_t> (info.frames * info.channels));
    sf_readf_float (file, sound.samples.data(), info.frames);
    sf_close (file);
    return sound;
}

// Half a second of a tone with noise on every channel, with a loud stretch that saturates the tape.
Sound testSound (int channels, int rate)
{
    Sound sound { channels, rate, {} };
    // A fixed seed gives the same noise on every run. It must not be zero, because the shifts and
    // xors below would then yield zero for ever.
    std::uint32_t state = 987654321u;
    const int frames = rate / 2;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const double t = static_cast<double> (i) / rate;
            // At 48 kHz the loud stretch covers roughly frames 14400 to 16800 of 24000.
            const double level = t > 0.3 && t < 0.35 ? 1.2 : 0.25;
            // Channel 0 carries 440 Hz and channel 1 660 Hz, so swapped channels would differ. The
            // noise stays within 0.025 either way.
            sound.samples.push_back (static_cast<float> (level * std::sin (6.283185307179586 * (440.0 + 220.0 * c) * t)
                                                         + 0.05 * (static_cast<double> (state) / 4294967296.0 - 0.5)));
        }
    return sound;
}

class Lv2Apply : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's folder;
        // whatever an earlier process with the same id left is removed next.
        home = fs::temp_directory_path() / ("varnelo-lv2apply-" + std::to_string (getpid()));
        fs::remove_all (home);
        fs::create_directories (home);
        std::string output;
        // HOME is set for this one command only, so the test's own environment stays as it is. If
        // the script fails, the fatal assertion skips the test body, while TearDown still removes
        // the folder.
        ASSERT_EQ (runCommand ("HOME=" + quoted (home.string()) + " " + quoted (VARNELO_INSTALL) + " "
                                   + quoted (VARNELO_BUILD_DIR),
                               output),
                   0)
            << output;
        ASSERT_TRUE (fs::exists (home / ".lv2" / "VARNELO.lv2" / "manifest.ttl")) << output;
    }

    void TearDown() override { fs::remove_all (home); }

    fs::path home;
};
} // namespace

TEST_F (Lv2Apply, RendersExactlyWhatTheRendererRendersThroughTheVst3)
{
    struct Case
    {
        const char* name;
        int channels;
        int rate;
        const char* uri;
        // Both lists must describe the same settings, here as plain numbers and below as the
        // renderer's text: speed 0 is "7.5 ips" and formula 3 is "Vintage".
        std::vector<std::pair<std::string, std::string>> lv2Controls; // symbol, value
        std::vector<std::string> rendererSettings;                    // ID=text
    };
    const Case cases[] = {
        { "stereo defaults", 2, 44100, "https://pellam-audio.com/plugins/varnelo", {}, {} },
        { "stereo, Vintage 7.5 ips, +6 dB in, hiss",
          2,
          48000,
          "https://pellam-audio.com/plugins/varnelo",
          { { "input", "6" }, { "formula", "3" }, { "speed", "0" }, { "hiss", "1" }, { "output", "-4.5" } },
          { "input=+6", "formula=Vintage", "speed=7.5 ips", "hiss=On", "output=-4.5" } },
        { "mono, Hot, bias and shelves",
          1,
          44100,
          "https://pellam-audio.com/plugins/varnelo#mono",
          { { "formula", "1" }, { "bias", "-0.25" }, { "hfPlay", "2.5" }, { "transport", "0" } },
          { "formula=Hot", "bias=-0.25", "hfPlay=+2.5", "transport=Off" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto in = home / "in.wav", viaLv2 = home / "lv2.wav", viaVst3 = home / "vst3.wav";
        const auto input = testSound (c.channels, c.rate);
        ASSERT_TRUE (writeSound (in, input));

        std::string command = "LV2_PATH=" + quoted ((home / ".lv2").string()) + " lv2apply -i " + quoted (in.string())
                              + " -o " + quoted (viaLv2.string());
        // Symbols and values go in unquoted, so the table must hold nothing the shell would
        // interpret.
        for (const auto& [symbol, value] : c.lv2Controls)
            command += " -c " + symbol + " " + value;
        command += " " + quoted (c.uri);
        std::string output;
        ASSERT_EQ (runCommand (command, output), 0) << command << "\n" << output;

        command = quoted (VARNELO_RENDER) + " " + quoted (in.string()) + " " + quoted (viaVst3.string()) + " --plugin "
                  + quoted ((home / ".vst3" / "VARNELO.vst3").string()) + " --block 1 --keep-latency --bits 32";
        // Quoted because a setting may contain a space, as "speed=7.5 ips" does.
        for (const auto& setting : c.rendererSettings)
            command += " --set " + quoted (setting);
        // Without this a failure of the renderer would also print what lv2apply wrote.
        output.clear();
        ASSERT_EQ (runCommand (command, output), 0) << command << "\n" << output;

        const auto lv2 = readSound (viaLv2), vst3 = readSound (viaVst3);
        ASSERT_EQ (lv2.channels, c.channels);
        ASSERT_EQ (vst3.channels, c.channels);
        ASSERT_EQ (lv2.frames(), input.frames());
        // The renderer's file may be longer; the surplus is not compared. Together with the
        // channel checks this keeps the index below in range for all three sample lists.
        ASSERT_GE (vst3.frames(), input.frames());
        long differences = 0, first = -1, changed = 0;
        for (std::size_t i = 0; i < lv2.samples.size(); ++i)
        {
            // The counter only moves when the samples differ, and its old value is 0 only once.
            // With differences at 7 and 9, `first` becomes 7 and stays there; in stereo that is
            // frame 3, channel 1.
            if (lv2.samples[i] != vst3.samples[i] && differences++ == 0)
                first = static_cast<long> (i);
            changed += lv2.samples[i] != input.samples[i];
        }
        EXPECT_EQ (differences, 0) << "first at interleaved sample " << first;
        // Two hosts that both passed the input straight through would agree as well, so more than
        // half of the samples must differ from the input.
        EXPECT_GT (changed, static_cast<long> (lv2.samples.size() / 2));
    }
}

TEST_F (Lv2Apply, EnabledZeroIsTheInputDelayedByTheLatencyFromTheFirstSample)
{
    // `-c enabled 0` sets the host's bypass before the first block: the output is the input delayed by
    // the reported latency from sample 0, with no fade in from the processed sound.
    struct Case
    {
        int channels, rate;
        const char* uri;
    };
    for (const auto& c : { Case { 2, 48000, "https://pellam-audio.com/plugins/varnelo" },
                           Case { 1, 44100, "https://pellam-audio.com/plugins/varnelo#mono" } })
    {
        SCOPED_TRACE (c.uri);
        const auto in = home / "in.wav", out = home / "bypassed.wav";
        const auto input = testSound (c.channels, c.rate);
        ASSERT_TRUE (writeSound (in, input));
        const std::string command = "LV2_PATH=" + quoted ((home / ".lv2").string()) + " lv2apply -i "
                                    + quoted (in.string()) + " -o " + quoted (out.string()) + " -c enabled 0 "
                                    + quoted (c.uri);
        std::string output;
        ASSERT_EQ (runCommand (command, output), 0) << command << "\n" << output;

        const auto bypassed = readSound (out);
        ASSERT_EQ (bypassed.frames(), input.frames());
        const auto latency = static_cast<std::size_t> (tw::engineLatencySamples (c.rate) * c.channels);
        long wrong = 0, first = -1;
        for (std::size_t i = 0; i < bypassed.samples.size(); ++i)
            if (bypassed.samples[i] != (i < latency ? 0.0f : input.samples[i - latency]) && wrong++ == 0)
                first = static_cast<long> (i);
        EXPECT_EQ (wrong, 0) << "first at interleaved sample " << first;
    }
}
