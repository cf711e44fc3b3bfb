// What the renderer's command-line tests share: varnelo-render run through the shell as a user runs it,
// in a scratch folder of the test's own, with what it printed and how it ended; and a sound file read back.
#pragma once

#include "../support/ShellQuote.h"
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace render_run
{
namespace fs = std::filesystem;

struct Outcome
{
    int exitCode = -1;
    std::string out, err;
};

using testing_support::quoted;

// Interleaved float samples written as a sound file of the given libsndfile format.
inline bool writeSamples (const fs::path& path, int format, int rate, int channels, const std::vector<float>& samples)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open (path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    const auto frames = static_cast<sf_count_t> (samples.size()) / channels;
    const bool written = sf_writef_float (file, samples.data(), frames) == frames;
    return sf_close (file) == 0 && written;
}

inline std::string slurp (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> linesOf (const std::string& text)
{
    std::vector<std::string> result;
    std::stringstream stream (text);
    for (std::string line; std::getline (stream, line);)
        result.push_back (line);
    return result;
}

// The file names in a folder and below it, hidden ones included, sorted.
inline std::vector<std::string> namesIn (const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator (folder))
        names.push_back (entry.path().lexically_relative (folder).string());
    std::sort (names.begin(), names.end());
    return names;
}

struct Sound
{
    SF_INFO info {};
    std::vector<float> samples; // interleaved; none when the file does not open

    long long frames() const { return info.frames; }
    float at (long long frame, int channel) const
    {
        return samples[static_cast<std::size_t> (frame * info.channels + channel)];
    }
};

inline Sound readSound (const fs::path& path)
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

// Each test gets an empty folder named after it and the process, so that parallel runs keep apart; the
// renderer's printed text lands there too. `leading` are the arguments every run of the fixture starts with.
class RendererTest : public ::testing::Test
{
protected:
    RendererTest (std::string folderPrefix, std::vector<std::string> leading = {})
        : prefix (std::move (folderPrefix)), leadingArguments (std::move (leading))
    {}

    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() / (prefix + std::string (test->name()) + "-" + std::to_string (getpid()));
        fs::remove_all (folder);
        fs::create_directories (folder);
    }

    void TearDown() override { fs::remove_all (folder); }

    // The renderer with its input closed; its exit code (128 + the signal when a signal ended it) and output.
    Outcome run (const std::vector<std::string>& arguments)
    {
        std::string command = quoted (VARNELO_RENDER);
        for (const auto& argument : leadingArguments)
            command += " " + quoted (argument);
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

    // How a run's process is set up beyond its arguments.
    struct Setup
    {
        std::vector<std::pair<std::string, std::string>> environment; // added to the test's own
        bool stdoutClosedPipe = false; // standard output a pipe whose reader has gone (`| head -1`)
        long long fileSizeLimit = -1;  // bytes (ulimit -f); -1: none
    };

    // The renderer run directly (no shell) as `setup` says; its exit code (128 + the signal when a
    // signal ended it) and what it printed.
    Outcome runWith (const std::vector<std::string>& arguments, const Setup& setup)
    {
        const auto outPath = folder / "stdout.txt";
        const auto errPath = folder / "stderr.txt";
        int closedPipe[2] = { -1, -1 };
        if (setup.stdoutClosedPipe && pipe (closedPipe) != 0)
            return {};
        const pid_t child = fork();
        if (child == 0)
        {
            std::vector<std::string> all { VARNELO_RENDER };
            all.insert (all.end(), leadingArguments.begin(), leadingArguments.end());
            all.insert (all.end(), arguments.begin(), arguments.end());
            std::vector<char*> argv;
            for (auto& argument : all)
                argv.push_back (argument.data());
            argv.push_back (nullptr);
            for (const auto& [name, value] : setup.environment)
                setenv (name.c_str(), value.c_str(), 1);
            const int in = open ("/dev/null", O_RDONLY);
            const int out = setup.stdoutClosedPipe ? closedPipe[1]
                                                   : open (outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open (errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (setup.stdoutClosedPipe)
                close (closedPipe[0]);
            dup2 (in, 0);
            dup2 (out, 1);
            dup2 (err, 2);
            if (setup.fileSizeLimit >= 0)
            {
                const rlimit limit { static_cast<rlim_t> (setup.fileSizeLimit),
                                     static_cast<rlim_t> (setup.fileSizeLimit) };
                setrlimit (RLIMIT_FSIZE, &limit);
            }
            // SIGPIPE as a shell leaves it for its commands, whatever the test runner set.
            signal (SIGPIPE, SIG_DFL);
            execv (VARNELO_RENDER, argv.data());
            _exit (127);
        }
        if (setup.stdoutClosedPipe)
        {
            close (closedPipe[0]);
            close (closedPipe[1]);
            fs::remove (outPath);
        }
        int status = 0;
        waitpid (child, &status, 0);
        Outcome result;
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        result.out = setup.stdoutClosedPipe ? std::string() : slurp (outPath);
        result.err = slurp (errPath);
        fs::remove (outPath);
        fs::remove (errPath);
        return result;
    }

    fs::path folder;

private:
    std::string prefix;
    std::vector<std::string> leadingArguments;
};
} // namespace render_run
