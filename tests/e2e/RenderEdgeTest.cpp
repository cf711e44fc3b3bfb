// varnelo-render one step past each edge it used to stop at: outputs past what 32-bit sizes count, a
// FLAC of unknown length, input through a pipe, rates the plug-in does not run at, samples that are
// not numbers, a closed output pipe, the file size limit, names at the length limit or with control
// characters, and file names after "--".
#include "AudioFiles.h"
#include "RenderRunSupport.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using varnelo::render::AudioWriter;
using varnelo::render::containerFormat;

namespace
{
using render_run::readSound;
using render_run::linesOf;
using render_run::namesIn;
using render_run::slurp;

std::vector<float> tone (long long frames, int channels)
{
    std::vector<float> samples (static_cast<std::size_t> (frames * channels));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float> (0.3 * std::sin (0.01 * static_cast<double> (i)));
    return samples;
}

using render_run::writeSamples;

class RenderEdges : public render_run::RendererTest
{
protected:
    RenderEdges() : RendererTest ("varnelo-render-edges-") {}

    std::string path (const std::string& name) const { return (folder / name).string(); }

    // The renderer started by bash, for what only a shell gives (process substitution).
    render_run::Outcome runInBash (const std::string& command)
    {
        const auto script = "cd " + render_run::quoted (folder.string()) + " && " + command + " >stdout.txt 2>stderr.txt";
        const int status = std::system (("bash -c " + render_run::quoted (script)).c_str());
        render_run::Outcome result;
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        result.out = slurp (folder / "stdout.txt");
        result.err = slurp (folder / "stderr.txt");
        fs::remove (folder / "stdout.txt");
        fs::remove (folder / "stderr.txt");
        return result;
    }

    void expectOneLine (const render_run::Outcome& result, int exitCode, const std::string& said)
    {
        EXPECT_EQ (result.exitCode, exitCode) << result.err;
        const auto errors = linesOf (result.err);
        ASSERT_EQ (errors.size(), 1u) << result.err;
        EXPECT_EQ (errors[0].rfind ("varnelo-render: error: ", 0), 0u) << errors[0];
        EXPECT_NE (errors[0].find (said), std::string::npos) << errors[0];
    }
};
} // namespace

