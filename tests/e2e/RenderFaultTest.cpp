// varnelo-render with its file operations failing where disks and filesystems fail: a preloaded fault
// injector (FaultInjector.c) makes write, fsync, close, rename, renameat2 and link fail with ENOSPC,
// EIO, EINVAL, EPERM and EXDEV, and fills the disk part way through a file. Every format, single and
// batch: the exit is 1 with one line naming the file, the file that was at OUT is as it was, and no
// temporary or half-written file is left in the folder.
#include "RenderRunSupport.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using render_run::linesOf;
using render_run::namesIn;
using render_run::slurp;

bool writeTone (const fs::path& path, int format, int rate, int channels, long long frames)
{
    std::vector<float> samples (static_cast<std::size_t> (frames * channels));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float> (0.3 * std::sin (0.01 * static_cast<double> (i))
                                         + 0.05 * std::sin (1.3 * static_cast<double> (i)));
    return render_run::writeSamples (path, format, rate, channels, samples);
}

class RenderFaults : public render_run::RendererTest
{
protected:
    RenderFaults() : RendererTest ("varnelo-render-faults-") {}

    void SetUp() override
    {
        RendererTest::SetUp();
        fs::create_directories (folder / "o");
        ASSERT_TRUE (writeTone (folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2, 24000));
    }

    static render_run::RendererTest::Setup faults (const std::string& spec, const std::string& extra = {})
    {
        Setup setup;
        setup.environment = { { "LD_PRELOAD", VARNELO_FAULT_INJECTOR },
                              { "VARNELO_FAULTS", spec },
                              { "VARNELO_FAULT_PATH", ".partial-" } };
        if (! extra.empty())
            setup.environment.emplace_back ("VARNELO_FAULT_BYTES", extra);
        return setup;
    }

    // One failed run, as the user must meet it.
    void expectCleanFailure (const render_run::Outcome& result, const std::string& output, bool batch,
                             const std::string& said, const std::vector<std::string>& before, const std::string& previous)
    {
        EXPECT_EQ (result.exitCode, 1) << result.err;
        const auto errors = linesOf (result.err);
        ASSERT_EQ (errors.size(), 1u) << result.err;
        EXPECT_EQ (errors[0].rfind ("varnelo-render: error: ", 0), 0u) << errors[0];
        EXPECT_NE (errors[0].find (fs::path (output).filename().string()), std::string::npos) << errors[0];
        EXPECT_TRUE (errors[0].find (said) != std::string::npos
                     || (said == "No space left on device" && errors[0].find ("(disk full?)") != std::string::npos))
            << errors[0];
        if (batch)
            EXPECT_NE (result.out.find ("batch: 0 of 1 files rendered"), std::string::npos) << result.out;
        else
            EXPECT_EQ (result.out, "");
        EXPECT_EQ (namesIn (folder / "o"), before);
        if (! previous.empty())
        {
            EXPECT_EQ (slurp (output), previous);
        }
    }
};
} // namespace

// Every fault point for every format, a single render over an earlier file and a batch into an
// empty folder (where the no-replace rename is used) and over an earlier file (--overwrite).
TEST_F (RenderFaults, EveryFailingFileOperationEndsInOneLineWithNothingLost)
{
    struct Fault
    {
        const char* name;
        std::string spec;
        std::string said;      // the part of the line that names the fault
        bool keepOnly = false; // a fault of the no-replace path only: a batch into a free name
    };
    const Fault faultTable[] = {
        { "no space at the first write", "write:ENOSPC", "No space left on device" },
        { "disk error part way through", "write:EIO:3", "Input/output error" },
        { "flush to disk fails", "fsync:EIO", "Input/output error" },
        { "close fails", "close:EIO", "Input/output error" },
        { "no space at close", "close:ENOSPC", "No space left on device" },
        { "rename across devices", "rename:EXDEV,renameat2:EXDEV", "Invalid cross-device link" },
        { "rename fails on a filesystem without links", "renameat2:EINVAL,link:EPERM,rename:EIO", "Input/output error" },
        { "link refused by a filesystem with other trouble", "renameat2:EINVAL,link:EIO", "Input/output error", true },
    };
    enum Mode
    {
        kSingle,
        kBatchNew,
        kBatchOverwrite
    };
    for (const char* extension : { "wav", "aiff", "flac" })
        for (const auto& fault : faultTable)
            for (const Mode mode : { kSingle, kBatchNew, kBatchOverwrite })
            {
                const auto output = (folder / "o" / (std::string ("in.") + extension)).string();
                SCOPED_TRACE (std::string (extension) + ", " + fault.name
                              + (mode == kSingle     ? ", single"
                                 : mode == kBatchNew ? ", batch"
                                                     : ", batch --overwrite"));
                fs::remove (output);
                std::string previous;
                if (mode != kBatchNew)
                {
                    previous = "an earlier render";
                    std::ofstream (output) << previous;
                }
                const bool batch = mode != kSingle;
                // A single render and --overwrite replace with rename(); only a batch into a free name
                // keeps with renameat2 and link.
                if (fault.keepOnly && mode != kBatchNew)
                    continue;
                const auto before = namesIn (folder / "o");
                std::vector<std::string> arguments;
                if (batch)
                    arguments = { "--out-dir", (folder / "o").string(), (folder / "in.wav").string(), "--format",
                                  extension };
                else
                    arguments = { (folder / "in.wav").string(), output };
                if (mode == kBatchOverwrite)
                    arguments.push_back ("--overwrite");
                const auto result = runWith (arguments, faults (fault.spec));
                ASSERT_NO_FATAL_FAILURE (expectCleanFailure (result, output, batch, fault.said, before, previous));
            }
}

// A disk that fills while the file is written, at every stage of it: before the header, in the
// middle, and a few bytes short of the end, where libsndfile's FLAC encoder writes its last frame
// inside sf_close without reporting the failure. The reading back catches what the writes do not.
TEST_F (RenderFaults, ADiskThatFillsMidWriteIsCaughtInEveryFormat)
{
    for (const char* extension : { "wav", "aiff", "flac" })
    {
        const auto output = (folder / "o" / (std::string ("in.") + extension)).string();
        const auto reference = (folder / (std::string ("reference.") + extension)).string();
        ASSERT_EQ (run ({ (folder / "in.wav").string(), reference }).exitCode, 0);
        const auto size = static_cast<long long> (fs::file_size (reference));
        for (const long long free : { 0LL, 30LL, size / 2, size - 200, size - 1 })
            for (const bool batch : { false, true })
            {
                SCOPED_TRACE (std::string (extension) + ", " + std::to_string (free) + " of " + std::to_string (size)
                              + " bytes free" + (batch ? ", batch" : ""));
                const std::string previous = "an earlier render";
                std::ofstream (output) << previous;
                const auto before = namesIn (folder / "o");
                auto arguments = batch ? std::vector<std::string> { "--out-dir",
                                                                    (folder / "o").string(),
                                                                    (folder / "in.wav").string(),
                                                                    "--format",
                                                                    extension,
                                                                    "--overwrite" }
                                       : std::vector<std::string> { (folder / "in.wav").string(), output };
                const auto result = runWith (arguments, faults ("", std::to_string (free)));
                ASSERT_NO_FATAL_FAILURE (
                    expectCleanFailure (result, output, batch, "No space left on device", before, previous));
            }
        // With room for it all, the same run succeeds and gives the reference's bytes.
        fs::remove (output);
        const auto result = runWith ({ (folder / "in.wav").string(), output }, faults ("", std::to_string (size)));
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_EQ (slurp (output), slurp (reference));
        fs::remove (output);
    }
}

// Without no-replace rename and hard links the output's name is reserved by an empty file and the render
// renamed over it. A Ctrl-C just before that rename leaves nothing (neither the reservation nor the
// temporary file); one just after it leaves the finished file, whole.
TEST_F (RenderFaults, ACtrlCAroundTheRenameOverAReservedNameLeavesTheFinishedFileOrNothing)
{
    const auto reference = folder / "reference.wav";
    ASSERT_EQ (run ({ (folder / "in.wav").string(), reference.string() }).exitCode, 0);
    struct Case
    {
        const char* moment;
        bool finishedFileStays;
    };
    for (const auto& c : { Case { "before", false }, Case { "after", true } })
    {
        SCOPED_TRACE (c.moment);
        fs::remove_all (folder / "o");
        fs::create_directories (folder / "o");
        auto setup = faults ("renameat2:EINVAL,link:EPERM");
        setup.environment.emplace_back ("VARNELO_INTERRUPT_RENAME", c.moment);
        const auto result = runWith ({ "--out-dir", (folder / "o").string(), (folder / "in.wav").string() }, setup);
        EXPECT_EQ (result.exitCode, 128 + SIGINT) << result.err;
        if (c.finishedFileStays)
        {
            EXPECT_EQ (namesIn (folder / "o"), (std::vector<std::string> { "in.wav" }));
            EXPECT_TRUE (slurp (folder / "o" / "in.wav") == slurp (reference)) << "the finished file was damaged";
        }
        else
            EXPECT_EQ (namesIn (folder / "o"), (std::vector<std::string> {}));
    }
}

// exFAT or FAT through FUSE: no no-replace rename (EINVAL) and no hard links (EPERM). A batch still
// renders into the folder, bit for bit as elsewhere, and still never replaces a file there.
TEST_F (RenderFaults, ABatchOnAFilesystemWithoutHardLinksStillKeepsExistingFiles)
{
    const auto reference = folder / "reference.wav";
    ASSERT_EQ (run ({ (folder / "in.wav").string(), reference.string() }).exitCode, 0);
    ASSERT_TRUE (writeTone (folder / "second.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 20000));
    std::ofstream (folder / "o" / "second.wav") << "an earlier render";

    const auto noLinks = faults ("renameat2:EINVAL,link:EPERM");
    auto result = runWith ({ "--out-dir", (folder / "o").string(), (folder / "in.wav").string(),
                             (folder / "second.wav").string(), "--jobs", "2" },
                           noLinks);
    EXPECT_EQ (result.exitCode, 1) << result.err;
    EXPECT_EQ (linesOf (result.err).size(), 1u) << result.err;
    EXPECT_NE (result.err.find ("second.wav' exists (--overwrite replaces it)"), std::string::npos) << result.err;
    EXPECT_EQ (slurp (folder / "o" / "second.wav"), "an earlier render");
    EXPECT_EQ (slurp (folder / "o" / "in.wav"), slurp (reference));
    EXPECT_EQ (namesIn (folder / "o"), (std::vector<std::string> { "in.wav", "second.wav" }));
}