// The container is chosen from the frame count before anything is written, with the real limit:
// 32-bit sizes count 4 GiB - 1 bytes, and a little is kept for the header.
TEST (RenderContainer, IsChosenFromTheFrameCountAtTheRealLimit)
{
    const std::uint64_t limit = AudioWriter::kClassicLimitBytes;
    const long long stereo24Fits = static_cast<long long> ((limit - 4096) / 6); // 3 bytes x 2 channels
    // 3 h 12 min of 32-bit float stereo at 48 kHz: 4.4 GB, which plain WAV would wrap to 5 min 35 s.
    const long long longFloat = 48000LL * (3 * 3600 + 12 * 60);
    struct Case
    {
        const char* name;
        int format;
        long long frames;
        int channels;
        int expected; // 0: refused
    };
    const int wav24 = SF_FORMAT_WAV | SF_FORMAT_PCM_24, aiff24 = SF_FORMAT_AIFF | SF_FORMAT_PCM_24;
    const Case cases[] = {
        { "WAV that fits", wav24, 48000, 2, wav24 },
        { "WAV at the last frame that fits", wav24, stereo24Fits, 2, wav24 },
        { "WAV one frame past", wav24, stereo24Fits + 1, 2, SF_FORMAT_RF64 | SF_FORMAT_PCM_24 },
        { "mono WAV of the same frames fits", wav24, stereo24Fits + 1, 1, wav24 },
        { "3 h 12 min float WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT, longFloat, 2, SF_FORMAT_RF64 | SF_FORMAT_FLOAT },
        { "WAV of unknown length", wav24, -1, 2, SF_FORMAT_RF64 | SF_FORMAT_PCM_24 },
        { "AIFF at the last frame that fits", aiff24, stereo24Fits, 2, aiff24 },
        { "AIFF one frame past", aiff24, stereo24Fits + 1, 2, 0 },
        { "AIFF of unknown length, stopped by the writer", aiff24, -1, 2, aiff24 },
        { "FLAC of any length", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, longFloat * 10, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_24 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::string error;
        EXPECT_EQ (containerFormat (c.format, c.frames, c.channels, "out.x", error), c.expected);
        if (c.expected == 0)
        {
            EXPECT_NE (error.find ("AIFF holds at most 4 GiB"), std::string::npos) << error;
            EXPECT_NE (error.find (".wav (written as RF64) and .flac"), std::string::npos) << error;
        }
        else
            EXPECT_EQ (error, "");
    }
}

// The writing path of each decision on small data, the limit lowered: the RF64 writer (which falls
// back to a plain RIFF header, with its JUNK chunk, below 4 GiB) reads back whole, and a WAV or AIFF
// that would pass its limit stops with a reason instead of wrapping its sizes.
TEST (RenderContainer, WritesWhatWasDecidedAndStopsAtTheLimit)
{
    const auto folder = fs::temp_directory_path() / ("varnelo-render-container-" + std::to_string (getpid()));
    fs::remove_all (folder);
    fs::create_directories (folder);
    const long long frames = 10000;
    const auto samples = tone (frames, 2);
    const std::uint64_t smallLimit = 40000; // bytes; 10 000 frames of 24-bit stereo take 60 000

    std::string error;
    const int format = containerFormat (SF_FORMAT_WAV | SF_FORMAT_PCM_24, frames, 2, "big.wav", error, smallLimit);
    ASSERT_EQ (format, SF_FORMAT_RF64 | SF_FORMAT_PCM_24);
    {
        AudioWriter writer;
        ASSERT_TRUE (writer.open ((folder / "big.wav").string(), format, 48000, 2, error, smallLimit)) << error;
        ASSERT_TRUE (writer.write (samples.data(), frames));
        ASSERT_TRUE (writer.close()) << writer.errorText();
        EXPECT_TRUE (writer.verify (error)) << error;
    }
    const auto big = readSound (folder / "big.wav");
    EXPECT_EQ (big.frames(), frames);
    EXPECT_NE (slurp (folder / "big.wav").find ("JUNK"), std::string::npos);

    for (const int plain : { SF_FORMAT_WAV | SF_FORMAT_PCM_24, SF_FORMAT_AIFF | SF_FORMAT_PCM_24 })
    {
        SCOPED_TRACE (plain);
        fs::remove (folder / "plain");
        AudioWriter writer;
        ASSERT_TRUE (writer.open ((folder / "plain").string(), plain, 48000, 2, error, smallLimit)) << error;
        EXPECT_TRUE (writer.write (samples.data(), 5000));
        EXPECT_FALSE (writer.write (samples.data(), 5000));
        EXPECT_NE (writer.errorText().find ("holds at most 4 GiB"), std::string::npos) << writer.errorText();
        EXPECT_FALSE (writer.close());
    }
    // A writer never opens over a file that is there.
    AudioWriter again;
    EXPECT_FALSE (again.open ((folder / "big.wav").string(), format, 48000, 2, error));
    EXPECT_NE (error.find ("File exists"), std::string::npos) << error;
    fs::remove_all (folder);
}

// A FLAC written through a pipe has no total in its header (libsndfile reports SF_COUNT_MAX frames); it
// is read to its end. The same sound through a pipe of the shell's (<(cat ...)), WAV, AIFF, FLAC of
// known and unknown length and a WAV cut short with --allow-short, renders exactly as the file
// itself: every frame, none spliced out.
TEST_F (RenderEdges, ReadsUnknownLengthsAndPipesToTheirEnd)
{
    const long long frames = 30011;
    const auto samples = tone (frames, 2);
    {
        FILE* pipe = popen (("cat > " + render_run::quoted (path ("unknown.flac"))).c_str(), "w");
        ASSERT_NE (pipe, nullptr);
        SF_INFO info {};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open_fd (fileno (pipe), SFM_WRITE, &info, SF_FALSE);
        ASSERT_NE (file, nullptr) << sf_strerror (nullptr);
        sf_writef_float (file, samples.data(), frames);
        sf_close (file);
        pclose (pipe);
    }
    {
        SF_INFO info {};
        SNDFILE* file = sf_open (path ("unknown.flac").c_str(), SFM_READ, &info);
        ASSERT_NE (file, nullptr);
        sf_close (file);
        ASSERT_EQ (info.frames, std::numeric_limits<sf_count_t>::max());
    }
    auto result = run ({ path ("unknown.flac"), path ("unknown-out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (readSound (path ("unknown-out.wav")).frames(), frames);
    // Its length unknown up front, a WAV goes through libsndfile's RF64 writer, back to plain RIFF.
    EXPECT_EQ (slurp (path ("unknown-out.wav")).substr (0, 4), "RIFF");

    ASSERT_TRUE (writeSamples (path ("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 2, samples));
    ASSERT_TRUE (writeSamples (path ("in.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 2, samples));
    ASSERT_TRUE (writeSamples (path ("in.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44100, 2, samples));
    ASSERT_TRUE (writeSamples (path ("cut.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, samples));
    fs::resize_file (path ("cut.wav"), 44 + 20000 * 4);
    const std::string render = render_run::quoted (VARNELO_RENDER);
    struct Case
    {
        const char* input;
        std::string options;
        long long frames;
    };
    const Case cases[] = { { "in.wav", "", frames },
                           { "in.aiff", "", frames },
                           { "in.flac", "", frames },
                           { "unknown.flac", "", frames },
                           { "cut.wav", " --allow-short", 20000 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input);
        fs::remove (path ("file.wav"));
        fs::remove (path ("piped.wav"));
        ASSERT_EQ (runInBash (render + " " + c.input + " file.wav" + c.options).exitCode, 0);
        result = runInBash (render + " <(cat " + c.input + ") piped.wav" + c.options);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        const auto file = readSound (path ("file.wav"));
        const auto piped = readSound (path ("piped.wav"));
        EXPECT_EQ (piped.frames(), c.frames);
        EXPECT_TRUE (piped.samples == file.samples) << "the piped input renders other samples";
    }
    // Standard input, named "-".
    result = runInBash ("cat in.flac | " + render + " - stdin.wav");
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (readSound (path ("stdin.wav")).frames(), frames);
    // Cut short through a pipe and not allowed: refused with the count, as a file is.
    result = runInBash (render + " <(cat cut.wav) piped.wav");
    ASSERT_NO_FATAL_FAILURE (expectOneLine (result, 1, "is cut short: its header promises 30011 frames, 20000 are there"));
}

// Through a pipe a header is taken at its word: one that announces 4.3 GB of 16-bit stereo (1.07 billion
// frames, 6.4 GB as 24-bit output) is refused up front as AIFF, and goes to RF64 as WAV, which ends as
// plain RIFF when the sound turns out short (with --allow-short).
TEST_F (RenderEdges, DecidesTheContainerFromTheAnnouncedLengthBeforeWriting)
{
    ASSERT_TRUE (writeSamples (path ("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, tone (1000, 2)));
    auto bytes = slurp (path ("in.wav"));
    ASSERT_EQ (bytes.substr (36, 4), "data");
    const std::uint32_t announced = 0xffffff00u;
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t> (40 + i)] = static_cast<char> ((announced >> (8 * i)) & 0xff);
    std::ofstream (path ("huge.wav"), std::ios::binary) << bytes;
    const std::string render = render_run::quoted (VARNELO_RENDER);

    auto result = runInBash ("cat huge.wav | " + render + " - out.aiff");
    ASSERT_NO_FATAL_FAILURE (
        expectOneLine (result, 1, "AIFF holds at most 4 GiB; .wav (written as RF64) and .flac hold it"));
    EXPECT_FALSE (fs::exists (path ("out.aiff")));
    result = runInBash ("cat huge.wav | " + render + " - out.wav --allow-short");
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_NE (result.out.find ("cut short: the header promises 1073741760 frames; the 1000 there are rendered"),
               std::string::npos)
        << result.out;
    EXPECT_EQ (readSound (path ("out.wav")).frames(), 1000);
    EXPECT_NE (slurp (path ("out.wav")).find ("JUNK"), std::string::npos); // through the RF64 writer
    EXPECT_EQ (namesIn (folder), (std::vector<std::string> { "huge.wav", "in.wav", "out.wav" }));
}

// The real thing, once: 3 h 6 min of 16-bit stereo through a pipe (2 GiB and 19 KB of data, past what a
// signed 32-bit size counts) rendered to 32-bit float WAV (4 GiB and 38 KB of data, past what a RIFF
// header counts). The output is RF64 with every frame, and its sound is the same 1 kHz period (transport
// and hiss off) across the 4 GiB mark and at its end as a second in. About a minute; it needs 4.3 GB of
// disk, and is skipped, saying so, where the temporary folder has less than 5 GiB free.
TEST_F (RenderEdges, RendersAnInputPastTwoGiBIntoAWavPastFourGiB)
{
    constexpr int rate = 48000, period = 48; // 1 kHz
    constexpr long long frames = static_cast<long long> (AudioWriter::kClassicLimitBytes / 8) + rate / 10;
    constexpr std::uint64_t inputBytes = static_cast<std::uint64_t> (frames) * 4;
    static_assert (inputBytes > 0x80000000u && inputBytes < 0xffffffffu - 36);
    const auto space = fs::space (folder);
    if (space.available < (5ULL << 30))
        GTEST_SKIP() << "needs 5 GiB free in " << folder << ", " << (space.available >> 20) << " MiB are";

    const std::string command = render_run::quoted (VARNELO_RENDER) + " - " + render_run::quoted (path ("out.wav"))
                                + " --bits 32 --set transport=Off >" + render_run::quoted (path ("stdout.txt")) + " 2>"
                                + render_run::quoted (path ("stderr.txt"));
    // A renderer that stops reading ends the writes with an error, not this test with SIGPIPE.
    const auto previous = std::signal (SIGPIPE, SIG_IGN);
    FILE* renderer = popen (command.c_str(), "w");
    ASSERT_NE (renderer, nullptr);
    {
        // A plain 16-bit PCM WAV header, then the period over and over.
        unsigned char header[44] = { 'R', 'I', 'F', 'F', 0,  0, 0,   0,   'W', 'A', 'V', 'E', 'f', 'm', 't',
                                     ' ', 16,  0,   0,   0,  1, 0,   2,   0,   0,   0,   0,   0,   0,   0,
                                     0,   0,   4,   0,   16, 0, 'd', 'a', 't', 'a', 0,   0,   0,   0 };
        const auto put = [&header] (int at, std::uint32_t value) {
            for (int i = 0; i < 4; ++i)
                header[at + i] = static_cast<unsigned char> (value >> (8 * i));
        };
        put (4, static_cast<std::uint32_t> (36 + inputBytes));
        put (24, rate);
        put (28, rate * 4);
        put (40, static_cast<std::uint32_t> (inputBytes));
        std::vector<std::int16_t> chunk (static_cast<std::size_t> (2 * period * 4096));
        for (std::size_t i = 0; i < chunk.size() / 2; ++i)
        {
            const auto s = static_cast<std::int16_t> (std::lround (
                16384.0 * std::sin (2.0 * 3.14159265358979323846 * static_cast<double> (i % period) / period)));
            chunk[2 * i] = s;
            chunk[2 * i + 1] = static_cast<std::int16_t> (-s);
        }
        bool written = std::fwrite (header, sizeof header, 1, renderer) == 1;
        for (long long left = frames; written && left > 0;)
        {
            const auto n = static_cast<std::size_t> (std::min<long long> (left, period * 4096));
            written = std::fwrite (chunk.data(), 4, n, renderer) == n;
            left -= static_cast<long long> (n);
        }
        const int status = pclose (renderer);
        std::signal (SIGPIPE, previous);
        ASSERT_TRUE (written) << "the renderer stopped reading: " << slurp (folder / "stderr.txt");
        ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << slurp (folder / "stderr.txt");
    }

    EXPECT_GT (fs::file_size (path ("out.wav")), 0x100000000ULL);
    char magic[4] = {};
    std::ifstream (path ("out.wav"), std::ios::binary).read (magic, 4);
    EXPECT_EQ (std::string (magic, 4), "RF64");
    SF_INFO info {};
    SNDFILE* file = sf_open (path ("out.wav").c_str(), SFM_READ, &info);
    ASSERT_NE (file, nullptr) << sf_strerror (nullptr);
    EXPECT_EQ (info.format, SF_FORMAT_RF64 | SF_FORMAT_FLOAT);
    EXPECT_EQ (info.frames, frames);
    EXPECT_EQ (info.samplerate, rate);
    const auto periodsAt = [&] (long long start) {
        std::vector<float> samples (static_cast<std::size_t> (2 * 10 * period));
        EXPECT_EQ (sf_seek (file, start, SEEK_SET), start);
        EXPECT_EQ (sf_readf_float (file, samples.data(), 10 * period), 10 * period);
        return samples;
    };
    const auto settled = periodsAt (rate); // a second in, a whole number of periods
    float loudest = 0.0f;
    for (const float v : settled)
        loudest = std::max (loudest, std::fabs (v));
    EXPECT_GT (loudest, 0.3f);
    // Ten periods around the frame whose bytes pass 4 GiB, and the last ten, at the same phase.
    const long long pastFourGiB = static_cast<long long> (0x100000000ULL / 8) / period * period - 5 * period;
    for (const long long start : { pastFourGiB, (frames - 10 * period) / period * period })
    {
        SCOPED_TRACE (start);
        const auto later = periodsAt (start);
        float difference = 0.0f;
        for (std::size_t i = 0; i < later.size(); ++i)
            difference = std::max (difference, std::fabs (later[i] - settled[i]));
        EXPECT_LT (difference, 1e-5f);
    }
    sf_close (file);
}

// The plug-in runs at 8 to 768 kHz; an input outside that is refused with the range and --rate, which
// converts it when the converter can (256 times either way).
TEST_F (RenderEdges, RefusesInputRatesThePluginDoesNotRunAt)
{
    const auto samples = tone (2000, 1);
    ASSERT_TRUE (writeSamples (path ("1hz.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1, samples));
    ASSERT_TRUE (writeSamples (path ("7999hz.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 7999, 1, samples));
    ASSERT_TRUE (writeSamples (path ("2mhz.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2000000, 1, tone (200000, 1)));
    ASSERT_TRUE (writeSamples (path ("8khz.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, samples));
    const std::string range = "the plug-in runs at 8000 Hz to 768000 Hz (--rate converts it, e.g. --rate 48000)";
    for (const char* input : { "1hz.wav", "7999hz.wav", "2mhz.wav" })
    {
        SCOPED_TRACE (input);
        ASSERT_NO_FATAL_FAILURE (expectOneLine (run ({ path (input), path ("out.wav") }), 1, range));
        ASSERT_NO_FATAL_FAILURE (expectOneLine (run ({ "--out-dir", path ("o"), path (input) }), 1, range));
        EXPECT_FALSE (fs::exists (path ("out.wav")));
    }
    ASSERT_NO_FATAL_FAILURE (expectOneLine (run ({ path ("1hz.wav"), path ("out.wav"), "--rate", "8000" }), 1,
                                            "too far from 8000 Hz to convert"));
    auto result = run ({ path ("2mhz.wav"), path ("out.wav"), "--rate", "48000" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (readSound (path ("out.wav")).frames(), 4800);
    result = run ({ path ("8khz.wav"), path ("8k-out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.err;
}

// NaN and infinite input samples are counted in the summary, not shown as levels of "nan" or "inf".
TEST_F (RenderEdges, CountsInputSamplesThatAreNotNumbers)
{
    auto samples = tone (48000, 2);
    samples[100] = std::numeric_limits<float>::quiet_NaN();
    samples[2001] = std::numeric_limits<float>::infinity();
    samples[40000] = -std::numeric_limits<float>::infinity();
    ASSERT_TRUE (writeSamples (path ("bad.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, samples));
    auto result = run ({ path ("bad.wav"), path ("out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_NE (result.out.find ("3 input samples were not a number (NaN or infinite)"), std::string::npos) << result.out;
    for (const auto& line : linesOf (result.out))
        if (line.rfind ("  input ", 0) == 0 || line.rfind ("  output ", 0) == 0 || line.find (" dB") != std::string::npos)
        {
            EXPECT_EQ (line.find ("nan"), std::string::npos) << line;
            EXPECT_EQ (line.find ("inf"), std::string::npos) << line;
        }

    result = run ({ "--out-dir", path ("o"), path ("bad.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_NE (result.out.find ("3 input samples were not a number"), std::string::npos) << result.out;
    EXPECT_EQ (result.out.find ("nan"), std::string::npos) << result.out;
}

// A closed output pipe (`| head -1`) and the file size limit (ulimit -f) end in one line and a clean
// exit, with no temporary file left and the earlier output kept.
TEST_F (RenderEdges, AClosedPipeAndTheFileSizeLimitEndCleanly)
{
    const auto samples = tone (48000, 2);
    fs::create_directories (path ("o"));
    for (const char* name : { "a.wav", "b.wav", "c.wav" })
        ASSERT_TRUE (writeSamples (path (name), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2, samples));

    Setup closed;
    closed.stdoutClosedPipe = true;
    auto result = runWith ({ "--out-dir", path ("o"), path ("a.wav"), path ("b.wav"), path ("c.wav"), "--jobs", "1" },
                           closed);
    ASSERT_NO_FATAL_FAILURE (expectOneLine (result, 141, "the output pipe was closed"));
    for (const auto& name : namesIn (path ("o")))
        EXPECT_EQ (name.find ("partial"), std::string::npos) << name;

    // 100 kB allowed; a second of 24-bit stereo takes 288 kB.
    std::ofstream (path ("o/a.wav")) << "an earlier render";
    Setup limited;
    limited.fileSizeLimit = 100000;
    result = runWith ({ path ("a.wav"), path ("o/a.wav") }, limited);
    ASSERT_NO_FATAL_FAILURE (expectOneLine (result, 1, "File too large"));
    result = runWith ({ "--out-dir", path ("o"), path ("a.wav"), path ("b.wav"), "--overwrite" }, limited);
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_EQ (linesOf (result.err).size(), 2u) << result.err;
    EXPECT_EQ (slurp (path ("o/a.wav")), "an earlier render");
    EXPECT_EQ (namesIn (path ("o")), (std::vector<std::string> { "a.wav" }));
}

// Names: one at the filesystem's length limit renders (its temporary name is shortened), one with a
// newline is quoted on one line, and after "--" a name may start with a dash.
TEST_F (RenderEdges, HandlesNamesAtTheEdges)
{
    ASSERT_TRUE (writeSamples (path ("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, tone (4800, 1)));
    const std::string longest = std::string (251, 'x') + ".wav"; // NAME_MAX, 255 bytes
    auto result = run ({ path ("in.wav"), path (longest) });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (readSound (path (longest)).frames(), 4800);
    result = run ({ "--out-dir", path ("o"), path (longest) });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (fs::exists (folder / "o" / longest));

    result = run ({ path ("two\nlines.wav"), path ("out.wav") });
    ASSERT_NO_FATAL_FAILURE (expectOneLine (result, 1, "no such file: $'" + path ("two") + "\\nlines.wav'"));
    result = run ({ "--out-dir", path ("o"), path ("two\nlines.wav") });
    EXPECT_EQ (linesOf (result.err).size(), 1u) << result.err;

    fs::copy_file (path ("in.wav"), path ("-dash.wav"));
    result = runInBash (render_run::quoted (VARNELO_RENDER) + " -- -dash.wav --out.wav");
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (readSound (path ("--out.wav")).frames(), 4800);
    result = runInBash (render_run::quoted (VARNELO_RENDER) + " -dash.wav out.wav");
    ASSERT_NO_FATAL_FAILURE (expectOneLine (result, 2, "unknown option '-dash.wav'"));
}
